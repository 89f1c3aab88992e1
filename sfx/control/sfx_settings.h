// The two records of a self-extractor run: what the switches and the script
// decide, and the state of the run itself. Both start zeroed or empty.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "sfx/zip/protected_password.h"

namespace zvx {

// The answer given to the replace question without asking.
enum class OverwriteMode { kAsk, kAlways, kNever };

struct SfxSettings {
  WideString destination;  // from -d or Path; empty when none was given
  // 0 interactive, 1 fully silent, any other value starts at once with the dialog shown.
  std::int32_t silent_mode = 0;
  bool silent_from_command_line = false;  // -s: no TempMode question
  // -s or -s1: nobody is there to answer. No box waits, a replace question
  // takes "Yes to all", a missing password fails its entry.
  bool unattended = false;
  WideString setup_parameters;     // -sp: for a Setup program without parameters
  bool elevated_child = false;     // -el
  WideString hand_off_suffix;      // -el: the parent's process id
  bool has_setup_command = false;  // "Install" rather than "Extract" wording
  bool temp_mode = false;
  WideString temp_folder;  // cleared when the user declines the TempMode question
  bool temp_folder_user_only = false;
  bool save_path = false;
  OverwriteMode overwrite_mode = OverwriteMode::kAsk;
  bool freshen = false;
  bool update = false;
  bool setup_code_given = false;
  std::int32_t setup_code_offset = 1000;
  WideString text;  // HTML for the dialog's text area
  WideString license_title;
  WideString license_text;
  WideString done_caption;
  WideString done_text;
  ProtectedPassword password;
};

// A process handle without the system's headers.
using ProcessHandle = void*;

struct SfxRunState {
  WideString module_path;
  WideString start_folder;
  WideString comment;
  bool cancel_requested = false;
  bool operation_running = false;
  bool extracting = false;  // only then does the default button pause
  bool paused = false;
  bool close_state = false;
  bool archive_failed = false;
  bool not_replaced = false;
  bool log_started = false;
  std::int32_t error_count = 0;
  std::uint32_t max_setup_exit_code = 0;
  bool setup_exit_code_obtained = false;
  std::int32_t exit_delay_ms = 0;
  ProcessHandle child_process = nullptr;  // the elevated copy, waited for at exit
  bool temp_folder_made = false;          // this run made the TempMode folder itself
  bool password_refused = false;          // unattended: the last password did not fit its entry
  // An elevated copy's shortcut folders, handed over by the first copy.
  WideString parent_startup_folder;
  WideString parent_programs_folder;
  WideString parent_desktop_folder;
};

}  // namespace zvx
