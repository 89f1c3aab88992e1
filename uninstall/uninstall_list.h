// The installer's list of what uninstalling deletes ("Uninstall.lst" in the
// program folder) and the deletion passes over it. Portable: the file-system
// calls come through DeletionTarget, so the passes run against a fake too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"

namespace zvx {

extern const char16_t kUninstallListName[];  // "Uninstall.lst"

// The list is read line by line into a 260-byte buffer, so a longer line
// comes out as several entries.
constexpr std::size_t kUninstallLineBuffer = 260;

// The raw lines of the list's bytes as a 260-byte line reader returns them:
// pieces of at most 259 bytes, each ending after its LF when it has one; a 0
// byte ends a piece's text.
std::vector<NarrowString> SplitUninstallListLines(const NarrowString& bytes);
// An entry from one raw line: trailing spaces, tabs, CR and LF dropped;
// empty when nothing is left.
WideString TrimUninstallEntry(const WideString& line);
// The entries of the list in order, converted from the ANSI code page.
std::vector<WideString> ParseUninstallList(const NarrowString& bytes);

// Only names inside the program folder: not empty, no leading separator (root
// or server), no colon (drive or stream), and no component made of dots and
// spaces only ("..", and the forms the system turns into it).
bool IsSafeUninstallEntry(const WideString& entry);

// The file-system calls the deletion passes make.
class DeletionTarget {
 public:
  virtual ~DeletionTarget() = default;
  virtual std::uint32_t Attributes(const WideString& path) = 0;  // kInvalidAttributes when missing
  virtual void ClearAttributes(const WideString& path) = 0;     // read-only, hidden, system
  virtual bool RemoveFolder(const WideString& path) = 0;        // an empty folder
  virtual bool RemoveLink(const WideString& path) = 0;          // a folder link itself, never its target
  virtual bool RemoveFile(const WideString& path) = 0;
  virtual bool Rename(const WideString& from, const WideString& to) = 0;
  virtual void DeleteAtRestart(const WideString& path) = 0;
};

// What the passes did, for the caller's messages and for tests.
struct DeletionOutcome {
  bool need_reboot = false;  // a file in use was scheduled for deletion at restart
  int passes = 0;
  std::vector<WideString> skipped;  // unsafe entries and entries behind a link
};

// Deletes the entries below folder (which ends with a separator): a pass
// over all of them, repeated while a pass deleted something, so a folder
// listed before its contents goes in a later pass. A file that cannot be
// deleted is renamed to "name.N.tmp" when it can be, and scheduled for
// deletion at restart, unless it is own_name or the list itself.
DeletionOutcome RunDeletionPasses(const WideString& folder, const std::vector<WideString>& entries,
                                  const WideString& own_name, DeletionTarget& target);

}  // namespace zvx
