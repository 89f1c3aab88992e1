// The script file of a self-extracting archive: its decoding into characters
// and the check that mksfx --check (and every build with -c) runs on it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mksfx {

// Decodes UTF-8; false when the bytes are not valid UTF-8.
bool DecodeUtf8(const std::string& in, std::u32string& out);
// UTF-16 without its byte-order mark; false when it is not valid UTF-16.
bool DecodeUtf16(const std::string& in, bool big_endian, std::u32string& out);
// The Windows-1252 byte of a character; -1 when the code page has none.
int Windows1252Byte(char32_t cp);
// "U+20AC".
std::string CodePointName(char32_t cp);

struct Finding {
  std::size_t line;  // 1-based, the module's way of counting; 0 for the whole file
  bool error;
  std::string message;
};

// Everything worth telling about a script file's bytes, in line order.
// Errors: the text cannot be decoded, a character the comment cannot carry
// (NUL, or outside Windows-1252), a block that is never closed. Warnings:
// an unknown command, a command given again where only one line counts, a
// block line that acts as a command in other passes, characters outside ASCII.
std::vector<Finding> CheckScript(const std::string& raw);

// "FILE:LINE: error: message", the way compilers report.
std::string FormatFinding(const std::string& file, const Finding& finding);

}  // namespace mksfx
