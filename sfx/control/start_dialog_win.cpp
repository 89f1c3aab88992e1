/*
 * The start dialog of a self-extractor run, whose extraction runs on the dialog's own thread. The
 * procedure routes commands to StartDialog's handlers, and the default button starts run_.Operate.
 * While that runs, the progress calls (ShowCurrentFile, ShowProgress, PollUserBreak) keep the
 * window alive through RefreshDue and Refresh, which pump a bounded batch of messages at most
 * every 30 ms. Pause is a nested message loop inside OnDefaultButton itself. g_start_dialog lets
 * every pump loop apart from WaitPumping treat dialog keys properly, and it is cleared again on
 * destruction.
 */
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <richedit.h>
#include <shlwapi.h>

#include "common/dialog_language_win.h"
#include "common/error_reporter.h"
#include "common/localized_string.h"
#include "common/message_box.h"
#include "common/paths.h"
#include "common/shell_paths.h"
#include "common/strings.h"
#include "common/system_library.h"
#include "common/win_text.h"
#include "sfx/control/dialog_ids.h"
#include "sfx/control/dialog_items_win.h"
#include "sfx/control/message_table.h"
#include "sfx/control/prompts_win.h"
#include "sfx/control/side_picture_win.h"
#include "sfx/control/start_dialog_win.h"
#include "sfx/control/string_ids.h"

