// The system's registry behind the settings store, and where the settings
// file is looked for.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "common/folders.h"
#include "common/paths.h"
#include "common/win_text.h"
#include "uninstall/environment.h"
#include "uninstall/settings_registry.h"

namespace zvx {

namespace {

// kNone yields no root. Every caller checks for nullptr and then fails or does nothing, instead of
// passing it to the registry.
HKEY RootKey(SettingsRoot root) {
  switch (root) {
    case SettingsRoot::kCurrentUser:
      return HKEY_CURRENT_USER;
    case SettingsRoot::kLocalMachine:
      return HKEY_LOCAL_MACHINE;
    case SettingsRoot::kClassesRoot:
      return HKEY_CLASSES_ROOT;
    case SettingsRoot::kNone:
      break;
  }
  return nullptr;
}

// KEY_WOW64_32KEY selects the 32-bit view; 0 keeps the process's own view.
REGSAM View(bool view32) { return view32 ? KEY_WOW64_32KEY : 0; }

// The longest key name the registry allows, and its terminator.
constexpr DWORD kSubkeyNameUnits = 256;

class OpenKey {
 public:
  // On any failure, a missing root included, key_ stays nullptr, and callers test that through
  // get().
  OpenKey(SettingsRoot root, const WideString& key, REGSAM access) {
    HKEY parent = RootKey(root);
    if (parent == nullptr || RegOpenKeyExW(parent, WinText(key), 0, access, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  // Closes only a key that was opened. Copying is deleted, so each handle is closed once.
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A registry link (which a user can make under his own keys) is never
// followed: deleting through it would delete the key it leads to, maybe a
// machine-wide one. The link itself goes, through its own handle. True when
// name is a link, deleted or not.
bool DeleteIfLink(HKEY root, const WideString& name, int& deleted) {
  HKEY key = nullptr;
  // REG_OPTION_OPEN_LINK opens the link key itself, not its target. If that open fails, false lets
  // DeleteTree open the name normally.
  if (RegOpenKeyExW(root, WinText(name), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE | DELETE, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  // Only the type is asked for, so no data buffer is passed; a link is a key whose
  // SymbolicLinkValue has type REG_LINK.
  const bool link = RegQueryValueExW(key, L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
                    type == REG_LINK;
  if (link) {
    using NtDeleteKeyFn = LONG(WINAPI*)(HANDLE);
    // NtDeleteKey deletes the key behind an open handle, here the link itself. It is looked up in
    // ntdll.dll at run time, and a negative status leaves deleted unchanged.
    const auto nt_delete_key = reinterpret_cast<NtDeleteKeyFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
    if (nt_delete_key != nullptr && nt_delete_key(key) >= 0) ++deleted;
  }
  RegCloseKey(key);
  // True even when the deletion failed, so DeleteTree still never descends through a link.
  return link;
}

// One pass over a tree, deepest keys first; counts the keys it deleted.
// Subkeys vanish while the index rises, so a pass may skip some; the caller
// repeats passes until one deletes nothing.
void DeleteTree(HKEY root, const WideString& name, int& deleted) {
  // An empty name would address the root key itself, so nothing is done.
  if (name.empty() || DeleteIfLink(root, name, deleted)) return;
  HKEY key = nullptr;
  // A key that cannot be opened is left alone, with its subkeys, and adds nothing to deleted.
  if (RegOpenKeyExW(root, WinText(name), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    wchar_t subkey[kSubkeyNameUnits];
    DWORD length = kSubkeyNameUnits;
    // length comes back as the units copied, without the terminator. Any error, the end of the
    // list included, stops the loop.
    if (RegEnumKeyExW(key, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // Each child is addressed by its full path from root, such as Setup then Setup\Links, not
    // through the open handle.
    DeleteTree(root, name + u'\\' + WideString(reinterpret_cast<const char16_t*>(subkey), length), deleted);
  }
  RegCloseKey(key);
  // Deleted only after its children. RegDeleteKeyW fails while any subkey remains, and a later
  // pass retries.
  if (RegDeleteKeyW(root, WinText(name)) == ERROR_SUCCESS) ++deleted;
}

class SystemSettingsRegistry : public SettingsRegistry {
 public:
  bool ReadDword(SettingsRoot root, const WideString& key, const WideString& name, bool view32,
                 std::uint32_t& value) override {
    OpenKey open(root, key, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | View(view32));
    if (open.get() == nullptr) return false;
    DWORD data = 0;
    DWORD size = sizeof(data);
    // A value over four bytes fails with ERROR_MORE_DATA. One of 1 to 3 bytes is accepted, filling
    // the low end of data with the rest zero. The value's type is not checked.
    if (RegQueryValueExW(open.get(), WinText(name), nullptr, nullptr, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        size == 0) {
      return false;
    }
    value = data;
    return true;
  }

  std::uint32_t WriteDword(SettingsRoot root, const WideString& key, const WideString& name, std::uint32_t value,
                           bool view32) override {
    const DWORD data = value;
    // SetValue creates the key first, so writing into a missing key works when access allows.
    return SetValue(root, key, name, REG_DWORD, &data, sizeof(data), view32);
  }

  std::uint32_t WriteString(SettingsRoot root, const WideString& key, const WideString& name, const WideString& text,
                            bool view32) override {
    // The byte count includes the terminator: "ab" writes (2 + 1) * 2 = 6 bytes.
    return SetValue(root, key, name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(char16_t)), view32);
  }

  bool ReadString(SettingsRoot root, const WideString& key, const WideString& name, std::size_t capacity, bool view32,
                  WideString& out) override {
    OpenKey open(root, key, KEY_QUERY_VALUE | View(view32));
    // Zero capacity is rejected because the length below subtracts one.
    if (open.get() == nullptr || capacity == 0) return false;
    // At most 0x3FFFFFFF units, so the byte count (up to 0x7FFFFFFE) fits in a DWORD.
    capacity = std::min<std::size_t>(capacity, 0x3FFFFFFF);
    std::vector<char16_t> buffer(capacity, 0);
    DWORD bytes = DWORD(capacity * sizeof(char16_t));
    if (RegQueryValueExW(open.get(), WinText(name), nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
        ERROR_SUCCESS) {
      return false;
    }
    // A value larger than the buffer has already failed with ERROR_MORE_DATA. One that fills it
    // exactly is cut to capacity - 1 units: capacity 3 and a terminated "ab" (6 bytes) give "ab".
    out.assign(buffer.data(), std::min<std::size_t>(bytes / sizeof(char16_t), capacity - 1));
    return true;
  }

  std::uint32_t ValueLength(SettingsRoot root, const WideString& key, const WideString& name, bool view32) override {
    OpenKey open(root, key, KEY_QUERY_VALUE | View(view32));
    if (open.get() == nullptr) return 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(open.get(), WinText(name), nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return 0;
    // Bytes divided by two, rounded down: a terminated "ab" stored in 6 bytes gives 3.
    return bytes / sizeof(char16_t);
  }

  void DeleteValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32) override {
    // A key that cannot be opened, or a failed delete, passes silently.
    OpenKey open(root, key, KEY_WRITE | View(view32));
    if (open.get() != nullptr) RegDeleteValueW(open.get(), WinText(name));
  }

  void DeleteKey(SettingsRoot root, const WideString& key, bool view32) override {
    HKEY parent = RootKey(root);
    if (parent == nullptr) return;
    // Naming the 32-bit view needs RegDeleteKeyExW; RegDeleteKeyW acts in the process's own view.
    // Results are ignored.
    if (view32) {
      RegDeleteKeyExW(parent, WinText(key), KEY_WOW64_32KEY, 0);
    } else {
      RegDeleteKeyW(parent, WinText(key));
    }
  }

  void DeleteKeyTree(SettingsRoot root, const WideString& key) override {
    HKEY parent = RootKey(root);
    if (parent == nullptr) return;
    // Each further pass needs at least one deletion and the tree is finite, so the loop ends; keys
    // that cannot be deleted stay.
    for (;;) {
      int deleted = 0;
      DeleteTree(parent, key, deleted);
      if (deleted == 0) break;
    }
  }

  bool KeyExists(SettingsRoot root, const WideString& key, bool view32) override {
    OpenKey open(root, key, KEY_QUERY_VALUE | View(view32));
    return open.get() != nullptr;
  }

  bool ReadValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32,
                 RegistryValue& value) override {
    OpenKey open(root, key, KEY_QUERY_VALUE | View(view32));
    if (open.get() == nullptr) return false;
    DWORD bytes = 0;
    // Asks for the size alone; a missing value fails here.
    if (RegQueryValueExW(open.get(), WinText(name), nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return false;
    // The value may grow between the size query and the read.
    for (int attempt = 0; attempt < 4; ++attempt) {
      // On ERROR_MORE_DATA the system puts the needed size into bytes, so each retry allocates
      // that larger size.
      value.data.assign(bytes, 0);
      DWORD type = 0;
      // An empty vector's data() may be null, so nullptr is passed outright; a zero-length value
      // then still succeeds.
      const LSTATUS status = RegQueryValueExW(open.get(), WinText(name), nullptr, &type,
                                              value.data.empty() ? nullptr : value.data.data(), &bytes);
      if (status == ERROR_SUCCESS) {
        value.type = type;
        // Trimmed to the bytes actually returned, which can be fewer than allocated if the value
        // shrank.
        value.data.resize(bytes);
        return true;
      }
      if (status != ERROR_MORE_DATA) return false;
    }
    // Four attempts that all hit ERROR_MORE_DATA give up with false.
    return false;
  }

  std::uint32_t WriteValue(SettingsRoot root, const WideString& key, const WideString& name, const RegistryValue& value,
                           bool view32) override {
    return SetValue(root, key, name, value.type, value.data.data(), DWORD(value.data.size()), view32);
  }

  std::uint32_t CreateKey(SettingsRoot root, const WideString& key, bool view32) override {
    HKEY parent = RootKey(root);
    // A root with no registry key gives ERROR_INVALID_HANDLE, as SetValue does.
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    HKEY created = nullptr;
    const LSTATUS status = RegCreateKeyExW(parent, WinText(key), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_WRITE | View(view32), nullptr, &created, nullptr);
    // The handle is closed at once; opening a key that already exists also counts as success.
    if (status == ERROR_SUCCESS) RegCloseKey(created);
    return std::uint32_t(status);
  }

  bool ListKey(SettingsRoot root, const WideString& key, bool view32, std::vector<WideString>& values,
               std::vector<WideString>& subkeys) override {
    // Cleared first. If a later call fails, the lists keep what was read up to that point.
    values.clear();
    subkeys.clear();
    OpenKey open(root, key, KEY_READ | View(view32));
    if (open.get() == nullptr) return false;
    DWORD max_value = 0;
    // Only the longest value name is asked for, in units without the terminator.
    if (RegQueryInfoKeyW(open.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &max_value, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    // Room for the longest name and its terminator, with one unit to spare.
    std::vector<wchar_t> name(std::size_t(max_value) + 2);
    for (DWORD index = 0;; ++index) {
      // Reset on each round, because the call replaces it with the length of the name it returned.
      DWORD length = DWORD(name.size());
      const LSTATUS status = RegEnumValueW(open.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      // ERROR_NO_MORE_ITEMS is the normal end. Any other status, such as a name too long for the
      // buffer, fails the whole listing.
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return false;
      values.push_back(WideString(reinterpret_cast<const char16_t*>(name.data()), length));
    }
    for (DWORD index = 0;; ++index) {
      // The fixed buffer holds the longest key name the registry allows.
      wchar_t subkey[kSubkeyNameUnits];
      DWORD length = kSubkeyNameUnits;
      const LSTATUS status = RegEnumKeyExW(open.get(), index, subkey, &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      if (status != ERROR_SUCCESS) return false;
      subkeys.push_back(WideString(reinterpret_cast<const char16_t*>(subkey), length));
    }
    return true;
  }

 private:
  // Creates or opens the key for writing in the chosen view, then sets the value. Returns the
  // first failing status, else 0.
  static std::uint32_t SetValue(SettingsRoot root, const WideString& key, const WideString& name, DWORD type,
                                const void* data, DWORD bytes, bool view32) {
    HKEY parent = RootKey(root);
    if (parent == nullptr) return ERROR_INVALID_HANDLE;
    HKEY created = nullptr;
    const LSTATUS status = RegCreateKeyExW(parent, WinText(key), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           KEY_WRITE | View(view32), nullptr, &created, nullptr);
    if (status != ERROR_SUCCESS) return std::uint32_t(status);
    // bytes is passed as given; string callers count the terminator themselves.
    const LSTATUS set = RegSetValueExW(created, WinText(name), 0, type, static_cast<const BYTE*>(data), bytes);
    RegCloseKey(created);
    return std::uint32_t(set);
  }
};

}  // namespace

SettingsRegistry& SystemRegistry() {
  // One instance for the process, built on first use.
  static SystemSettingsRegistry registry;
  return registry;
}

WideString FindSettingsFile() {
  WideString path = ModuleSibling(u"Zorvex.ini");
  // Beside the program first; the application-data folder is tried only when that file is absent.
  if (!PathExists(path)) {
    WideString app_data;
    if (AppDataFolder(app_data)) path = JoinPath(app_data, u"Zorvex.ini");
  }
  // If AppDataFolder failed, path is still the sibling just found missing, so the result is empty.
  return PathExists(path) ? path : WideString();
}

}  // namespace zvx
