/*
 * Reads the uninstall list's bytes into relative entries and deletes them below a folder through
 * DeletionTarget. SplitUninstallListLines and TrimUninstallEntry give the entries;
 * IsSafeUninstallEntry and HasLinkOnTheWay pick out the usable ones; RunDeletionPasses then
 * deletes in repeated passes and schedules what stays for deletion at restart.
 */
#include "uninstall/uninstall_list.h"

#include "common/folders.h"
#include "common/paths.h"
#include "common/strings.h"

namespace zvx {

const char16_t kUninstallListName[] = u"Uninstall.lst";

namespace {

// After this many taken names the file is scheduled under its own name.
constexpr int kMaxTemporaryNames = 1000;

bool IsTrailingBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// ".", "..", "..." and ".. ": the system strips trailing dots and spaces,
// so every such component names this folder or climbs out of it.
bool IsDotsAndSpaces(const WideString& component) {
  for (char16_t c : component) {
    if (c != u'.' && c != u' ') return false;
  }
  return true;
}

}  // namespace

// Each piece holds at most kUninstallLineBuffer - 1 bytes, its '\n' included; a longer line goes
// on as a further piece, and bytes after a NUL in a piece are dropped.
std::vector<NarrowString> SplitUninstallListLines(const NarrowString& bytes) {
  std::vector<NarrowString> lines;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const std::size_t limit = kUninstallLineBuffer - 1;
    std::size_t end = pos;
    while (end < bytes.size() && end - pos < limit) {
      if (bytes[end++] == '\n') break;
    }
    NarrowString line = bytes.substr(pos, end - pos);
    const std::size_t zero = line.find('\0');
    if (zero != NarrowString::npos) line.resize(zero);
    lines.push_back(line);
    pos = end;
  }
  return lines;
}

// Only trailing blanks go, the '\n' kept by the split among them; leading ones stay.
WideString TrimUninstallEntry(const WideString& line) {
  std::size_t length = line.size();
  while (length > 0 && IsTrailingBlank(line[length - 1])) --length;
  return line.substr(0, length);
}

std::vector<WideString> ParseUninstallList(const NarrowString& bytes) {
  std::vector<WideString> entries;
  for (const NarrowString& line : SplitUninstallListLines(bytes)) {
    WideString entry = TrimUninstallEntry(AnsiToWide(line));
    if (!entry.empty()) entries.push_back(entry);
  }
  return entries;
}

// Rejects empty entries, a leading separator, any colon, device names and any component of dots
// and spaces only, e.g. "a\..\b" at "..".
bool IsSafeUninstallEntry(const WideString& entry) {
  if (entry.empty() || IsSeparator(entry[0])) return false;
  if (entry.find(u':') != WideString::npos) return false;
  // NUL, CON, COM1, aux.txt...: the system hands such a name to a device.
  WideString probe = entry;
  if (MakeDeviceNamesSafe(probe)) return false;
  std::size_t start = 0;
  // <= also visits the empty piece after a trailing separator; empty components are let through.
  while (start <= entry.size()) {
    std::size_t end = start;
    while (end < entry.size() && !IsSeparator(entry[end])) ++end;
    const WideString component = entry.substr(start, end - start);
    if (!component.empty() && IsDotsAndSpaces(component)) return false;
    start = end + 1;
  }
  return true;
}

namespace {

// A folder link on the way would take the deletion somewhere else.
bool HasLinkOnTheWay(const WideString& folder, const WideString& entry, DeletionTarget& target) {
  // Only the parts before a separator are checked: for "a\b\c", folder+"a" and folder+"a\b"; a
  // part that cannot be read does not reject.
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (!IsSeparator(entry[i])) continue;
    const std::uint32_t attributes = target.Attributes(folder + entry.substr(0, i));
    if (attributes != kInvalidAttributes && IsLinkAttr(attributes)) return true;
  }
  return false;
}

// Tries full.0.tmp, full.1.tmp and so on, and takes the first that does not exist.
WideString FreeTemporaryName(const WideString& full, DeletionTarget& target) {
  for (int n = 0; n < kMaxTemporaryNames; ++n) {
    WideString name = full + u'.' + UIntToText(std::uint32_t(n)) + u".tmp";
    if (target.Attributes(name) == kInvalidAttributes) return name;
  }
  return WideString();
}

}  // namespace

// Passes repeat until one deletes nothing, so a folder emptied by a later entry goes in the next
// pass. Traced with "sub" and "sub\f.txt": pass 1 fails on sub and deletes f.txt, pass 2 removes
// sub, pass 3 deletes nothing; passes ends at 3.
DeletionOutcome RunDeletionPasses(const WideString& folder, const std::vector<WideString>& entries,
                                  const WideString& own_name, DeletionTarget& target) {
  DeletionOutcome outcome;
  std::vector<bool> usable(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    usable[i] = IsSafeUninstallEntry(entries[i]) && !HasLinkOnTheWay(folder, entries[i], target);
    if (!usable[i]) outcome.skipped.push_back(entries[i]);
  }
  for (;;) {
    ++outcome.passes;
    int deleted = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!usable[i]) continue;
      const WideString full = folder + entries[i];
      const std::uint32_t attributes = target.Attributes(full);
      const bool exists = attributes != kInvalidAttributes;
      // Attributes are read once per entry; a link keeps its attributes.
      if (exists && !IsLinkAttr(attributes) && !IsPlainAttr(attributes)) target.ClearAttributes(full);
      if (IsFolderAttr(attributes)) {
        // A folder link is removed as a link, never entered.
        const bool removed = IsLinkAttr(attributes) ? target.RemoveLink(full) : target.RemoveFolder(full);
        if (removed) ++deleted;
        continue;
      }
      if (target.RemoveFile(full)) {
        ++deleted;
        continue;
      }
      if (!exists) continue;
      const WideString name = NameOf(full);
      // The program's own file and the list set no restart and are not scheduled.
      if (CompareNoCase(name, own_name) == 0 || CompareNoCase(name, WideString(kUninstallListName)) == 0) continue;
      outcome.need_reboot = true;
      WideString scheduled = full;
      const WideString temporary = FreeTemporaryName(full, target);
      // Renaming frees the original name now; when it fails the original name is scheduled.
      if (!temporary.empty() && target.Rename(full, temporary)) scheduled = temporary;
      target.DeleteAtRestart(scheduled);
    }
    if (deleted == 0) break;
  }
  return outcome;
}

}  // namespace zvx
