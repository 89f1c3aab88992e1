// The settings file's lines, the names of keys and values, and the file the
// store writes.
#include "uninstall/settings_file.h"

#include <gtest/gtest.h>

#include "common/disk_file.h"

namespace zvx {
namespace {

// What a later run reads back from the bytes the store wrote.
SettingsFile ReadBack(const std::vector<unsigned char>& bytes, bool* whole = nullptr) {
  // Decodes the raw bytes, splits them into lines and parses them the way a later run would; when
  // whole is given it receives DecodeTextFile's flag, which a file the store wrote must set.
  Array<WideString> lines;
  SplitTextLines(DecodeTextFile(Array<unsigned char>(bytes.begin(), bytes.end()), whole), lines);
  SettingsFile file;
  file.Parse(lines);
  return file;
}

WideString AsText(const std::vector<unsigned char>& bytes) {
  WideString text;
  // Reads the bytes as little-endian UTF-16 pairs and drops a trailing odd byte; the mark FF FE
  // comes out as U+FEFF.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) text.push_back(char16_t(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

TEST(SettingLine, NamesValuesAndTypes) {
  const struct {
    const char16_t* line;
    const char16_t* name;  // null: the line is ignored
    const char16_t* value;
    SettingType type;
  } cases[] = {
      {u"HKCU\\Setup\\Links\\Desktop=1", u"HKCU\\Setup\\Links\\Desktop", u"1", SettingType::kPlain},
      {u"a=\"abc\"", u"a", u"abc", SettingType::kQuoted},
      {u"a=\"abc", u"a", u"abc", SettingType::kQuoted},
      {u"a=\"", u"a", u"", SettingType::kQuoted},
      {u"a=\"\"", u"a", u"", SettingType::kQuoted},
      {u"a=\"x\"\"", u"a", u"x\"", SettingType::kQuoted},
      {u"a=bin:00FF", u"a", u"00FF", SettingType::kBinary},
      {u"a=BIN:00FF", u"a", u"BIN:00FF", SettingType::kPlain},
      {u"a=b=c", u"a", u"b=c", SettingType::kPlain},
      {u"a=", u"a", u"", SettingType::kPlain},
      {u"[Section]", nullptr, nullptr, SettingType::kPlain},
      {u"; comment", nullptr, nullptr, SettingType::kPlain},
      {u"1=2", nullptr, nullptr, SettingType::kPlain},
      {u"Name", nullptr, nullptr, SettingType::kPlain},
      {u" a=1", nullptr, nullptr, SettingType::kPlain},
      {u"=1", nullptr, nullptr, SettingType::kPlain},
      {u"\u00c4=1", nullptr, nullptr, SettingType::kPlain},
  };
  // The cases show the rules: the name runs up to the first '=' and must start with an ASCII
  // letter, so a digit, space, '=', '[', ';' or 'Ä' rejects the line; a value opening with a quote
  // is Quoted and loses one trailing quote if present, so "x"" gives x"; only the lowercase "bin:"
  // marks Binary.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.line)));
    SettingEntry entry;
    const bool parsed = ParseSettingLine(c.line, entry);
    // A line is either parsed or rejected as a whole; entry is checked only when it was parsed.
    ASSERT_EQ(parsed, c.name != nullptr);
    if (!parsed) continue;
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.value, c.value);
    EXPECT_EQ(entry.type, c.type);
  }
}

TEST(SettingNames, FileAndRegistryNames) {
  const struct {
    SettingsRoot root;
    const char16_t* key;
    const char16_t* value_name;
    const char16_t* entry_name;
    const char16_t* registry_key;
    bool in_file;
  } cases[] = {
      {SettingsRoot::kCurrentUser, u"Setup\\Links", u"Desktop", u"HKCU\\Setup\\Links\\Desktop",
       u"Software\\Zorvex\\Setup\\Links", true},
      {SettingsRoot::kCurrentUser, u"Setup\\MenuItems", u"AlwaysArc", u"HKCU\\Setup\\MenuItems\\AlwaysArc",
       u"Software\\Zorvex\\Setup\\MenuItems", true},
      {SettingsRoot::kLocalMachine, u"", u"X", u"HKLM\\X", u"Software\\Zorvex", true},
      {SettingsRoot::kNone, u"Global", u"Integration", u"Global\\Integration", u"Global", true},
      {SettingsRoot::kLocalMachine, u"\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zorvex.exe", u"",
       nullptr, u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zorvex.exe", false},
      {SettingsRoot::kClassesRoot, u".zvx", u"", nullptr, u".zvx", false},
      {SettingsRoot::kClassesRoot, u"\\x", u"", nullptr, u"\\x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.key)));
    // HKCU and HKLM keys go below Software\Zorvex, while an HKLM key starting with a backslash
    // drops the backslash and is used as is; classes-root keys pass through unchanged, backslash
    // included, and none of these enter the settings file.
    EXPECT_EQ(RegistryKeyName(c.root, c.key), c.registry_key);
    EXPECT_EQ(BelongsInSettingsFile(c.root, c.key), c.in_file);
    if (c.entry_name != nullptr) {
      EXPECT_EQ(SettingName(c.root, c.key, c.value_name), c.entry_name);
    }
  }
  // An empty key gives just the root's prefix, and a kNone key gives the key alone.
  EXPECT_EQ(SettingKeyPath(SettingsRoot::kCurrentUser, u""), u"HKCU");
  EXPECT_EQ(SettingKeyPath(SettingsRoot::kNone, u"Global"), u"Global");
}

TEST(SettingNumber, DecimalWithOptionalMinus) {
  EXPECT_EQ(SettingNumber(u"12"), 12u);
  // Digits are read up to the first non-digit, and a leading space gives 0; the value wraps modulo
  // 2^32, so 4294967297 = 2^32 + 1 gives 1 and -1 gives 0xFFFFFFFF.
  EXPECT_EQ(SettingNumber(u"12ab"), 12u);
  EXPECT_EQ(SettingNumber(u"-1"), 0xFFFFFFFFu);
  EXPECT_EQ(SettingNumber(u" 5"), 0u);
  EXPECT_EQ(SettingNumber(u""), 0u);
  EXPECT_EQ(SettingNumber(u"4294967297"), 1u);
}

// Serialize writes the little-endian mark FF FE, then the entries sorted by the code units of
// their names, each as name=value and CRLF, with Quoted values in quotes and Binary values after
// "bin:".
TEST(SettingsFileOutput, MarkSortedLinesAndTypes) {
  SettingsFile file;
  file.Parse({u"b=bin:00FF", u"HKCU\\setup=3", u"HKCU\\Setup\\x=\"t\"", u"HKCU\\SetupA=2", u"HKCU\\Setup=1",
              u"Global\\Integration=0"});
  const std::vector<unsigned char> bytes = file.Serialize();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  // Code-unit order: a prefix first, "A" (0x41) before "\" (0x5C), capitals
  // before small letters.
  EXPECT_EQ(AsText(bytes),
            u"\ufeffGlobal\\Integration=0\r\nHKCU\\Setup=1\r\nHKCU\\SetupA=2\r\nHKCU\\Setup\\x=\"t\"\r\n"
            u"HKCU\\setup=3\r\nb=bin:00FF\r\n");
}

TEST(SettingsFileOutput, ReadsBackAsWritten) {
  SettingsFile file;
  const SettingEntry entries[] = {
      {u"HKCU\\Setup\\MenuItems\\AlwaysArc", u"*.iso;*.img", SettingType::kQuoted},
      {u"HKCU\\Setup\\.zip\\Type", u"a \"quoted\" text", SettingType::kQuoted},
      {u"HKCU\\Setup\\.zip\\Exist", u"", SettingType::kQuoted},
      {u"HKCU\\Paths\\TempFolder", u"  C:\\T e m p  ", SettingType::kQuoted},
      {u"HKCU\\x\\Unicode", u"\u89e3\u538b \U0001F600 \u00e9", SettingType::kQuoted},
      {u"HKCU\\x\\Zero", WideString(u"a\0b", 3), SettingType::kQuoted},
      {u"HKCU\\x\\Ends", u"quote\"", SettingType::kQuoted},
      {u"HKCU\\x\\Equals", u"a=b", SettingType::kQuoted},
      {u"HKCU\\x\\Data", u"00FF10", SettingType::kBinary},
      {u"HKCU\\Setup\\Links\\Desktop", u"1", SettingType::kPlain},
      {u"HKCU\\Case", u"1", SettingType::kPlain},
      {u"HKCU\\case", u"2", SettingType::kPlain},
  };
  for (const SettingEntry& e : entries) file.Set(e.name, e.value, e.type);
  bool whole = false;
  // The values hold an embedded null, a surrogate pair, outer spaces, quotes and '=', so an exact
  // read-back shows the quoting survives all of them.
  const SettingsFile again = ReadBack(file.Serialize(), &whole);
  EXPECT_TRUE(whole);
  ASSERT_EQ(again.entries().size(), std::size(entries));
  for (const SettingEntry& e : entries) {
    SCOPED_TRACE(testing::PrintToString(e.name));
    const SettingEntry* read = again.Find(e.name);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->value, e.value);
    EXPECT_EQ(read->type, e.type);
  }
  // Written again, the file is the same.
  EXPECT_EQ(again.Serialize(), file.Serialize());
}

TEST(SettingsFileEntries, DuplicatesKeepTheFirstInFrontAcrossASave) {
  SettingsFile file;
  // Parse keeps duplicate names, and Find answers with the first one, "0".
  file.Parse({u"HKCU\\Setup\\ShellExt=0", u"HKCU\\Setup\\Links\\Desktop=1", u"HKCU\\Setup\\ShellExt=1"});
  ASSERT_EQ(file.entries().size(), 3u);
  EXPECT_EQ(file.Find(u"HKCU\\Setup\\ShellExt")->value, u"0");
  // The save keeps all three entries, the first duplicate still ahead of the second.
  SettingsFile again = ReadBack(file.Serialize());
  EXPECT_EQ(again.entries().size(), 3u);
  EXPECT_EQ(again.Find(u"HKCU\\Setup\\ShellExt")->value, u"0");

  again.Set(u"HKCU\\Setup\\ShellExt", u"5", SettingType::kPlain);
  // After Set and another save, the new value is the one Find returns.
  EXPECT_EQ(ReadBack(again.Serialize()).Find(u"HKCU\\Setup\\ShellExt")->value, u"5");
  // A deleted value does not come back through an older duplicate.
  again.Remove(u"HKCU\\Setup\\ShellExt");
  EXPECT_EQ(again.Find(u"HKCU\\Setup\\ShellExt"), nullptr);
  // Remove takes every entry of the name, both duplicates, leaving only the desktop link.
  EXPECT_EQ(again.entries().size(), 1u);
}

TEST(SettingsFileEntries, KeysArePrefixesUpToABackslash) {
  SettingsFile file;
  file.Parse({u"HKCU\\Setup\\ShellExt=1", u"HKCU\\Setup\\Links\\Desktop=1", u"HKCU\\SetupX\\y=1", u"HKCU\\Setup=1",
              u"HKLM\\Setup\\z=1", u"Global\\Integration=1", u"HKCUX\\w=1"});
  // A key matches entries whose names start with the key followed by a backslash, so
  // "HKCU\Setup\Link" matches nothing.
  EXPECT_TRUE(file.HasKey(u"HKCU\\Setup\\Links"));
  EXPECT_FALSE(file.HasKey(u"HKCU\\Setup\\Link"));
  file.RemoveKey(u"HKCU\\Setup");
  EXPECT_EQ(file.Find(u"HKCU\\Setup\\ShellExt"), nullptr);
  EXPECT_EQ(file.Find(u"HKCU\\Setup\\Links\\Desktop"), nullptr);
  EXPECT_NE(file.Find(u"HKCU\\SetupX\\y"), nullptr);
  // Removing HKCU\Setup spares HKCU\SetupX\y and the value HKCU\Setup itself, neither having the
  // "HKCU\Setup\" prefix.
  EXPECT_NE(file.Find(u"HKCU\\Setup"), nullptr);  // the value "Setup" of the key above
  // The empty key of the current user: every HKCU\ entry.
  file.RemoveKey(SettingKeyPath(SettingsRoot::kCurrentUser, u""));
  ASSERT_EQ(file.entries().size(), 3u);
  EXPECT_NE(file.Find(u"HKLM\\Setup\\z"), nullptr);
  EXPECT_NE(file.Find(u"Global\\Integration"), nullptr);
  EXPECT_NE(file.Find(u"HKCUX\\w"), nullptr);
}

TEST(SettingsFileOutput, ALineBreakInAValueCannotAddEntries) {
  SettingsFile file;
  file.Set(u"HKCU\\Setup\\.zip\\Type", u"old\r\nHKCU\\Setup\\ShellExt=0", SettingType::kQuoted);
  file.Set(u"HKCU\\Setup\\.7z\\Type", u"x\ny", SettingType::kQuoted);
  // Each value read back stops at its first CR or LF, so the text after a line break never turns
  // into another entry.
  const SettingsFile again = ReadBack(file.Serialize());
  ASSERT_EQ(again.entries().size(), 2u);
  EXPECT_EQ(again.Find(u"HKCU\\Setup\\ShellExt"), nullptr);
  EXPECT_EQ(again.Find(u"HKCU\\Setup\\.zip\\Type")->value, u"old");
  EXPECT_EQ(again.Find(u"HKCU\\Setup\\.7z\\Type")->value, u"x");
}

}  // namespace
}  // namespace zvx
