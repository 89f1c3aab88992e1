// The settings store in file mode and how it routes requests to the
// registry; runs natively and under Wine, with a registry in memory.
#include "uninstall/settings_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "tests/settings/fake_registry.h"
#include "uninstall/settings_file.h"

namespace zvx {
namespace {

constexpr SettingsRoot kUser = SettingsRoot::kCurrentUser;
constexpr SettingsRoot kMachine = SettingsRoot::kLocalMachine;
constexpr SettingsRoot kClasses = SettingsRoot::kClassesRoot;

// Builds little-endian UTF-16 bytes, low byte first, with the FF FE byte-order mark in front
// unless mark is false; for example u"A" with the mark gives FF FE 41 00.
std::string Utf16(const WideString& text, bool mark = true) {
  std::string bytes = mark ? std::string("\xFF\xFE") : std::string();
  for (char16_t c : text) {
    bytes.push_back(char(c & 0xFF));
    bytes.push_back(char(c >> 8));
  }
  return bytes;
}

// Each test gets its own scratch folder, named after the test, holding the settings file path
// file_. registry_ records every request that reaches the registry, so a test can prove that the
// file alone answered.
class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* n = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Widens each byte of the test name into one UTF-16 unit.
    dir_ = u"scratch_store_" + WideString(n, n + std::strlen(n));
    // Clears what an aborted earlier run left behind, so MakeFolder reports a fresh creation.
    RemoveAll();
    ASSERT_EQ(MakeFolder(dir_, false, 0), kMakeFolderCreated);
    file_ = JoinPath(dir_, u"Zorvex.ini");
    // The configurator's reporter: records, never ends the run.
    ErrorHandler().set_mode(ErrorReporter::Mode::kSilent);
    // Drops anything recorded before this test, so each test starts with an empty record.
    ErrorHandler().Reset();
  }
  void TearDown() override {
    RemoveAll();
    // Puts the reporter back in interactive mode, so code run after these tests is not left
    // silenced.
    ErrorHandler().set_mode(ErrorReporter::Mode::kInteractive);
    ErrorHandler().Reset();
  }
  // Removes a folder named Zorvex.ini as well as a file, because one test creates that folder in
  // the file's place; the scratch folder can only go once it is empty.
  void RemoveAll() {
    RemoveFile(JoinPath(dir_, u"Zorvex.ini"));
    RemoveFolder(JoinPath(dir_, u"Zorvex.ini"));
    RemoveFolder(dir_);
  }

  // Writes exactly the given bytes, 0 bytes included. An ASSERT failing here only returns from
  // this helper, not from the calling test.
  void WriteBytes(const std::string& bytes) {
    DiskFile f;
    ASSERT_TRUE(f.Create(file_, DF_WRITE));
    ASSERT_TRUE(f.Write(bytes.data(), std::uint32_t(bytes.size())));
    ASSERT_TRUE(f.Close());
  }
  // Returns an empty string when the file cannot be opened; otherwise it reads 64 KiB chunks until
  // Read returns 0 or less.
  std::string ReadBytes() {
    DiskFile f;
    std::string out;
    if (!f.Open(file_, 0)) return out;
    char buffer[65536];
    for (std::int32_t n; (n = f.Read(buffer, sizeof(buffer))) > 0;) out.append(buffer, std::size_t(n));
    return out;
  }
  // The entries a later run reads from the file.
  SettingsFile ReadBack() {
    // Parses the file with the same SettingsFile reader a later run uses, so checks see what that
    // run would see.
    Array<WideString> lines;
    EXPECT_TRUE(ReadTextLines(file_, lines));
    SettingsFile file;
    file.Parse(lines);
    return file;
  }
  // Each call makes a fresh store on the same file and fake registry; destroying it, by reset or
  // at the end of a scope, is what writes the file back.
  std::unique_ptr<SettingsStore> Open() { return std::make_unique<SettingsStore>(file_, registry_); }

  WideString dir_, file_;
  FakeRegistry registry_;
};

