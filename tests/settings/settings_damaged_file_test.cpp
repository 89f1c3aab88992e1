// Settings files in encodings the reader half recognises: what a run keeps of
// the user's entries when it writes the file back, and whether an entry it
// could not read still governs the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "tests/settings/fake_registry.h"
#include "uninstall/settings_file.h"
#include "uninstall/settings_store.h"

namespace zvx {
namespace {

constexpr SettingsRoot kUser = SettingsRoot::CurrentUser;
constexpr SettingsRoot kClasses = SettingsRoot::ClassesRoot;

class DamagedFile : public testing::Test {
 protected:
  void SetUp() override {
    const char* n = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = u"scratch_damaged_" + WideString(n, n + std::strlen(n));
    RemoveAll();
    ASSERT_EQ(MakeFolder(dir_, false, 0), MakeFolderCreated);
    file_ = JoinPath(dir_, u"Zorvex.ini");
    ErrorHandler().set_mode(ErrorReporter::Mode::Silent);
    ErrorHandler().Reset();
  }
  void TearDown() override {
    RemoveAll();
    ErrorHandler().set_mode(ErrorReporter::Mode::Interactive);
    ErrorHandler().Reset();
  }
  void RemoveAll() {
    RemoveFile(JoinPath(dir_, u"Zorvex.ini"));
    RemoveFolder(dir_);
  }
  void WriteBytes(const std::string& bytes) {
    DiskFile f;
    ASSERT_TRUE(f.Create(file_, DF_WRITE));
    ASSERT_TRUE(f.Write(bytes.data(), std::uint32_t(bytes.size())));
    ASSERT_TRUE(f.Close());
  }
  SettingsFile ReadBack() {
    std::vector<WideString> lines;
    EXPECT_TRUE(ReadTextLines(file_, lines));
    SettingsFile file;
    file.Parse(lines);
    return file;
  }
  // One run that changes one setting and ends.
  void RunThatSavesOneSetting() {
    SettingsStore store(file_, registry_);
    store.WriteDword(kUser, u"Setup", u"ShellExt", 0);
  }

  std::string ReadBytes() {
    DiskFile f;
    EXPECT_TRUE(f.Open(file_, 0));
    std::string out;
    char buffer[4096];
    for (std::int32_t n; (n = f.Read(buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    return out;
  }

  WideString dir_, file_;
  FakeRegistry registry_;
};

// Files whose bytes the reader takes as ANSI although their writer meant
// something else: read as they are, never written back, because saving what
// was read would drop or garble the user's entries (a marked first line fails
// the name rule and is dropped; UTF-8 text turns into other characters).
TEST_F(DamagedFile, MisreadEncodingsAreNeverWrittenBack) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      // An ANSI line appended to a UTF-8 file with its mark.
      {"UTF-8 mark, one byte not UTF-8",
       "\xEF\xBB\xBFHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\nHKCU\\Setup\\Links\\Desktop=1\r\n"
       "HKCU\\x\\Note=\"caf\xE9\"\r\n"},
      {"UTF-16 mark over 8-bit text", "\xFF\xFEHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\nHKCU\\Setup\\Links\\Desktop=1\r\n"},
      {"UTF-16 big-endian mark over 8-bit text", "\xFE\xFFHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\n"},
      // What most editors save.
      {"UTF-8 without a mark", "HKCU\\Paths\\TempFolder=\"D:\\Caf\xC3\xA9\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.bytes);
    RunThatSavesOneSetting();
    EXPECT_EQ(ReadBytes(), c.bytes);
  }
  // Plain ANSI with a character above 127 that is not UTF-8 is read as written
  // and saved.
  WriteBytes("HKCU\\Paths\\TempFolder=\"D:\\Caf\xE9\"\r\n");
  RunThatSavesOneSetting();
  const SettingsFile after = ReadBack();
  ASSERT_NE(after.Find(u"HKCU\\Setup\\ShellExt"), nullptr);
  const SettingEntry* entry = after.Find(u"HKCU\\Paths\\TempFolder");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, u"D:\\Caf\u00e9");
}

// A file whose reading stopped early at a 0 byte: an unread
// Global\Integration=0 may be behind it, so the registry stays untouched;
// an Integration=1 that was read still allows it.
TEST_F(DamagedFile, IncompleteFileKeepsTheRegistryClosedUnlessItSaysOtherwise) {
  WriteBytes(std::string("HKCU\\Setup\\Links\\Desktop=1\r\n\0Global\\Integration=0\r\n", 50));
  {
    SettingsStore store(file_, registry_);
    store.WriteString(kClasses, u".zvx", u"", u"Zorvex");
    EXPECT_FALSE(store.IntegrationAllowed());
  }
  EXPECT_TRUE(registry_.calls.empty()) << registry_.calls.front();
  WriteBytes(std::string("Global\\Integration=1\r\n\0junk\r\n", 28));
  {
    SettingsStore store(file_, registry_);
    store.WriteString(kClasses, u".zvx", u"", u"Zorvex");
    EXPECT_TRUE(store.IntegrationAllowed());
  }
  EXPECT_EQ(registry_.calls.size(), 1u);
}

}  // namespace
}  // namespace zvx
