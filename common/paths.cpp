/*
 * Splits and joins Windows path names by index arithmetic over separators, drive prefixes and
 * dots; NameStart and ExtensionStart underlie most of the helpers. A second group makes archived
 * names fit to create below a destination: SafeRelativeStart strips prefixes and parent
 * references, IsUsableName rejects dot components, and MakeDeviceNamesSafe defuses device names. A
 * last group builds the extended "\\?\" form from a full path or from the current directory, and
 * sends directory changes through CallWithNameForms.
 */
#include "common/paths.h"

#include "common/name_forms.h"
#include "common/platform.h"
#include "common/strings.h"

namespace zvx {

bool IsDriveForm(const WideString& path) { return path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == u':'; }

bool IsFullPath(const WideString& path) {
  // Two leading backslashes count as full, whether a share or an extended name, even with nothing
  // after them.
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') return true;
  // A drive needs a separator after its colon: "C:\x" is full, "C:x" is not.
  return path.size() > 2 && IsDriveForm(path) && IsSeparator(path[2]);
}

std::size_t NameStart(const WideString& path) {
  // Scanning from the end returns the index just after the last separator; for "C:\a\b.txt" that
  // is 5.
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsSeparator(path[i - 1])) return i;
  }
  return IsDriveForm(path) ? 2 : 0;
}

std::size_t ExtensionStart(const WideString& path) {
  const std::size_t dot = path.rfind(u'.');
  // A dot before the name start belongs to a folder, so "a.b\c" has no extension.
  if (dot == WideString::npos || dot < NameStart(path)) return kNoExtension;
  return dot;
}

WideString NameOf(const WideString& path) { return path.substr(NameStart(path)); }

const char16_t* NameOf(const char16_t* path) {
  const char16_t* name = path;
  for (const char16_t* p = path; *p != 0; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  // As in NameStart, a drive prefix with no separator after it is skipped: "C:x" gives "x".
  if (name == path && IsAsciiLetter(path[0]) && path[1] == u':') name = path + 2;
  return name;
}

WideString FolderOf(const WideString& path) { return path.substr(0, NameStart(path)); }

WideString WithoutExtension(const WideString& path) {
  const std::size_t dot = ExtensionStart(path);
  return dot == kNoExtension ? path : path.substr(0, dot);
}

const char16_t* ExtensionOf(const char16_t* path) {
  const char16_t* name = NameOf(path);
  const char16_t* dot = nullptr;
  // Only the name is searched and the last dot wins: "a.tar.gz" gives ".gz", and a name without a
  // dot gives null.
  for (const char16_t* p = name; *p != 0; ++p) {
    if (*p == u'.') dot = p;
  }
  return dot;
}

void RemoveExtension(WideString& path) {
  const std::size_t dot = ExtensionStart(path);
  if (dot != kNoExtension) path.resize(dot);
}

void SetExtension(WideString& path, const WideString& ext) {
  RemoveExtension(path);
  // The dot is always added, so "a.txt" with an empty ext becomes "a.".
  path += u'.';
  path += ext;
}

bool ExtensionIs(const WideString& path, const WideString& ext) {
  const std::size_t dot = ExtensionStart(path);
  // A name without a dot matches only an empty extension; "a." also matches an empty one.
  if (dot == kNoExtension) return ext.empty();
  return CompareNoCase(path.substr(dot + 1), ext) == 0;
}

void RemoveName(WideString& path) {
  const std::size_t start = NameStart(path);
  // The separator stays when it is the root: "\a" (start 1) leaves "\" and "C:\a" (start 3) leaves
  // "C:\". Otherwise it goes too, so "C:\a\b" (start 5) becomes "C:\a".
  const bool keep_separator = start <= 1 || (path.size() >= 2 && path[1] == u':' && start <= 3);
  path.resize(keep_separator ? start : start - 1);
}

void SetName(WideString& path, const WideString& name) {
  path.resize(NameStart(path));
  path += name;
}

void AddSeparator(WideString& path) {
  if (!path.empty() && path.back() != u'\\') path += u'\\';
}

WideString JoinPath(const WideString& folder, const WideString& name) {
  WideString out = folder;
  // A bare drive gets no separator, so "C:" and "x" join to the drive-relative "C:x"; an empty
  // folder gives just the name.
  if (!(out.size() <= 2 && IsDriveForm(out))) AddSeparator(out);
  out += name;
  return out;
}

WideString PathRoot(const WideString& path) {
  // Any drive form gets the letter, the colon and a backslash as its root, "C:x" included.
  if (IsDriveForm(path)) return path.substr(0, 2) + u"\\";
  if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\') {
    // A server without a share has no root. A share with nothing after it is its own root, and
    // "\\s\sh\x" gives "\\s\sh\".
    const std::size_t after_server = path.find(u'\\', 2);
    if (after_server == WideString::npos) return WideString();
    const std::size_t after_share = path.find(u'\\', after_server + 1);
    if (after_share == WideString::npos) return path;
    return path.substr(0, after_share + 1);
  }
  return WideString();
}

