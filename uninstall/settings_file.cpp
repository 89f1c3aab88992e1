/*
 * Parses, edits and re-serializes the settings file's name=value lines, and maps a store request
 * (root and key) onto entry names and registry key names. SettingsFile keeps its entries in file
 * order in one vector. Parse appends, Find and Set act on the first entry of a name, and Remove
 * and RemoveKey drop every match. Serialize writes a sorted UTF-16LE copy and leaves the vector's
 * order untouched.
 */
#include "uninstall/settings_file.h"

#include <algorithm>

#include "common/strings.h"

namespace zvx {

namespace {

// A match on whole key components: for key path HKCU\Setup, HKCU\Setup\Links matches but
// HKCU\SetupX does not, and neither does HKCU\Setup itself, since a backslash must follow.
bool StartsWithKeyPath(const WideString& name, const WideString& key_path) {
  return name.size() > key_path.size() && name.compare(0, key_path.size(), key_path) == 0 &&
         name[key_path.size()] == u'\\';
}

// Low byte first: u'=' (0x3D) becomes 3D 00.
void AppendUnit(std::vector<unsigned char>& out, char16_t unit) {
  out.push_back(static_cast<unsigned char>(unit & 0xFF));
  out.push_back(static_cast<unsigned char>(unit >> 8));
}

void AppendText(std::vector<unsigned char>& out, const WideString& text) {
  for (char16_t unit : text) AppendUnit(out, unit);
}

}  // namespace

bool ParseSettingLine(const WideString& line, SettingEntry& entry) {
  // Blank lines, [section] headers and ;comments fail here, and so does a line with no '='; in
  // every false case entry is left as it was.
  if (line.empty() || !IsAsciiLetter(line[0])) return false;
  const std::size_t equals = line.find(u'=');
  if (equals == WideString::npos) return false;
  // The name ends at the first '=', so a value may hold more: a=b=c gives name a and value b=c.
  entry.name = line.substr(0, equals);
  WideString value = line.substr(equals + 1);
  if (!value.empty() && value[0] == u'"') {
    entry.type = SettingType::kQuoted;
    value.erase(0, 1);
    // Only the opening quote is needed: "abc gives the quoted text abc.
    if (!value.empty() && value.back() == u'"') value.pop_back();
  } else if (value.compare(0, 4, u"bin:") == 0) {
    entry.type = SettingType::kBinary;
    value.erase(0, 4);
  } else {
    // Everything else, an empty value included, is plain text that SettingNumber reads.
    entry.type = SettingType::kPlain;
  }
  entry.value = value;
  return true;
}

WideString SettingKeyPath(SettingsRoot root, const WideString& key) {
  // A root other than the two gives no prefix. The backslash is added only when both parts are
  // non-empty: kCurrentUser with Setup\Links gives HKCU\Setup\Links, and with an empty key gives
  // HKCU.
  const char16_t* prefix = root == SettingsRoot::kCurrentUser    ? u"HKCU"
                           : root == SettingsRoot::kLocalMachine ? u"HKLM"
                                                                 : u"";
  WideString path = prefix;
  if (!path.empty() && !key.empty()) path += u'\\';
  return path + key;
}

WideString SettingName(SettingsRoot root, const WideString& key, const WideString& name) {
  WideString path = SettingKeyPath(root, key);
  // kCurrentUser, Setup\Links and Desktop give HKCU\Setup\Links\Desktop; an empty key path gives
  // the bare value name.
  if (!path.empty()) path += u'\\';
  return path + name;
}

WideString RegistryKeyName(SettingsRoot root, const WideString& key) {
  if (root != SettingsRoot::kCurrentUser && root != SettingsRoot::kLocalMachine) return key;
  // A leading backslash names the key from the root itself: \Software\Other becomes
  // Software\Other.
  if (!key.empty() && key[0] == u'\\') return key.substr(1);
  WideString name = u"Software\\Zorvex";
  if (!key.empty()) name += u'\\' + key;
  return name;
}

bool BelongsInSettingsFile(SettingsRoot root, const WideString& key) {
  if (root == SettingsRoot::kClassesRoot) return false;
  // Classes-root requests always go to the registry. For the other roots, only keys without a
  // leading backslash live in the file.
  return key.empty() || key[0] != u'\\';
}

// Only the low 32 bits are kept: -1 becomes 4294967295.
std::uint32_t SettingNumber(const WideString& value) { return static_cast<std::uint32_t>(TextToInt64(value)); }

void SettingsFile::Parse(const Array<WideString>& lines) {
  SettingEntry entry;
  for (const WideString& line : lines) {
    // entry is reused from line to line, but only lines that parse are appended.
    if (ParseSettingLine(line, entry)) entries_.push_back(entry);
  }
}

const SettingEntry* SettingsFile::Find(const WideString& name) const {
  for (const SettingEntry& entry : entries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

void SettingsFile::Set(const WideString& name, const WideString& value, SettingType type) {
  for (SettingEntry& entry : entries_) {
    if (entry.name == name) {
      entry.value = value;
      entry.type = type;
      return;
    }
  }
  // Appended at the end; Serialize still places it by name.
  entries_.push_back(SettingEntry{name, value, type});
}

void SettingsFile::Remove(const WideString& name) {
  // Erase-remove keeps the remaining entries in file order.
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [&](const SettingEntry& entry) { return entry.name == name; }),
      entries_.end());
}

void SettingsFile::RemoveKey(const WideString& key_path) {
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                [&](const SettingEntry& entry) { return StartsWithKeyPath(entry.name, key_path); }),
                 entries_.end());
}

bool SettingsFile::HasKey(const WideString& key_path) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const SettingEntry& entry) { return StartsWithKeyPath(entry.name, key_path); });
}

std::vector<unsigned char> SettingsFile::Serialize() const {
  std::vector<const SettingEntry*> sorted;
  sorted.reserve(entries_.size());
  // Sorting pointers leaves entries_ in file order, so Find's first-of-a-name rule is unchanged by
  // writing. Names compare by UTF-16 code unit, so Zeta sorts before alpha.
  for (const SettingEntry& entry : entries_) sorted.push_back(&entry);
  // Stable: of several entries with one name, the first stays the first.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const SettingEntry* a, const SettingEntry* b) { return a->name < b->name; });
  std::vector<unsigned char> out = {0xFF, 0xFE};
  for (const SettingEntry* entry : sorted) {
    AppendText(out, entry->name);
    AppendUnit(out, u'=');
    if (entry->type == SettingType::kQuoted) AppendUnit(out, u'"');
    if (entry->type == SettingType::kBinary) AppendText(out, u"bin:");
    // A line break would end the entry there and make the rest of the text
    // an entry of its own the next time the file is read.
    const WideString& value = entry->value;
    // With no line break, find_first_of gives npos and substr keeps the whole value; a\r\nb is
    // written as a.
    AppendText(out, value.substr(0, value.find_first_of(u"\r\n")));
    if (entry->type == SettingType::kQuoted) AppendUnit(out, u'"');
    AppendUnit(out, u'\r');
    AppendUnit(out, u'\n');
  }
  return out;
}

}  // namespace zvx
