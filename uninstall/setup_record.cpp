/*
 * Keeps an undo journal for machine-wide registry changes under a key in the local machine root.
 * Each entry is a numbered subkey holding its operation, root, view and key, plus the old value
 * for value changes, or a copy of the whole tree before a key deletion. Load reads existing
 * entries once, Add writes new ones, and the Restore methods undo matching entries newest first
 * and delete their subkeys. The entries_ list mirrors the stored subkeys, so each change here goes
 * to both.
 */
#include "uninstall/setup_record.h"

#include <algorithm>

#include "common/strings.h"
#include "uninstall/settings_registry.h"

namespace zvx {

// Below HKLM\Software, which users can read but not write. Not below
// Software\Zorvex, which setup itself fills and removal takes away.
const char16_t kSetupRecordKey[] = u"Software\\Zorvex Setup Record";

namespace {

constexpr SettingsRoot kRecordRoot = SettingsRoot::kLocalMachine;
constexpr std::uint32_t kRegDword = 4;
constexpr std::uint32_t kRegSz = 1;

// Four bytes, low first, e.g. 258 gives 02 01 00 00.
RegistryValue Dword(std::uint32_t number) {
  RegistryValue value;
  value.type = kRegDword;
  for (int i = 0; i < 4; ++i) value.data.push_back(std::uint8_t(number >> (8 * i)));
  return value;
}

// Each UTF-16 unit as two bytes, low first, then a terminating zero unit, e.g. "A" gives 41 00 00
// 00.
RegistryValue Text(const WideString& text) {
  RegistryValue value;
  value.type = kRegSz;
  for (char16_t c : text) {
    value.data.push_back(std::uint8_t(c));
    value.data.push_back(std::uint8_t(c >> 8));
  }
  value.data.push_back(0);
  value.data.push_back(0);
  return value;
}

bool ReadNumber(SettingsRegistry& registry, const WideString& key, const char16_t* name, std::uint32_t& number) {
  RegistryValue value;
  // Only a number-type value of exactly four bytes is accepted; anything else makes the field
  // count as unreadable.
  if (!registry.ReadValue(kRecordRoot, key, name, false, value) || value.type != kRegDword || value.data.size() != 4) {
    return false;
  }
  number = std::uint32_t(value.data[0]) | std::uint32_t(value.data[1]) << 8 | std::uint32_t(value.data[2]) << 16 |
           std::uint32_t(value.data[3]) << 24;
  return true;
}

bool ReadText(SettingsRegistry& registry, const WideString& key, const char16_t* name, WideString& text) {
  RegistryValue value;
  if (!registry.ReadValue(kRecordRoot, key, name, false, value) || value.type != kRegSz) return false;
  text.clear();
  // Stops at the first zero unit or at the last full pair; an odd trailing byte is ignored.
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const char16_t c = char16_t(value.data[i] | value.data[i + 1] << 8);
    if (c == 0) break;
    text += c;
  }
  return true;
}

// Through the listing, the one call the record makes to look at keys.
bool KeyThere(SettingsRegistry& registry, SettingsRoot root, const WideString& key, bool view32) {
  // A key counts as present when it can be listed; the lists themselves are discarded.
  std::vector<WideString> values, subkeys;
  return registry.ListKey(root, key, view32, values, subkeys);
}

// Equal length first, then a case-insensitive compare.
bool SameName(const WideString& a, const WideString& b) { return a.size() == b.size() && CompareNoCase(a, b) == 0; }

}  // namespace

// A match must end at the parent's end or at a backslash: with parent "A\B", "A\b\C" is below but
// "A\BC" is not. An empty parent holds every key.
bool IsKeyAtOrBelow(const WideString& key, const WideString& parent) {
  if (parent.empty()) return true;
  if (key.size() < parent.size() || CompareNoCaseN(key.c_str(), parent.c_str(), parent.size()) != 0) return false;
  return key.size() == parent.size() || key[parent.size()] == u'\\';
}

// Depth first: creates the target, copies each readable value, then recurses into each subkey. A
// source that cannot be listed copies nothing and creates no target.
void CopyRegistryTree(SettingsRegistry& registry, SettingsRoot from_root, const WideString& from, bool from_view32,
                      SettingsRoot to_root, const WideString& to, bool to_view32) {
  std::vector<WideString> values, subkeys;
  if (!registry.ListKey(from_root, from, from_view32, values, subkeys)) return;
  registry.CreateKey(to_root, to, to_view32);
  for (const WideString& name : values) {
    RegistryValue value;
    if (registry.ReadValue(from_root, from, name, from_view32, value)) {
      registry.WriteValue(to_root, to, name, value, to_view32);
    }
  }
  for (const WideString& subkey : subkeys) {
    CopyRegistryTree(registry, from_root, from + u"\\" + subkey, from_view32, to_root, to + u"\\" + subkey, to_view32);
  }
}

