// Windows only: the questions asked during a run: replace (with rename behind
// it), password and the licence agreement.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "sfx/control/sfx_settings.h"
#include "sfx/zip/protected_password.h"

namespace zvx {

// Replace answers as in ReplaceAnswer; name is the existing file's path on
// entry and the typed name after a confirmed rename (4). Every answer but
// replace (0) and replace all (2) sets not_replaced. owner is an HWND.
int AskReplace(void* owner, const SfxSettings& settings, SfxRunState& state, WideString& name,
               std::uint64_t new_size, TimeValue new_time);

// The stored password without asking, else the password dialog. OK keeps
// the typed text in typed (and in the store when not empty); Cancel sets
// cancel_requested and returns false with password_out empty.
bool AskPassword(void* owner, SfxSettings& settings, SfxRunState& state, ProtectedPassword& typed,
                 const WideString& entry_name, WideString& password_out);

// In a right-to-left language: a picture control shows its bitmap the
// right way round, and an edit holding a path or file name reads left to
// right. Both are HWNDs; nothing changes in a left-to-right language.
void KeepPictureUnmirrored(void* control);
void ReadLeftToRight(void* edit);

// The licence dialog (no owner); true when accepted.
bool ShowLicence(const SfxSettings& settings);

// The texts of the replace dialog's size and time fields.
WideString ReplaceSizeText(std::uint64_t size);
WideString ReplaceTimeText(TimeValue time);

}  // namespace zvx
