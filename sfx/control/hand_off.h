// The message an elevated restart hands to the new copy: the parent's command
// line, its user's shell folders and the password, on a named pipe. Building
// and reading it need no system; the pipe itself is in elevation_win.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace zvx {

constexpr std::size_t kHandOffPasswordUnits = 512;  // 511 units and the terminator
constexpr std::size_t kHandOffPasswordBytes = kHandOffPasswordUnits * 2;
// Neither side sends or takes more than this.
constexpr std::size_t kHandOffMaxBytes = 0x100000;

struct HandOffMessage {
  WideString command_line;
  WideString startup_folder;
  WideString programs_folder;
  WideString desktop_folder;
  // The password, protected for another process by the sender.
  char16_t password_block[kHandOffPasswordUnits] = {};
};

// Each text as an 8-byte length (32-bit unit count, 32-bit zero) and its
// UTF-16LE units, in field order, then the 1024-byte password block.
// The bytes are kept in a NarrowString, which the module has anyway.
NarrowString SerializeHandOff(const HandOffMessage& message);

// Reads exactly what SerializeHandOff writes. Refuses (false, out untouched
// except for a wiped password block) anything else: an odd size, a length
// that runs past the received bytes or into the password block, bytes left
// between the texts and the block, a message shorter than the block.
bool ParseHandOff(const unsigned char* data, std::size_t size, HandOffMessage& out);

// "-el<pid> -s2 "-d<destination>" "-sp<setup parameters>"": the elevated
// copy's parameters; "-s" instead of "-s2" when nobody is there (the first
// copy had -s). Quotes inside the values are doubled, so that the copy reads them
// back exactly.
WideString ElevatedChildParameters(std::uint32_t parent_id, bool fully_silent, const WideString& destination,
                                   const WideString& setup_parameters);

// "\\.\pipe\zorvexsfxpipe<pid>".
WideString HandOffPipeName(const WideString& suffix);

}  // namespace zvx
