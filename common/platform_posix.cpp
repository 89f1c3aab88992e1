// The platform layer on the host: fixed tables and POSIX calls, so native
// tests give the same answers on every machine.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include "common/array.h"

#include "common/codepages.h"
#include "common/platform.h"
#include "common/strings.h"

namespace zvx {
namespace platform {

namespace {

// Anything but kAnsi, kOem included, uses the 437 table; each table covers bytes 0x80 to 0xFF.
const char16_t* TableOf(CodePage page) { return page == CodePage::kAnsi ? kWindows1252High : kCp437High; }

WideString FromUtf8(const NarrowString& bytes) {
  WideString out;
  Utf8ToWide(bytes.c_str(), out);
  return out;
}

}  // namespace

WideString ToWide(CodePage page, const char* src, std::size_t n) {
  const char16_t* high = TableOf(page);
  WideString out(n, u'\0');
  // Each byte gives one unit: a byte below 0x80 keeps its value, any other reads high[b - 0x80],
  // so 0x80 reads high[0].
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(src[i]);
    out[i] = b < 0x80 ? char16_t(b) : high[b - 0x80];
  }
  return out;
}

NarrowString FromWide(CodePage page, const char16_t* src, std::size_t n) {
  NarrowString out(n, '\0');
  // One byte per unit; ByteForUnit maps each unit back through the same table ToWide reads.
  for (std::size_t i = 0; i < n; ++i) out[i] = char(ByteForUnit(TableOf(page), src[i]));
  return out;
}

// Goes through UTF-16 because the tables only convert to and from wide text.
NarrowString OemToAnsiBytes(const char* src, std::size_t n) {
  const WideString wide = ToWide(CodePage::kOem, src, n);
  return FromWide(CodePage::kAnsi, wide.data(), wide.size());
}

char16_t UpperChar(char16_t c) { return SimpleUpper(c); }

int CompareTextNoCase(const char16_t* a, std::size_t a_len, const char16_t* b, std::size_t b_len) {
  const std::size_t n = a_len < b_len ? a_len : b_len;
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = SimpleUpper(a[i]), y = SimpleUpper(b[i]);
    // Returns the CompareStringW codes: 1 less, 2 equal, 3 greater. Example: "ab" against "ABC"
    // matches for two units, and then the shorter one gives 1.
    if (x != y) return x < y ? 1 : 3;
  }
  return a_len == b_len ? 2 : (a_len < b_len ? 1 : 3);
}

bool ExpandEnvironment(WideString& text) {
  // %NAME% is replaced when NAME is set; otherwise it stays as written.
  WideString out;
  std::size_t i = 0;
  // Stops at an embedded NUL, the same place the Windows call stops at its terminator.
  while (i < text.size() && text[i] != 0) {
    if (text[i] == u'%') {
      const std::size_t end = text.find(u'%', i + 1);
      // "%%" and a lone "%" are copied as written. When a name is unset, only its first "%" is
      // copied and scanning goes on, so the closing "%" may open a new pair: "%A%B%" with only B
      // set gives "%A" followed by B's value.
      if (end != WideString::npos && end > i + 1) {
        const NarrowString name = WideToUtf8(text.substr(i + 1, end - i - 1));
        if (const char* value = std::getenv(name.c_str())) {
          out += FromUtf8(value);
          i = end + 1;
          continue;
        }
      }
    }
    out.push_back(text[i++]);
  }
  text = out;
  // Always true on the host; unset names never cause a failure.
  return true;
}

bool CurrentDirectory(WideString& out) {
  // PATH_MAX + 1 bytes; a longer working directory makes getcwd fail and the call return false.
  Array<char> buffer(PATH_MAX + 1);
  if (getcwd(buffer.data(), buffer.size()) == nullptr) return false;
  out = FromUtf8(buffer.data());
  return true;
}

bool ChangeDirectory(const WideString& path) {
  NarrowString host = WideToUtf8(path);
  for (char& c : host) {
    if (c == '\\') c = '/';  // paths are put together with backslashes
  }
  return chdir(host.c_str()) == 0;
}