TEST_F(StoreTest, FileAnswersWithoutTheRegistry) {
  // Four entries; the HKLM entry and the negative number show that both roots and signed text are
  // read from the file.
  WriteBytes(
      "HKCU\\Setup\\Links\\Desktop=1\r\nHKCU\\Setup\\MenuItems\\AlwaysArc=\"*.iso;*.img\"\r\n"
      "HKLM\\Setup\\Machine=7\r\nHKCU\\Setup\\Negative=-2\r\n");
  auto store = Open();
  EXPECT_EQ(store->ReadDword(u"Setup\\Links", u"Desktop", 0), 1u);
  EXPECT_EQ(store->ReadDword(u"Setup\\Links", u"Programs", 9), 9u);
  // The text -2 becomes the 32-bit two's complement 0xFFFFFFFE.
  EXPECT_EQ(store->ReadDword(u"Setup", u"Negative", 0), 0xFFFFFFFEu);
  EXPECT_EQ(store->ReadString(kUser, u"Setup\\MenuItems", u"AlwaysArc", u""), u"*.iso;*.img");
  // 12 is the 11 characters of *.iso;*.img plus a terminator.
  EXPECT_EQ(store->ValueLength(kUser, u"Setup\\MenuItems", u"AlwaysArc"), 12u);
  EXPECT_EQ(store->ValueLength(kUser, u"Setup\\MenuItems", u"None"), 0u);
  WideString out;
  // A missing entry gives the default, and still true: the file answered.
  EXPECT_TRUE(store->ReadString(kUser, u"Setup", u"Missing", 80, u"dflt", out));
  EXPECT_EQ(out, u"dflt");
  // A 4-unit buffer holds 3 characters plus the terminator, so the value comes back cut to *.i and
  // the call still returns true.
  EXPECT_TRUE(store->ReadString(kUser, u"Setup\\MenuItems", u"AlwaysArc", 4, u"", out));
  EXPECT_EQ(out, u"*.i");
  // 0 means success; the write goes to the file, not the registry.
  EXPECT_EQ(store->WriteDword(kMachine, u"Setup", u"Machine", 8), 0u);
  EXPECT_EQ(store->WriteString(kUser, u"Paths", u"TempFolder", u"%TEMP%\\x"), 0u);
  EXPECT_EQ(store->ReadString(kUser, u"Paths", u"TempFolder", u""), u"%TEMP%\\x");
  EXPECT_TRUE(store->KeyExists(kUser, u"Setup\\Links"));
  EXPECT_FALSE(store->KeyExists(kUser, u"Setup\\Nothing"));
  // Every request above was answered by the file. The streamed front() is only evaluated when the
  // check fails, so the list is never empty when it runs.
  EXPECT_TRUE(registry_.calls.empty()) << registry_.calls.front();
  // True because the file holds no Global\Integration=0.
  EXPECT_TRUE(store->IntegrationAllowed());
}

TEST_F(StoreTest, SavedSortedWhenTheStoreEnds) {
  // A comment line, a section header and two entries written by hand in ANSI.
  WriteBytes("; written by hand\r\n[HKCU]\r\nHKCU\\Setup\\ShellExt=0\r\nHKCU\\Setup\\.zip\\Set=1\r\n");
  {
    auto store = Open();
    store->WriteDword(kUser, u"Setup\\Links", u"Desktop", 1);
    store->WriteString(kUser, u"Setup\\.zip", u"Type", u"CompressedFolder");
    store->DeleteValue(kUser, u"Setup\\.zip", u"Set");
    // Changes stay in memory while the store lives; the file still starts with the hand-written
    // comment.
    EXPECT_EQ(ReadBytes().substr(0, 2), "; ");  // not yet
  }
  // Comments and section headers are not entries; the global flags are.
  EXPECT_EQ(ReadBytes(), Utf16(u"Global\\AppData=1\r\nGlobal\\Integration=1\r\nGlobal\\SaveSettings=1\r\n"
                               u"HKCU\\Setup\\.zip\\Type=\"CompressedFolder\"\r\nHKCU\\Setup\\Links\\Desktop=1\r\n"
                               u"HKCU\\Setup\\ShellExt=0\r\n"));
}

