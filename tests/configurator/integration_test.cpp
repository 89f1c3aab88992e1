// What applying and removing the integration writes, on a registry in memory
// that deletes keys as the system does: previous owners saved and restored,
// the classes, handlers, capabilities, App Paths and the uninstall entry,
// the Windows 11 package, and a removal that leaves the registry as it was.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/disk_file.h"
#include "common/folders.h"
#include "common/localized_string.h"
#include "common/platform.h"
#include "tests/settings/fake_registry.h"
#include "uninstall/app_entries.h"
#include "uninstall/associations.h"
#include "uninstall/integration.h"
#include "uninstall/integration_host.h"
#include "uninstall/integration_settings.h"
#include "uninstall/settings_store.h"
#include "uninstall/string_ids.h"

namespace zvx {
namespace {

// Short names for the three roots; each Place in the fake's value map starts with one of them, and
// Differences prints them by their enum number.
constexpr SettingsRoot kUser = SettingsRoot::kCurrentUser;
constexpr SettingsRoot kMachine = SettingsRoot::kLocalMachine;
constexpr SettingsRoot kClasses = SettingsRoot::kClassesRoot;
// Every path the fake host reports and every path the tests expect is built from this folder, so
// the expectations below move with it.
const WideString kFolder = u"C:\\Program Files\\Zorvex";
const WideString kExe = kFolder + u"\\Zorvex.exe";
// The two class ids differ only in their last digit; the tests expect kClass32 in the 32-bit view
// and kClass64 in the 64-bit view.
const WideString kClass32 = u"{7D3A91C4-2E58-4B6F-9C10-5A8E3F2B6D01}";
const WideString kClass64 = u"{7D3A91C4-2E58-4B6F-9C10-5A8E3F2B6D02}";
const WideString kAppPath = u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Zorvex.exe";
const WideString kUninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvex archiver";
const WideString kApproved = u"Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";

// Keys exist while they hold a value or a key below them; DeleteKey fails
// on a key with subkeys, as the system's does.
class KeyedRegistry : public FakeRegistry {
 public:
  // Scans every stored value for one in the same root and view whose key starts with key plus a
  // backslash; for example ".zip" finds ".zip\\ShellNew" but not ".zipx", because the prefix ends
  // in the separator.
  bool HasSubkeys(SettingsRoot root, bool view32, const WideString& key) const {
    const WideString prefix = key + u"\\";
    for (const auto& v : values) {
      if (std::get<0>(v.first) == root && std::get<1>(v.first) == view32 &&
          std::get<2>(v.first).compare(0, prefix.size(), prefix) == 0) {
        return true;
      }
    }
    return false;
  }
  // After the base class's own handling, values stored directly at the key in that view are
  // erased, but only when nothing lies below it.
  void DeleteKey(SettingsRoot root, const WideString& key, bool view32) override {
    FakeRegistry::DeleteKey(root, key, view32);
    // A key that still has subkeys keeps its own values too, so code that deletes a parent before
    // its children leaves entries behind, and Differences then reports them.
    if (HasSubkeys(root, view32, key)) return;
    for (auto it = values.begin(); it != values.end();) {
      const bool here =
          std::get<0>(it->first) == root && std::get<1>(it->first) == view32 && std::get<2>(it->first) == key;
      // Erasing through the returned iterator keeps the loop valid while entries are removed from
      // the map.
      it = here ? values.erase(it) : std::next(it);
    }
  }
  // Removes the key and everything below it, but only in the 64-bit view, because this call takes
  // no view flag and the filter requires view32 to be false.
  void DeleteKeyTree(SettingsRoot root, const WideString& key) override {
    FakeRegistry::DeleteKeyTree(root, key);
    const WideString prefix = key + u"\\";
    for (auto it = values.begin(); it != values.end();) {
      const WideString& k = std::get<2>(it->first);
      const bool below = std::get<0>(it->first) == root && !std::get<1>(it->first) &&
                         (k == key || k.compare(0, prefix.size(), prefix) == 0);
      it = below ? values.erase(it) : std::next(it);
    }
  }
  // A key counts as existing when it holds a value or when any value lies below it, so
  // ".zip\\ShellNew\\Config" exists after its NoExtension value is written.
  bool KeyExists(SettingsRoot root, const WideString& key, bool view32) override {
    return FakeRegistry::KeyExists(root, key, view32) || HasSubkeys(root, view32, key);
  }
  // Exact lookup of one value by root, view, key and name; returns null when that value is absent.
  const Value* Find(SettingsRoot root, const WideString& key, const WideString& name, bool view32 = false) const {
    auto it = values.find(Place(root, view32, key, name));
    return it == values.end() ? nullptr : &it->second;
  }
  // The text of a value, or "<none>".
  WideString Text(SettingsRoot root, const WideString& key, const WideString& name, bool view32 = false) const {
    const Value* v = Find(root, key, name, view32);
    // A number value reads as "<number>", so comparing it with expected text fails visibly instead
    // of matching an empty string.
    return v == nullptr ? u"<none>" : v->is_text ? v->text : u"<number>";
  }
  // Returns -1 both for a missing value and for a text value; the tests use -1 to mean that
  // nothing was recorded.
  std::int64_t Number(SettingsRoot root, const WideString& key, const WideString& name, bool view32 = false) const {
    const Value* v = Find(root, key, name, view32);
    return v == nullptr || v->is_text ? -1 : std::int64_t(v->number);
  }
  // Always writes into the 64-bit view and replaces any value already stored at that place, with
  // an empty text and no raw data.
  void SetNumber(SettingsRoot root, const WideString& key, const WideString& name, std::uint32_t number) {
    values[Place(root, false, key, name)] = Value{false, number, WideString(), 0, {}};
  }
};

// Records what the integration asks of the host instead of doing it. By default it reports no
// Windows 11 and all four extension files present, so every branch runs until a test turns it off.
class FakeHost : public IntegrationHost {
 public:
  bool windows11 = false;
  std::uint32_t version = 0xA00;
  // FileExists answers from this set alone; tests erase entries to make a library or the package
  // look missing.
  std::set<WideString> files = {kFolder + u"\\zvxext.dll", kFolder + u"\\zvxext32.dll",
                                kFolder + u"\\ZvxExtPackage.msix", kFolder + u"\\ZvxExtInstaller.exe"};
  // WriteTemplate replaces the whole content for a path, so only the last write to that path is
  // kept.
  std::map<WideString, std::vector<std::uint8_t>> templates;
  std::vector<std::string> installer_runs;  // parameters, and " (waited)"
  // Counts every call, whatever its argument; the tests only check that at least one happened.
  int notifications = 0;
  std::vector<IntegrationSettings> shortcut_updates;
  std::vector<WideString> shortcut_icons;