WideString ToBackslashes(const WideString& path) {
  WideString out = path;
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

bool HasWildcards(const WideString& path) {
  // After an extended prefix its "?" is part of the prefix, not a wildcard.
  const std::size_t from = path.compare(0, 4, u"\\\\?\\") == 0 ? 4 : 0;
  return path.find_first_of(u"*?", from) != WideString::npos;
}

void MakeNameValid(WideString& name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char16_t c = name[i];
    // Control units and reserved characters become "_". Separators are left alone, and a colon
    // survives only at index 0 or 1.
    if (c < 0x20 || c == u'?' || c == u'*' || c == u'<' || c == u'>' || c == u'|' || c == u'"' || (c == u':' && i >= 2))
      name[i] = u'_';
  }
}

namespace {

// "." or "..": a component that names a folder already there.
bool IsDotsComponent(const char16_t* p, std::size_t n) {
  return (n == 1 && p[0] == u'.') || (n == 2 && p[0] == u'.' && p[1] == u'.');
}

}  // namespace

std::size_t SafeRelativeStart(const WideString& name) {
  const std::size_t n = name.size();
  std::size_t start = 0;
  // Everything up to the last ".." component goes.
  for (std::size_t i = n; i-- > 0;) {
    if (IsSeparator(name[i]) && i + 2 < n && name[i + 1] == u'.' && name[i + 2] == u'.' &&
        (i + 3 == n || IsSeparator(name[i + 3]))) {
      start = i + 3 == n ? n : i + 4;
      break;
    }
  }
  // Repeats until a pass strips nothing, since removing one prefix can expose another. For
  // "C:..\x" the drive goes first, then the run "..\", leaving "x".
  for (;;) {
    const std::size_t before = start;
    if (start + 1 < n && name[start + 1] == u':') start += 2;  // a drive prefix
    if (start + 1 < n && IsSeparator(name[start]) && IsSeparator(name[start + 1])) {
      // Past the server and share names, when both are there.
      std::size_t p = start + 2;
      while (p < n && !IsSeparator(name[p])) ++p;
      if (p < n) {
        ++p;
        while (p < n && !IsSeparator(name[p])) ++p;
        if (p < n) start = p + 1;
      }
    }
    // A run of separators and dots up to its last separator.
    std::size_t last_separator = kNoExtension;
    // Stops at the run's last separator, so leading dots of a name survive: ".hidden" and
    // "\.hidden" both keep ".hidden".
    for (std::size_t p = start; p < n && (IsSeparator(name[p]) || name[p] == u'.'); ++p) {
      if (IsSeparator(name[p])) last_separator = p;
    }
    if (last_separator != kNoExtension) start = last_separator + 1;
    if (start == before || start >= n) break;
  }
  // A bare "." or ".." left over names the destination or its parent.
  if (start < n && IsDotsComponent(name.data() + start, n - start)) return n;
  return start < n ? start : n;
}

bool IsUsableName(const WideString& name) {
  std::size_t end = name.size();
  while (end > 0 && IsSeparator(name[end - 1])) --end;
  // Trailing separators are ignored, so "a\..\" is judged by its ".."; a name of separators only
  // is unusable.
  if (end == 0) return false;
  std::size_t begin = end;
  while (begin > 0 && !IsSeparator(name[begin - 1])) --begin;
  return !IsDotsComponent(name.data() + begin, end - begin);
}

namespace {

bool IsDeviceName(const char16_t* p, std::size_t n) {
  // The system reads the part before the first dot, trailing spaces dropped.
  std::size_t base = 0;
  while (base < n && p[base] != u'.') ++base;
  while (base > 0 && p[base - 1] == u' ') --base;
  char16_t up[8];
  // Device bases are 3 to 7 units long, so other lengths are rejected before up is filled; up
  // holds exactly base units.
  if (base < 3 || base > 7) return false;
  // Only ASCII is upper-cased; other units compare unchanged.
  for (std::size_t i = 0; i < base; ++i) up[i] = p[i] < 0x80 ? AsciiUpper(p[i]) : p[i];
  const auto is = [&](const char16_t* word) {
    std::size_t i = 0;
    for (; word[i] != 0; ++i) {
      if (i >= base || up[i] != word[i]) return false;
    }
    return i == base;
  };
  if (is(u"CON") || is(u"PRN") || is(u"AUX") || is(u"NUL") || is(u"CONIN$") || is(u"CONOUT$")) return true;
  const bool com = up[0] == u'C' && up[1] == u'O' && up[2] == u'M';
  const bool lpt = up[0] == u'L' && up[1] == u'P' && up[2] == u'T';
  // COM and LPT need exactly one more unit: a digit 1 to 9 or one of the three other units listed.
  if (base == 4 && (com || lpt)) {
    const char16_t d = up[3];
    return (d >= u'1' && d <= u'9') || d == 0x00B9 || d == 0x00B2 || d == 0x00B3;
  }
  return false;
}

}  // namespace