TEST_F(StoreTest, FlushWritesAtOnce) {
  WriteBytes("HKCU\\Setup\\ShellExt=0\r\n");
  auto store = Open();
  store->WriteDword(kUser, u"Setup", u"ShellExt", 1);
  // Flush saves at once while the store stays open; the later write is still saved when the store
  // is destroyed.
  store->Flush();
  EXPECT_EQ(ReadBack().Find(u"HKCU\\Setup\\ShellExt")->value, u"1");
  store->WriteDword(kUser, u"Setup", u"ShellExt", 2);
  store.reset();
  EXPECT_EQ(ReadBack().Find(u"HKCU\\Setup\\ShellExt")->value, u"2");
}

TEST_F(StoreTest, SaveSettingsZeroNeverRewrites) {
  // Global\SaveSettings=0 keeps the file byte for byte, even across Flush and destruction.
  const std::string original = "Global\\SaveSettings=0\r\nHKCU\\Setup\\ShellExt=0\r\n";
  WriteBytes(original);
  {
    auto store = Open();
    store->WriteDword(kUser, u"Setup", u"ShellExt", 1);
    EXPECT_EQ(store->ReadDword(u"Setup", u"ShellExt", 5), 1u);  // this run sees its own writes
    store->Flush();
  }
  EXPECT_EQ(ReadBytes(), original);
}

TEST_F(StoreTest, DeletingKeysInTheFile) {
  // The file holds Setup\.zip\Set twice, once as 0 and once as 1.
  WriteBytes(
      "HKCU\\Setup\\ShellExt=1\r\nHKCU\\Setup\\Links\\Desktop=1\r\nHKCU\\Paths\\TempFolder=\"x\"\r\n"
      "HKLM\\Setup\\ShellExt=1\r\nHKCU\\Setup\\.zip\\Set=0\r\nHKCU\\Setup\\.zip\\Set=1\r\n");
  auto store = Open();
  store->DeleteValue(kUser, u"Setup\\.zip", u"Set");
  // DeleteValue removes every entry of that name, so neither duplicate answers and the default 7
  // comes back.
  EXPECT_EQ(store->ReadDword(u"Setup\\.zip", u"Set", 7), 7u);  // no duplicate shows through
  store->DeleteKeyTree(kUser, u"Setup\\Links");
  EXPECT_EQ(store->ReadDword(u"Setup\\Links", u"Desktop", 7), 7u);
  // Deleting the Links tree leaves the value directly under Setup.
  EXPECT_EQ(store->ReadDword(u"Setup", u"ShellExt", 7), 1u);
  // An empty key under HKCU deletes every HKCU entry. The HKLM entry and the Global flags stay, as
  // the checks below show.
  store->DeleteKey(kUser, u"");
  store.reset();
  const SettingsFile file = ReadBack();
  EXPECT_EQ(file.Find(u"HKCU\\Setup\\ShellExt"), nullptr);
  EXPECT_EQ(file.Find(u"HKCU\\Paths\\TempFolder"), nullptr);
  EXPECT_NE(file.Find(u"HKLM\\Setup\\ShellExt"), nullptr);
  EXPECT_NE(file.Find(u"Global\\Integration"), nullptr);
  EXPECT_TRUE(registry_.calls.empty());
}

TEST_F(StoreTest, ClassesRootAndAbsoluteKeysGoToTheRegistry) {
  WriteBytes("HKCU\\Setup\\ShellExt=1\r\n");
  {
    auto store = Open();
    // Seeds the fake registry, so only a request routed there can find Other.Iso.
    registry_.SetText(kClasses, u".iso", u"", u"Other.Iso");
    EXPECT_EQ(store->ReadString(kClasses, u".iso", u"", u""), u"Other.Iso");
    EXPECT_EQ(store->WriteString(kClasses, u".zvx", u"", u"Zorvex"), 0u);
    EXPECT_TRUE(store->KeyExists(kClasses, u".zvx"));
    // The 32-bit view flag appears as a trailing 32 in the recorded calls that follow it.
    store->SetRegistryView32(true);
    EXPECT_EQ(
        store->WriteDword(kMachine, u"\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zorvex.exe", u"x", 1),
        0u);
    store->DeleteKeyTree(kClasses, u"Zorvex");
    store->SetRegistryView32(false);
    // The fake now fails its writes with 5, and the store passes that code through unchanged.
    registry_.write_result = 5;
    EXPECT_EQ(store->WriteDword(kMachine, u"\\Software\\Zorvex", u"y", 1), 5u);
  }
  // In these records 1 is the current user, 2 the local machine and 3 the classes root. Absolute
  // keys lose their leading backslash and get no Software\Zorvex prefix, and a string read is
  // preceded by a length query.
  const std::vector<std::string> expected = {
      "ValueLength 3 .iso ",
      "ReadString 3 .iso ",
      "WriteString 3 .zvx ",
      "KeyExists 3 .zvx ",
      "WriteDword 2 Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zorvex.exe x 32",
      "DeleteKeyTree 3 Zorvex ",
      "WriteDword 2 Software\\Zorvex y",
  };
  EXPECT_EQ(registry_.StoreCalls(), expected);
  // Nothing of it is kept in the file.
  EXPECT_EQ(ReadBack().entries().size(), 4u);
}