namespace zvx {

namespace {

// The start dialog while it exists; the pump and the hooks use it.
HWND g_start_dialog = nullptr;

// Text colour of error lines in the log that AddLogLine writes.
constexpr COLORREF kErrorColour = RGB(160, 0, 0);
// Often enough for a label to look live and a click to be taken at once.
constexpr std::uint64_t kRefreshMs = 30;
// Messages taken in one refresh, so a flood cannot stall the extraction.
constexpr int kMessagesPerRefresh = 64;

// IsDialogMessageW goes first so that Tab, Enter and Escape act as dialog keys in the nested
// loops; with no start dialog every message goes straight to its window procedure.
void DispatchOne(MSG& message) {
  if (g_start_dialog != nullptr && IsDialogMessageW(g_start_dialog, &message)) return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

}  // namespace

// Takes at most one queued message. It returns false when the queue is empty or on WM_QUIT, so
// callers stop pumping; the quit is posted again rather than used up.
bool PumpOneMessage() {
  MSG message;
  // Looked at and taken in one call: a message a no-remove peek reports (a
  // paint request, say) can be gone before a separate get, which would then
  // wait for the next input with the extraction stalled behind it.
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) return false;
  if (message.message == WM_QUIT) {
    PostQuitMessage(int(message.wParam));  // it belongs to the outer loop
    return false;
  }
  DispatchOne(message);
  return true;
}

// Waits in 10 ms slices and takes at most one message per slice, without IsDialogMessageW, so
// dialog keys get no special handling. Any result other than a timeout ends the wait, a failed
// wait included.
void WaitPumping(void* process_handle) {
  while (WaitForSingleObject(static_cast<HANDLE>(process_handle), 10) == WAIT_TIMEOUT) {
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

// Each part gets a leading blank, so the text begins with one: IDS_TITLE1 or IDS_TITLE1A, then
// every id from IDS_TITLE2 through IDS_TITLE6 in order.
WideString DefaultInstructions(bool has_setup_command) {
  WideString text;
  text += u' ';
  text += LocalizedString(has_setup_command ? IDS_TITLE1 : IDS_TITLE1A);
  for (std::uint32_t id = IDS_TITLE2; id <= IDS_TITLE6; ++id) {
    text += u' ';
    text += LocalizedString(id);
  }
  return text;
}

// The dialog procedure, the one caller of the dialog's handlers.
struct StartDialogHandlers {
  // The language hook sees every message first. The dialog pointer stays null until WM_INITDIALOG
  // stores it, which is why WM_COMMAND and WM_DESTROY check it.
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    DialogLanguageHook(window, message, wparam, "STARTDLG");
    auto* dialog = reinterpret_cast<StartDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    switch (message) {
      case WM_INITDIALOG:
        // Stored before OnInitDialog so that messages sent during initialisation already find the
        // object.
        SetWindowLongPtrW(window, DWLP_USER, lparam);
        reinterpret_cast<StartDialog*>(lparam)->OnInitDialog(window);
        return FALSE;  // the focus is set
      case WM_COMMAND:
        if (dialog == nullptr) return FALSE;
        switch (LOWORD(wparam)) {
          case IDOK:
            dialog->OnDefaultButton();
            return TRUE;
          case IDCANCEL:
            dialog->OnCancel();
            return TRUE;
          case IDC_BROWSE:
            dialog->OnBrowse();
            return TRUE;
          default:
            return FALSE;
        }
      case WM_DESTROY:
        if (dialog != nullptr) dialog->OnDestroy();
        return FALSE;
      default:
        return FALSE;
    }
  }
};

// Only the big icon is owned here; the side picture belongs to LoadSideBitmap's cache and is not
// destroyed.
StartDialog::~StartDialog() {
  if (big_icon_ != nullptr) DestroyIcon(static_cast<HICON>(big_icon_));
}

// The rich edit library and the progress class must be ready before the template creates its
// controls. The result is the value passed to EndDialog (1 from Done, 0 from Cancel), or -1 when
// the box cannot be made.
std::intptr_t StartDialog::Run() {
  LoadSystemLibrary(u"riched20.dll");  // the text area's class
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  return DialogBoxParamW(GetModuleHandleW(nullptr), L"STARTDLG", nullptr, StartDialogHandlers::Procedure,
                         reinterpret_cast<LPARAM>(this));
}

void* StartDialog::Item(int id) const { return GetDlgItem(static_cast<HWND>(window_), id); }

void StartDialog::OnInitDialog(void* window) {
  window_ = window;
  g_start_dialog = static_cast<HWND>(window);
  HWND dialog = static_cast<HWND>(window);
  // Loaded at the system's large icon size and kept until the destructor frees it.
  big_icon_ = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_MODULE), IMAGE_ICON,
                         GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0);
  if (big_icon_ != nullptr) SendMessageW(dialog, WM_SETICON, ICON_BIG, LPARAM(big_icon_));
  // Runs before the side picture is set, because LoadSideBitmap already scales that picture and it
  // would otherwise be scaled twice.
  ScaleDialogBitmaps(dialog);
  KeepPictureUnmirrored(Item(IDC_SIDEBITMAP));
  SendDlgItemMessageW(dialog, IDC_SIDEBITMAP, STM_SETIMAGE, IMAGE_BITMAP, LPARAM(LoadSideBitmap()));
  // Raises the text area's limit to 0x400000 (4,194,304) characters for long HTML or logs.
  SendMessageW(static_cast<HWND>(Item(IDC_TEXTAREA)), EM_EXLIMITTEXT, 0, 0x400000);
  // The 0..100 range matches the percentages that ShowProgress sends.
  SendMessageW(static_cast<HWND>(Item(IDC_PROGRESS)), PBM_SETRANGE32, 0, 100);
  COMBOBOXINFO combo = {};
  combo.cbSize = sizeof combo;
  // File system completion and left-to-right reading for the combo box's edit part, which holds a
  // path.
  if (GetComboBoxInfo(static_cast<HWND>(Item(IDC_DESTBOX)), &combo) && combo.hwndItem != nullptr) {
    SHAutoComplete(combo.hwndItem, SHACF_FILESYS_ONLY);
    ReadLeftToRight(combo.hwndItem);
  }
  // OnDestroy clears window_, so the check below fails only if Initialise destroyed the window.
  run_.Initialise(*this);
  // Not the text area: it would select its whole text on taking the focus.
  if (window_ != nullptr) SetFocus(static_cast<HWND>(Item(IDOK)));
}

// The global is cleared only while it still names this window.
void StartDialog::OnDestroy() {
  viewer_.DestroyViewer();
  if (g_start_dialog == window_) g_start_dialog = nullptr;
  window_ = nullptr;
}

void StartDialog::SetDestination(const WideString& folder) {
  SetWindowTextW(static_cast<HWND>(Item(IDC_DESTBOX)), WinText(folder));
}

void StartDialog::AddDestinationChoice(const WideString& folder) {
  SendMessageW(static_cast<HWND>(Item(IDC_DESTBOX)), CB_ADDSTRING, 0, LPARAM(WinText(folder)));
}

WideString StartDialog::Destination() const { return ItemText(window_, IDC_DESTBOX); }

