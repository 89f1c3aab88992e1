// Windows only: the questions asked during a run. AskReplace and AskPassword
// (prompts_win.cpp) decide whether to ask at all; the dialogs are one file
// each: replace (replace_dialog_win), rename behind it (rename_dialog_win),
// password (password_dialog_win) and the licence agreement
// (licence_dialog_win).
#pragma once

#include <cstdint>

#include "common/types.h"
#include "sfx/control/sfx_settings.h"
#include "sfx/zip/extraction_ui.h"
#include "sfx/zip/protected_password.h"

namespace zvx {

// Replace answers as in ReplaceAnswer; name is the existing file's path on
// entry and the typed name after a confirmed rename (4). Every answer but
// replace (0) and replace all (2) sets not_replaced. owner is an HWND.
ReplaceAnswer AskReplace(void* owner, const SfxSettings& settings, SfxRunState& state, WideString& name,
                         std::uint64_t new_size, TimeValue new_time);

// The stored password without asking, else the password dialog. OK keeps
// the typed text in typed (and in the store when not empty); Cancel sets
// cancel_requested and returns false with password_out empty.
bool AskPassword(void* owner, SfxSettings& settings, SfxRunState& state, ProtectedPassword& typed,
                 const WideString& entry_name, WideString& password_out);

// The dialogs behind them. "REPLACEFILEDLG" about the existing file name:
// the answer pressed, as in ReplaceAnswer, or what DialogBoxParam gives when
// it cannot show the dialog.
int ShowReplaceDialog(void* owner, const WideString& name, std::uint64_t new_size, TimeValue new_time);
// "RENAMEDLG" for name (a path; its last part is offered); OK puts the typed
// name into name and returns true.
bool AskNewName(void* owner, WideString& name);
// "GETPASSWORD1" about entry_name; OK puts the typed text into typed and
// returns true.
bool ShowPasswordDialog(void* owner, const WideString& entry_name, ProtectedPassword& typed);

// The licence dialog (no owner); true when accepted.
bool ShowLicence(const SfxSettings& settings);

// The texts of the replace dialog's size and time fields.
WideString ReplaceSizeText(std::uint64_t size);
WideString ReplaceTimeText(TimeValue time);

}  // namespace zvx