TEST_F(StoreTest, IntegrationZeroKeepsEverythingInTheFile) {
  WriteBytes("Global\\Integration=0\r\nHKCU\\Setup\\ShellExt=1\r\n");
  {
    auto store = Open();
    // Before the first request nothing is known yet.
    EXPECT_TRUE(store->IntegrationAllowed());
    registry_.SetText(kClasses, u".iso", u"", u"Other.Iso");
    // With integration off, registry-only reads give the default without touching the registry.
    EXPECT_EQ(store->ReadString(kClasses, u".iso", u"", u"none"), u"none");
    EXPECT_FALSE(store->IntegrationAllowed());
    // Registry-only writes still report success but do nothing, and the deletes below are no-ops.
    EXPECT_EQ(store->WriteString(kClasses, u".zvx", u"", u"Zorvex"), 0u);
    EXPECT_FALSE(store->KeyExists(kClasses, u".iso"));
    EXPECT_EQ(store->ValueLength(kClasses, u".iso", u""), 0u);
    WideString out;
    // Unlike a missing entry in the file, a refused registry read returns false, still with the
    // default.
    EXPECT_FALSE(store->ReadString(kClasses, u".iso", u"", 80, u"d", out));
    EXPECT_EQ(out, u"d");
    EXPECT_EQ(store->WriteDword(kMachine, u"\\Software\\Zorvex", u"x", 1), 0u);
    store->DeleteKeyTree(kClasses, u".iso");
    store->DeleteKey(kMachine, u"\\Software\\Zorvex");
    store->DeleteValue(kMachine, u"\\Software\\Zorvex", u"x");
    // The archiver's own values still work.
    EXPECT_EQ(store->WriteDword(kUser, u"Setup", u"ShellExt", 0), 0u);
    EXPECT_EQ(store->ReadDword(u"Setup", u"ShellExt", 1), 0u);
  }
  EXPECT_TRUE(registry_.calls.empty()) << registry_.calls.front();
  EXPECT_EQ(ReadBack().Find(u"HKCU\\Setup\\ShellExt")->value, u"0");
}

TEST_F(StoreTest, RegistryModeWithoutAFile) {
  {
    auto store = Open();
    // Without a file the store is in registry mode: relative keys go below Software\Zorvex, as the
    // records below show.
    EXPECT_EQ(store->ReadDword(u"Setup\\Links", u"Desktop", 4), 4u);
    store->WriteDword(kUser, u"Setup\\Links", u"Desktop", 1);
    EXPECT_EQ(store->ReadDword(u"Setup\\Links", u"Desktop", 4), 1u);
    // An empty key under the machine root means Software\Zorvex itself.
    store->WriteString(kMachine, u"", u"Path", u"C:\\Zorvex");
    // The root none exists only in the file.
    EXPECT_EQ(store->WriteDword(SettingsRoot::kNone, u"Global", u"Integration", 0), 6u);
    EXPECT_EQ(store->ReadString(SettingsRoot::kNone, u"Global", u"x", u"d"), u"d");
    store->SetRegistryView32(true);
    store->DeleteKey(kUser, u"Setup\\Links");
    store->DeleteKeyTree(kUser, u"Setup");
    store->Flush();
  }
  const std::vector<std::string> expected = {
      "ReadDword 1 Software\\Zorvex\\Setup\\Links Desktop", "WriteDword 1 Software\\Zorvex\\Setup\\Links Desktop",
      "ReadDword 1 Software\\Zorvex\\Setup\\Links Desktop", "WriteString 2 Software\\Zorvex Path",
      "DeleteKey 1 Software\\Zorvex\\Setup\\Links  32",     "DeleteKeyTree 1 Software\\Zorvex\\Setup ",
  };
  EXPECT_EQ(registry_.StoreCalls(), expected);
  // Registry mode never creates the file, not even on Flush or destruction.
  EXPECT_FALSE(PathExists(file_));
}