// Deletes subkeys before the key itself, so DeleteKey only meets keys with no subkeys left. An
// empty name returns at once, so a root is never deleted.
void DeleteRegistryTree(SettingsRegistry& registry, SettingsRoot root, const WideString& key, bool view32) {
  if (key.empty()) return;
  std::vector<WideString> values, subkeys;
  if (!registry.ListKey(root, key, view32, values, subkeys)) return;
  for (const WideString& subkey : subkeys) DeleteRegistryTree(registry, root, key + u"\\" + subkey, view32);
  registry.DeleteKey(root, key, view32);
}

// Ids are padded to eight digits, e.g. 42 gives the subkey 00000042 under the record key.
WideString SetupRecord::EntryKey(std::uint32_t id) const {
  WideString digits = UIntToText(id);
  while (digits.size() < 8) digits.insert(digits.begin(), u'0');
  return WideString(kSetupRecordKey) + u"\\" + digits;
}

void SetupRecord::Load() {
  if (loaded_) return;
  loaded_ = true;
  std::vector<WideString> values, subkeys;
  if (!registry_.ListKey(kRecordRoot, kSetupRecordKey, false, values, subkeys)) return;
  for (const WideString& subkey : subkeys) {
    std::uint32_t id = 0;
    // At most nine digits, so the id fits in 32 bits; any other subkey is skipped.
    bool digits = !subkey.empty() && subkey.size() <= 9;
    for (char16_t c : subkey) {
      if (c < u'0' || c > u'9') digits = false;
      // Accumulates only while every character so far is a digit.
      if (digits) id = id * 10 + std::uint32_t(c - u'0');
    }
    if (!digits) continue;
    const WideString key = EntryKey(id);
    std::uint32_t op = 0, root = 0, view32 = 0;
    Entry entry{id, kValue, SettingsRoot::kNone, false, WideString(), WideString()};
    // An entry missing any of its four fields, or with an empty key, is ignored; since Add writes
    // Op last, an entry cut off mid-write is skipped here.
    if (!ReadNumber(registry_, key, u"Op", op) || !ReadNumber(registry_, key, u"Root", root) ||
        !ReadNumber(registry_, key, u"View32", view32) || !ReadText(registry_, key, u"Key", entry.key) ||
        entry.key.empty()) {
      continue;
    }
    // Only known operations and the two recorded roots are accepted.
    if (op < kValue || op > kTreeSaved) continue;
    if (root != std::uint32_t(SettingsRoot::kLocalMachine) && root != std::uint32_t(SettingsRoot::kClassesRoot))
      continue;
    entry.op = Op(op);
    entry.root = SettingsRoot(root);
    entry.view32 = view32 != 0;
    // Value entries also need their name; the stored old value may be absent, which Undo treats as
    // a value that did not exist.
    if (entry.op == kValue && !ReadText(registry_, key, u"Name", entry.name)) continue;
    entries_.push_back(entry);
    // Keeps new ids above every loaded one.
    next_id_ = std::max(next_id_, id + 1);
  }
  // Sorted by id so that RestoreWhere, walking from the end, undoes newest first.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

// Takes the next id, writes the entry's subkey, then appends the entry to entries_.
void SetupRecord::Add(Op op, SettingsRoot root, bool view32, const WideString& key, const WideString& name) {
  const Entry entry{next_id_++, op, root, view32, key, name};
  const WideString at = EntryKey(entry.id);
  // The earlier state first, then the fields that make the entry count.
  if (op == kValue) {
    RegistryValue before;
    // No Value is stored when the value did not exist before the change.
    if (registry_.ReadValue(root, key, name, view32, before))
      registry_.WriteValue(kRecordRoot, at, u"Value", before, false);
    registry_.WriteValue(kRecordRoot, at, u"Name", Text(name), false);
  } else if (op == kTreeSaved) {
    // The tree copy lands under Tree in the entry's own subkey.
    CopyRegistryTree(registry_, root, key, view32, kRecordRoot, at + u"\\Tree", false);
  }
  registry_.WriteValue(kRecordRoot, at, u"Key", Text(key), false);
  registry_.WriteValue(kRecordRoot, at, u"View32", Dword(view32 ? 1 : 0), false);
  registry_.WriteValue(kRecordRoot, at, u"Root", Dword(std::uint32_t(root)), false);
  registry_.WriteValue(kRecordRoot, at, u"Op", Dword(op), false);
  entries_.push_back(entry);
}

// A saved tree already holds everything below its key, so later changes there need no entry of
// their own.
bool SetupRecord::TreeSavedAtOrAbove(SettingsRoot root, bool view32, const WideString& key) const {
  for (const Entry& e : entries_) {
    if (e.op == kTreeSaved && e.root == root && e.view32 == view32 && IsKeyAtOrBelow(key, e.key)) return true;
  }
  return false;
}

// Checks each prefix ending at a backslash or at the end of key; e.g. for A\B\C it checks A, A\B
// and A\B\C. Each prefix that does not exist yet and is not already recorded as created gets a
// kKeyCreated entry, so undo can remove keys the coming write will make.
void SetupRecord::NoteCreatedKeys(SettingsRoot root, const WideString& key, bool view32) {
  for (std::size_t end = 0; end <= key.size(); ++end) {
    if (end < key.size() && key[end] != u'\\') continue;
    const WideString prefix = key.substr(0, end);
    if (prefix.empty() || KeyThere(registry_, root, prefix, view32)) continue;
    const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
      return e.op == kKeyCreated && e.root == root && e.view32 == view32 && SameName(e.key, prefix);
    });
    if (!known) Add(kKeyCreated, root, view32, prefix, WideString());
  }
}

