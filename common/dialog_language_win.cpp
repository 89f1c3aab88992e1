#include <windows.h>

#include "common/dialog_language_win.h"

namespace zvx {

namespace {
void (*g_show_help_topic)(const WideString&) = nullptr;
}

// Not built yet: dialogs keep their template texts and sizes.
void TranslateDialog(HWND, const char*) {}

bool DialogLanguageHook(HWND, UINT message, WPARAM wparam, const char*, const char16_t* help_topic) {
  if (help_topic == nullptr || g_show_help_topic == nullptr) return false;
  if (message == WM_HELP) {
    g_show_help_topic(help_topic);
    return true;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDHELP) g_show_help_topic(help_topic);
  return false;
}

void SetDialogHelpHandler(void (*show_topic)(const WideString& topic)) { g_show_help_topic = show_topic; }

}  // namespace zvx