void StartDialog::SetWording(bool has_setup_command) {
  if (has_setup_command) return;  // the template's texts are the Install ones
  SetDlgItemTextW(static_cast<HWND>(window_), IDC_PROGRESSTITLE, WinText(LocalizedString(IDS_EXTRACTPROGRESS)));
  SetDefaultButtonText(LocalizedString(IDS_EXTRACTBUTTON));
}

void StartDialog::DisableDestination(bool browse_too) {
  EnableWindow(static_cast<HWND>(Item(IDC_DESTBOX)), FALSE);
  if (browse_too) EnableWindow(static_cast<HWND>(Item(IDC_BROWSE)), FALSE);
}

void StartDialog::ShowText(const WideString& text) { viewer_.ShowHtml(Item(IDC_TEXTAREA), text); }

void StartDialog::ClearTextArea() {
  viewer_.DestroyViewer();
  SetWindowTextW(static_cast<HWND>(Item(IDC_TEXTAREA)), L"");
}

void StartDialog::SetDefaultButtonText(const WideString& text) {
  SetDlgItemTextW(static_cast<HWND>(window_), IDOK, WinText(text));
}

// A send runs OnDefaultButton before returning; a post leaves it to the message loop.
void StartDialog::PressDefaultButton(bool synchronously) {
  HWND dialog = static_cast<HWND>(window_);
  const WPARAM command = MAKEWPARAM(IDOK, BN_CLICKED);
  const LPARAM button = LPARAM(Item(IDOK));
  if (synchronously) {
    SendMessageW(dialog, WM_COMMAND, command, button);
  } else {
    PostMessageW(dialog, WM_COMMAND, command, button);
  }
}

void StartDialog::End(std::intptr_t result) { EndDialog(static_cast<HWND>(window_), result); }

// The destination label is reused for the current file's name.
void StartDialog::BeginOperationLook() {
  ShowWindow(static_cast<HWND>(Item(IDC_BROWSE)), SW_HIDE);
  ShowWindow(static_cast<HWND>(Item(IDC_DESTBOX)), SW_HIDE);
  ShowWindow(static_cast<HWND>(Item(IDC_OPSEPARATOR)), SW_SHOW);
  HWND label = static_cast<HWND>(Item(IDC_DESTTITLE));
  SetWindowTextW(label, L"");
  // The label now carries file names, which may hold '&'.
  SetWindowLongPtrW(label, GWL_STYLE, GetWindowLongPtrW(label, GWL_STYLE) | SS_NOPREFIX);
  SetDefaultButtonText(LocalizedString(IDS_PAUSE));
}

void StartDialog::EndOperationLook(bool close_state) {
  EnableWindow(static_cast<HWND>(Item(IDOK)), TRUE);
  // Finished: neither "Pause" nor the last file's name stays on show, also
  // under the closing message box, and nothing is left to cancel.
  EnableWindow(static_cast<HWND>(Item(IDCANCEL)), FALSE);
  name_held_ = false;
  SetDlgItemTextW(static_cast<HWND>(window_), IDC_DESTTITLE, L"");
  SetDefaultButtonText(LocalizedString(IDS_DONE));
  if (close_state) state_.close_state = true;
}

// Sets close_state and archive_failed, so the next press of the default button also requests
// cancel and ends the dialog with 1. That press happens at once when there is nothing to read: no
// comment and no log, or no errors counted. Otherwise the user closes the dialog.
void StartDialog::FatalStop() {
  HWND dialog = static_cast<HWND>(window_);
  state_.operation_running = false;
  state_.close_state = true;
  state_.archive_failed = true;
  ShowHeldName();  // the file it stopped at
  ShowWindow(dialog, SW_SHOWNORMAL);
  EnableWindow(static_cast<HWND>(Item(IDCANCEL)), FALSE);
  SetDefaultButtonText(LocalizedString(IDS_DONE));
  if ((state_.comment.empty() && !state_.log_started) || state_.error_count == 0) PressDefaultButton(true);
}

