/*
 * Pure string rules behind the setup actions: splitting a Setup line into file and parameters,
 * finding the program in a shortcut target, refusing paths with ".." steps, naming registry values
 * and deletion renames, and recognising a drive root and the temporary folder's name. File tests
 * arrive as NameTest callbacks, so nothing here touches the file system itself.
 */
#include "sfx/control/setup_rules.h"

#include "common/paths.h"
#include "common/strings.h"

namespace zvx {

void SplitSetupCommand(const WideString& program_part, WideString& file, WideString& parameters) {
  WideString text = program_part;
  const std::size_t start = !text.empty() && text[0] == u'"' ? 1 : 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == u'"') {
      // Blanks between the pair belong to the file; the closing quote ends it.
      const std::size_t close = text.find(u'"', i + 1);
      if (close == WideString::npos) continue;
      text[close] = u' ';
      i = close;
      break;
    }
    if (text[i] == u' ') break;
  }
  file = text.substr(start, i - start);
  parameters = i < text.size() ? text.substr(i + 1) : WideString();
}

void SplitShortcutTarget(const WideString& target, NameTest exists, NameTest is_file, WideString& program,
                         WideString& arguments) {
  program = target;
  arguments.clear();
  if (!target.empty() && target[0] == u'"') {
    const std::size_t close = target.find(u'"', 1);
    if (close != WideString::npos) {
      program = target.substr(1, close - 1);
      arguments = target.substr(close + 1);
      std::size_t skip = 0;
      while (skip < arguments.size() && arguments[skip] == u' ') ++skip;
      arguments.erase(0, skip);
    }
  } else if (!exists(target)) {
    // The longest prefix wins: scan from the end.
    for (std::size_t cut = target.size(); cut-- > 1;) {
      if (target[cut] != u' ' && target[cut] != u'/') continue;
      WideString prefix = target.substr(0, cut);
      while (!prefix.empty() && prefix.back() == u' ') prefix.pop_back();
      if (prefix.empty() || !is_file(prefix)) continue;
      program = prefix;
      std::size_t from = cut;
      if (target[cut] == u' ') {
        while (from < target.size() && target[from] == u' ') ++from;
      }
      arguments = target.substr(from);
      break;
    }
  }
  while (!program.empty() && program.back() == u' ') program.pop_back();
}

// A step of only dots and blanks with at least two dots counts, so "..", ". ." and "a\.. \b" give
// true while "a..b" does not.
bool HasParentStep(const WideString& path) {
  std::size_t dots = 0;
  bool only_dots_and_blanks = true;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || IsSeparator(path[i])) {
      if (only_dots_and_blanks && dots >= 2) return true;
      dots = 0;
      only_dots_and_blanks = true;
    } else if (path[i] == u'.') {
      ++dots;
    } else if (path[i] != u' ') {
      only_dots_and_blanks = false;
    }
  }
  return false;
}

// For example, "C:\Program Files\App" becomes "C%%Program Files%App".
WideString SavedDestinationValueName(const WideString& path) {
  WideString name = path;
  for (char16_t& c : name) {
    if (c == u':' || c == u'\\' || c == u'/') c = u'%';
  }
  return name;
}

// Any name under 4 units, such as "C:\" or an empty one, counts as a root.
bool IsDriveRootFolder(const WideString& folder) {
  return folder.size() < 4 || folder.size() <= PathRoot(folder).size();
}

bool IsOwnTempFolder(const WideString& folder) {
  WideString path = folder;
  while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  const WideString name = NameOf(path);
  return name.size() >= 6 && CompareNoCaseN(name.c_str(), u"ZvxSFX", 6) == 0;
}

WideString RenameForDeletion(const WideString& name, NameTest exists) {
  WideString candidate;
  // Tries "name.0.tmp", "name.1.tmp" and so on, and stops at the first one that does not exist.
  for (std::uint32_t n = 0; n < 1000; ++n) {
    candidate = FormatText(u"%s.%u.tmp", name, n);
    if (!exists(candidate)) break;
  }
  return candidate;
}

}  // namespace zvx
