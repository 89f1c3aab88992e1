/*
 * Reads the programs folder from the registry and the temporary folder from GetTempPathW, each
 * sized by a first call before the call that fills the buffer; any failure gives an empty string.
 */
#include <windows.h>

#include <algorithm>
#include "common/array.h"

#include "common/win_text.h"
#include "sfx/control/system_folders.h"

namespace zvx {

WideString ProgramFilesFolder() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return WideString();
  }
  WideString out;
  DWORD type = 0, bytes = 0;
  // The first query only learns the type and size, and only string types holding at least one
  // character go on.
  if (RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && bytes >= sizeof(wchar_t)) {
    // Room for a terminator the stored value may lack.
    Array<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, 0);
    if (RegQueryValueExW(key, L"ProgramFilesDir", nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) ==
        ERROR_SUCCESS) {
      // The terminator goes at the returned length, capped at the buffer's last slot.
      buffer[std::min<std::size_t>(bytes / sizeof(wchar_t), buffer.size() - 1)] = 0;
      out = FromWinText(buffer.data());
    }
  }
  RegCloseKey(key);
  return out;
}

WideString TemporaryFolder() {
  // Asked for the size first: a long temporary path is used whole, never cut.
  const DWORD needed = GetTempPathW(0, nullptr);
  if (needed == 0) return WideString();
  Array<wchar_t> buffer(needed + 1, 0);
  const DWORD length = GetTempPathW(DWORD(buffer.size()), buffer.data());
  // A length at or past the buffer means the path grew between the two calls; this gives an empty
  // string rather than a cut path.
  if (length == 0 || length >= buffer.size()) return WideString();
  return FromWinText(buffer.data());
}

}  // namespace zvx
