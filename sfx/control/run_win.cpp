// One self-extractor run: process set-up, the start dialog in which the
// script is read and the operation runs, and the exit tasks.
#include "sfx/control/run_win.h"

#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <ole2.h>

#include "common/disk_file.h"
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/language_file_win.h"
#include "common/localized_string.h"
#include "common/message_box.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/elevation_win.h"
#include "sfx/control/known_keys.h"
#include "sfx/control/message_table.h"
#include "sfx/control/prompts_win.h"
#include "sfx/control/run_rules.h"
#include "sfx/control/script.h"
#include "sfx/control/setup_actions_win.h"
#include "sfx/control/start_dialog_win.h"
#include "sfx/control/startup_checks.h"
#include "sfx/control/string_ids.h"
#include "sfx/control/system_folders.h"
#include "sfx/zip/unzip.h"

namespace zvx {

namespace {

constexpr DWORD kTimerProcExceptionSuppression = 7;  // UOI_TIMERPROC_EXCEPTION_SUPPRESSION

// What the script asks of the dialog and the system.
class DialogScriptHost : public ScriptHost {
 public:
  DialogScriptHost(StartDialog& dialog, const SfxSettings& settings, SfxRunState& state)
      : dialog_(dialog), settings_(settings), state_(state) {}

  void SetTitle(const WideString& title) override {
    SetWindowTextW(static_cast<HWND>(dialog_.window()), WinText(title));
  }
  void SetDestinationText(const WideString& path) override { dialog_.SetDestination(path); }
  void AddDestinationChoice(const WideString& path) override { dialog_.AddDestinationChoice(path); }
  bool AskYesNo(const WideString& question, const WideString& caption) override {
    return ShowMessageBox(dialog_.window(), question, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
  }
  void EndDialog(int result) override { dialog_.End(result); }
  WideString ProgramsFolder() override { return ProgramFilesFolder(); }
  WideString TempPath() override { return TemporaryFolder(); }
  NewFolder MakeNewFolder(const WideString& path, bool user_only) override {
    return CreateFreshFolder(path, user_only);
  }
  void RemoveEmptyFolder(const WideString& path) override { RemoveDirectoryW(WinText(path)); }
  bool LoadSavedDestination(const WideString& path, WideString& remembered) override {
    return zvx::LoadSavedDestination(path, remembered);
  }
  void RunSetupCommand(const WideString& program, ShowState show, bool is_presetup) override {
    zvx::RunSetupCommand(dialog_.window(), settings_, state_, program, show, is_presetup);
  }
  void DeleteMatching(const WideString& value) override {
    if (!zvx::DeleteMatching(value)) dialog_.AddLogLine(true, FormatText(LocalizedString(IDS_SKIPPING), value));
  }
  void CreateShortcut(const Array<WideString>& parameters) override {
    zvx::CreateShortcut(parameters, settings_, state_);
  }

 private:
  StartDialog& dialog_;
  const SfxSettings& settings_;
  SfxRunState& state_;
};

WideString QuotedIfBlank(const WideString& path) {
  const bool quoted = path.size() >= 2 && path.front() == u'"' && path.back() == u'"';
  if (quoted || path.find(u' ') == WideString::npos) return path;
  return u"\"" + path + u"\"";
}

// Whether the nearest existing folder above path is a file: no rights make
// such a destination, so it is no reason to restart elevated.
bool BelowAFile(WideString path) {
  for (;;) {
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    const std::size_t start = NameStart(path);
    if (start == 0) return false;
    path.resize(start);
    while (path.size() > 1 && IsSeparator(path.back())) path.pop_back();
    if (path.empty() || path.back() == u':' || IsSeparator(path.back())) return false;
    const std::uint32_t attributes = GetAttributes(path);
    if (attributes != kInvalidAttributes) return !IsFolderAttr(attributes);
  }
}

class SfxRun : public StartDialogRun {
 public:
  SfxRun(SfxSettings& settings, SfxRunState& state) : settings_(settings), state_(state) {}

  // An error reported through ErrorReporter::Exit ends what the handler
  // does: each step below returns when the run is ending, and the dialog
  // then stops.
  void Initialise(StartDialog& dialog) override {
    InitialiseDialog(dialog);
    if (TakeEnding()) Stop(dialog);
  }

