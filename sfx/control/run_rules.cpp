/*
 * Parses the self-extractor's own switches, strips -p switches from a copy of the command line,
 * formats the start time, combines the exit codes, and moves the password through a fixed block
 * for the elevated hand-off. All parsing goes through NextArgument, which advances a shared
 * position along the line. Tokens that held password text are zeroed before they go out of scope.
 */
#include "sfx/control/run_rules.h"

#include "common/strings.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

// The letter after '-' or '/' and the one after it are compared in upper case. The rest of the
// token is the value: "/dC:\Out" gives the destination "C:\Out". A later switch overrides an
// earlier one.
void ReadModuleSwitches(const WideString& command_line, SfxSettings& settings) {
  std::size_t position = 0;
  WideString token;
  if (!NextArgument(command_line, position, token)) return;  // the program name
  while (NextArgument(command_line, position, token)) {
    if (token.size() < 2 || (token[0] != u'-' && token[0] != u'/')) continue;
    const char16_t letter = UpperChar(token[1]);
    const char16_t next = token.size() > 2 ? UpperChar(token[2]) : char16_t(0);
    if (letter == u'D') {
      settings.destination = token.substr(2);
    } else if (letter == u'E' && next == u'L') {
      settings.elevated_child = true;
      settings.hand_off_suffix = token.substr(3);
    } else if (letter == u'P') {
      settings.password.Set(token.substr(2));  // an empty rest clears it
      // The token held the password in the clear.
      for (char16_t& c : token) c = 0;
    } else if (letter == u'S') {
      // -s and -s1 give mode 1, unattended. -s2 gives mode 2 with someone present. Another token
      // after -s gives setup parameters only when its third letter is P, so "-spX" gives "X".
      // Other -s forms such as -s3 change nothing.
      if (token.size() == 2 || (token.size() == 3 && next == u'1')) {
        settings.silent_mode = 1;
        settings.silent_from_command_line = true;
        settings.unattended = true;
      } else if (token.size() == 3 && next == u'2') {
        settings.silent_mode = 2;
        settings.silent_from_command_line = true;
        settings.unattended = false;
      } else if (next == u'P') {
        settings.setup_parameters = token.substr(3);
      }
    }
  }
  for (char16_t& c : token) c = 0;
}

WideString ParametersAfterProgram(const WideString& command_line) {
  std::size_t position = 0;
  WideString program;
  if (!NextArgument(command_line, position, program)) return WideString();
  while (position < command_line.size() && IsBlank(command_line[position])) ++position;
  return command_line.substr(position);
}

// before is taken ahead of NextArgument, so the copied span skips the blanks in front of each
// dropped switch too: "a.exe -s -pX -d" becomes "a.exe -s -d". The first token is never dropped.
WideString WithoutPasswordSwitches(const WideString& command_line) {
  WideString out;
  std::size_t position = 0, copied = 0;
  WideString token;
  bool first = true;
  for (;;) {
    const std::size_t before = position;  // the blanks in front belong to the token
    if (!NextArgument(command_line, position, token)) break;
    const bool password = !first && token.size() >= 2 && (token[0] == u'-' || token[0] == u'/') &&
                          UpperChar(token[1]) == u'P';
    first = false;
    if (!password) continue;
    out.append(command_line.data() + copied, before - copied);
    copied = position;
  }
  for (char16_t& c : token) c = 0;
  out.append(command_line.data() + copied, command_line.size() - copied);
  return out;
}

WideString StartTimeText(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  return FormatText(u"%4d-%02d-%02d-%02d-%02d-%02d-%03d", year, month, day, hour, minute, second, millisecond);
}

// A positive SetupCode offset is added to the largest Setup exit code, and other offsets return
// that code alone. Without a Setup exit code, a negative offset adds its size to the reporter's
// code: -100 and 2 give 102.
std::int32_t FinalExitCode(std::int32_t reporter_code, const SfxSettings& settings, const SfxRunState& state) {
  if (!settings.setup_code_given) return reporter_code;
  const std::uint32_t offset = std::uint32_t(settings.setup_code_offset);
  if (state.setup_exit_code_obtained) {
    return settings.setup_code_offset > 0 ? std::int32_t(state.max_setup_exit_code + offset)
                                          : std::int32_t(state.max_setup_exit_code);
  }
  return settings.setup_code_offset < 0 ? std::int32_t(std::uint32_t(reporter_code) - offset) : reporter_code;
}

void RunPasswordToBlock(const SfxSettings& settings, char16_t* block) {
  settings.password.Get(block);
  // The last unit is forced to 0 so the text stays terminated even if Get fills the whole block.
  block[ProtectedPassword::kUnits - 1] = 0;
}

void RunPasswordFromBlock(SfxSettings& settings, char16_t* block) {
  // The block is terminated before Set reads it, so an unterminated block is read within its
  // bounds. It is then wiped in full.
  block[ProtectedPassword::kUnits - 1] = 0;
  settings.password.Set(block);
  WipeMemory(block, ProtectedPassword::kUnits * sizeof(char16_t));
}

}  // namespace zvx
