// Every registry value the configurator reads, writes or deletes goes through
// the settings store. When "Zorvex.ini" exists (beside the program, or in the
// user's "Zorvex" application-data folder) the archiver's own values are kept
// in that file instead, and the file is written back when the program ends.
//
// Keys of the current user and the local machine are named relative to
// Software\Zorvex; a key that begins with a backslash is named from the root.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/types.h"

namespace zvx {

enum class SettingsRoot : int { kNone = 0, kCurrentUser = 1, kLocalMachine = 2, kClassesRoot = 3 };

class SettingsRegistry;

class SettingsStore {
 public:
  SettingsStore();
  // A store that takes its settings file only from settings_file (none when
  // empty or absent) and reaches the registry through registry.
  SettingsStore(const WideString& settings_file, SettingsRegistry& registry);
  ~SettingsStore();  // writes the file back (file mode)
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // Always the current user's values.
  std::uint32_t ReadDword(const WideString& key, const WideString& name, std::uint32_t default_value);
  // 0 or the system's error code (callers test for ERROR_ACCESS_DENIED).
  std::uint32_t WriteDword(SettingsRoot root, const WideString& key, const WideString& name, std::uint32_t value);
  std::uint32_t WriteString(SettingsRoot root, const WideString& key, const WideString& name, const WideString& text);
  // At most capacity - 1 units; the default and false when the value cannot
  // be read from the registry.
  bool ReadString(SettingsRoot root, const WideString& key, const WideString& name, std::size_t capacity,
                  const WideString& default_value, WideString& out);
  // As long as the stored value (at most 65,536 units).
  WideString ReadString(SettingsRoot root, const WideString& key, const WideString& name,
                        const WideString& default_value);
  // In UTF-16 units including the terminating 0; 0 when there is no value.
  std::uint32_t ValueLength(SettingsRoot root, const WideString& key, const WideString& name);
  void DeleteValue(SettingsRoot root, const WideString& key, const WideString& name);
  // The key alone: a registry key with subkeys stays.
  void DeleteKey(SettingsRoot root, const WideString& key);
  // The key and everything below it.
  void DeleteKeyTree(SettingsRoot root, const WideString& key);
  bool KeyExists(SettingsRoot root, const WideString& key);
  // While on, registry access goes to the 32-bit view.
  void SetRegistryView32(bool on);
  // Writes the settings file now (file mode with saving allowed only).
  void Flush();
  // False when the settings file forbids touching the registry.
  bool IntegrationAllowed() const;

  // Machine-wide changes (classes and HKEY_LOCAL_MACHINE) are recorded
  // before they are made (setup_record.h). These undo them from that record,
  // whatever the settings file says: for key and all below it, for one value
  // (in the current view), or all of them.
  void RestoreRecorded(SettingsRoot root, const WideString& key);
  void RestoreRecordedValue(SettingsRoot root, const WideString& key, const WideString& name);
  void RestoreEverything();
  // Every user setting of the archiver: HKCU\Software\Zorvex in the
  // registry, and the HKCU entries of the settings file.
  void RemoveUserSettings();
  // The program is being removed: the settings file is not written back.
  void StopWritingFile();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process's store, made on first use.
SettingsStore& Settings();

}  // namespace zvx
