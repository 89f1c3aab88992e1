// The settings file "Zorvex.ini" and the names the settings store gives keys.
//
// One entry per line, name "=" value. The name is the value's path: "HKCU\"
// or "HKLM\" (nothing for the root none), the key relative to
// Software\Zorvex, a backslash and the value name, as in
// HKCU\Setup\Links\Desktop. A value in double quotes is text, "bin:" starts
// binary data, anything else is a number. The file is written as UTF-16LE
// with its mark, entries sorted by name.
#pragma once

#include <cstdint>
#include <vector>

#include "common/array.h"
#include "common/types.h"
#include "uninstall/settings_store.h"

namespace zvx {

enum class SettingType : int { kPlain = 0, kQuoted = 1, kBinary = 2 };

struct SettingEntry {
  WideString name;
  WideString value;
  SettingType type = SettingType::kPlain;
};

// False for a line the file ignores: it does not begin with an ASCII letter
// or has no "=" (section headers, comments).
bool ParseSettingLine(const WideString& line, SettingEntry& entry);

// "HKCU" or "HKLM" and the key, or the key alone for the root none.
WideString SettingKeyPath(SettingsRoot root, const WideString& key);
// The entry name of a value: the key path, a backslash and the value name.
WideString SettingName(SettingsRoot root, const WideString& key, const WideString& name);
// The registry key a request names: below Software\Zorvex for the current
// user and the local machine unless it begins with a backslash; any other
// root uses the key as it is.
WideString RegistryKeyName(SettingsRoot root, const WideString& key);
// Whether a request is answered from the file when there is one.
bool BelongsInSettingsFile(SettingsRoot root, const WideString& key);
// An optional "-" and decimal digits, as a 32-bit value.
std::uint32_t SettingNumber(const WideString& value);

// The entries in file order. Names match exactly (case counts); the first
// entry of a name is the one that counts.
class SettingsFile {
 public:
  // Adds the entries of lines as ReadTextLines gives them.
  void Parse(const Array<WideString>& lines);
  const SettingEntry* Find(const WideString& name) const;
  // Replaces the first entry of the name, or appends one.
  void Set(const WideString& name, const WideString& value, SettingType type);
  // Every entry of the name, so that no older duplicate shows through.
  void Remove(const WideString& name);
  // Every entry whose name begins with key_path and a backslash.
  void RemoveKey(const WideString& key_path);
  bool HasKey(const WideString& key_path) const;
  // The mark FF FE, then every entry as a line, sorted by name; entries of
  // one name keep their order.
  std::vector<unsigned char> Serialize() const;

  const std::vector<SettingEntry>& entries() const { return entries_; }

 private:
  std::vector<SettingEntry> entries_;
};

}  // namespace zvx
