// The platform layer on Windows: direct system calls.
#include <windows.h>

#include "common/array.h"

#include "common/platform.h"
#include "common/win_text.h"

namespace zvx {
namespace platform {

namespace {

// CP_ACP and CP_OEMCP pick the system's current ANSI and OEM code pages.
UINT SystemCodePage(CodePage page) { return page == CodePage::kAnsi ? CP_ACP : CP_OEMCP; }

}  // namespace

WideString ToWide(CodePage page, const char* src, std::size_t n) {
  // A zero length returns at once, because the conversion call treats zero as an error.
  if (n == 0) return WideString();
  // The first call measures and the second converts into a buffer of exactly that size; any
  // failure gives an empty string.
  const int needed = MultiByteToWideChar(SystemCodePage(page), 0, src, int(n), nullptr, 0);
  if (needed <= 0) return WideString();
  WideString out(std::size_t(needed), u'\0');
  MultiByteToWideChar(SystemCodePage(page), 0, src, int(n), WinText(out), needed);
  return out;
}

NarrowString FromWide(CodePage page, const char16_t* src, std::size_t n) {
  if (n == 0) return NarrowString();
  const int needed = WideCharToMultiByte(SystemCodePage(page), 0, WinText(src), int(n), nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return NarrowString();
  NarrowString out(std::size_t(needed), '\0');
  WideCharToMultiByte(SystemCodePage(page), 0, WinText(src), int(n), &out[0], needed, nullptr, nullptr);
  return out;
}

NarrowString OemToAnsiBytes(const char* src, std::size_t n) {
  NarrowString out(src, n);
  // Converts the copy in place, n bytes to n bytes.
  if (n != 0) OemToCharBuffA(out.data(), out.data(), DWORD(n));
  return out;
}

char16_t UpperChar(char16_t c) {
  // CharUpperW treats a pointer value below 0x10000 as one character.
  return char16_t(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(c)))));
}

int CompareTextNoCase(const char16_t* a, std::size_t a_len, const char16_t* b, std::size_t b_len) {
  // NORM_IGNORECASE folds case and SORT_STRINGSORT orders punctuation as symbols; the result is 1,
  // 2 or 3 for less, equal or greater, and 0 on failure.
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE | SORT_STRINGSORT, WinText(a), int(a_len), WinText(b),
                        int(b_len));
}

bool ExpandEnvironment(WideString& text) {
  // needed counts the terminator; written above needed means the text grew between the two calls,
  // and false then leaves text unchanged.
  const DWORD needed = ExpandEnvironmentStringsW(WinText(text), nullptr, 0);
  if (needed == 0) return false;
  Array<wchar_t> buffer(needed);
  const DWORD written = ExpandEnvironmentStringsW(WinText(text), buffer.data(), needed);
  if (written == 0 || written > needed) return false;
  text = FromWinText(buffer.data());
  return true;
}

bool CurrentDirectory(WideString& out) {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return false;
  Array<wchar_t> buffer(needed);
  const DWORD length = GetCurrentDirectoryW(needed, buffer.data());
  // A length at or above needed means the directory changed between the calls and no longer fits.
  if (length == 0 || length >= needed) return false;
  out.assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
  return true;
}

bool ChangeDirectory(const WideString& path) { return SetCurrentDirectoryW(WinText(path)) != FALSE; }

bool FullPath(const WideString& path, WideString& out) {
  const DWORD needed = GetFullPathNameW(WinText(path), 0, nullptr, nullptr);
  if (needed == 0) return false;
  Array<wchar_t> buffer(needed);
  const DWORD length = GetFullPathNameW(WinText(path), needed, buffer.data(), nullptr);
  // As in CurrentDirectory, a second result that no longer fits the measured buffer gives false.
  if (length == 0 || length >= needed) return false;
  out.assign(reinterpret_cast<const char16_t*>(buffer.data()), length);
  return true;
}

WideString ModulePath() {
  // Grow while the returned length fills the buffer; stop at 262,144 units.
  for (DWORD size = 256;; size *= 4) {
    Array<wchar_t> buffer(size);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (length < size || size >= 262144) {
      const DWORD kept = length < size ? length : size - 1;
      return WideString(reinterpret_cast<const char16_t*>(buffer.data()), kept);
    }
  }
}

bool FoldPrecomposed(WideString& text) {
  // 0x600 is version 6.0 in the WindowsVersion encoding; earlier systems and empty text return
  // false and leave text unchanged.
  if (WindowsVersion() < 0x600 || text.empty()) return false;
  const int needed = FoldStringW(MAP_PRECOMPOSED, WinText(text), int(text.size()), nullptr, 0);
  if (needed <= 0) return false;
  // One spare unit beyond what the first call asked for.
  Array<wchar_t> buffer(std::size_t(needed) + 1);
  const int length = FoldStringW(MAP_PRECOMPOSED, WinText(text), int(text.size()), buffer.data(), needed);
  if (length <= 0) return false;
  text.assign(reinterpret_cast<const char16_t*>(buffer.data()), std::size_t(length));
  return true;
}

namespace {
std::uint32_t g_version = 0;
std::uint32_t g_build = 0;
bool g_version_known = false;
std::uint32_t g_version_queries = 0;
}  // namespace

std::uint32_t WindowsVersion() {
  if (!g_version_known) {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    GetVersionExW(&info);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    // Counts real system queries, which happen once per process because the result is cached.
    ++g_version_queries;
    // Encodes (major << 8) + minor, so 6.1 becomes 0x601; a non-NT platform is taken as 0x501.
    g_version = info.dwPlatformId == VER_PLATFORM_WIN32_NT ? (info.dwMajorVersion << 8) + info.dwMinorVersion : 0x501;
    g_build = info.dwBuildNumber;
    g_version_known = true;
  }
  return g_version;
}

std::uint32_t WindowsBuild() {
  // Fills the cache when needed, because the build is stored at the same time as the version.
  WindowsVersion();
  return g_build;
}

std::uint32_t WindowsVersionQueries() { return g_version_queries; }

std::uint32_t LastError() { return ::GetLastError(); }
void SetLastError(std::uint32_t code) { ::SetLastError(code); }

bool SystemErrorText(std::uint32_t code, WideString& out) {
  wchar_t* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so the address of the
  // pointer is passed and LocalFree releases the text after copying.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return false;
  out.assign(reinterpret_cast<const char16_t*>(text), length);
  LocalFree(text);
  return true;
}

bool LoadResourceString(ResourceModule module, std::uint32_t id, WideString& out) {
  // A null module means the running executable's own resources.
  HMODULE handle = module != nullptr ? static_cast<HMODULE>(const_cast<void*>(module)) : GetModuleHandleW(nullptr);
  const wchar_t* text = nullptr;
  // With a zero buffer size LoadStringW hands out a pointer into the resource.
  const int length = LoadStringW(handle, UINT(id), reinterpret_cast<LPWSTR>(&text), 0);
  if (length <= 0 || text == nullptr) return false;
  // The resource text is not NUL-terminated, so length bounds the copy.
  out.assign(reinterpret_cast<const char16_t*>(text), std::size_t(length));
  return true;
}

// Windows reads its strings from resources, so the host table is ignored.
void SetHostOwnStringTable(const HostStringTable*) {}

}  // namespace platform
}  // namespace zvx
