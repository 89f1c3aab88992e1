// Windows only: the language table applied to dialogs of both programs.
#pragma once

#include <windows.h>

#include "common/types.h"

namespace zvx {

// Control texts, caption and size of a dialog from the language table.
void TranslateDialog(HWND dialog, const char* template_name);

// The first call of every dialog procedure. Mirrors the dialog for a
// right-to-left language and translates it when it opens (a null template
// name skips that). With a help topic, F1 and the Help button show it through
// the handler set below. True when the message was consumed.
bool DialogLanguageHook(HWND dialog, UINT message, WPARAM wparam, const char* template_name,
                        const char16_t* help_topic = nullptr);

// The configurator sizes a drop-down combo box's list with the box; the
// self-extractor scales its boxes like any other control.
void SetDialogComboListScaling(bool on);

// The configurator's help viewer; the self-extractor has none.
void SetDialogHelpHandler(void (*show_topic)(const WideString& topic));

}  // namespace zvx
