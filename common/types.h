// Shared value types of both programs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/text_buffer.h"

namespace zvx {

// UTF-16 text with explicit length; c_str() is always 0-terminated, so it can
// be handed to system calls. It may hold 0 units inside.
using WideString = TextBuffer<char16_t>;
// 8-bit text; its code page (ANSI, OEM or UTF-8) is given by context.
using NarrowString = TextBuffer<char>;

// Nanoseconds since 1601-01-01 00:00 UTC; 0 means "not given".
using TimeValue = std::uint64_t;

// Process exit codes.
enum ZVX_EXIT : std::int32_t {
  ExitSuccess = 0,
  ExitWarning = 1,
  ExitFatal = 2,
  ExitDataError = 3,
  ExitWriteError = 5,
  ExitOpenError = 6,
  ExitMemory = 8,
  ExitCreateError = 9,
  ExitNoFiles = 10,
  ExitReadError = 12,
  ExitUserBreak = 255,
};

// Encoding selector for narrow input such as archive entry names.
enum NarrowEncoding : int { kEncodingAnsi = 0, kEncodingOem = 1, kEncodingUtf8 = 2 };

}  // namespace zvx
