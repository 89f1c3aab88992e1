/*
 * Routes each settings request to a parsed settings file, to the registry, or nowhere, depending
 * on whether a settings file was found and whether it allows integration. State is made with the
 * store and loads the file lazily on the first routed call. Each public method asks State::Route,
 * then acts on the file model or on the SettingsRegistry. Registry changes under the machine-wide
 * roots first go through a SetupRecord, which the Restore methods later undo. The file is
 * serialized back on destruction or Flush, but only if it was read whole and saving is still
 * allowed.
 */
#include "uninstall/settings_store.h"

#include <algorithm>
#include <vector>

#include "common/disk_file.h"
#include "common/folders.h"
#include "common/strings.h"
#include "uninstall/settings_file.h"
#include "uninstall/settings_registry.h"
#include "uninstall/setup_record.h"

namespace zvx {

namespace {

// Returned by the write methods when a request routed to the registry has root kNone, which names
// no registry root.
constexpr std::uint32_t kErrorInvalidHandle = 6;
// Upper bound on the capacity the allocating ReadString asks for, so a huge reported length cannot
// make it request more.
constexpr std::size_t kMaxStringCapacity = 65536;

// The text as a buffer of capacity units would hold it.
WideString Bounded(const WideString& text, std::size_t capacity) { return CutAtZero(text.substr(0, capacity - 1)); }

}  // namespace

// Holds the lookup choice, the loaded file model and its flags, the registry view and the lazily
// made record.
struct SettingsStore::State {
  // Not owned: the system registry for the default store, the caller's object otherwise, which
  // must outlive the store.
  SettingsRegistry* registry = nullptr;
  bool search_given = false;  // look only at given_file
  // Consulted only when search_given is set.
  WideString given_file;

  // Where the file was looked for; Write reuses it, so the file is saved where it was found.
  WideString file_path;
  SettingsFile file;
  // True only after a non-folder file was found and its lines read; until then every request goes
  // to the registry or nowhere.
  bool file_present = false;
  // Set before anything else in EnsureLoaded, so a missing or unreadable file is looked for only
  // once per store.
  bool load_tried = false;
  bool use_app_data = true;
  // Defaults to true, so with no settings file every request reaches the registry.
  bool integration = true;
  // Cleared by StopWritingFile or by SaveSettings=0 in the file; Write does nothing while false.
  bool save_settings = true;
  // Set by SetRegistryView32 and passed on every registry call except tree deletes.
  bool view32 = false;
  // Made on first need by Record(), so a run that never touches machine-wide keys never opens the
  // record.
  std::unique_ptr<SetupRecord> record;
  // The file was read whole. A file that was not is never written back: its
  // unread part would be lost.
  bool file_complete = false;

  // Runs its body once per store. With search_given the path is given_file even when empty, and an
  // empty path means no file; otherwise FindSettingsFile picks it. The flags are read only when
  // the file was read, so without a file they keep their defaults of true.
  void EnsureLoaded() {
    if (load_tried) return;
    load_tried = true;
    file_path = search_given ? given_file : FindSettingsFile();
    const std::uint32_t attributes = file_path.empty() ? kInvalidAttributes : GetAttributes(file_path);
    // A missing path or a folder means no file; file_present stays false.
    if (attributes == kInvalidAttributes || IsFolderAttr(attributes)) return;
    Array<WideString> lines;
    bool complete = false;
    // ReadTextLines reports through complete whether it got the whole file; a failed read leaves
    // the store without a file.
    if (!ReadTextLines(file_path, lines, &complete)) return;
    file.Parse(lines);
    file_present = true;
    file_complete = complete;
    // Each LoadFlag also puts the flag into the file model, so a file without these lines gains
    // them when saved.
    use_app_data = LoadFlag(u"AppData", 1);
    // Part of a file that was not read may have said Integration=0: then the
    // registry stays untouched unless what was read allows it.
    integration = LoadFlag(u"Integration", complete ? 1 : 0);
    save_settings = LoadFlag(u"SaveSettings", 1);
  }

