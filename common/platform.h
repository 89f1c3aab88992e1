// The thin platform layer under the portable code. On Windows every function
// calls the system; on the host (native builds for tests, fuzzing and
// benchmarks) it uses fixed Windows-1252 and CP437 tables, a
// locale-independent comparison and POSIX calls, so results are repeatable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace zvx {
namespace platform {

enum class CodePage { kAnsi, kOem };

// Whole-buffer conversions of n bytes / units (0 units included).
WideString ToWide(CodePage page, const char* src, std::size_t n);
// Characters the code page lacks become the system's best fit or "?".
NarrowString FromWide(CodePage page, const char16_t* src, std::size_t n);
// OEM bytes to ANSI bytes, same length (the system's OemToCharBuff).
NarrowString OemToAnsiBytes(const char* src, std::size_t n);

char16_t UpperChar(char16_t c);
// CompareStringW's answer for the user's default locale with NORM_IGNORECASE
// | SORT_STRINGSORT: 1 less, 2 equal, 3 greater, 0 on failure.
int CompareTextNoCase(const char16_t* a, std::size_t a_len, const char16_t* b, std::size_t b_len);

bool ExpandEnvironment(WideString& text);

bool CurrentDirectory(WideString& out);
bool ChangeDirectory(const WideString& path);
// The system's full-path resolution of path; false when it fails.
bool FullPath(const WideString& path, WideString& out);
// The program's own file name.
WideString ModulePath();
// Composed characters instead of base letters plus combining marks (Windows
// 6.0 and later); false leaves the text unchanged.
bool FoldPrecomposed(WideString& text);

// Major * 256 + minor of the running Windows; cached after the first call.
std::uint32_t WindowsVersion();
// The build number from the same query; 0 when the system gives none.
std::uint32_t WindowsBuild();
// How many times the system was actually asked for the version.
std::uint32_t WindowsVersionQueries();

// The last system error code of this thread (GetLastError on Windows).
std::uint32_t LastError();
void SetLastError(std::uint32_t code);
// The system's description of an error code; false when it has none.
bool SystemErrorText(std::uint32_t code, WideString& out);

// A module whose string table can be searched: a module handle on Windows,
// a HostStringTable on the host. Null means the program's own module.
using ResourceModule = const void*;
bool LoadResourceString(ResourceModule module, std::uint32_t id, WideString& out);

// Host string tables are compiled from the same definition files as the
// Windows string-table resources.
struct HostString {
  std::uint32_t id;
  const char* name;
  const char16_t* text;
};
struct HostStringTable {
  const HostString* entries;
  std::size_t count;
};
// Which table the host treats as "the program's own module".
void SetHostOwnStringTable(const HostStringTable* table);

}  // namespace platform
}  // namespace zvx
