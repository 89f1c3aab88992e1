// Windows only: WideString to and from the system's wchar_t texts. wchar_t is
// 16 bits on Windows, so the units are the same.
#pragma once

#include "common/types.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wchar_t holds UTF-16 units");

namespace zvx {

inline const wchar_t* WinText(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* WinText(WideString& s) { return reinterpret_cast<wchar_t*>(&s[0]); }
inline const wchar_t* WinText(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline WideString FromWinText(const wchar_t* s) { return WideString(reinterpret_cast<const char16_t*>(s)); }

}  // namespace zvx
