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

  WideString dir_, file_;
  FakeRegistry registry_;
};

// A UTF-8 file with its mark and one byte that is not UTF-8 (an ANSI "é"
// appended by another tool): the first line is not lost by the next save.
TEST_F(DamagedFile, Utf8MarkWithOneInvalidByteKeepsTheFirstEntry) {
  WriteBytes("\xEF\xBB\xBFHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\nHKCU\\Setup\\Links\\Desktop=1\r\n"
             "HKCU\\x\\Note=\"caf\xE9\"\r\n");
  RunThatSavesOneSetting();
  const SettingsFile after = ReadBack();
  ASSERT_NE(after.Find(u"HKCU\\Setup\\ShellExt"), nullptr);  // the file was rewritten
  EXPECT_NE(after.Find(u"HKCU\\Setup\\Links\\Desktop"), nullptr);
  EXPECT_NE(after.Find(u"HKCU\\Paths\\TempFolder"), nullptr) << "the first line of the user's file was dropped";
}

// A file that opens with FF FE but holds 8-bit text: same loss.
TEST_F(DamagedFile, Utf16MarkOverAnsiTextKeepsTheFirstEntry) {
  WriteBytes("\xFF\xFEHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\nHKCU\\Setup\\Links\\Desktop=1\r\n");
  RunThatSavesOneSetting();
  const SettingsFile after = ReadBack();
  ASSERT_NE(after.Find(u"HKCU\\Setup\\ShellExt"), nullptr);
  EXPECT_NE(after.Find(u"HKCU\\Paths\\TempFolder"), nullptr) << "the first line of the user's file was dropped";
}

// A file whose reading stopped early at a 0 byte: the store itself knows the
// file is incomplete (it refuses to write it back), yet an unread
// Global\Integration=0 no longer keeps the run out of the registry.
TEST_F(DamagedFile, IncompleteFileDoesNotOpenTheRegistry) {
  WriteBytes(std::string("HKCU\\Setup\\Links\\Desktop=1\r\n\0Global\\Integration=0\r\n", 50));
  {
    SettingsStore store(file_, registry_);
    store.WriteString(kClasses, u".zvx", u"", u"Zorvex");
    EXPECT_FALSE(store.IntegrationAllowed());
  }
  EXPECT_TRUE(registry_.calls.empty()) << registry_.calls.front();
}

// A UTF-8 file without its mark (as most editors now save): its non-ASCII text
// is read through the 8-bit code page and saved back changed.
TEST_F(DamagedFile, Utf8WithoutMarkKeepsItsText) {
  WriteBytes("HKCU\\Paths\\TempFolder=\"D:\\Caf\xC3\xA9\"\r\n");
  RunThatSavesOneSetting();
  const SettingsFile after = ReadBack();
  const SettingEntry* entry = after.Find(u"HKCU\\Paths\\TempFolder");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, u"D:\\Caf\u00e9");
}

}  // namespace
}  // namespace zvx