// The button has three roles: pause or continue during extraction, close once finished, and
// otherwise start the operation. Pause trace: the first press sets paused and loops here; the
// second press, dispatched from inside this loop, clears paused and returns, so the loop ends. A
// cancel leaves the loop with paused still set, which the code after the loop resets.
void StartDialog::OnDefaultButton() {
  HWND dialog = static_cast<HWND>(window_);
  if (state_.extracting && !state_.close_state) {
    state_.paused = !state_.paused;
    SetDefaultButtonText(LocalizedString(state_.paused ? IDS_CONTINUE : IDS_PAUSE));
    if (!state_.paused) return;  // the paused call's loop sees this and returns
    // The extraction stays suspended in this call until Continue or Cancel.
    MSG message;
    while (state_.paused && !state_.cancel_requested) {
      const BOOL got = GetMessageW(&message, nullptr, 0, 0);
      // GetMessageW returns 0 for WM_QUIT, which is posted again for the outer loop, and -1 on
      // failure; both end the pause.
      if (got == 0) {
        PostQuitMessage(int(message.wParam));
        break;
      }
      if (got < 0) break;
      DispatchOne(message);
    }
    if (state_.paused) {
      state_.paused = false;
      SetDefaultButtonText(LocalizedString(IDS_PAUSE));
    }
    return;
  }
  if (state_.close_state) {
    // Closing after a failure also counts as a cancel.
    if (state_.archive_failed) state_.cancel_requested = true;
    EndDialog(dialog, 1);
    return;
  }
  // Pressed again while the programs around the extraction run: once is enough.
  if (state_.operation_running) return;
  run_.Operate(*this, Destination());
}

// Cancel is always recorded. While the operation runs with errors shown, the dialog stays open and
// the operation sees the request.
void StartDialog::OnCancel() {
  state_.cancel_requested = true;
  // With errors on the screen the dialog stays for the summary.
  if (state_.operation_running && state_.error_count > 0) return;
  EndDialog(static_cast<HWND>(window_), 0);
}

void StartDialog::OnBrowse() {
  WideString folder;
  if (BrowseForFolder(window_, LocalizedString(IDS_BROWSETITLE), folder)) SetDestination(folder);
}

// The first line replaces the HTML viewer with plain text. Each line is inserted at the end: the
// caret moves to position 100000000, beyond any length. An error line is bold in dark red and then
// switches back to automatic colour, so the line break and later lines are not red. Other lines
// take their bold state from the default format.
void StartDialog::AddLogLine(bool error_style, const WideString& text) {
  HWND edit = static_cast<HWND>(Item(IDC_TEXTAREA));
  if (edit == nullptr) return;
  if (!state_.log_started) {
    viewer_.DestroyViewer();
    ShowWindow(edit, SW_SHOW);
    SetWindowTextW(edit, L"");
    state_.log_started = true;
  }
  ShowHeldName();
  PumpOneMessage();
  SendMessageW(edit, EM_SETSEL, 100000000, 100000000);
  CHARFORMATW format = {};
  format.cbSize = sizeof format;
  SendMessageW(edit, EM_GETCHARFORMAT, SCF_DEFAULT, LPARAM(&format));
  CHARFORMATW line = {};
  line.cbSize = sizeof line;
  if (error_style) {
    line.dwMask = CFM_BOLD | CFM_COLOR;
    line.dwEffects = CFE_BOLD;
    line.crTextColor = kErrorColour;
  } else {
    line.dwMask = CFM_BOLD;
    line.dwEffects = format.dwEffects;
  }
  SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&line));
  SendMessageW(edit, EM_REPLACESEL, FALSE, LPARAM(WinText(text)));
  SendMessageW(edit, EM_SETSEL, 100000000, 100000000);
  if (error_style) {
    line.dwMask = CFM_BOLD | CFM_COLOR;
    line.dwEffects = CFE_AUTOCOLOR;
    SendMessageW(edit, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&line));
  }
  SendMessageW(edit, EM_REPLACESEL, FALSE, LPARAM(L"\r\n"));
}

void StartDialog::ShowArchiveName(const WideString& path) {
  AddLogLine(false, FormatText(LocalizedString(IDS_EXTRACTING), LeftToRightName(NameOf(path))));
}

// Returns false once a cancel was requested, so the caller can stop.
bool StartDialog::ShowCurrentFile(const WideString& name, bool skipping) {
  // Only the name is kept: most are never shown, so the text is made then.
  held_name_ = name;
  held_skipping_ = skipping;
  name_held_ = true;
  if (RefreshDue()) Refresh();
  return !state_.cancel_requested;
}

