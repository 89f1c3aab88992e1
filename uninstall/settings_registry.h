// The registry as the settings store reaches it: one call per operation,
// with the key name already formed (RegistryKeyName). view32 adds the switch
// to the 32-bit view. Windows has the system's registry; tests bring their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"
#include "uninstall/settings_store.h"

namespace zvx {

// A value as the registry holds it: its type and its bytes.
struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

class SettingsRegistry {
 public:
  virtual ~SettingsRegistry() = default;
  // False when the key or value cannot be read or nothing was returned.
  virtual bool ReadDword(SettingsRoot root, const WideString& key, const WideString& name, bool view32,
                         std::uint32_t& value) = 0;
  // 0 or the system's error code.
  virtual std::uint32_t WriteDword(SettingsRoot root, const WideString& key, const WideString& name,
                                   std::uint32_t value, bool view32) = 0;
  virtual std::uint32_t WriteString(SettingsRoot root, const WideString& key, const WideString& name,
                                    const WideString& text, bool view32) = 0;
  // At most capacity - 1 units (capacity at least 1); false when the value
  // cannot be read into that many.
  virtual bool ReadString(SettingsRoot root, const WideString& key, const WideString& name, std::size_t capacity,
                          bool view32, WideString& out) = 0;
  // In units including the terminator; 0 when there is no value.
  virtual std::uint32_t ValueLength(SettingsRoot root, const WideString& key, const WideString& name, bool view32) = 0;
  virtual void DeleteValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32) = 0;
  // The key alone; fails for a key with subkeys.
  virtual void DeleteKey(SettingsRoot root, const WideString& key, bool view32) = 0;
  // The key and everything below it, always in the native view.
  virtual void DeleteKeyTree(SettingsRoot root, const WideString& key) = 0;
  virtual bool KeyExists(SettingsRoot root, const WideString& key, bool view32) = 0;

  // Byte for byte, any type; false when there is no such value.
  virtual bool ReadValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32,
                         RegistryValue& value) = 0;
  // Creates the key when needed; 0 or the system's error code.
  virtual std::uint32_t WriteValue(SettingsRoot root, const WideString& key, const WideString& name,
                                   const RegistryValue& value, bool view32) = 0;
  virtual std::uint32_t CreateKey(SettingsRoot root, const WideString& key, bool view32) = 0;
  // The names of the key's values and subkeys; false when it cannot be opened.
  virtual bool ListKey(SettingsRoot root, const WideString& key, bool view32, std::vector<WideString>& values,
                       std::vector<WideString>& subkeys) = 0;
};

// The system's registry; on other systems one that holds nothing and
// refuses every write.
SettingsRegistry& SystemRegistry();

// The settings file the program uses: "Zorvex.ini" beside the program, or
// else in the user's "Zorvex" application-data folder; empty when there is
// neither.
WideString FindSettingsFile();

}  // namespace zvx