bool MakeDeviceNamesSafe(WideString& name) {
  bool changed = false;
  std::size_t begin = 0;
  // "<=" also checks an empty last component after a trailing separator. An insert shifts the
  // component, so end moves by one; "aux.txt\con" becomes "_aux.txt\_con".
  while (begin <= name.size()) {
    std::size_t end = begin;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (IsDeviceName(name.data() + begin, end - begin)) {
      name.insert(begin, 1, u'_');
      ++end;
      changed = true;
    }
    begin = end + 1;
  }
  return changed;
}

bool NeedsExtendedForm(const WideString& name) {
  // The system drops a dot or space that ends a component of a plain name,
  // so the call would act on another file.
  std::size_t begin = 0;
  // For a name already in the extended form the scan starts at its end and finds nothing, so the
  // answer is false.
  const std::size_t from = name.compare(0, 4, u"\\\\?\\") == 0 ? name.size() : 0;
  for (std::size_t i = from; i <= name.size(); ++i) {
    if (i < name.size() && !IsSeparator(name[i])) continue;
    // i > begin skips the empty components of doubled separators, and "." and ".." are exempt:
    // "a.\b" needs the extended form, "..\b" does not.
    if (i > from && i > begin) {
      const char16_t last = name[i - 1];
      if ((last == u'.' || last == u' ') && !IsDotsComponent(name.data() + begin, i - begin)) return true;
    }
    begin = i + 1;
  }
  return false;
}

bool ExtendedFormOf(const WideString& name, WideString& out) {
  if (name.compare(0, 4, u"\\\\?\\") == 0) return false;
  if (!ToExtendedPath(name, out)) return false;
  // Slashes do not separate in the extended form.
  for (std::size_t i = 4; i < out.size(); ++i) {
    if (out[i] == u'/') out[i] = u'\\';
  }
  return true;
}

WideString SafeRelativeName(const WideString& name) { return name.substr(SafeRelativeStart(name)); }

bool ToExtendedPath(const WideString& src, WideString& out, const WideString& current_directory) {
  if (src.empty()) return false;
  // A full path needs no current directory: "C:\a" becomes "\\?\C:\a" and "\\srv\sh\a" becomes
  // "\\?\UNC\srv\sh\a".
  if (IsFullPath(src)) {
    if (IsDriveForm(src)) {
      out = u"\\\\?\\" + src;
      return true;
    }
    if (src[0] == u'\\' && src[1] == u'\\') {
      out = u"\\\\?\\UNC" + src.substr(1);
      return true;
    }
    return false;
  }
  const WideString& cwd = current_directory;
  if (cwd.empty()) return false;
  // A current directory on a share needs the UNC form; its root is the share.
  const bool unc = cwd.size() >= 2 && cwd[0] == u'\\' && cwd[1] == u'\\';
  WideString full;
  // A root-relative name takes the drive of the current directory, or its share root on a share:
  // "\x" with "D:\w" gives "D:\x".
  if (IsSeparator(src[0])) {
    if (unc) {
      WideString root = PathRoot(cwd);
      if (root.empty()) return false;
      if (root.back() != u'\\') root += u'\\';
      full = root + src.substr(1);
    } else {
      full = WideString(1, cwd[0]) + u":" + src;
    }
  } else {
    full = cwd;
    if (full.back() != u'\\') full += u'\\';
    // A leading ".\" is dropped, so ".\a" and "a" with "D:\w" both give "\\?\D:\w\a".
    const bool dot_separator = src.size() >= 2 && src[0] == u'.' && IsSeparator(src[1]);
    full += dot_separator ? src.substr(2) : src;
  }
  // On a share the first backslash of "\\srv" gives way to "\\?\UNC".
  out = unc ? u"\\\\?\\UNC" + full.substr(1) : u"\\\\?\\" + full;
  return true;
}

bool ToExtendedPath(const WideString& src, WideString& out) {
  if (src.empty()) return false;
  WideString cwd;
  // The current directory is fetched only for a relative name; a full name is passed an empty one,
  // which the full-path branch never reads.
  if (!IsFullPath(src) && !CurrentDirectory(cwd)) return false;
  return ToExtendedPath(src, out, cwd);
}

WideString FullPathName(const WideString& path) {
  if (path.empty()) return WideString();
  WideString out;
  if (platform::FullPath(path, out)) return out;
  WideString extended;
  if (ToExtendedPath(path, extended) && platform::FullPath(extended, out)) return out;
  return path;
}

bool CurrentDirectory(WideString& out) { return platform::CurrentDirectory(out); }
bool ChangeDirectory(const WideString& path) {
  // A folder whose name ends in a dot or a space is reachable only in the
  // extended form, like every other name.
  return CallWithNameForms(path, [](const WideString& name) { return platform::ChangeDirectory(name); }, false);
}
WideString ModulePath() { return platform::ModulePath(); }

WideString ModuleSibling(const WideString& name) {
  // The program's own path with its file name replaced: "D:\p\x.exe" and "lang.lng" give
  // "D:\p\lang.lng".
  WideString path = ModulePath();
  SetName(path, name);
  return path;
}

// The platform call's result is dropped; a failed fold leaves the text as it was.
void FoldPrecomposed(WideString& text) { platform::FoldPrecomposed(text); }

}  // namespace zvx
