// The settings store against the real registry of the Wine prefix, the
// temporary folder, and the integration settings through the registry.
#include <windows.h>
// After windows.h.
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/folders.h"
#include "common/paths.h"
#include "common/win_text.h"
#include "uninstall/environment.h"
#include "uninstall/integration_settings.h"
#include "uninstall/settings_registry.h"
#include "uninstall/settings_store.h"

namespace zvx {
namespace {

constexpr SettingsRoot kUser = SettingsRoot::kCurrentUser;
constexpr SettingsRoot kMachine = SettingsRoot::kLocalMachine;
constexpr SettingsRoot kClasses = SettingsRoot::kClassesRoot;

// view is 0 for the process's own view, or KEY_WOW64_32KEY or KEY_WOW64_64KEY; the key is closed
// right after it opens.
bool KeyPresent(HKEY root, const wchar_t* key, REGSAM view = 0) {
  HKEY open = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | view, &open) != ERROR_SUCCESS) return false;
  RegCloseKey(open);
  return true;
}

// A value as the system reads it: its type and bytes, or type REG_NONE when absent.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};
// The first query only gets the size and the second fills the buffer. A missing key, or a failed
// first query, gives REG_NONE with no data.
RawValue ReadRaw(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view = 0) {
  RawValue value;
  HKEY open = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &open) != ERROR_SUCCESS) return value;
  DWORD bytes = 0;
  if (RegQueryValueExW(open, name, nullptr, &value.type, nullptr, &bytes) == ERROR_SUCCESS) {
    value.data.resize(bytes);
    RegQueryValueExW(open, name, nullptr, &value.type, value.data.data(), &bytes);
  } else {
    value.type = REG_NONE;
  }
  RegCloseKey(open);
  return value;
}
// Gives 0 unless the value is a REG_DWORD of exactly 4 bytes.
DWORD RawDword(const RawValue& value) {
  DWORD d = 0;
  if (value.type == REG_DWORD && value.data.size() == 4) memcpy(&d, value.data.data(), 4);
  return d;
}
// Turns every two bytes into one wchar_t unit, so a stored terminator stays part of the result.
std::wstring RawText(const RawValue& value) {
  return std::wstring(reinterpret_cast<const wchar_t*>(value.data.data()), value.data.size() / 2);
}

// Creates the key and any missing parents, and writes v=1 so the key is not empty. On failure it
// prints the key's length.
void CreateKey(HKEY root, const std::wstring& key) {
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &created, nullptr), ERROR_SUCCESS)
      << key.size();
  const DWORD one = 1;
  RegSetValueExW(created, L"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
  RegCloseKey(created);
}

// SetUp refuses a test key left by an earlier run, so checks for absence mean something. TearDown
// removes the test tree and then Software\Zorvex, but only if that key is empty.
class RegistryStore : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(KeyPresent(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest")) << "left over from an earlier run";
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest");
    SHDeleteEmptyKeyW(HKEY_CURRENT_USER, L"Software\\Zorvex");
  }
  // No settings file: registry mode.
  SettingsStore store_{WideString(), SystemRegistry()};
};