  bool Windows11() override { return windows11; }
  std::uint32_t WindowsVersion() override { return version; }
  WideString ProgramPath() override { return kFolder + u"\\uninstall.exe"; }
  bool FileExists(const WideString& path) override { return files.count(path) != 0; }
  void WriteTemplate(const WideString& path, const std::uint8_t* bytes, std::size_t size) override {
    templates[path].assign(bytes, bytes + size);
  }
  void NotifyAssociationsChanged(bool) override { ++notifications; }
  // Checks the installer path and always reports success, so a failed installer start is never
  // exercised here.
  bool StartPackageInstaller(const WideString& installer, const WideString& parameters, bool wait) override {
    EXPECT_EQ(installer, kFolder + u"\\ZvxExtInstaller.exe");
    // Each wide character is truncated to a char, which is enough for the ASCII parameters
    // compared against below.
    installer_runs.push_back(std::string(parameters.begin(), parameters.end()) + (wait ? " (waited)" : ""));
    return true;
  }
  // The settings and the icon are appended together, so equal indexes in both vectors belong to
  // the same call.
  void UpdateShortcuts(const IntegrationSettings& settings, const WideString& icon) override {
    shortcut_updates.push_back(settings);
    shortcut_icons.push_back(icon);
  }
};

// Truncates each code unit to a char; non-ASCII text comes out garbled, which only affects failure
// messages.
std::string Narrow(const WideString& text) { return std::string(text.begin(), text.end()); }

// Values added, removed or changed between two states, one line each.
std::string Differences(const std::map<FakeRegistry::Place, FakeRegistry::Value>& a,
                        const std::map<FakeRegistry::Place, FakeRegistry::Value>& b) {
  std::string lines;
  // Formats a place as the root's enum number, " (32) " for the 32-bit view, then the key and the
  // value name.
  auto name = [](const FakeRegistry::Place& p) {
    return std::to_string(int(std::get<0>(p))) + (std::get<1>(p) ? " (32) " : " ") + Narrow(std::get<2>(p)) + " " +
           Narrow(std::get<3>(p));
  };
  // The first pass reports values of a that are missing from b or differ in any of the five
  // fields, so a changed raw type or blob counts as a change.
  for (const auto& v : a) {
    auto it = b.find(v.first);
    if (it == b.end()) {
      lines += "gone: " + name(v.first) + "\n";
    } else if (it->second.is_text != v.second.is_text || it->second.text != v.second.text ||
               it->second.number != v.second.number || it->second.raw_type != v.second.raw_type ||
               it->second.raw != v.second.raw) {
      lines += "changed: " + name(v.first) + "\n";
    }
  }
  // The second pass reports values present only in b; an empty result means the two states are
  // identical.
  for (const auto& v : b) {
    if (a.count(v.first) == 0) lines += "added: " + name(v.first) + "\n";
  }
  return lines;
}

// Sets associate[g] for each listed group index and turns the programs group on; every other
// setting keeps its IntegrationSettings default. For example, Choice({0, 1, 6}) marks groups 0, 1
// and 6.
IntegrationSettings Choice(std::initializer_list<std::size_t> groups, bool shell_extension = true) {
  IntegrationSettings s;
  for (std::size_t g : groups) s.associate[g] = 1;
  s.shell_extension = shell_extension ? 1 : 0;
  s.programs_group = 1;
  return s;
}

class Integration : public testing::Test {
 protected:
  // The configurator's own texts (class names, version text).
  void SetUp() override {
    // The string table lets localized class names and version texts resolve; resetting the cache
    // keeps texts from another test from lingering.
    platform::SetHostOwnStringTable(&kUninstallStringTable);
    ResetLocalizedStringCache();
  }
  void TearDown() override {
    // Removing the table before resetting the cache leaves no cached texts from it for the next
    // test.
    platform::SetHostOwnStringTable(nullptr);
    ResetLocalizedStringCache();
  }
  // A machine where .zip and .7z belong to another archiver, with its "New" entries.
  void InstallPreviousOwner() {
    // The default value names the other archiver's class; the remaining values are what a takeover
    // must save and later give back.
    registry_.SetText(kClasses, u".zip", u"", u"Other.zip");
    registry_.SetText(kClasses, u".zip", u"Content Type", u"application/zip");
    registry_.SetText(kClasses, u".zip", u"PerceivedType", u"compressed");
    registry_.SetText(kClasses, u".zip\\ShellNew", u"NullFile", u"");
    registry_.SetText(kClasses, u".7z", u"", u"Other.7z");
    registry_.SetText(kClasses, u".7z\\ShellNew", u"FileName", u"C:\\Other\\empty.7z");
  }
  // registry_ is declared before store_, so the store is constructed with a reference to a
  // registry that already exists.
  KeyedRegistry registry_;
  SettingsStore store_{WideString(), registry_};
  FakeHost host_;
};

// Values of the user's own settings key, where nothing machine-wide may be kept.
std::size_t UserValues(const KeyedRegistry& registry) {
  // Counts the values stored under the current user's root, in either view.
  std::size_t n = 0;
  for (const auto& v : registry.values) n += std::get<0>(v.first) == kUser;
  return n;
}

TEST_F(Integration, TakingOverRecordsThePreviousOwnerWholeAndReleasingRestoresIt) {
  InstallPreviousOwner();
  // A "New" entry with more than a file name, one value of a type the
  // configurator never writes itself, and a subkey.
  const std::vector<std::uint8_t> data = {0x50, 0x4B, 0x05, 0x06, 0x00, 0xFF};
  // Written straight into the map because KeyedRegistry has no setter for raw values; the fields
  // are is_text, number, text, raw_type and raw.
  registry_.values[FakeRegistry::Place(kClasses, false, u".zip\\ShellNew", u"Data")] =
      FakeRegistry::Value{false, 0, WideString(), 3, data};
  registry_.SetText(kClasses, u".zip\\ShellNew", u"ItemName", u"@other.dll,-12");
  registry_.SetText(kClasses, u".zip\\ShellNew\\Config", u"NoExtension", u"");
  // A full copy of the value map, compared after the release to prove that everything came back.
  const auto before = registry_.values;

  // Passed as a ZIP extension and not as ZVX, so it gets the ZIP class and the zipnew.dat
  // template.
  AssociateExtension(store_, host_, u".zip", true, true, false, true);
  EXPECT_EQ(registry_.Text(kClasses, u".zip", u""), u"Zorvex.ZIP");
  // The takeover clears the previous "New" entry completely, including its raw value and its
  // subkey, before writing its own FileName.
  EXPECT_EQ(registry_.Find(kClasses, u".zip\\ShellNew", u"Data"), nullptr);
  EXPECT_EQ(registry_.Text(kClasses, u".zip\\ShellNew", u"NullFile"), u"<none>");
  EXPECT_FALSE(registry_.KeyExists(kClasses, u".zip\\ShellNew\\Config", false));
  EXPECT_EQ(registry_.Text(kClasses, u".zip\\ShellNew", u"FileName"), kFolder + u"\\zipnew.dat");
  const std::vector<std::uint8_t> empty_zip = {0x50, 0x4B, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The whole template is compared byte for byte, so any change to what gets written for ZIP shows
  // up here.
  EXPECT_EQ(host_.templates[kFolder + u"\\zipnew.dat"], empty_zip);
  // Kept only where administrators write: nothing in the user's settings.
  EXPECT_EQ(UserValues(registry_), 0u);

  // A second run finds .zip bound already; the first owner is what comes back.
  AssociateExtension(store_, host_, u".zip", true, true, false, true);
  // Released after two takeovers: if the second takeover had recorded the archiver's own binding
  // as the previous owner, this release would restore Zorvex.ZIP instead.
  AssociateExtension(store_, host_, u".zip", false, true, false, true);
  EXPECT_EQ(Differences(before, registry_.values), "");
  // Differences already compares raw bytes; this also asserts that the value exists again with the
  // same data.
  EXPECT_EQ(registry_.Find(kClasses, u".zip\\ShellNew", u"Data")->raw, data);

  // The ZVX template: signature, main header, end header.
  AssociateExtension(store_, host_, u".zvx", true, true, true, false);
  // Copied before checking, because operator[] on templates would insert an empty entry if the
  // path were missing.
  const std::vector<std::uint8_t> zvx = host_.templates[kFolder + u"\\zvxnew.dat"];
  // Only the size and a few positions are checked; the other bytes of the template are not.
  ASSERT_EQ(zvx.size(), 24u);
  EXPECT_EQ(std::string(zvx.begin(), zvx.begin() + 4), "Zvx!");
  EXPECT_EQ(zvx[8], 0xC1);
  EXPECT_EQ(zvx[16], 0x1D);
}

// Each case takes an extension over, optionally changes the registry in between, then calls
// AssociateExtension again and checks what the release leaves.
TEST_F(Integration, ReleaseCases) {
  const struct {
    const char* label;
    const char16_t* ext;
    bool is_zvx, is_zip;
    const char16_t* owner;            // before the takeover; null: no key
    const char16_t* owner_since;      // another program takes the extension before the release
    const char16_t* user_saved_type;  // what an earlier build kept in the user's settings
    bool associate_again;             // released with associate on (NewZIP off)
    const char16_t* default_after;
    // Whether the extension key should still exist after the release.
    bool key_after;
    const char16_t* shell_new_after;  // FileName of ShellNew; null: no ShellNew key
  } cases[] = {
      {"no owner before: key deleted", u".7z", false, false, nullptr, nullptr, nullptr, false, u"<none>", false,
       nullptr},
      {"no owner before, .zvx: key and ShellNew deleted", u".zvx", true, false, nullptr, nullptr, nullptr, false,
       u"<none>", false, nullptr},
      {"a type saved where the user writes is not used", u".gz", false, false, u"x", nullptr, u"htafile", false, u"x",
       true, nullptr},
      {"taken by another program since: left to it", u".gz", false, false, u"x", u"Other.gz", nullptr, false,
       u"Other.gz", true, nullptr},
      {"NewZIP off: .zip kept, the old New entry back", u".zip", false, true, u"Other.zip", nullptr, nullptr, true,
       u"Zorvex.ZIP", true, u"C:\\old.zip"},
  };
  // Each case starts from an empty registry, but host_ keeps its templates and counters across
  // cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    registry_.values.clear();
    // A new store per case, so nothing read in an earlier case carries over.
    SettingsStore store(WideString(), registry_);
    if (c.owner != nullptr) {
      registry_.SetText(kClasses, c.ext, u"", c.owner);
      // Only ZIP cases get an earlier "New" entry, so only the last case can expect one back.
      if (c.is_zip) registry_.SetText(kClasses, WideString(c.ext) + u"\\ShellNew", u"FileName", u"C:\\old.zip");
    }
    AssociateExtension(store, host_, c.ext, true, true, c.is_zvx, c.is_zip);
    // Simulates another program binding the extension after the takeover; the release is then
    // expected to leave that binding alone.
    if (c.owner_since != nullptr) registry_.SetText(kClasses, c.ext, u"", c.owner_since);
    if (c.user_saved_type != nullptr) {
      const WideString saved = WideString(u"Software\\Zorvex\\Setup\\") + c.ext;
      // A record in the user's root, with Exist set to 1; the case expects the release to ignore
      // it and restore "x" from the record the takeover made.
      registry_.SetText(kUser, saved, u"Type", c.user_saved_type);
      registry_.SetNumber(kUser, saved, u"Exist", 1);
    }
    // With NewZIP at 0, associating .zip again keeps the binding but gives the earlier FileName
    // back, as the last case expects.
    if (c.associate_again) registry_.SetNumber(kUser, u"Software\\Zorvex\\Setup\\MenuItems", u"NewZIP", 0);
    // False releases, except in the last case, where the extension is associated again.
    AssociateExtension(store, host_, c.ext, c.associate_again, true, c.is_zvx, c.is_zip);
    EXPECT_EQ(registry_.Text(kClasses, c.ext, u""), c.default_after);
    // When nothing owned the extension before, the key must disappear entirely, which works only
    // if subkeys such as ShellNew are deleted first.
    EXPECT_EQ(registry_.KeyExists(kClasses, c.ext, false), c.key_after);
    const WideString shell_new = WideString(c.ext) + u"\\ShellNew";
    if (c.shell_new_after == nullptr) {
      EXPECT_FALSE(registry_.KeyExists(kClasses, shell_new, false));
    } else {
      EXPECT_EQ(registry_.Text(kClasses, shell_new, u"FileName"), c.shell_new_after);
    }
  }
}

TEST_F(Integration, ApplyWritesClassesHandlersCapabilitiesAndAppPaths) {
  // A DefaultIcon set beforehand, which the rows below expect to survive the apply.
  registry_.SetText(kClasses, u"Zorvex\\DefaultIcon", u"", u"C:\\theme.ico,3");
  IntegrationSettings settings = Choice({0, 1, 6});
  ASSERT_TRUE(ApplyIntegrationWith(store_, host_, settings));
  // The open command quotes both the program path and the %1 placeholder.
  const WideString command = u"\"" + kExe + u"\" \"%1\"";
  const struct {
    SettingsRoot root;
    bool view32;
    WideString key, name, text;
  } rows[] = {
      {kClasses, false, u".zvx", u"", u"Zorvex"},
      {kClasses, false, u".zip", u"", u"Zorvex.ZIP"},
      {kClasses, false, u".7z", u"", u"Zorvex"},
      {kClasses, false, u".cab", u"", u"<none>"},
      {kClasses, false, u".zvx\\ShellNew", u"FileName", kFolder + u"\\zvxnew.dat"},
      {kClasses, false, u"Zorvex", u"", u"Zorvex 压缩文件"},
      {kClasses, false, u"Zorvex\\shell\\open\\command", u"", command},
      {kClasses, false, u"Zorvex\\DefaultIcon", u"", u"C:\\theme.ico,3"},  // set before: kept
      {kClasses, false, u"Zorvex.ZIP", u"", u"Zorvex ZIP 压缩文件"},
      {kClasses, false, u"Zorvex.ZIP\\shell\\open\\command", u"", command},
      {kClasses, false, u"Zorvex.ZIP\\DefaultIcon", u"", kExe + u",0"},
      {kClasses, false, u".rev", u"", u"Zorvex.REV"},
      {kClasses, false, u"Zorvex.REV", u"", u"ZVX 恢复卷"},
      {kClasses, false, u"Zorvex.REV\\DefaultIcon", u"", kExe + u",1"},
      {kClasses, true, u"CLSID\\" + kClass32, u"", u"Zorvex"},
      {kClasses, true, u"CLSID\\" + kClass32 + u"\\InProcServer32", u"", kFolder + u"\\zvxext32.dll"},
      {kClasses, true, u"CLSID\\" + kClass32 + u"\\InProcServer32", u"ThreadingModel", u"Apartment"},
      {kClasses, false, u"CLSID\\" + kClass64 + u"\\InProcServer32", u"", kFolder + u"\\zvxext.dll"},
      {kClasses, false, u"CLSID\\" + kClass32, u"", u"<none>"},
      {kClasses, false, u"Zorvex\\shellex\\PropertySheetHandlers\\" + kClass32, u"", u""},
      {kClasses, false, u"exefile\\shellex\\PropertySheetHandlers\\" + kClass64, u"", u""},
      {kClasses, false, u"Zorvex.ZIP\\shellex\\DropHandler", u"", kClass64},  // the 64-bit class is written last
      {kClasses, false, u"Drive\\shellex\\DragDropHandlers\\Zorvex32", u"", kClass32},
      {kClasses, false, u"Folder\\shellex\\DragDropHandlers\\Zorvex", u"", kClass64},
      {kClasses, false, u"*\\shellex\\ContextMenuHandlers\\Zorvex", u"", kClass64},
      {kClasses, false, u"lnkfile\\shellex\\ContextMenuHandlers\\Zorvex32", u"", kClass32},
      {kClasses, false, u"Zorvex\\shellex\\ContextMenuHandlers\\" + kClass64, u"", u""},
      {kMachine, false, kApproved, kClass32, u"Zorvex shell extension"},
      {kMachine, false, u"Software\\RegisteredApplications", u"Zorvex", u"Software\\Zorvex\\Capabilities"},
      {kMachine, false, u"Software\\Zorvex\\Capabilities", u"ApplicationDescription", u"Zorvex"},
      {kMachine, false, u"Software\\Zorvex\\Capabilities\\FileAssociations", u".zip", u"Zorvex.ZIP"},
      {kMachine, false, u"Software\\Zorvex\\Capabilities\\FileAssociations", u".001", u"Zorvex"},  // unchosen too
      {kMachine, false, u"Software\\Zorvex\\Capabilities\\FileAssociations", u".tzst", u"Zorvex"},
      {kMachine, false, kAppPath, u"", kExe},
      {kMachine, false, kAppPath, u"exe64", kExe},
      {kMachine, false, kAppPath, u"Path", kFolder},
      {kMachine, true, kAppPath, u"", kExe},
      {kMachine, true, kAppPath, u"Path", kFolder},
      {kMachine, true, kAppPath, u"exe64", u"<none>"},
  };
  for (const auto& r : rows) {
    // The message names the key and value, since a bare text mismatch would not say which row
    // failed.
    EXPECT_EQ(registry_.Text(r.root, r.key, r.name, r.view32), r.text)
        << std::string(r.key.begin(), r.key.end()) << " " << std::string(r.name.begin(), r.name.end());
  }
  // Counts values under the FileAssociations key in any root or view.
  std::size_t extensions = 0;
  for (const auto& v : registry_.values) {
    extensions += std::get<2>(v.first) == u"Software\\Zorvex\\Capabilities\\FileAssociations";
  }
  EXPECT_EQ(extensions, 29u);                 // every extension of the 18 groups
  EXPECT_TRUE(host_.installer_runs.empty());  // not Windows 11
  ASSERT_EQ(host_.shortcut_updates.size(), 1u);
  // The shortcut update must receive exactly the settings that were applied.
  EXPECT_TRUE(host_.shortcut_updates[0] == settings);
  EXPECT_GE(host_.notifications, 1);
}

TEST_F(Integration, Windows11PackageAndLegacyMenu) {
  // runs lists the expected installer parameters; classic_handlers says whether the classic menu
  // entries appear; new_context_menu is the number expected under Setup, -1 for none.
  const struct {
    const char* label;
    bool legacy, ext_all, shell_extension;
    std::vector<std::string> runs;
    bool classic_handlers;
    std::int64_t new_context_menu;
  } cases[] = {
      {"package only", false, false, true, {"-install"}, false, 1},
      {"package with every item", false, true, true, {"-install -extall"}, false, 1},
      {"package and the classic menu", true, false, true, {"-install"}, true, 1},
      {"shell extension off: package removed, waited for", false, false, false, {"-Uninstall (waited)"}, false, 0},
  };
  // The registry and installer log are cleared per case, while store_ keeps pointing at the same
  // registry_.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    registry_.values.clear();
    host_.installer_runs.clear();
    host_.windows11 = true;
    IntegrationSettings settings = Choice({1}, c.shell_extension);
    settings.legacy_menu = c.legacy;
    settings.ext_all = c.ext_all;
    ASSERT_TRUE(ApplyIntegrationWith(store_, host_, settings));
    EXPECT_EQ(host_.installer_runs, c.runs);
    // The classic entries, both the one for every file and the one on the ZIP class, appear only
    // when the legacy menu is chosen.
    EXPECT_EQ(registry_.KeyExists(kClasses, u"*\\shellex\\ContextMenuHandlers\\Zorvex", false), c.classic_handlers);
    EXPECT_EQ(registry_.KeyExists(kClasses, u"Zorvex.ZIP\\shellex\\ContextMenuHandlers\\" + kClass32, false),
              c.classic_handlers);
    // 1 after the package was installed, 0 after it was removed.
    EXPECT_EQ(registry_.Number(kUser, u"Software\\Zorvex\\Setup", u"NewContextMenu"), c.new_context_menu);
  }
  // Without the package file the installer is not started and nothing recorded.
  registry_.values.clear();
  host_.installer_runs.clear();
  // Without the package file, Windows 11 falls back to writing nothing about the package.
  host_.files.erase(kFolder + u"\\ZvxExtPackage.msix");
  ASSERT_TRUE(ApplyIntegrationWith(store_, host_, Choice({1})));
  EXPECT_TRUE(host_.installer_runs.empty());
  // -1: NewContextMenu was never written.
  EXPECT_EQ(registry_.Number(kUser, u"Software\\Zorvex\\Setup", u"NewContextMenu"), -1);
}

TEST_F(Integration, MissingLibraryAndRefusedRegistry) {
  // Without the 64-bit library its class is not registered, while the 32-bit class still is.
  host_.files.erase(kFolder + u"\\zvxext.dll");
  ASSERT_TRUE(ApplyIntegrationWith(store_, host_, Choice({1})));
  EXPECT_FALSE(registry_.KeyExists(kClasses, u"CLSID\\" + kClass64, false));
  EXPECT_TRUE(registry_.KeyExists(kClasses, u"CLSID\\" + kClass32, true));
  // The drop handler still names the 64-bit class even though that class was not registered.
  EXPECT_EQ(registry_.Text(kClasses, u"Zorvex\\shellex\\DropHandler", u""), kClass64);

  // Not an administrator: the App Paths write is refused and nothing else is tried.
  KeyedRegistry refused;
  // The test expects this setting on the fake to make the App Paths write fail.
  refused.write_result = 5;
  SettingsStore store(WideString(), refused);
  FakeHost host;
  EXPECT_FALSE(ApplyIntegrationWith(store, host, Choice({1})));
  // rfind with position 0 is a prefix test: the last call recorded must be the App Paths write, so
  // nothing was attempted after it.
  EXPECT_EQ(refused.calls.back().rfind("WriteString 2 Software\\Microsoft\\Windows\\CurrentVersion\\App Paths", 0), 0u);
  // A failed apply reaches no shortcut update.
  EXPECT_TRUE(host.shortcut_updates.empty());
}

TEST_F(Integration, UninstallEntry) {
  WriteUninstallEntry(store_, host_);
  // The display name and version texts come from the string table installed in SetUp.
  EXPECT_EQ(registry_.Text(kMachine, kUninstall, u"DisplayName"), u"Zorvex 7.10 beta 1 (64 位)");
  EXPECT_EQ(registry_.Text(kMachine, kUninstall, u"DisplayVersion"), u"7.10.1");
  EXPECT_EQ(registry_.Number(kMachine, kUninstall, u"VersionMajor"), 7);
  EXPECT_EQ(registry_.Number(kMachine, kUninstall, u"VersionMinor"), 10);
  // The uninstall command is the host's ProgramPath in quotes.
  EXPECT_EQ(registry_.Text(kMachine, kUninstall, u"UninstallString"), u"\"" + kFolder + u"\\uninstall.exe\"");
  EXPECT_EQ(registry_.Text(kMachine, kUninstall, u"DisplayIcon"), kExe);
  EXPECT_EQ(registry_.Text(kMachine, kUninstall, u"InstallLocation"), kFolder);
  EXPECT_EQ(registry_.Number(kMachine, kUninstall, u"NoModify"), 1);
  EXPECT_EQ(registry_.Number(kMachine, kUninstall, u"NoRepair"), 1);
  EXPECT_EQ(registry_.Number(kMachine, kUninstall, u"Language"), 0);
  EXPECT_EQ(registry_.Text(kMachine, kUninstall, u"Publisher"), kPublisher);
  // An icon that names an existing file stays; one that does not is replaced.
  for (const bool exists : {true, false}) {
    // Reset before each write so both passes start from the same custom icon.
    registry_.SetText(kMachine, kUninstall, u"DisplayIcon", u"C:\\mine.ico");
    if (exists) host_.files.insert(u"C:\\mine.ico");
    if (!exists) host_.files.erase(u"C:\\mine.ico");
    WriteUninstallEntry(store_, host_);
    EXPECT_EQ(registry_.Text(kMachine, kUninstall, u"DisplayIcon"), exists ? u"C:\\mine.ico" : kExe);
  }
}

TEST_F(Integration, RemovalLeavesTheRegistryAsItWas) {
  InstallPreviousOwner();
  // Keys every Windows has, which the handlers go below.
  for (const char16_t* key : {u"Drive\\shellex\\DragDropHandlers", u"Folder\\shellex\\DragDropHandlers",
                              u"exefile\\shellex\\PropertySheetHandlers", u"*\\shellex\\ContextMenuHandlers"}) {
    // The "keep" values make these shared parent keys exist beforehand, so deleting one of them
    // along with the handlers would show up in Differences as "gone".
    registry_.SetText(kClasses, key, u"keep", u"1");
  }
  // Another program's entries under the same keys; the removal must touch only the archiver's own
  // values.
  registry_.SetText(kMachine, u"Software\\RegisteredApplications", u"Other", u"Software\\Other\\Capabilities");
  registry_.SetText(kMachine, kApproved, u"{other}", u"Other");
  registry_.SetText(kClasses, u".rev", u"", u"Other.rev");
  registry_.SetText(kClasses, u".rev\\OpenWithProgids", u"Other.rev", u"");
  registry_.SetText(kMachine, kAppPath, u"", u"C:\\Older\\Zorvex.exe");
  // Snapshot taken after every foreign entry is in place; the second loop pass starts from
  // whatever the first pass left.
  const auto before = registry_.values;
  for (const bool windows11 : {false, true}) {
    SCOPED_TRACE(windows11 ? "Windows 11" : "Windows 10");
    host_.windows11 = windows11;
    host_.installer_runs.clear();
    host_.shortcut_updates.clear();
    IntegrationSettings settings = Choice({1, 6});
    // Both shortcuts are on in the first run only; the second run uses plain Choice settings.
    settings.desktop_link = settings.start_menu_link = 1;
    // Twice, the second time with other choices; each run a process of its own.
    {
      // Each store lives in its own scope and is destroyed before the next is made, so nothing is
      // shared between the runs but the registry.
      SettingsStore first(WideString(), registry_);
      ASSERT_TRUE(ApplyIntegrationWith(first, host_, settings));
      WriteUninstallEntry(first, host_);
    }
    {
      SettingsStore second(WideString(), registry_);
      ASSERT_TRUE(ApplyIntegrationWith(second, host_, Choice({0, 1, 2})));
      WriteUninstallEntry(second, host_);
    }
    // After both runs .zip and .rev belong to the archiver, so the removal below has real work to
    // undo.
    EXPECT_EQ(registry_.Text(kClasses, u".zip", u""), u"Zorvex.ZIP");
    EXPECT_EQ(registry_.Text(kClasses, u".rev", u""), u"Zorvex.REV");
    SettingsStore removal(WideString(), registry_);
    RemoveIntegrationWith(removal, host_);
    EXPECT_EQ(Differences(before, registry_.values), "");
    // Three updates: one per apply and one from the removal.
    ASSERT_EQ(host_.shortcut_updates.size(), 3u);
    // The removal passes default settings, which turn every shortcut off.
    EXPECT_TRUE(host_.shortcut_updates[2] == IntegrationSettings());  // every shortcut removed
    if (windows11) {
      // Only the Windows 11 pass is checked, because runs are cleared at the start of each pass
      // and Windows 10 starts none.
      EXPECT_EQ(host_.installer_runs, (std::vector<std::string>{"-install", "-install", "-Uninstall (waited)"}));
    }
  }
}

// Without a record of setup there is nothing of the archiver's to remove:
// another program's ".rev" and an App Paths entry of the same name stay.
TEST_F(Integration, RemovalWithoutSetupTouchesNothing) {
  InstallPreviousOwner();
  registry_.SetText(kClasses, u".rev", u"", u"Other.rev");
  // A class with the archiver's own name but someone else's text must also stay.
  registry_.SetText(kClasses, u"Zorvex", u"", u"Someone else's");
  registry_.SetText(kMachine, kAppPath, u"", u"C:\\Older\\Zorvex.exe");
  const auto before = registry_.values;
  // store_ was created over a registry with no setup record.
  RemoveIntegrationWith(store_, host_);
  EXPECT_EQ(Differences(before, registry_.values), "");
}

TEST_F(Integration, SettingsFileWithoutIntegrationKeepsTheSystemUntouched) {
  // A relative name, created in the working folder and removed at the end.
  const WideString file = u"scratch_integration_Zorvex.ini";
  const std::string text = "Global\\Integration=0\r\n";
  {
    // The file is written and closed in its own scope before a store reads it.
    DiskFile f;
    ASSERT_TRUE(f.Create(file, DF_WRITE));
    ASSERT_TRUE(f.Write(text.data(), std::uint32_t(text.size())));
    ASSERT_TRUE(f.Close());
  }
  {
    // A registry of its own, so calls holds only what this run did.
    KeyedRegistry registry;
    SettingsStore store(file, registry);
    host_.windows11 = true;
    IntegrationSettings settings = Choice({0, 1, 6});
    settings.desktop_link = 1;
    // With integration off in the file, apply still reports success.
    EXPECT_TRUE(ApplyIntegrationWith(store, host_, settings));
    WriteUninstallEntry(store, host_);
    RemoveIntegrationWith(store, host_);
    // The user's settings go to the file; nothing reaches the registry but
    // the removal of the archiver's own user key, which earlier runs
    // without the file may have filled.
    for (const std::string& call : registry.calls) {
      // No call recorded by the fake may be a write of any kind.
      EXPECT_NE(call.rfind("Write", 0), 0u) << call;
      // The only delete allowed, matched exactly as the fake records it, including the trailing
      // space.
      if (call != "DeleteKeyTree 1 Software\\Zorvex ") {
        EXPECT_NE(call.rfind("Delete", 0), 0u) << call;
      }
    }
    // Nothing was stored in the registry at all.
    EXPECT_TRUE(registry.values.empty());
    EXPECT_TRUE(host_.shortcut_updates.empty());
    EXPECT_TRUE(host_.installer_runs.empty());
  }
  // Called after the inner scope, so the store is gone before its file is removed.
  RemoveFile(file);
}

}  // namespace
}  // namespace zvx
