// What the run answers to the engine's questions: the script's overwrite
// mode, an unattended run's fixed answers, the stored password, and the
// dialogs (one file each) when someone is there to ask. The dialogs are
// built without unwind tables; these entry points keep theirs, so that a
// failed allocation still reaches the extraction's memory report.
#include <windows.h>

#include "sfx/control/prompts_win.h"
#include "sfx/zip/extraction_ui.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

int AskReplace(void* owner, const SfxSettings& settings, SfxRunState& state, WideString& name, std::uint64_t new_size,
               TimeValue new_time) {
  if (settings.overwrite_mode == OverwriteMode::kAlways) return ReplaceYes;
  if (settings.overwrite_mode == OverwriteMode::kNever) return ReplaceNo;
  // Nobody there to answer: replace all, as deployment tools expect.
  if (settings.unattended) return ReplaceAll;
  for (;;) {
    int result = ShowReplaceDialog(owner, name, new_size, new_time);
    if (result == ReplaceRenamed) {
      if (!AskNewName(owner, name)) continue;  // back to the replace question
    } else if (result != ReplaceYes && result != ReplaceNo && result != ReplaceAll && result != ReplaceNone) {
      result = ReplaceCancel;  // a dialog that could not be shown stops the extraction
    }
    if (result != ReplaceYes && result != ReplaceAll) state.not_replaced = true;
    // Cancel here is a user break like Cancel anywhere else: without it a
    // half-extracted run would go on to its Setup program and exit 0.
    if (result == ReplaceCancel) state.cancel_requested = true;
    return result;
  }
}

bool AskPassword(void* owner, SfxSettings& settings, SfxRunState& state, ProtectedPassword& typed,
                 const WideString& entry_name, WideString& password_out) {
  char16_t buffer[ProtectedPassword::kUnits];
  // Unattended, a password that did not fit is not offered to the same entry again.
  const bool refused = settings.unattended && state.password_refused;
  state.password_refused = false;
  if (settings.password.IsSet() && !refused) {
    settings.password.Get(buffer);
    password_out = buffer;
    WipeMemory(buffer, sizeof buffer);
    return true;
  }
  // Nobody there to type one: the entry fails, the run goes on.
  if (settings.unattended) {
    if (!password_out.empty()) WipeMemory(&password_out[0], password_out.size() * sizeof(char16_t));
    password_out.clear();
    return false;
  }
  if (!ShowPasswordDialog(owner, entry_name, typed)) {
    if (!password_out.empty()) WipeMemory(&password_out[0], password_out.size() * sizeof(char16_t));
    password_out.clear();
    state.cancel_requested = true;
    return false;
  }
  typed.Get(buffer);
  password_out = buffer;
  if (buffer[0] != 0) settings.password.Set(buffer);
  WipeMemory(buffer, sizeof buffer);
  return true;
}

}  // namespace zvx