  // A global flag, written back at once so that the saved file shows it.
  bool LoadFlag(const WideString& name, std::uint32_t default_value) {
    // The name in the Global section with no root prefix, built the same way as every other entry
    // name.
    const WideString entry_name = SettingName(SettingsRoot::kNone, u"Global", name);
    const SettingEntry* entry = file.Find(entry_name);
    // A present entry wins even when it converts to 0, e.g. Integration=0 gives value 0 and a
    // false flag.
    const std::uint32_t value = entry != nullptr ? SettingNumber(entry->value) : default_value;
    file.Set(entry_name, UIntToText(value), SettingType::kPlain);
    // Any nonzero value counts as set.
    return value != 0;
  }

  // Where a request goes.
  enum class Target { kFile, kRegistry, kNowhere };
  // The file takes a request only when it is present and BelongsInSettingsFile accepts root and
  // key. Everything else goes to the registry, or is dropped when the file turned integration off.
  Target Route(SettingsRoot root, const WideString& key) {
    EnsureLoaded();
    if (file_present && BelongsInSettingsFile(root, key)) return Target::kFile;
    return integration ? Target::kRegistry : Target::kNowhere;
  }

  SetupRecord& Record() {
    if (!record) record.reset(new SetupRecord(*registry));
    return *record;
  }

  // Changes outside the user's own settings are recorded first.
  static bool Recorded(SettingsRoot root) {
    // Only classes and local-machine changes are recorded; current-user and kNone requests pass
    // straight through.
    return root == SettingsRoot::kClassesRoot || root == SettingsRoot::kLocalMachine;
  }
  // Must run before the registry write so the record holds the value as it was.
  void BeforeValueChange(SettingsRoot root, const WideString& key, const WideString& name) {
    if (Recorded(root)) Record().BeforeValueChange(root, RegistryKeyName(root, key), name, view32);
  }

  // In the file a key is always removed with everything below it.
  void DeleteKeyIn(SettingsRoot root, const WideString& key, bool tree) {
    switch (Route(root, key)) {
      case Target::kFile:
        file.RemoveKey(SettingKeyPath(root, key));
        break;
      case Target::kRegistry:
        // kNone names no registry key, so the request does nothing.
        if (root == SettingsRoot::kNone) break;
        // The tree path works in the native view only.
        if (Recorded(root)) Record().BeforeKeyDelete(root, RegistryKeyName(root, key), tree ? false : view32);
        if (tree) {
          // DeleteKeyTree takes no view argument, which is why the record above is told false for
          // trees.
          registry->DeleteKeyTree(root, RegistryKeyName(root, key));
        } else {
          registry->DeleteKey(root, RegistryKeyName(root, key), view32);
        }
        break;
      case Target::kNowhere:
        break;
    }
  }