void StartDialog::ShowProgress(std::int64_t done, std::int64_t total) {
  // Negative values count as 0. Both values are halved until total fits: total 4e18 and done 1e18
  // give 1.25e17 and 3.125e16 after five halvings, so 25 percent.
  std::uint64_t d = done > 0 ? std::uint64_t(done) : 0, t = total > 0 ? std::uint64_t(total) : 0;
  int percent = 0;
  if (t != 0) {
    if (d >= t) {
      percent = 100;
    } else {
      // Keeps done * 100 within 64 bits.
      while (t > (~std::uint64_t(0) / 100)) {
        d >>= 1;
        t >>= 1;
      }
      percent = int(d * 100 / t);
    }
  }
  // The bar is only sent a message when the whole percentage changes.
  if (percent != progress_) {
    progress_ = percent;
    SendMessageW(static_cast<HWND>(Item(IDC_PROGRESS)), PBM_SETPOS, WPARAM(percent), 0);
  }
  if (RefreshDue()) Refresh();
}

// This member hides the free function of the same name, which is why Refresh calls
// zvx::PumpOneMessage.
void StartDialog::PumpOneMessage() {
  if (RefreshDue()) Refresh();
}

// True at most once per kRefreshMs, and it moves the next due time on.
bool StartDialog::RefreshDue() {
  const std::uint64_t now = GetTickCount64();
  if (now < next_refresh_) return false;
  next_refresh_ = now + kRefreshMs;
  return true;
}

void StartDialog::Refresh() {
  ShowHeldName();
  // The batch also stops early on a cancel, an empty queue or WM_QUIT.
  for (int i = 0; i < kMessagesPerRefresh && !state_.cancel_requested && zvx::PumpOneMessage(); ++i) {
  }
}

// The text is made only when the name is shown, and the flag is cleared so repeated calls do
// nothing.
void StartDialog::ShowHeldName() {
  if (!name_held_) return;
  name_held_ = false;
  const WideString text =
      FormatText(LocalizedString(held_skipping_ ? IDS_SKIPPING : IDS_CMDEXTRACTING), LeftToRightName(held_name_));
  SetDlgItemTextW(static_cast<HWND>(window_), IDC_DESTTITLE, WinText(text));
}

ReplaceAnswer StartDialog::AskReplace(WideString& name, std::uint64_t size, TimeValue modified) {
  ShowHeldName();
  return zvx::AskReplace(window_, settings_, state_, name, size, modified);
}

bool StartDialog::AskPassword(const WideString& entry_name, WideString& password) {
  ShowHeldName();
  return zvx::AskPassword(window_, settings_, state_, typed_password_, entry_name, password);
}

// ES_SYSTEM_REQUIRED resets the system's idle timer during long runs. A cancel hands over to
// ErrorHandler().Exit with ExitUserBreak.
void StartDialog::PollUserBreak() {
  if (RefreshDue()) {
    Refresh();
    SetThreadExecutionState(ES_SYSTEM_REQUIRED);
  }
  if (state_.cancel_requested) ErrorHandler().Exit(ExitUserBreak);
}

// The last error is saved because the log's window calls may change it, and it is restored for the
// caller. Sharing and lock violations are noted in sharing_violation_seen_.
void StartDialog::ReportErrorText(const WideString& text) {
  if (state_.cancel_requested || text.empty()) return;
  const DWORD last_error = GetLastError();
  AddLogLine(true, text);
  ++state_.error_count;
  if (last_error == ERROR_SHARING_VIOLATION || last_error == ERROR_LOCK_VIOLATION) sharing_violation_seen_ = true;
  SetLastError(last_error);
}

void StartDialog::ShowErrorBox(const WideString& text, const WideString& caption) {
  // Nobody there to close a box. Its one use, the wrong password, is
  // logged by the entry that then fails.
  if (settings_.unattended) return;
  ShowHeldName();
  ShowMessageBox(window_, text, caption, MB_OK);
}

// Unattended, the answer is Cancel.
bool StartDialog::AskRetryBox(const WideString& text, const WideString& caption) {
  if (settings_.unattended) return false;
  ShowHeldName();
  return ShowMessageBox(window_, text, caption, MB_RETRYCANCEL | MB_ICONEXCLAMATION) == IDRETRY;
}

}  // namespace zvx
