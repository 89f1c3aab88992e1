// The configurator's switches. They are read twice: from the variable
// "sfxcmd", where a self-extracting installer leaves its own command line
// (only -s and -extall count there), and then from the program's command
// line, which alone decides between setup and uninstall.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace zvx {

// -init keeps at most this many units of its spec.
constexpr std::size_t kInitSpecMaxUnits = 39;
// -wait pauses this long.
constexpr std::uint32_t kWaitSwitchMs = 2000;

struct RunOptions {
  bool setup = false;      // -setup: the integration dialogs
  bool uninstall = false;  // the command line holds no switch but silent ones
  // -s: 1 dialogs confirm themselves, nothing is asked; 2 (-s<digit>i) acts like 0.
  std::uint8_t silent = 0;
  bool ext_all = false;  // -extall: the context-menu package with all its items
  bool msi = false;      // -msi: setup without the uninstall entry and the final dialog
  WideString init_spec;  // -init: initial check-box states of the integration dialog
  std::int32_t exit_code = 0;
};

// -wait and -warning act at once, while the pass reads them, so that the
// command line's order is kept (-wait -warning pauses, then warns).
class SwitchActions {
 public:
  virtual ~SwitchActions() = default;
  virtual void Pause(std::uint32_t milliseconds) = 0;
  virtual void ShowDeletionWarning() = 0;
};

// One pass over a whole command line; words that begin with neither '-' nor
// '/' (the program's path heads every command line) are skipped. From the
// environment only -s and -extall take effect, and uninstall stays false.
void ParseSwitches(const WideString& text, bool from_environment, RunOptions& options, SwitchActions& actions);

}  // namespace zvx