// Records a value only the first time, so the stored old value is the one before any change in
// this record.
void SetupRecord::BeforeValueChange(SettingsRoot root, const WideString& key, const WideString& name, bool view32) {
  Load();
  if (TreeSavedAtOrAbove(root, view32, key)) return;
  NoteCreatedKeys(root, key, view32);
  const bool known = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.op == kValue && e.root == root && e.view32 == view32 && SameName(e.key, key) && SameName(e.name, name);
  });
  if (!known) Add(kValue, root, view32, key, name);
}

void SetupRecord::BeforeKeyDelete(SettingsRoot root, const WideString& key, bool view32) {
  Load();
  // Nothing to save when the key name is empty, the key is absent, or an ancestor tree is already
  // saved.
  if (key.empty() || !KeyThere(registry_, root, key, view32) || TreeSavedAtOrAbove(root, view32, key)) return;
  Add(kTreeSaved, root, view32, key, WideString());
}

// The entry's own subkey is deleted after acting on it, whatever the outcome.
void SetupRecord::Undo(const Entry& entry) {
  const WideString at = EntryKey(entry.id);
  switch (entry.op) {
    case kValue: {
      RegistryValue before;
      if (registry_.ReadValue(kRecordRoot, at, u"Value", false, before)) {
        registry_.WriteValue(entry.root, entry.key, entry.name, before, entry.view32);
      } else {
        registry_.DeleteValue(entry.root, entry.key, entry.name, entry.view32);
      }
      break;
    }
    case kKeyCreated: {
      // Only when empty: what others put there since stays.
      std::vector<WideString> values, subkeys;
      if (registry_.ListKey(entry.root, entry.key, entry.view32, values, subkeys) && values.empty() &&
          subkeys.empty()) {
        registry_.DeleteKey(entry.root, entry.key, entry.view32);
      }
      break;
    }
    case kTreeSaved:
      // The current tree is removed first so that keys added since do not survive the copy back.
      DeleteRegistryTree(registry_, entry.root, entry.key, entry.view32);
      CopyRegistryTree(registry_, kRecordRoot, at + u"\\Tree", false, entry.root, entry.key, entry.view32);
      break;
  }
  DeleteRegistryTree(registry_, kRecordRoot, at, false);
}

// Walks backwards, so newer entries are undone before older ones; e.g. a value written into a
// created key is restored before the key's emptiness is checked. Each entry leaves the list before
// Undo runs.
template <typename Match>
void SetupRecord::RestoreWhere(Match match) {
  Load();
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (!match(entries_[i])) continue;
    const Entry entry = entries_[i];
    entries_.erase(entries_.begin() + std::ptrdiff_t(i));
    Undo(entry);
  }
}

void SetupRecord::RestoreKey(SettingsRoot root, const WideString& key) {
  // Matches any view and any entry at or below key.
  RestoreWhere([&](const Entry& e) { return e.root == root && IsKeyAtOrBelow(e.key, key); });
}

void SetupRecord::RestoreValue(SettingsRoot root, const WideString& key, const WideString& name, bool view32) {
  RestoreWhere([&](const Entry& e) {
    return e.op == kValue && e.root == root && e.view32 == view32 && SameName(e.key, key) && SameName(e.name, name);
  });
}

void SetupRecord::RestoreAll() {
  RestoreWhere([](const Entry&) { return true; });
  // After every entry is undone, the record key itself is deleted.
  DeleteRegistryTree(registry_, kRecordRoot, kSetupRecordKey, false);
  // A later setup in this process starts a record of its own.
  loaded_ = false;
  next_id_ = 1;
}

}  // namespace zvx
