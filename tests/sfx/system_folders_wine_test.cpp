// The programs folder and the temporary folder, read from the system.
#include "sfx/control/system_folders.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "common/win_text.h"

namespace zvx {
namespace {

WideString Environment(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
  return n > 0 && n < 32768 ? FromWinText(buffer) : WideString();
}

TEST(SystemFolders, ProgramFilesFromTheRegistry) {
  // The system publishes the same folder as the variable ProgramFiles.
  const WideString expected = Environment(L"ProgramFiles");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ProgramFilesFolder(), expected);
}

TEST(SystemFolders, TemporaryFolderFollowsTheVariables) {
  const WideString saved_tmp = Environment(L"TMP");
  const WideString original = TemporaryFolder();
  ASSERT_FALSE(original.empty());
  EXPECT_EQ(original.back(), u'\\');
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", L"C:\\zvx-temp"));
  EXPECT_EQ(TemporaryFolder(), u"C:\\zvx-temp\\");
  // A folder the system cannot hand out whole is never returned cut short.
  const WideString deep = u"C:\\" + WideString(300, u'd');
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", WinText(deep)));
  const WideString answer = TemporaryFolder();
  EXPECT_TRUE(answer.empty() || answer.compare(0, 8, deep.substr(0, 8)) != 0) << testing::PrintToString(answer);
  SetEnvironmentVariableW(L"TMP", saved_tmp.empty() ? nullptr : WinText(saved_tmp));
  EXPECT_EQ(TemporaryFolder(), original);
}

}  // namespace
}  // namespace zvx
