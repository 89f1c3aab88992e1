// Windows only: the start dialog, the module's one main window. The run fills
// two seams (initialisation and the operation); the dialog owns the buttons'
// states, the message log, the progress display and the engine's hooks.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "sfx/control/html_viewer_win.h"
#include "sfx/control/message_table.h"
#include "sfx/control/sfx_settings.h"
#include "sfx/zip/extraction_ui.h"
#include "sfx/zip/protected_password.h"

namespace zvx {

class StartDialog;

// What the run does inside the dialog's handlers.
class StartDialogRun {
 public:
  virtual ~StartDialogRun() = default;
  // WM_INITDIALOG, after the fixed initial state.
  virtual void Initialise(StartDialog& dialog) = 0;
  // The default button while no operation runs, with the destination box's text.
  virtual void Operate(StartDialog& dialog, const WideString& destination) = 0;
};

// Takes one waiting window message, if any, and dispatches it (through the
// start dialog's keyboard handling while the dialog exists). False when none
// waited, or the one that did was the outer loop's quit (put back).
bool PumpOneMessage();
// Waits for a process in 10 ms slices, dispatching messages meanwhile.
void WaitPumping(void* process_handle);
// The text shown before the operation when the script gives none.
WideString DefaultInstructions(bool has_setup_command);

class StartDialog : public ExtractionUi, public SfxMessageUi {
 public:
  StartDialog(SfxSettings& settings, SfxRunState& state, StartDialogRun& run)
      : settings_(settings), state_(state), run_(run) {}
  StartDialog(const StartDialog&) = delete;
  StartDialog& operator=(const StartDialog&) = delete;
  ~StartDialog() override;

  // Runs "STARTDLG" modally (no owner); returns the dialog's result.
  std::intptr_t Run();
  void* window() const { return window_; }  // HWND, null when not shown

  // Initial state, for the run's initialisation.
  void SetDestination(const WideString& folder);
  void AddDestinationChoice(const WideString& folder);
  WideString Destination() const;
  // "Extract" wording without Setup commands, "Install" with them.
  void SetWording(bool has_setup_command);
  // Silent mode 2 disables the box; TempMode the box and Browse.
  void DisableDestination(bool browse_too);
  // The script's text or the instructions (plain or HTML) in the text
  // area until the log starts.
  void ShowText(const WideString& text);
  void ClearTextArea();
  void SetDefaultButtonText(const WideString& text);
  // Presses the default button: synchronously (sent) or later (posted).
  void PressDefaultButton(bool synchronously);
  // Ends the modal loop once the running handler returns.
  void End(std::intptr_t result);

  // The operation's look: Browse and the box hidden, separator shown, the
  // file-name label emptied and literal, "Pause".
  void BeginOperationLook();
  // After the operation: the default button enabled again and reading
  // "Close", the file-name label emptied; with errors the dialog waits in
  // the close state.
  void EndOperationLook(bool close_state);
  // The run ended early: close state, Cancel disabled, and the dialog ends
  // at once unless there is a log worth reading.
  void FatalStop();

  void AddLogLine(bool error_style, const WideString& text);

  // ExtractionUi
  void ShowArchiveName(const WideString& path) override;
  bool ShowCurrentFile(const WideString& name, bool skipping) override;
  void ShowProgress(std::int64_t done, std::int64_t total) override;
  void PumpOneMessage() override;
  ReplaceAnswer AskReplace(WideString& name, std::uint64_t size, TimeValue modified) override;
  bool AskPassword(const WideString& entry_name, WideString& password) override;
  // Unattended, the -p password stays for later entries; only this entry fails.
  void PasswordRefused() override {
    if (settings_.unattended) {
      state_.password_refused = true;
    } else {
      settings_.password.Clear();
    }
  }
  bool NoPasswordFailsEntry() const override { return settings_.unattended; }
  bool CancelRequested() const override { return state_.cancel_requested; }
  void PollUserBreak() override;

  // SfxMessageUi
  void ReportErrorText(const WideString& text) override;
  void ShowErrorBox(const WideString& text, const WideString& caption) override;
  bool AskRetryBox(const WideString& text, const WideString& caption) override;

  bool sharing_violation_seen() const { return sharing_violation_seen_; }

 private:
  friend struct StartDialogHandlers;

  // The dialog procedure's handlers.
  void OnInitDialog(void* window);
  void OnDefaultButton();
  void OnCancel();
  void OnBrowse();
  void OnDestroy();
  void* Item(int id) const;
  // Files come faster than anyone can read their names, and every label
  // change and message check is a round trip to the window system: both are
  // served at most once per refresh interval. True when one is due.
  bool RefreshDue();
  // The waiting messages, and a file name not yet shown.
  void Refresh();
  // Shows the name held back, before anything that waits for the user.
  void ShowHeldName();

  SfxSettings& settings_;
  SfxRunState& state_;
  StartDialogRun& run_;
  void* window_ = nullptr;
  void* big_icon_ = nullptr;
  bool sharing_violation_seen_ = false;
  int progress_ = -1;
  std::uint64_t next_refresh_ = 0;  // GetTickCount64
  WideString held_name_;            // the file the label has yet to name
  bool held_skipping_ = false;
  bool name_held_ = false;
  // The password typed last; wiped with the dialog.
  ProtectedPassword typed_password_;
  HtmlViewer viewer_;
};

}  // namespace zvx