TEST_F(RegistryStore, ValuesBelowTheArchiversKey) {
  EXPECT_EQ(store_.WriteDword(kUser, u"ZvxTest\\Values", u"Number", 0x12345678), 0u);
  EXPECT_EQ(store_.WriteString(kUser, u"ZvxTest\\Values", u"Text", u"abcdef"), 0u);
  // Relative keys land below HKCU\Software\Zorvex.
  EXPECT_EQ(RawDword(ReadRaw(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Values", L"Number")), 0x12345678u);
  const RawValue text = ReadRaw(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Values", L"Text");
  EXPECT_EQ(text.type, DWORD(REG_SZ));
  // REG_SZ is stored with its terminator: 7 units for 6 characters.
  EXPECT_EQ(RawText(text), std::wstring(L"abcdef", 7));  // with its terminator

  EXPECT_EQ(store_.ReadDword(u"ZvxTest\\Values", u"Number", 0), 0x12345678u);
  EXPECT_EQ(store_.ReadDword(u"ZvxTest\\Values", u"Missing", 77), 77u);
  EXPECT_EQ(store_.ReadDword(u"ZvxTest\\NoKey", u"Number", 78), 78u);
  // 7 is the stored size of 14 bytes divided by two, which counts the terminator.
  EXPECT_EQ(store_.ValueLength(kUser, u"ZvxTest\\Values", u"Text"), 7u);
  EXPECT_EQ(store_.ReadString(kUser, u"ZvxTest\\Values", u"Text", u""), u"abcdef");
  WideString out;
  // A 7-unit buffer exactly fits six characters and the terminator.
  EXPECT_TRUE(store_.ReadString(kUser, u"ZvxTest\\Values", u"Text", 7, u"d", out));
  EXPECT_EQ(out, u"abcdef");
  // A buffer too small for the value: the default, and false.
  EXPECT_FALSE(store_.ReadString(kUser, u"ZvxTest\\Values", u"Text", 4, u"default", out));
  // The default is cut to fit the buffer too: 3 units plus the terminator.
  EXPECT_EQ(out, u"def");

  // A text stored without its terminator reads whole.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Values", 0, KEY_WRITE, &key), 0);
  // 6 bytes are three units with no terminator.
  RegSetValueExW(key, L"Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"xyz"), 6);
  RegCloseKey(key);
  EXPECT_EQ(store_.ReadString(kUser, u"ZvxTest\\Values", u"Bare", u""), u"xyz");

  store_.DeleteValue(kUser, u"ZvxTest\\Values", u"Text");
  EXPECT_EQ(store_.ValueLength(kUser, u"ZvxTest\\Values", u"Text"), 0u);
  EXPECT_EQ(ReadRaw(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Values", L"Text").type, DWORD(REG_NONE));
  // Deleting one value leaves the other values of the key alone.
  EXPECT_EQ(store_.ReadDword(u"ZvxTest\\Values", u"Number", 0), 0x12345678u);
}

TEST_F(RegistryStore, AbsoluteKeysAndClasses) {
  ASSERT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, L".zvxtest"));
  EXPECT_FALSE(store_.KeyExists(kClasses, u".zvxtest"));
  EXPECT_EQ(store_.WriteString(kClasses, u".zvxtest", u"", u"Zorvex"), 0u);
  EXPECT_TRUE(store_.KeyExists(kClasses, u".zvxtest"));
  // In this prefix a write to the classes root lands in HKLM\Software\Classes.
  EXPECT_EQ(RawText(ReadRaw(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.zvxtest", L"")), std::wstring(L"Zorvex", 7));
  EXPECT_TRUE(IsBoundToZorvex(store_, u".zvxtest"));
  store_.DeleteKey(kClasses, u".zvxtest");
  EXPECT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, L".zvxtest"));

  // A leading backslash makes the key absolute from the root instead of below Software\Zorvex.
  EXPECT_EQ(store_.WriteDword(kMachine, u"\\Software\\ZvxTestAbsolute", u"x", 3), 0u);
  EXPECT_EQ(RawDword(ReadRaw(HKEY_LOCAL_MACHINE, L"Software\\ZvxTestAbsolute", L"x")), 3u);
  EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, L"Software\\Zorvex\\Software\\ZvxTestAbsolute"));
  store_.DeleteKey(kMachine, u"\\Software\\ZvxTestAbsolute");
  EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, L"Software\\ZvxTestAbsolute"));
}

TEST_F(RegistryStore, TheThirtyTwoBitView) {
  const wchar_t* key = L"Software\\ZvxTestView";
  const WideString store_key = u"\\Software\\ZvxTestView";
  store_.SetRegistryView32(true);
  EXPECT_EQ(store_.WriteDword(kMachine, store_key, u"Bits", 32), 0u);
  store_.SetRegistryView32(false);
  EXPECT_EQ(store_.WriteDword(kMachine, store_key, u"Bits", 64), 0u);
  // The 32-bit and native writes of the same key are two separate values, 32 and 64.
  EXPECT_EQ(RawDword(ReadRaw(HKEY_LOCAL_MACHINE, key, L"Bits", KEY_WOW64_32KEY)), 32u);
  EXPECT_EQ(RawDword(ReadRaw(HKEY_LOCAL_MACHINE, key, L"Bits", KEY_WOW64_64KEY)), 64u);
  // Where Wine keeps the 32-bit view.
  EXPECT_EQ(RawDword(ReadRaw(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\ZvxTestView", L"Bits")), 32u);

  store_.SetRegistryView32(true);
  // The 4-byte DWORD reports 2, the same bytes-divided-by-two count that gives 7 for the 14-byte
  // text.
  EXPECT_EQ(store_.ValueLength(kMachine, store_key, u"Bits"), 2u);
  EXPECT_TRUE(store_.KeyExists(kMachine, store_key));
  // Deleting a single key keeps to the view.
  store_.DeleteKey(kMachine, store_key);
  EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, key, KEY_WOW64_32KEY));
  EXPECT_TRUE(KeyPresent(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY));
  EXPECT_FALSE(store_.KeyExists(kMachine, store_key));
  // The tree deletion always works in the native view.
  store_.WriteDword(kMachine, store_key + u"\\Sub", u"Bits", 32);
  // The view is still 32-bit, yet the native key goes and the 32-bit Sub stays.
  store_.DeleteKeyTree(kMachine, store_key);
  EXPECT_FALSE(KeyPresent(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY));
  EXPECT_TRUE(KeyPresent(HKEY_LOCAL_MACHINE, L"Software\\ZvxTestView\\Sub", KEY_WOW64_32KEY));
  store_.SetRegistryView32(false);
  // Removes the remaining 32-bit copy through its Wow6432Node path.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Wow6432Node\\ZvxTestView");
}

TEST_F(RegistryStore, DeleteKeyRemovesOneKey) {
  CreateKey(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Parent\\Child");
  // A key with a subkey is not deleted, so Child is still there afterwards.
  store_.DeleteKey(kUser, u"ZvxTest\\Parent");
  EXPECT_TRUE(KeyPresent(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Parent\\Child"));
  store_.DeleteKey(kUser, u"ZvxTest\\Parent\\Child");
  EXPECT_FALSE(KeyPresent(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Parent\\Child"));
  // With Child gone, the same call now removes Parent.
  store_.DeleteKey(kUser, u"ZvxTest\\Parent");
  EXPECT_FALSE(KeyPresent(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Parent"));
}

TEST_F(RegistryStore, DeleteKeyTreeRemovesADeepTree) {
  const std::wstring base = L"Software\\Zorvex\\ZvxTest\\Tree";
  // 10 × 3 × 2 = 60 leaf keys, below a common tree.
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 2; ++k) {
        CreateKey(HKEY_CURRENT_USER, base + L"\\Sub" + std::to_wstring(i) + L"\\Inner" + std::to_wstring(j) +
                                         L"\\Leaf" + std::to_wstring(k));
      }
    }
  }
  // A subkey with the longest name the registry allows.
  CreateKey(HKEY_CURRENT_USER, base + L"\\Sub4\\" + std::wstring(255, L'n') + L"\\x");
  // A branch whose full name is longer than 512 units.
  std::wstring deep = base + L"\\Sub7";
  // Five levels of a backslash plus 120 units add 605 units to the branch's name.
  for (int level = 0; level < 5; ++level) deep += L"\\" + std::wstring(120, wchar_t(L'a' + level));
  CreateKey(HKEY_CURRENT_USER, deep);
  ASSERT_GT(deep.size(), 600u);
  // A sibling whose name begins with the tree's name stays.
  CreateKey(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Tree2\\Keep");

  store_.DeleteKeyTree(kUser, u"ZvxTest\\Tree");
  EXPECT_FALSE(KeyPresent(HKEY_CURRENT_USER, base.c_str()));
  // The name Tree2 starts with Tree, yet its subtree stays.
  EXPECT_TRUE(KeyPresent(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Tree2\\Keep"));
  // A tree that is not there: nothing happens.
  store_.DeleteKeyTree(kUser, u"ZvxTest\\Tree");
  EXPECT_TRUE(KeyPresent(HKEY_CURRENT_USER, L"Software\\Zorvex\\ZvxTest\\Tree2\\Keep"));
}

TEST(TempFolderTest, FromTheSettingsOrTheSystem) {
  // With no Zorvex.ini beside the program, Settings() works in registry mode.
  ASSERT_FALSE(PathExists(ModuleSibling(u"Zorvex.ini")));
  wchar_t system_temp[MAX_PATH + 1];
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, system_temp), 0u);
  const WideString system = FromWinText(system_temp);
  ASSERT_EQ(system.back(), u'\\');

  // GetTempPathW's result ends in a backslash, so %ZVX_TEMP_TEST%zvx-temp-folder expands to
  // configured.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZVX_TEMP_TEST", WinText(system)));
  const WideString configured = system + u"zvx-temp-folder";
  ASSERT_EQ(Settings().WriteString(kUser, u"Paths", u"TempFolder", u"%ZVX_TEMP_TEST%zvx-temp-folder"), 0u);
  RemoveFolder(configured);
  // A configured folder that does not exist falls back to the system folder.
  EXPECT_EQ(TempFolder(), system);  // configured, but not there
  ASSERT_EQ(MakeFolder(configured, false, 0), kMakeFolderCreated);
  // An existing configured folder is returned with a backslash appended.
  EXPECT_EQ(TempFolder(), configured + u"\\");
  RemoveFolder(configured);
  Settings().DeleteValue(kUser, u"Paths", u"TempFolder");
  EXPECT_EQ(TempFolder(), system);
  // Removes the keys the write created, but only if they are empty.
  SHDeleteEmptyKeyW(HKEY_CURRENT_USER, L"Software\\Zorvex\\Paths");
  SHDeleteEmptyKeyW(HKEY_CURRENT_USER, L"Software\\Zorvex");
}

class IntegrationInRegistry : public testing::Test {
 protected:
  // Refuses to run on a prefix that already has Setup, .jar or .iso keys, because those would
  // change the loaded defaults.
  void SetUp() override {
    ASSERT_FALSE(KeyPresent(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup")) << "the prefix has settings already";
    ASSERT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, L".jar"));
    ASSERT_FALSE(KeyPresent(HKEY_CLASSES_ROOT, L".iso"));
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup");
    SHDeleteEmptyKeyW(HKEY_CURRENT_USER, L"Software\\Zorvex");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".jar");
    RegDeleteTreeW(HKEY_CLASSES_ROOT, L".iso");
  }
  SettingsStore store_{WideString(), SystemRegistry()};
};

TEST_F(IntegrationInRegistry, SavedAndLoadedBack) {
  IntegrationSettings defaults;
  LoadIntegrationSettings(store_, false, defaults);
  EXPECT_EQ(defaults.associate[kGroupJar], 0);  // nobody owns .jar: still not offered
  EXPECT_EQ(defaults.associate[kGroupIso], 1);
  EXPECT_EQ(defaults.programs_group, 1);

  IntegrationSettings saved;
  // Every third extension group, starting at index 0, gets 1, and the rest get 0.
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) saved.associate[i] = std::uint8_t(i % 3 == 0);
  saved.associate[kGroupJar] = 1;
  saved.associate[kGroupIso] = 1;
  saved.desktop_link = 1;
  saved.start_menu_link = 1;
  saved.programs_group = 0;
  saved.shell_extension = 0;
  saved.cascaded_menu = 1;
  saved.menu_icons = 0;
  saved.legacy_menu = 1;
  SaveIntegrationSettings(store_, saved);
  // Each group's flag is stored as Set below Setup\<extension>; here .bz2 holds 0.
  EXPECT_EQ(RawDword(ReadRaw(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup\\.bz2", L"Set")), 0u);
  EXPECT_EQ(RawDword(ReadRaw(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup\\Links", L"Desktop")), 1u);
  EXPECT_EQ(RawDword(ReadRaw(HKEY_CURRENT_USER, L"Software\\Zorvex\\Setup", L"LegacyMenu")), 1u);

  // The archiver owns .jar; another program owns .iso.
  ASSERT_EQ(store_.WriteString(kClasses, u".jar", u"", u"zorvex"), 0u);
  ASSERT_EQ(store_.WriteString(kClasses, u".iso", u"", u"Windows.IsoFile"), 0u);
  IntegrationSettings loaded;
  LoadIntegrationSettings(store_, false, loaded);
  IntegrationSettings expected = saved;
  expected.associate[kGroupIso] = 0;
  EXPECT_TRUE(loaded == expected);
  // Once .iso's default value is Zorvex, its group loads as 1 again, matching what was saved.
  ASSERT_EQ(store_.WriteString(kClasses, u".iso", u"", u"Zorvex"), 0u);
  LoadIntegrationSettings(store_, false, loaded);
  EXPECT_TRUE(loaded == saved);
}

}  // namespace
}  // namespace zvx