  void Operate(StartDialog& dialog, const WideString& destination) override {
    RunOperation(dialog, destination);
    if (TakeEnding()) {
      state_.extracting = false;
      state_.operation_running = false;
      Stop(dialog);
    }
  }

 private:
  static bool TakeEnding() {
    ZVX_EXIT code;
    return ErrorHandler().TakeEnding(code);
  }
  static bool Ending() { return ErrorHandler().ending(); }

  // The fatal stop; with nobody there, a log kept open would wait for ever.
  void Stop(StartDialog& dialog) {
    dialog.FatalStop();
    if (settings_.unattended) dialog.End(1);
  }

  // False when the pass ended the run.
  bool Pass(StartDialog& dialog, ScriptPass pass) {
    if (state_.comment.empty()) return true;
    DialogScriptHost host(dialog, settings_, state_);
    RunScriptPass(host, state_.comment, pass, settings_, state_);
    return !Ending();
  }

  void InitialiseDialog(StartDialog& dialog) {
    WideString folder = settings_.destination;
    if (folder.empty()) CurrentDirectory(folder);
    dialog.SetDestination(folder);
    state_.log_started = false;
    // A comment that cannot be used is logged and the run goes on without a
    // script; only a reader that ends the run stops it here.
    state_.comment = ReadArchiveComment(state_.module_path);
    if (TakeEnding()) {
      state_.archive_failed = true;
      Stop(dialog);
    }
    if (!Pass(dialog, ScriptPass::kEarly)) return;
    dialog.SetWording(settings_.has_setup_command);
    if (!state_.comment.empty()) {
      if (!Pass(dialog, ScriptPass::kContent)) return;
      if (!settings_.text.empty() && settings_.silent_mode == 0) dialog.ShowText(settings_.text);
      if (settings_.silent_mode != 1) {
        SetForegroundWindow(static_cast<HWND>(dialog.window()));
        // The first copy asked; a copy started with -el by hand, with
        // nothing handed over, did not.
        if (!settings_.elevated_child || state_.parent_desktop_folder.empty()) {
          if (!Pass(dialog, ScriptPass::kLicense)) return;
          if (!settings_.license_text.empty() && !ShowLicence(settings_)) {
            state_.cancel_requested = true;
            dialog.End(1);
            return;
          }
        }
      }
      if (!Pass(dialog, ScriptPass::kTempFolder)) return;
      if (state_.cancel_requested) return;  // the TempMode question was declined
    }
    if (!state_.log_started && settings_.text.empty() && settings_.silent_mode == 0) {
      dialog.ShowText(DefaultInstructions(settings_.has_setup_command));
    }
    if (settings_.silent_mode == 2) dialog.DisableDestination(false);
    if (settings_.temp_mode) dialog.DisableDestination(true);
    if (settings_.silent_mode != 0 && !state_.cancel_requested) dialog.PressDefaultButton(settings_.silent_mode == 1);
    if (state_.archive_failed) dialog.SetDefaultButtonText(LocalizedString(IDS_DONE));
  }

