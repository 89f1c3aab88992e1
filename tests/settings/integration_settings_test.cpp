// The integration settings: defaults, the rules for JAR, ISO and the Windows
// 11 menu, the stored form, and the -init spec. Natively and under Wine,
// with a registry in memory.
#include "uninstall/integration_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "tests/settings/fake_registry.h"
#include "uninstall/settings_file.h"
#include "uninstall/settings_store.h"

namespace zvx {
namespace {

constexpr SettingsRoot kUser = SettingsRoot::kCurrentUser;
constexpr SettingsRoot kClasses = SettingsRoot::kClassesRoot;

// All groups on, the rest as the record's fields say.
IntegrationSettings AllGroups(std::uint8_t on) {
  IntegrationSettings s;
  for (std::uint8_t& a : s.associate) a = on;
  return s;
}

class IntegrationTest : public testing::Test {
 protected:
  FakeRegistry registry_;
  // No settings file: the registry in memory answers.
  SettingsStore store_{WideString(), registry_};
};

TEST_F(IntegrationTest, DefaultsWhenNothingIsStored) {
  for (bool windows11 : {false, true}) {
    IntegrationSettings s = AllGroups(7);
    s.ext_all = 1;
    LoadIntegrationSettings(store_, windows11, s);
    IntegrationSettings expected = AllGroups(1);
    expected.associate[kGroupJar] = 0;  // nobody owns .jar: not offered
    expected.desktop_link = 0;
    expected.start_menu_link = 0;
    expected.programs_group = 1;
    expected.shell_extension = 1;
    expected.cascaded_menu = windows11 ? 1 : 0;
    expected.menu_icons = 1;
    expected.legacy_menu = 0;
    expected.ext_all = 0;
    EXPECT_TRUE(s == expected) << "windows11 " << windows11;
  }
}

TEST_F(IntegrationTest, JarAndIsoDependOnTheirOwners) {
  const struct {
    const char16_t* jar_owner;  // null: no class key
    const char16_t* iso_owner;
    std::uint8_t jar, iso;  // both stored as 1
  } cases[] = {
      {nullptr, nullptr, 0, 1},
      {u"", u"", 0, 1},
      {u"Zorvex", u"Zorvex.ZIP", 1, 1},
      {u"zorvex.zip", u"ZORVEX", 1, 1},
      {u"jarfile", u"Windows.IsoFile", 0, 0},
      {u"Zorvex.Other", u"Zorvex ", 0, 0},
  };
  for (const auto& c : cases) {
    FakeRegistry registry;
    SettingsStore store(WideString(), registry);
    if (c.jar_owner != nullptr) registry.SetText(kClasses, u".jar", u"", c.jar_owner);
    if (c.iso_owner != nullptr) registry.SetText(kClasses, u".iso", u"", c.iso_owner);
    IntegrationSettings s;
    LoadIntegrationSettings(store, false, s);
    SCOPED_TRACE(testing::PrintToString(WideString(c.jar_owner ? c.jar_owner : u"(none)")));
    EXPECT_EQ(s.associate[kGroupJar], c.jar);
    EXPECT_EQ(s.associate[kGroupIso], c.iso);
    EXPECT_EQ(s.associate[kGroupJar - 1], 1);  // the neighbours are not touched
    EXPECT_EQ(s.associate[kGroupIso + 1], 1);
  }
  // A stored "off" stays off for a group the archiver owns.
  registry_.SetText(kClasses, u".iso", u"", u"Zorvex");
  store_.WriteDword(kUser, u"Setup\\.iso", u"Set", 0);
  IntegrationSettings s;
  LoadIntegrationSettings(store_, false, s);
  EXPECT_EQ(s.associate[kGroupIso], 0);
}

TEST_F(IntegrationTest, Windows11CascadesUntilTheMenuPackageIsInstalled) {
  store_.WriteDword(kUser, u"Setup", u"CascadedMenu", 0);
  IntegrationSettings s;
  LoadIntegrationSettings(store_, true, s);
  EXPECT_EQ(s.cascaded_menu, 1);
  LoadIntegrationSettings(store_, false, s);
  EXPECT_EQ(s.cascaded_menu, 0);
  store_.WriteDword(kUser, u"Setup", u"NewContextMenu", 1);
  LoadIntegrationSettings(store_, true, s);
  EXPECT_EQ(s.cascaded_menu, 0);
}

TEST_F(IntegrationTest, SavedRecordLoadsBack) {
  // Both bound to the archiver, so that their stored values count.
  registry_.SetText(kClasses, u".jar", u"", u"Zorvex");
  registry_.SetText(kClasses, u".iso", u"", u"Zorvex");
  for (int pattern = 0; pattern < 4; ++pattern) {
    IntegrationSettings saved;
    for (std::size_t i = 0; i < kExtensionGroupCount; ++i) saved.associate[i] = std::uint8_t((i + pattern) % 2);
    saved.desktop_link = std::uint8_t(pattern & 1);
    saved.start_menu_link = std::uint8_t((pattern >> 1) & 1);
    saved.programs_group = std::uint8_t(!(pattern & 1));
    saved.shell_extension = std::uint8_t(pattern == 2);
    saved.cascaded_menu = std::uint8_t(pattern >= 2);
    saved.menu_icons = std::uint8_t(pattern != 1);
    saved.legacy_menu = std::uint8_t(pattern == 3);
    saved.ext_all = 1;  // not stored
    SaveIntegrationSettings(store_, saved);
    IntegrationSettings loaded;
    LoadIntegrationSettings(store_, false, loaded);
    saved.ext_all = 0;
    EXPECT_TRUE(loaded == saved) << "pattern " << pattern;
  }
}

// The stored form in the settings file: one entry per value, named below
// the archiver's key.
TEST(IntegrationFile, StoredForm) {
  ErrorHandler().set_mode(ErrorReporter::Mode::kSilent);
  const WideString dir = u"scratch_integration";
  const WideString path = JoinPath(dir, u"Zorvex.ini");
  RemoveFile(path);
  RemoveFolder(dir);
  ASSERT_EQ(MakeFolder(dir, false, 0), kMakeFolderCreated);
  {
    DiskFile f;
    ASSERT_TRUE(f.Create(path, DF_WRITE));
    ASSERT_TRUE(f.Close());
  }
  FakeRegistry registry;
  IntegrationSettings saved = AllGroups(1);
  saved.associate[4] = 0;   // .lz .tlz
  saved.associate[10] = 0;  // .bz2 .tbz2 .bz .tbz
  saved.desktop_link = 1;
  saved.legacy_menu = 1;
  {
    SettingsStore store(path, registry);
    SaveIntegrationSettings(store, saved);
  }
  Array<WideString> lines;
  ASSERT_TRUE(ReadTextLines(path, lines));
  SettingsFile file;
  file.Parse(lines);
  EXPECT_EQ(file.entries().size(), 3u + kExtensionGroupCount + 7u);
  const std::pair<const char16_t*, const char16_t*> expected[] = {
      {u"HKCU\\Setup\\.zvx\\Set", u"1"},       {u"HKCU\\Setup\\.lz\\Set", u"0"},
      {u"HKCU\\Setup\\.bz2\\Set", u"0"},       {u"HKCU\\Setup\\.001\\Set", u"1"},
      {u"HKCU\\Setup\\Links\\Desktop", u"1"},  {u"HKCU\\Setup\\Links\\StartMenu", u"0"},
      {u"HKCU\\Setup\\Links\\Programs", u"0"}, {u"HKCU\\Setup\\ShellExt", u"0"},
      {u"HKCU\\Setup\\CascadedMenu", u"0"},    {u"HKCU\\Setup\\MenuIcons", u"0"},
      {u"HKCU\\Setup\\LegacyMenu", u"1"},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(testing::PrintToString(WideString(e.first)));
    ASSERT_NE(file.Find(e.first), nullptr);
    EXPECT_EQ(file.Find(e.first)->value, e.second);
  }
  // The settings file never holds the classes: JAR and ISO ask the registry.
  {
    SettingsStore store(path, registry);
    IntegrationSettings loaded;
    LoadIntegrationSettings(store, false, loaded);
    IntegrationSettings expected_load = saved;
    expected_load.associate[kGroupJar] = 0;
    EXPECT_TRUE(loaded == expected_load);
  }
  EXPECT_EQ(registry.calls.size(), 4u);  // .jar and .iso, twice each
  RemoveFile(path);
  RemoveFolder(dir);
  ErrorHandler().set_mode(ErrorReporter::Mode::kInteractive);
}

TEST(ExtensionGroups, SplitAndKeys) {
  EXPECT_EQ(SplitExtensions(u".bz2.tbz2.bz.tbz"), (std::vector<WideString>{u".bz2", u".tbz2", u".bz", u".tbz"}));
  EXPECT_EQ(SplitExtensions(u".001"), (std::vector<WideString>{u".001"}));
  EXPECT_EQ(SplitExtensions(u""), (std::vector<WideString>{}));
  // At most 49 units each.
  const WideString longer = u"." + WideString(60, u'x');
  EXPECT_EQ(SplitExtensions(longer + u".y"), (std::vector<WideString>{longer.substr(0, 49), u".y"}));
  EXPECT_EQ(ExtensionGroupKey(4), u"Setup\\.lz");
  EXPECT_EQ(ExtensionGroupKey(9), u"Setup\\.uue");
  EXPECT_EQ(ExtensionGroupKey(kGroupJar), u"Setup\\.jar");
  EXPECT_EQ(ExtensionGroupKey(kGroupIso), u"Setup\\.iso");
}

TEST(InitSpec, LettersAndDigits) {
  struct Case {
    const char16_t* spec;
    const char* groups;  // expected associate[0..17] from a record with all groups off
    std::uint8_t desktop, start_menu, programs, shell, cascaded, icons;
  };
  const Case cases[] = {
      {u"", "000000000000000000", 0, 0, 0, 0, 0, 0},
      {u"A101D1", "101000000000000000", 1, 0, 0, 0, 0, 0},
      {u"A101D1D", "101000000000000000", 1, 0, 0, 0, 0, 0},  // a letter at the very end is ignored
      {u"a1", "100000000000000000", 0, 0, 0, 0, 0, 0},
      {u"A12", "100000000000000000", 0, 0, 0, 0, 0, 0},  // any digit but 1 is off
      {u"C1D1I1M1P1S1", "000000000000000000", 1, 1, 1, 1, 1, 1},
      {u"c1d1i1m1p1s1S0", "000000000000000000", 1, 1, 1, 0, 1, 1},
      {u"X1D1", "000000000000000000", 1, 0, 0, 0, 0, 0},  // unknown letters are skipped
      {u"DxM1", "000000000000000000", 0, 1, 0, 0, 0, 0},
      {u"A1D1", "100000000000000000", 1, 0, 0, 0, 0, 0},
      {u"AD1", "000000000000000000", 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(WideString(c.spec)));
    IntegrationSettings s;
    ApplyInitSpec(c.spec, s);
    std::string groups;
    for (std::uint8_t a : s.associate) groups.push_back(char('0' + a));
    EXPECT_EQ(groups, c.groups);
    EXPECT_EQ(s.desktop_link, c.desktop);
    EXPECT_EQ(s.start_menu_link, c.start_menu);
    EXPECT_EQ(s.programs_group, c.programs);
    EXPECT_EQ(s.shell_extension, c.shell);
    EXPECT_EQ(s.cascaded_menu, c.cascaded);
    EXPECT_EQ(s.menu_icons, c.icons);
    EXPECT_EQ(s.legacy_menu, 0);
  }
  // "A" takes 20 digits at most, the last two without effect. A 21st digit
  // is then taken as a letter and skipped with the character after it, so
  // here the "D" goes unseen.
  for (std::size_t digits : {19u, 20u, 21u, 25u}) {
    SCOPED_TRACE(digits);
    IntegrationSettings s;
    ApplyInitSpec(u"A" + WideString(digits, u'1') + u"D1", s);
    for (std::uint8_t a : s.associate) EXPECT_EQ(a, 1);
    EXPECT_EQ(s.desktop_link, digits == 19 || digits == 20 ? 1 : 0);
  }
  // Flags that the spec does not name keep their values.
  IntegrationSettings s = AllGroups(1);
  s.desktop_link = 1;
  s.legacy_menu = 1;
  ApplyInitSpec(u"A0S1", s);
  EXPECT_EQ(s.associate[0], 0);
  EXPECT_EQ(s.associate[1], 1);
  EXPECT_EQ(s.desktop_link, 1);
  EXPECT_EQ(s.legacy_menu, 1);
  EXPECT_EQ(s.shell_extension, 1);
}

}  // namespace
}  // namespace zvx