bool FullPath(const WideString& path, WideString& out) {
  // Lexical resolution against the current directory, as the system's
  // full-path call does: "." and ".." are folded, nothing is looked up.
  WideString base;
  // A relative or empty path is joined to the working directory, while an absolute one gets an
  // empty base.
  if (path.empty() || path[0] != u'/') {
    if (!CurrentDirectory(base)) return false;
  }
  Array<WideString> parts;
  const WideString joined = base + u"/" + path;
  std::size_t i = 0;
  while (i <= joined.size()) {
    std::size_t end = joined.find(u'/', i);
    if (end == WideString::npos) end = joined.size();
    const WideString part = joined.substr(i, end - i);
    // ".." removes one component and is dropped at the root.
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  out.clear();
  for (const WideString& part : parts) out += u"/" + part;
  // Example: working directory "/home/u" and "a/../b/" give "/home/u/b/", and "/" alone gives "/".
  if (out.empty() || (!path.empty() && path.back() == u'/')) out += u"/";
  return true;
}

WideString ModulePath() {
  Array<char> buffer(PATH_MAX + 1);
  // /proc/self/exe links to the running program; a failed read gives an empty path, and the name
  // is cut at PATH_MAX bytes.
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return WideString();
  buffer[std::size_t(n)] = 0;
  return FromUtf8(buffer.data());
}

// Leaves text alone and returns false.
bool FoldPrecomposed(WideString&) { return false; }

namespace {
std::uint32_t g_version_queries = 0;
}

// The host behaves as the newest Windows the programs know.
std::uint32_t WindowsVersion() {
  // The comma expression counts one query when the static is first set, and later calls return the
  // cached value. 0xA00 is major 10, minor 0 in the (major << 8) + minor form that the Windows
  // code computes.
  static const std::uint32_t version = (++g_version_queries, 0xA00u);
  return version;
}

std::uint32_t WindowsBuild() { return 0; }

std::uint32_t WindowsVersionQueries() { return g_version_queries; }

// The host keeps its last error in errno, so this returns what SetLastError or the file layer last
// stored there, or a raw errno a call left behind.
std::uint32_t LastError() { return std::uint32_t(errno); }
void SetLastError(std::uint32_t code) { errno = int(code); }

// The host keeps Windows error codes (the file layer maps errno onto them),
// so it describes them as Windows does.
bool SystemErrorText(std::uint32_t code, WideString& out) {
  static const struct {
    std::uint32_t code;
    const char16_t* text;
  } kTexts[] = {
      {2, u"The system cannot find the file specified."},
      {3, u"The system cannot find the path specified."},
      {5, u"Access is denied."},
      {18, u"There are no more files."},
      {31, u"A device attached to the system is not functioning."},
      {33, u"The process cannot access the file because another process has locked a portion of the file."},
      {80, u"The file exists."},
      {109, u"The pipe has been ended."},
      {112, u"There is not enough space on the disk."},
      {183, u"Cannot create a file when that file already exists."},
      {206, u"The filename or extension is too long."},
  };
  // Code 0 has no text; codes missing from the table still succeed with "System error N."
  if (code == 0) return false;
  for (const auto& t : kTexts) {
    if (t.code == code) {
      out = t.text;
      return true;
    }
  }
  out = FormatText(u"System error %u.", code);
  return true;
}

namespace {
const HostStringTable* g_own_table = nullptr;
}

void SetHostOwnStringTable(const HostStringTable* table) { g_own_table = table; }

bool LoadResourceString(ResourceModule module, std::uint32_t id, WideString& out) {
  // A null module means the table set through SetHostOwnStringTable; any other module is taken to
  // be a HostStringTable.
  const auto* table = module != nullptr ? static_cast<const HostStringTable*>(module) : g_own_table;
  if (table == nullptr) return false;
  for (std::size_t i = 0; i < table->count; ++i) {
    if (table->entries[i].id == id) {
      out = table->entries[i].text;
      // The first matching id wins, and an empty text counts as not found.
      return !out.empty();
    }
  }
  return false;
}

}  // namespace platform
}  // namespace zvx
