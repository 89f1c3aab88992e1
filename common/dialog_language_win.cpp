/*
 * Applies the process language table to Win32 dialogs. A dialog procedure passes its messages to
 * DialogLanguageHook. On WM_SETFONT the hook mirrors the dialog for right-to-left languages. On
 * WM_INITDIALOG it sets control texts, the dialog size and the caption from keys of the form
 * "$template:..." and rescales the children to match. F1 and Help buttons go to a help handler;
 * that handler and combo-list scaling are process-wide settings made through the two setters
 * before dialogs open.
 */
#include <windows.h>

#include "common/dialog_language_win.h"

#include <cstring>

#include "common/dialog_layout.h"
#include "common/language_file.h"

namespace zvx {

namespace {

void (*g_show_help_topic)(const WideString&) = nullptr;
bool g_scale_combo_lists = false;

constexpr std::size_t kMaxControlText = 1024;
// An upper limit on children visited, so a sibling chain that loops without reaching the first
// child again cannot hang the loop.
constexpr int kMaxChildren = 512;

LayoutRect FromRect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// A drop-down combo box's height is its edit part; its list is sized apart.
int DroppedListHeight(HWND child) {
  wchar_t name[257] = {};
  // The class name is compared without case; only combo boxes can report an added list height.
  if (GetClassNameW(child, name, 257) == 0 || lstrcmpiW(name, L"ComboBox") != 0) return 0;
  // The low two style bits give the combo type; a simple combo already includes its list in its
  // own rectangle.
  if ((GetWindowLongW(child, GWL_STYLE) & 3) == CBS_SIMPLE) return 0;
  RECT list = {};
  // The dropped-list height plus one is returned, or 0 when the message fails.
  if (!SendMessageW(child, CB_GETDROPPEDCONTROLRECT, 0, LPARAM(&list))) return 0;
  return list.bottom - list.top + 1;
}

void ScaleChildren(HWND dialog, const DialogScale& scale) {
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int n = 0; child != nullptr && n < kMaxChildren; ++n) {
    RECT screen = {};
    GetWindowRect(child, &screen);
    // Client coordinates of the dialog, mirrored ones in a right-to-left one.
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&screen), 2);
    LayoutRect r = ScaledControlRect(FromRect(screen), scale);
    if (g_scale_combo_lists) {
      const int list = DroppedListHeight(child);
      // The list height is scaled by scale.y / 100; e.g. a 100-pixel list with y 120 adds 120
      // pixels to the control.
      if (list > 0) r.bottom += list * scale.y / 100;
    }
    SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
    child = GetWindow(child, GW_HWNDNEXT);
    // The loop also stops when the sibling chain comes back around to the first child.
    if (child == first) break;
  }
}

}  // namespace

void TranslateDialog(HWND dialog, const char* template_name) {
  const LanguageTable& table = ProcessLanguageTable();
  if (table.empty() || template_name == nullptr || dialog == nullptr) return;
  // Keys for a dialog begin with "$", its template name and ":"; e.g. template SETUP gives
  // "$SETUP:".
  const NarrowString prefix = NarrowString("$") + template_name + ":";
  char16_t text[kMaxControlText];

  const KnownKeys& keys = ProcessKnownKeys();
  for (std::size_t i = 0; i < keys.count; ++i) {
    const KnownKey& record = keys.records[i];
    // Records numbered 0 are skipped here, since only a nonzero number names a control for
    // SetDlgItemTextW.
    if (record.number == 0 || std::strncmp(record.key, prefix.c_str(), prefix.size()) != 0) continue;
    if (table.FindTranslation(record.key, text, kMaxControlText)) {
      SetDlgItemTextW(dialog, int(record.number), reinterpret_cast<const wchar_t*>(text));
    }
  }

  DialogScale scale;
  // Scaling happens only when a SIZE entry exists and ParseDialogScale accepts it.
  const bool scaled =
      table.FindTranslation((prefix + "SIZE").c_str(), text, kMaxControlText) && ParseDialogScale(text, scale);
  if (scaled) {
    RECT outer = {}, client = {};
    GetWindowRect(dialog, &outer);
    GetClientRect(dialog, &client);
    const LayoutRect r = ScaledDialogRect(FromRect(outer), client.right - client.left + 1,
                                          client.bottom - client.top + 1, scale);
    UINT flags = SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE;
    // Without DS_CENTER, the dialog keeps its position and only its size changes.
    if ((GetWindowLongW(dialog, GWL_STYLE) & DS_CENTER) == 0) flags |= SWP_NOMOVE;
    SetWindowPos(dialog, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
  }
  if (table.FindTranslation((prefix + "CAPTION").c_str(), text, kMaxControlText)) {
    SetWindowTextW(dialog, reinterpret_cast<const wchar_t*>(text));
  }
  // The children are scaled after the dialog itself has been resized.
  if (scaled) ScaleChildren(dialog, scale);
}

bool DialogLanguageHook(HWND dialog, UINT message, WPARAM wparam, const char* template_name,
                        const char16_t* help_topic) {
  // WM_SETFONT arrives while the dialog is being created, before WM_INITDIALOG, which is where the
  // right-to-left style is added here.
  if (message == WM_SETFONT && ProcessLanguageTable().rtl()) {
    SetWindowLongW(dialog, GWL_EXSTYLE, GetWindowLongW(dialog, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  } else if (message == WM_INITDIALOG && template_name != nullptr) {
    TranslateDialog(dialog, template_name);
  }
  // Help needs both a topic and a handler; without either, the hook returns false and the dialog
  // procedure handles the message itself.
  if (help_topic == nullptr || g_show_help_topic == nullptr) return false;
  if (message == WM_HELP) {
    g_show_help_topic(help_topic);
    return true;
  }
  // For the Help button, the hook shows the topic but still returns false, so the caller goes on
  // to handle the command.
  if (message == WM_COMMAND && LOWORD(wparam) == IDHELP) g_show_help_topic(help_topic);
  return false;
}

void SetDialogHelpHandler(void (*show_topic)(const WideString& topic)) { g_show_help_topic = show_topic; }

void SetDialogComboListScaling(bool on) { g_scale_combo_lists = on; }

}  // namespace zvx