  // Writes only a file that was found, read whole and still allowed to be saved.
  void Write() {
    if (!file_present || !save_settings || !file_complete) return;
    DiskFile out;
    // A failed create leaves the file as it was and reports nothing.
    if (!out.Create(file_path, DF_SHARE_READERS | DF_UPDATE)) return;
    // The full byte image, including the Global flags that LoadFlag put back.
    const std::vector<unsigned char> bytes = file.Serialize();
    out.Write(bytes.data(), std::uint32_t(bytes.size()));
    out.Close();
  }
};

// Uses the system registry and searches for the file through FindSettingsFile on first use.
SettingsStore::SettingsStore() : state_(new State) { state_->registry = &SystemRegistry(); }

SettingsStore::SettingsStore(const WideString& settings_file, SettingsRegistry& registry) : state_(new State) {
  state_->registry = &registry;
  state_->search_given = true;
  state_->given_file = settings_file;
}

// Same conditions as Flush, so after StopWritingFile the file is left untouched.
SettingsStore::~SettingsStore() { state_->Write(); }

// Always the current user. A file entry is converted by SettingNumber; a missing entry, a failed
// registry read or the nowhere route all give default_value.
std::uint32_t SettingsStore::ReadDword(const WideString& key, const WideString& name, std::uint32_t default_value) {
  const SettingsRoot root = SettingsRoot::kCurrentUser;
  switch (state_->Route(root, key)) {
    case State::Target::kFile: {
      const SettingEntry* entry = state_->file.Find(SettingName(root, key, name));
      return entry != nullptr ? SettingNumber(entry->value) : default_value;
    }
    case State::Target::kRegistry: {
      std::uint32_t value = 0;
      return state_->registry->ReadDword(root, RegistryKeyName(root, key), name, state_->view32, value) ? value
                                                                                                        : default_value;
    }
    case State::Target::kNowhere:
      break;
  }
  return default_value;
}

// File writes return 0; registry writes return the registry's code; a dropped request also returns
// 0.
std::uint32_t SettingsStore::WriteDword(SettingsRoot root, const WideString& key, const WideString& name,
                                        std::uint32_t value) {
  switch (state_->Route(root, key)) {
    case State::Target::kFile:
      state_->file.Set(SettingName(root, key, name), UIntToText(value), SettingType::kPlain);
      return 0;
    case State::Target::kRegistry:
      // Checked before recording, so a kNone request leaves no record entry.
      if (root == SettingsRoot::kNone) return kErrorInvalidHandle;
      state_->BeforeValueChange(root, key, name);
      return state_->registry->WriteDword(root, RegistryKeyName(root, key), name, value, state_->view32);
    case State::Target::kNowhere:
      break;
  }
  return 0;
}

std::uint32_t SettingsStore::WriteString(SettingsRoot root, const WideString& key, const WideString& name,
                                         const WideString& text) {
  switch (state_->Route(root, key)) {
    case State::Target::kFile:
      // Stored as quoted text, unlike numbers, which are stored plain.
      state_->file.Set(SettingName(root, key, name), text, SettingType::kQuoted);
      return 0;
    case State::Target::kRegistry:
      if (root == SettingsRoot::kNone) return kErrorInvalidHandle;
      state_->BeforeValueChange(root, key, name);
      return state_->registry->WriteString(root, RegistryKeyName(root, key), name, text, state_->view32);
    case State::Target::kNowhere:
      break;
  }
  return 0;
}

// The result fits a buffer of capacity units: at most capacity - 1 units, cut at the first 0, e.g.
// capacity 4 and stored "abcdef" gives "abc". From the file it returns true even when the default
// was used; false means the registry had no readable value or the request went nowhere.
bool SettingsStore::ReadString(SettingsRoot root, const WideString& key, const WideString& name, std::size_t capacity,
                               const WideString& default_value, WideString& out) {
  // A zero capacity cannot hold even the terminator, so out is emptied and false returned before
  // Bounded sees it.
  if (capacity == 0) {
    out.clear();
    return false;
  }
  switch (state_->Route(root, key)) {
    case State::Target::kFile: {
      const SettingEntry* entry = state_->file.Find(SettingName(root, key, name));
      out = Bounded(entry != nullptr ? entry->value : default_value, capacity);
      return true;
    }
    case State::Target::kRegistry:
      if (root != SettingsRoot::kNone &&
          state_->registry->ReadString(root, RegistryKeyName(root, key), name, capacity, state_->view32, out)) {
        // Bounded again in case the registry text is longer than fits or holds a 0.
        out = Bounded(out, capacity);
        return true;
      }
      break;
    case State::Target::kNowhere:
      break;
  }
  out = Bounded(default_value, capacity);
  return false;
}

// Capacity is the larger of ValueLength, which counts the terminator, and the default's length,
// plus one, capped at kMaxStringCapacity. E.g. a stored 10-unit string: ValueLength 11, capacity
// 12, so the whole value fits.
WideString SettingsStore::ReadString(SettingsRoot root, const WideString& key, const WideString& name,
                                     const WideString& default_value) {
  const std::size_t length = std::max<std::size_t>(ValueLength(root, key, name), default_value.size());
  WideString out;
  ReadString(root, key, name, std::min(length + 1, kMaxStringCapacity), default_value, out);
  return out;
}

std::uint32_t SettingsStore::ValueLength(SettingsRoot root, const WideString& key, const WideString& name) {
  switch (state_->Route(root, key)) {
    case State::Target::kFile: {
      const SettingEntry* entry = state_->file.Find(SettingName(root, key, name));
      // Counts the terminating 0, so an empty stored string gives 1 and only a missing entry gives
      // 0.
      return entry != nullptr ? std::uint32_t(entry->value.size() + 1) : 0;
    }
    case State::Target::kRegistry:
      if (root == SettingsRoot::kNone) return 0;
      return state_->registry->ValueLength(root, RegistryKeyName(root, key), name, state_->view32);
    case State::Target::kNowhere:
      break;
  }
  return 0;
}

void SettingsStore::DeleteValue(SettingsRoot root, const WideString& key, const WideString& name) {
  switch (state_->Route(root, key)) {
    case State::Target::kFile:
      state_->file.Remove(SettingName(root, key, name));
      break;
    case State::Target::kRegistry:
      // Recorded only when a real root is named, and before the delete.
      if (root != SettingsRoot::kNone) {
        state_->BeforeValueChange(root, key, name);
        state_->registry->DeleteValue(root, RegistryKeyName(root, key), name, state_->view32);
      }
      break;
    case State::Target::kNowhere:
      break;
  }
}

void SettingsStore::DeleteKey(SettingsRoot root, const WideString& key) { state_->DeleteKeyIn(root, key, false); }

void SettingsStore::DeleteKeyTree(SettingsRoot root, const WideString& key) { state_->DeleteKeyIn(root, key, true); }

// In the file a key exists when HasKey finds its path; kNone never exists in the registry.
bool SettingsStore::KeyExists(SettingsRoot root, const WideString& key) {
  switch (state_->Route(root, key)) {
    case State::Target::kFile:
      return state_->file.HasKey(SettingKeyPath(root, key));
    case State::Target::kRegistry:
      return root != SettingsRoot::kNone &&
             state_->registry->KeyExists(root, RegistryKeyName(root, key), state_->view32);
    case State::Target::kNowhere:
      break;
  }
  return false;
}

// Affects later calls only.
void SettingsStore::SetRegistryView32(bool on) { state_->view32 = on; }

void SettingsStore::Flush() { state_->Write(); }

// Does not load the file, so before the first routed call it is the default true.
bool SettingsStore::IntegrationAllowed() const { return state_->integration; }

// Undo from the record ignores routing and integration; roots that are not recorded do nothing.
void SettingsStore::RestoreRecorded(SettingsRoot root, const WideString& key) {
  if (State::Recorded(root)) state_->Record().RestoreKey(root, RegistryKeyName(root, key));
}

void SettingsStore::RestoreRecordedValue(SettingsRoot root, const WideString& key, const WideString& name) {
  if (State::Recorded(root)) state_->Record().RestoreValue(root, RegistryKeyName(root, key), name, state_->view32);
}

void SettingsStore::RestoreEverything() { state_->Record().RestoreAll(); }

// Loads the file first so its current-user entries can be cleared; the registry key is deleted
// whether or not integration is allowed.
void SettingsStore::RemoveUserSettings() {
  state_->EnsureLoaded();
  if (state_->file_present) state_->file.RemoveKey(SettingKeyPath(SettingsRoot::kCurrentUser, u""));
  // Earlier runs in registry mode may have written there, whatever the
  // file says now; the key is the archiver's own.
  state_->registry->DeleteKeyTree(SettingsRoot::kCurrentUser, RegistryKeyName(SettingsRoot::kCurrentUser, u""));
}

// EnsureLoaded runs first because a later load would set save_settings again from the file.
void SettingsStore::StopWritingFile() {
  state_->EnsureLoaded();
  state_->save_settings = false;
}

SettingsStore& Settings() {
  // Destroyed at process exit, which writes the settings file back.
  static SettingsStore store;
  return store;
}

}  // namespace zvx