TEST_F(StoreTest, AFolderNamedLikeTheFileMeansRegistryMode) {
  // A folder with the file's name cannot be read as settings, so the store uses the registry.
  ASSERT_EQ(MakeFolder(file_, false, 0), kMakeFolderCreated);
  auto store = Open();
  store->WriteDword(kUser, u"Setup", u"ShellExt", 1);
  EXPECT_EQ(registry_.StoreCalls().size(), 1u);
}

// Damaged and hostile files: what could be read is read, and the file is
// written back only when that loses nothing.
TEST_F(StoreTest, HostileFiles) {
  // readable lists value names under HKCU\k with the text each should read as; rewritten says
  // whether the file should change after one write.
  const struct {
    const char* label;
    std::string bytes;
    std::vector<std::pair<const char16_t*, const char16_t*>> readable;  // value of HKCU\k, text
    bool rewritten;
  } cases[] = {
      {"odd length", Utf16(u"HKCU\\k\\a=1\r\nHKCU\\k\\b=2") + "\x0D", {{u"a", u"1"}, {u"b", u"2"}}, true},
      {"no mark, ANSI", "HKCU\\k\\a=\"caf\xE9\"\r\nHKCU\\k\\b=2", {{u"a", u"caf\u00e9"}, {u"b", u"2"}}, true},
      {"UTF-16 without its mark", Utf16(u"HKCU\\k\\a=1\r\nHKCU\\k\\b=2", false), {}, false},
      {"a 0 byte in ANSI text", std::string("HKCU\\k\\a=1\r\n\0HKCU\\k\\b=2\r\n", 25), {{u"a", u"1"}}, false},
      {"duplicate sections",
       "[Setup]\r\nHKCU\\k\\a=1\r\n[Setup]\r\nHKCU\\k\\a=2\r\nHKCU\\k\\b=3\r\n",
       {{u"a", u"1"}, {u"b", u"3"}},
       true},
      {"empty", "", {}, true},
      {"mark only", "\xFF\xFE", {}, true},
      {"binary", std::string("\x00\x01\x02\xFF\xFE\x00", 6), {}, false},
  };
  // Each case writes its bytes, reads through a store, adds HKCU\k\new, and then checks what
  // destroying the store left on disk.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteBytes(c.bytes);
    {
      auto store = Open();
      for (const auto& r : c.readable) EXPECT_EQ(store->ReadString(kUser, u"k", r.first, u"?"), r.second);
      store->WriteDword(kUser, u"k", u"new", 1);
    }
    const std::string after = ReadBytes();
    // A file that was not fully read must keep its exact bytes, so entries the reader missed are
    // not lost.
    if (!c.rewritten) {
      EXPECT_EQ(after, c.bytes);
      continue;
    }
    const SettingsFile file = ReadBack();
    for (const auto& r : c.readable) {
      const SettingEntry* entry = file.Find(u"HKCU\\k\\" + WideString(r.first));
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->value, r.second);
    }
    // A rewritten file keeps what was read and gains the new entry.
    EXPECT_NE(file.Find(u"HKCU\\k\\new"), nullptr);
  }
  EXPECT_TRUE(registry_.calls.empty());
}

