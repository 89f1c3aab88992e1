// Fixed code-page tables: what the host uses for "ANSI" (Windows-1252) and
// "OEM" (CP437), and a simple locale-independent upper-case mapping. Built on
// Windows too, where tests compare them with the system's own conversions.
#pragma once

#include <cstdint>

namespace zvx {

// Unicode of the bytes 0x80..0xFF.
extern const char16_t kWindows1252High[128];
extern const char16_t kCp437High[128];

// The byte for one unit in a table's code page; "?" when it has none.
unsigned char ByteForUnit(const char16_t* high_table, char16_t unit);

// Upper case for Latin-1, Latin Extended-A, basic Greek and Cyrillic.
char16_t SimpleUpper(char16_t c);

}  // namespace zvx
