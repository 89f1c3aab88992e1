// The self-extractor's rules that need no system: its command-line switches,
// the values it publishes for the programs it starts, and the exit code.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "sfx/control/sfx_settings.h"

namespace zvx {

// Reads the module's switches (-d, -el, -p, -s, -s1, -s2, -sp; '-' or '/',
// any case) from a whole command line; the program name and every other
// token are ignored, so switches may stand among the Setup program's ones.
void ReadModuleSwitches(const WideString& command_line, SfxSettings& settings);

// "sfxpar": the command line after its first token, without the blanks and
// tabs that follow that token; empty when nothing follows.
WideString ParametersAfterProgram(const WideString& command_line);

// The command line without its -p switches (and the blanks before each):
// what "sfxcmd", "sfxpar" and the hand-off carry, so that the password never
// reaches a started program's environment.
WideString WithoutPasswordSwitches(const WideString& command_line);

// "sfxstime": the local start time as year-month-day-hour-minute-second-ms.
WideString StartTimeText(int year, int month, int day, int hour, int minute, int second, int millisecond);

// The process exit code from the error reporter's code and, under SetupCode,
// the Setup program's largest exit code. 32-bit arithmetic that wraps.
std::int32_t FinalExitCode(std::int32_t reporter_code, const SfxSettings& settings, const SfxRunState& state);

// The run's password for the hand-off to an elevated copy: block
// (ProtectedPassword::kUnits units) receives it, ended by a 0 in the last unit
// at the latest; it starts with a 0 when no password is known. The caller
// protects the block for the other process and wipes it after sending.
void RunPasswordToBlock(const SfxSettings& settings, char16_t* block);
// The elevated copy's side: the block's text becomes the run's password (an
// empty one clears it) and the block is wiped.
void RunPasswordFromBlock(SfxSettings& settings, char16_t* block);

}  // namespace zvx