TEST_F(StoreTest, AOneMegabyteLine) {
  // 1 << 20 is 1,048,576 units, far more than the read buffer holds.
  const WideString huge(1 << 20, u'x');
  WriteBytes(Utf16(u"HKCU\\Setup\\MenuItems\\AlwaysArc=\"" + huge + u"\"\r\nHKCU\\Setup\\ShellExt=0\r\n"));
  {
    auto store = Open();
    // The length counts the terminator, hence plus one.
    EXPECT_EQ(store->ValueLength(kUser, u"Setup\\MenuItems", u"AlwaysArc"), huge.size() + 1);
    // Read through a buffer: at most 65,535 units.
    EXPECT_EQ(store->ReadString(kUser, u"Setup\\MenuItems", u"AlwaysArc", u""), huge.substr(0, 65535));
    EXPECT_EQ(store->ReadDword(u"Setup", u"ShellExt", 1), 0u);
  }
  // Written back whole.
  EXPECT_EQ(ReadBack().Find(u"HKCU\\Setup\\MenuItems\\AlwaysArc")->value, huge);
}

// Files whose bytes the reader takes as ANSI although their writer meant
// something else: read as they are, never written back, because saving what
// was read would drop or garble the user's entries (a marked first line fails
// the name rule and is dropped; UTF-8 text turns into other characters).
TEST_F(StoreTest, MisreadEncodingsAreNeverWrittenBack) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      // An ANSI line appended to a UTF-8 file with its mark.
      {"UTF-8 mark, one byte not UTF-8",
       "\xEF\xBB\xBFHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\nHKCU\\Setup\\Links\\Desktop=1\r\n"
       "HKCU\\x\\Note=\"caf\xE9\"\r\n"},
      {"UTF-16 mark over 8-bit text",
       "\xFF\xFEHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\nHKCU\\Setup\\Links\\Desktop=1\r\n"},
      {"UTF-16 big-endian mark over 8-bit text", "\xFE\xFFHKCU\\Paths\\TempFolder=\"D:\\Temp\"\r\n"},
      // What most editors save.
      {"UTF-8 without a mark", "HKCU\\Paths\\TempFolder=\"D:\\Caf\xC3\xA9\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(c.bytes);
    { Open()->WriteDword(kUser, u"Setup", u"ShellExt", 0); }
    EXPECT_EQ(ReadBytes(), c.bytes);
  }
  // Plain ANSI with a character above 127 that is not UTF-8 is read as written
  // and saved.
  WriteBytes("HKCU\\Paths\\TempFolder=\"D:\\Caf\xE9\"\r\n");
  { Open()->WriteDword(kUser, u"Setup", u"ShellExt", 0); }
  const SettingsFile after = ReadBack();
  ASSERT_NE(after.Find(u"HKCU\\Setup\\ShellExt"), nullptr);
  const SettingEntry* entry = after.Find(u"HKCU\\Paths\\TempFolder");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->value, u"D:\\Caf\u00e9");
}

// A file whose reading stopped early at a 0 byte: an unread
// Global\Integration=0 may be behind it, so the registry stays untouched;
// an Integration=1 that was read still allows it.
TEST_F(StoreTest, IncompleteFileKeepsTheRegistryClosedUnlessItSaysOtherwise) {
  // The explicit length keeps the bytes past the 0 byte; reading stops there, so
  // Global\Integration=0 is never seen.
  WriteBytes(std::string("HKCU\\Setup\\Links\\Desktop=1\r\n\0Global\\Integration=0\r\n", 50));
  {
    SettingsStore store(file_, registry_);
    store.WriteString(kClasses, u".zvx", u"", u"Zorvex");
    // An incomplete file counts as integration off, so the classes-root write never reaches the
    // registry.
    EXPECT_FALSE(store.IntegrationAllowed());
  }
  EXPECT_TRUE(registry_.calls.empty()) << registry_.calls.front();
  // Here Integration=1 comes before the 0 byte, so it was read and allows the registry.
  WriteBytes(std::string("Global\\Integration=1\r\n\0junk\r\n", 28));
  {
    SettingsStore store(file_, registry_);
    store.WriteString(kClasses, u".zvx", u"", u"Zorvex");
    EXPECT_TRUE(store.IntegrationAllowed());
  }
  // The one recorded call is the classes-root write.
  EXPECT_EQ(registry_.StoreCalls().size(), 1u);
}

}  // namespace
}  // namespace zvx