  void RunOperation(StartDialog& dialog, const WideString& destination) {
    const WideString dest = destination;
    if (state_.archive_failed) {
      state_.cancel_requested = true;
      dialog.End(1);
      return;
    }
    // A damaged archive is found before anything is made or run.
    ExtractionOptions options;
    options.name_masks.Add(u"*");
    options.archive_name = state_.module_path;
    options.replace.rule = settings_.overwrite_mode == OverwriteMode::kAlways  ? ReplaceRule::kReplaceAll
                           : settings_.overwrite_mode == OverwriteMode::kNever ? ReplaceRule::kNever
                                                                               : ReplaceRule::kAsk;
    options.replace.freshen = settings_.freshen;
    options.replace.update = settings_.update;
    const ExtractionResult check = CheckArchive(options, dialog);
    if (check.exit_code != ExitSuccess) {
      dialog.BeginOperationLook();  // no destination to choose for it
      Stop(dialog);
      if (state_.error_count > 0 && !state_.cancel_requested && !settings_.unattended && dialog.window() != nullptr) {
        ShowMessageBox(dialog.window(), LocalizedString(IDS_BADARCHIVE), LocalizedString(IDS_ERROR),
                       MB_ICONEXCLAMATION);
      }
      return;
    }
    options.packed_total = check.packed_total;

    if (!settings_.elevated_child && settings_.save_path && !settings_.destination.empty()) {
      StoreSavedDestination(settings_.destination, dest);
    }
    // The TempMode folder was made, with its access list, when its name was
    // chosen; one that could not be made is not made here by someone else's rules.
    if (settings_.temp_mode && !state_.temp_folder_made) {
      FailDestination(dialog, dest);
      return;
    }

    // The destination: made, entered and tried for writing.
    bool need_elevation = false;
    MakeFolderPath(dest, true);
    if (MakeFolder(dest, false, 0) != kMakeFolderCreated) {
      const std::uint32_t error = platform::LastError();
      need_elevation = error == ERROR_ACCESS_DENIED || (error == ERROR_PATH_NOT_FOUND && !BelowAFile(dest));
    }
    bool usable = false;
    if (ChangeDirectory(dest)) {
      usable = settings_.elevated_child || ProbeWriteAccess();
      if (Ending()) return;
      if (!usable && platform::LastError() == ERROR_ACCESS_DENIED) need_elevation = true;
    } else if (platform::LastError() == ERROR_ACCESS_DENIED) {
      need_elevation = true;
    }
    if (!usable) {
      if (need_elevation && !settings_.elevated_child && RestartElevated(dialog.window(), settings_, state_, dest)) {
        dialog.End(0);
        return;
      }
      if (Ending()) return;
      FailDestination(dialog, dest);
      return;
    }

    // Logged once the destination is usable: a mistyped one leaves the
    // text area as it was.
    if (state_.error_count == 0) dialog.ClearTextArea();
    dialog.AddLogLine(false, settings_.temp_mode
                                 ? WideString(LocalizedString(IDS_EXTRFILESTOTEMP))
                                 : FormatText(LocalizedString(IDS_EXTRFILESTO), LeftToRightName(QuotedIfBlank(dest))));
    state_.operation_running = true;
    dialog.BeginOperationLook();
    if (!Pass(dialog, ScriptPass::kPresetup) || !Pass(dialog, ScriptPass::kDelete)) return;
    state_.extracting = true;
    const ExtractionResult extraction = ExtractArchive(options, dialog);
    state_.extracting = false;
    // A cancelled password prompt logs nothing, but the run counts it.
    if (extraction.password_cancelled) ++state_.error_count;
    if (extraction.ended) Stop(dialog);
    if (!Pass(dialog, ScriptPass::kShortcut)) return;
    if (!state_.cancel_requested && state_.error_count == 0 && state_.child_process == nullptr &&
        !Pass(dialog, ScriptPass::kSetup)) {
      return;
    }
    state_.operation_running = false;

    if (state_.error_count > 0) {
      if (state_.cancel_requested) {
        dialog.End(1);
        return;
      }
      dialog.EndOperationLook(true);
      const ZVX_EXIT code = ErrorHandler().exit_code();
      WideString text = LocalizedString(code == ExitCreateError ? IDS_CREATEERRORS
                                        : code == ExitDataError ? IDS_CRCERRORS
                                                                : IDS_ERRORS);
      if (code == ExitCreateError && dialog.sharing_violation_seen()) {
        text += u"\n";
        text += LocalizedString(IDS_RESTARTHINT);
      }
      // Nobody there: the exit code says it all.
      if (settings_.unattended) {
        dialog.End(1);
        return;
      }
      ShowMessageBox(dialog.window(), text, LocalizedString(IDS_ERROR), MB_ICONEXCLAMATION);
      return;  // the log stays to be read; Close ends the dialog
    }
    dialog.EndOperationLook(false);
    if (!state_.cancel_requested && !state_.not_replaced && !settings_.unattended &&
        (!settings_.done_text.empty() || !settings_.done_caption.empty())) {
      WideString caption = settings_.done_caption;
      if (caption.empty()) {
        wchar_t title[512] = {};
        GetWindowTextW(static_cast<HWND>(dialog.window()), title, 512);
        caption = FromWinText(title);
      }
      ShowMessageBox(dialog.window(), settings_.done_text, caption, MB_ICONINFORMATION);
    }
    dialog.End(1);
  }

