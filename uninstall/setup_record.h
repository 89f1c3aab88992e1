// What setup changed in the machine's registry, kept where only
// administrators can write: before a value is first set or deleted, its
// earlier form (or that it was absent); before a key is first created, that
// it was absent; before a key is first deleted, its whole tree. Undoing
// replays that in reverse, so every key and value comes back byte for byte
// and what setup created goes, empty parents included. Later runs only add
// what earlier ones did not record, so running setup again keeps the first
// owner. Nothing in a place the user can write takes part.
#pragma once

#include <cstdint>
#include <vector>

#include "common/types.h"
#include "uninstall/settings_store.h"

namespace zvx {

class SettingsRegistry;

// HKEY_LOCAL_MACHINE, named from the root.
extern const char16_t kSetupRecordKey[];

class SetupRecord {
 public:
  explicit SetupRecord(SettingsRegistry& registry) : registry_(registry) {}

  // Key names as the registry takes them (no Software\Zorvex prefix added).
  void BeforeValueChange(SettingsRoot root, const WideString& key, const WideString& name, bool view32);
  void BeforeKeyDelete(SettingsRoot root, const WideString& key, bool view32);

  // Undoes what is recorded for key and everything below it, in both views.
  void RestoreKey(SettingsRoot root, const WideString& key);
  // Undoes what is recorded for one value.
  void RestoreValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32);
  // Undoes everything and removes the record.
  void RestoreAll();

 private:
  enum Op : std::uint32_t { kValue = 1, kKeyCreated = 2, kTreeSaved = 3 };
  struct Entry {
    std::uint32_t id;
    Op op;
    SettingsRoot root;
    bool view32;
    WideString key;
    WideString name;
  };

  void Load();
  WideString EntryKey(std::uint32_t id) const;
  void Add(Op op, SettingsRoot root, bool view32, const WideString& key, const WideString& name);
  bool TreeSavedAtOrAbove(SettingsRoot root, bool view32, const WideString& key) const;
  void NoteCreatedKeys(SettingsRoot root, const WideString& key, bool view32);
  void Undo(const Entry& entry);
  template <typename Match>
  void RestoreWhere(Match match);

  SettingsRegistry& registry_;
  bool loaded_ = false;
  std::uint32_t next_id_ = 1;
  std::vector<Entry> entries_;  // ascending ids
};

// Helpers on any registry: a whole tree copied, or deleted deepest first.
void CopyRegistryTree(SettingsRegistry& registry, SettingsRoot from_root, const WideString& from, bool from_view32,
                      SettingsRoot to_root, const WideString& to, bool to_view32);
void DeleteRegistryTree(SettingsRegistry& registry, SettingsRoot root, const WideString& key, bool view32);

// key is parent itself or lies below it (names compared as the registry does).
bool IsKeyAtOrBelow(const WideString& key, const WideString& parent);

}  // namespace zvx