  void FailDestination(StartDialog& dialog, const WideString& dest) {
    const WideString text = LeftToRightName(u"\"" + dest + u"\"") + u"\n" + LocalizedString(IDS_BADFOLDER);
    if (settings_.silent_mode == 0 && !settings_.unattended && !settings_.temp_mode) {
      // Back to the waiting dialog so the path can be corrected (a TempMode
      // folder cannot be): nothing is recorded against the run.
      ShowMessageBox(dialog.window(), text, LocalizedString(IDS_ERROR), MB_ICONEXCLAMATION);
      return;
    }
    ErrorHandler().SetExitCode(ExitWarning);
    if (settings_.unattended) {
      dialog.AddLogLine(true, text);
    } else {
      ShowMessageBox(dialog.window(), text, LocalizedString(IDS_ERROR), MB_ICONEXCLAMATION);
    }
    ++state_.error_count;
    dialog.End(0);
  }

  SfxSettings& settings_;
  SfxRunState& state_;
};

void Publish(const char16_t* name, const WideString& value) { SetEnvironmentVariableW(WinText(name), WinText(value)); }

}  // namespace

int RunSelfExtractor(const WideString& planted_library) {
  SfxSettings settings;
  SfxRunState state;

  const wchar_t* line = GetCommandLineW();
  WideString command_line = line != nullptr ? FromWinText(line) : WideString();
  ReadModuleSwitches(command_line, settings);
  // Before anything here can load a library (a hand-off may).
  if (!planted_library.empty()) RefuseToRun(planted_library, settings.unattended);
  if (line != nullptr) {
    // An elevated copy publishes what the user typed, not its own switches;
    // without the hand-off it publishes nothing.
    bool publish = !settings.elevated_child;
    if (settings.elevated_child) publish = ReceiveHandOff(settings, state, command_line);
    if (ErrorHandler().ending()) return 0;  // the entry point returns the reporter's code
    if (publish) {
      // The password stays with this run: started programs do not see it.
      const WideString published = WithoutPasswordSwitches(command_line);
      Publish(u"sfxcmd", published);
      if (!command_line.empty()) Publish(u"sfxpar", ParametersAfterProgram(published));
    }
  }

  // Faults in timer callbacks are not to be swallowed.
  BOOL suppress = FALSE;
  SetUserObjectInformationW(GetCurrentProcess(), int(kTimerProcExceptionSuppression), &suppress, sizeof suppress);
  CurrentDirectory(state.start_folder);
  OleInitialize(nullptr);
  INITCOMMONCONTROLSEX controls = {sizeof controls, 0x7FF};
  InitCommonControlsEx(&controls);

  state.module_path = ModulePath();
  Publish(u"sfxname", state.module_path);
  SYSTEMTIME now;
  GetLocalTime(&now);
  Publish(u"sfxstime",
          StartTimeText(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds));

  // The language data lies between the module and its archive; the
  // archive's own signature ends the search.
  LanguageLoadOptions language;
  language.stop_at_archive_signature = true;
  LoadLanguageFile(state.module_path, kSfxKnownKeys, language);
  if (ErrorHandler().ending()) return 0;

  SfxRun run(settings, state);
  {
    StartDialog dialog(settings, state, run);
    SfxMessageOutput output(dialog);
    ErrorHandler().SetOutput(&output);
    dialog.Run();
    ErrorHandler().SetOutput(nullptr);
  }

  if (ErrorHandler().ending()) return 0;
  if (state.exit_delay_ms != 0) Sleep(DWORD(state.exit_delay_ms));
  if (settings.temp_mode) RemoveTempFolder(settings, state);
  if (ErrorHandler().exit_code() == ExitSuccess && state.cancel_requested) ErrorHandler().SetExitCode(ExitUserBreak);
  state.cancel_requested = true;
  settings.password.Clear();
  std::int32_t code = FinalExitCode(std::int32_t(ErrorHandler().exit_code()), settings, state);
  if (state.child_process != nullptr) {
    // The elevated copy did the work: its exit code is the run's.
    WaitPumping(state.child_process);
    DWORD child_code = 0;
    if (GetExitCodeProcess(static_cast<HANDLE>(state.child_process), &child_code)) code = std::int32_t(child_code);
    CloseHandle(static_cast<HANDLE>(state.child_process));
    state.child_process = nullptr;
  }
  OleUninitialize();
  return code;
}

}  // namespace zvx
