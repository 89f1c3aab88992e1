// Runs the start dialog and the prompts with a scripted stand-in for the run
// and the engine, for the dialog tests to drive. Writes what it saw, one item
// a line (UTF-8), to the report file.
//   dialog_fixture start [--setup] [--errors] --dir FOLDER --report FILE
//   dialog_fixture prompts --dir FOLDER --report FILE
//   dialog_fixture licence [--title TITLE]          (exit code 1 accepted, 0 declined)
//   dialog_fixture scale --report FILE              (the pictures of "SCALEDLG" before and
//                                                    after ScaleDialogBitmaps)
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/strings.h"
#include "common/win_text.h"
#include "sfx/control/dialog_ids.h"
#include "sfx/control/prompts_win.h"
#include "sfx/control/side_picture_win.h"
#include "sfx/control/start_dialog_win.h"

namespace zvx {
namespace {

// Lines collected in the order they are reported, already as UTF-8 bytes; every mode writes them
// out one per line at its end, each open truncating the file.
std::vector<std::string> g_report;

void Report(const WideString& line) {
  const NarrowString bytes = WideToUtf8(line);
  g_report.push_back(std::string(bytes.data(), bytes.size()));
}

// Turns a number into decimal text for report lines; 24 characters hold the longest signed 64-bit
// value, which is 20 characters with its minus sign, plus the terminator.
WideString Number(std::int64_t value) {
  char16_t buffer[24];
  Int64ToText(value, buffer, 24);
  return buffer;
}

// Filled by wWinMain from the command line; a flag that is not given keeps its default, so strings
// stay empty and bools stay false.
struct Options {
  bool setup = false;
  bool errors = false;
  bool press_again = false;  // the default button is pressed again during the operation
  WideString dir;
  WideString report;
  WideString title;
};

// Each log line with the style of its first character: N normal, E error, ? other.
void DumpLog(StartDialog& dialog) {
  // Reads every line of the rich edit log, together with the character format of its first
  // character, so the report can tell normal lines from error lines.
  HWND edit = GetDlgItem(static_cast<HWND>(dialog.window()), IDC_TEXTAREA);
  const int lines = int(SendMessageW(edit, EM_GETLINECOUNT, 0, 0));
  for (int i = 0; i < lines; ++i) {
    const LRESULT start = SendMessageW(edit, EM_LINEINDEX, WPARAM(i), 0);
    const LRESULT length = SendMessageW(edit, EM_LINELENGTH, WPARAM(start), 0);
    // Empty lines are skipped, because there is no first character whose format could be read.
    if (length <= 0) continue;
    // EM_GETLINE takes the buffer size in its first WORD and does not add a terminator; the buffer
    // is zeroed and one slot larger than announced, and only the returned count of copied
    // characters is used.
    std::vector<wchar_t> text(std::size_t(length) + 2, L'\0');
    *reinterpret_cast<WORD*>(text.data()) = WORD(length + 1);
    const LRESULT copied = SendMessageW(edit, EM_GETLINE, WPARAM(i), LPARAM(text.data()));
    // Selects only the line's first character, so that SCF_SELECTION reports that character's
    // format rather than a mix.
    SendMessageW(edit, EM_SETSEL, WPARAM(start), LPARAM(start + 1));
    CHARFORMATW format = {};
    format.cbSize = sizeof format;
    SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
    const bool bold = (format.dwEffects & CFE_BOLD) != 0;
    const bool auto_colour = (format.dwEffects & CFE_AUTOCOLOR) != 0;
    const char16_t* style = u"?";
    if (!bold && auto_colour) style = u"N";
    // An error line must be bold with the explicit colour RGB(160, 0, 0); a line matching neither
    // rule keeps "?", so a wrong style shows up in the report.
    if (bold && !auto_colour && format.crTextColor == RGB(160, 0, 0)) style = u"E";
    Report(WideString(u"log ") + style + u"|" +
           WideString(reinterpret_cast<const char16_t*>(text.data()), std::size_t(copied)));
  }
}

// Current position of the progress bar, reported after each ShowProgress to show how done and
// total were mapped onto the bar.
int ProgressPosition(StartDialog& dialog) {
  return int(SendDlgItemMessageW(static_cast<HWND>(dialog.window()), IDC_PROGRESS, PBM_GETPOS, 0, 0));
}

// Scripted run that the StartDialog calls back into; it drives the dialog through each state and
// reports what it reads back, and it holds references to settings and state owned by RunStart.
class FakeRun : public StartDialogRun {
 public:
  FakeRun(const Options& options, const SfxSettings& settings, SfxRunState& state)
      : options_(options), settings_(settings), state_(state) {}

  // The wording depends on has_setup_command, which the tests check as Install or Extract on the
  // default button and in the instructions.
  void Initialise(StartDialog& dialog) override {
    dialog.SetDestination(u"C:\\dest");
    dialog.SetWording(settings_.has_setup_command);
    dialog.ShowText(DefaultInstructions(settings_.has_setup_command));
  }

  // Counts its calls, so a second start of the operation would show in the report.
  void Operate(StartDialog& dialog, const WideString& destination) override {
    SfxRunState& state = state_;
    ++operations_;
    // Holds operation_running while it presses the default button again and pumps 50 messages; if
    // that press started a new operation, Operate would be re-entered and the count would pass 1,
    // but the test expects "operations 1".
    if (options_.press_again) {
      // As while a started program is waited for: running, not extracting.
      state.operation_running = true;
      if (operations_ == 1) {
        dialog.PressDefaultButton(false);
        for (int i = 0; i < 50; ++i) dialog.PumpOneMessage();
      }
      Report(u"operations " + Number(operations_));
      state.operation_running = false;
      // Closes the dialog with result 1, which RunStart returns as the exit code.
      dialog.End(1);
      return;
    }
    state.operation_running = true;
    dialog.AddLogLine(false, u"to " + destination);
    dialog.BeginOperationLook();
    state.extracting = true;
    dialog.ShowArchiveName(u"C:\\dist\\setup.exe");
    const struct {
      std::int64_t done, total;
    } steps[] = {{0, 0}, {150, 100}, {1000000000000000000, 4000000000000000000}, {1, 2}};
    for (const auto& step : steps) {
      dialog.ShowProgress(step.done, step.total);
      Report(u"progress " + Number(step.done) + u" " + Number(step.total) + u" " + Number(ProgressPosition(dialog)));
    }
    // A second name follows right after the first, which the test shows is not displayed on its
    // own until the replace question brings it out.
    dialog.ShowCurrentFile(u"old.txt", true);
    dialog.AddLogLine(false, u"Tom & Jerry.txt");
    dialog.ShowCurrentFile(u"Tom & Jerry.txt", false);
    if (options_.errors) {
      // Sets the last error before reporting, so the test can check that ReportErrorText keeps it
      // (it expects 32) and that the dialog noticed the sharing violation.
      SetLastError(ERROR_SHARING_VIOLATION);
      dialog.ReportErrorText(u"Cannot create locked.txt");
      Report(u"last error after report " + Number(GetLastError()));
      Report(u"sharing violation " + Number(dialog.sharing_violation_seen()));
      // Empty text adds no log line and is not counted: the test expects only two errors in all.
      dialog.ReportErrorText(u"");  // nothing
    }
    // Built with a '/' separator; the replace dialog is expected to show the path with a
    // backslash.
    WideString name = options_.dir + u"/existing.txt";
    // A size of 42 and time 0, the entry with no time, for which the dialog shows "modified on "
    // with nothing after it.
    const int answer = int(dialog.AskReplace(name, 42, 0));
    Report(u"replace " + Number(answer) + u" " + name);
    // Waits for the test, keeping the window alive.
    const std::wstring event_name = L"zvx_dialog_fixture_go_" + std::to_wstring(GetCurrentProcessId());
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    Report(u"waiting");
    // Writes the lines reported so far; RunStart writes the file again at the end, replacing this
    // with the full list.
    WriteReport();
    while (!state.cancel_requested && WaitForSingleObject(go, 10) == WAIT_TIMEOUT) dialog.PumpOneMessage();
    CloseHandle(go);
    // The test expects 0 here after Cancel and 1 after the event was set.
    Report(u"continue " + Number(dialog.ShowCurrentFile(u"last.txt", false)));
    // After Cancel this error is neither logged nor counted ("errors 0"); otherwise it is logged
    // in the error style and counted.
    dialog.ReportErrorText(u"Error after the end");
    Report(u"errors " + Number(state.error_count));
    state.extracting = false;
    state.operation_running = false;
    DumpLog(dialog);
    // With errors and no Cancel the dialog stays open with a Close button, and the user ends it;
    // otherwise the fixture ends the dialog itself.
    if (state.error_count > 0 && !state.cancel_requested) {
      // A name held back at the end is not shown by a later log line.
      dialog.ShowCurrentFile(u"shown.txt", false);  // takes a refresh that is due
      dialog.ShowCurrentFile(u"held.txt", false);
      dialog.EndOperationLook(true);
      dialog.AddLogLine(false, u"after the end");
    } else {
      dialog.End(1);
    }
  }

  // Writes all report lines so far; if the file cannot be opened, nothing is written and no error
  // is raised.
  void WriteReport() const {
    FILE* file = _wfopen(WinText(options_.report), L"wb");
    if (file == nullptr) return;
    for (const std::string& line : g_report) std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }

 private:
  // References to locals of RunStart, which outlive this object.
  const Options& options_;
  const SfxSettings& settings_;
  SfxRunState& state_;
  int operations_ = 0;
};

// Exit code 255 when Cancel was requested, otherwise the dialog's result; the tests check both
// values.
int RunStart(const Options& options) {
  SfxSettings settings;
  SfxRunState state;
  settings.has_setup_command = options.setup;
  FakeRun run(options, settings, state);
  StartDialog dialog(settings, state, run);
  const std::intptr_t result = dialog.Run();
  Report(u"result " + Number(result));
  Report(u"cancel " + Number(state.cancel_requested));
  run.WriteReport();
  return state.cancel_requested ? 255 : int(result);
}

// Asks with no owner window: first the two fixed overwrite modes, which should not ask, then six
// replace questions and four password requests, which the test answers in that order.
int RunPrompts(const Options& options) {
  SfxSettings settings;
  SfxRunState state;
  const WideString existing = options.dir + u"/existing.txt";
  // 2020-07-01 12:00 and 2021-01-15 08:30 UTC.
  const TimeValue kSummer = TimeValue(132380784000000000ull) * 100;
  const TimeValue kWinter = TimeValue(132551730000000000ull) * 100;
  for (OverwriteMode mode : {OverwriteMode::kAlways, OverwriteMode::kNever}) {
    settings.overwrite_mode = mode;
    WideString name = existing;
    const int answer = int(AskReplace(nullptr, settings, state, name, 42, kSummer));
    Report(u"fixed " + Number(answer) + u" " + Number(state.not_replaced));
  }
  settings.overwrite_mode = OverwriteMode::kAsk;
  // The 0 entry is a file without a time, which the test expects to show as "modified on ".
  const TimeValue times[] = {kWinter, 0, kWinter, kWinter, kWinter, kWinter};
  for (TimeValue time : times) {
    // Both flags are reset before each ask, so each report line shows only that answer's effect.
    state.not_replaced = false;
    state.cancel_requested = false;
    WideString name = existing;
    const int answer = int(AskReplace(nullptr, settings, state, name, 42, time));
    Report(u"replace " + Number(answer) + u" " + Number(state.not_replaced) + u" " + name + u" cancel " +
           Number(state.cancel_requested));
  }
  state.cancel_requested = false;
  ProtectedPassword typed;
  // Each ask starts from "stale", so the report shows what AskPassword leaves in the string;
  // clearing the store before the third ask makes that ask show the box again.
  for (int i = 0; i < 4; ++i) {
    if (i == 2) settings.password.Clear();  // as after a wrong password
    WideString password = u"stale";
    const bool ok = AskPassword(nullptr, settings, state, typed, u"secret/a.txt", password);
    Report(u"password " + Number(ok) + u" [" + password + u"] " + Number(state.cancel_requested));
  }
  // Exit code 2 tells the test that the report could not be written.
  FILE* file = _wfopen(WinText(options.report), L"wb");
  if (file == nullptr) return 2;
  for (const std::string& line : g_report) std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
  return 0;
}

// The exit code is 1 when the licence is accepted and 0 when it is declined.
int RunLicence(const Options& options) {
  SfxSettings settings;
  settings.license_title = options.title;
  // Longer than the text area, so where it opens shows.
  settings.license_text = u"Terms of use\r\nYou may copy these files.";
  // 60 clauses after the two opening lines give the 62 lines the test counts.
  for (int i = 1; i <= 60; ++i) settings.license_text += u"\r\nClause " + Number(i) + u".";
  return ShowLicence(settings) ? 1 : 0;
}

// "<id> bitmap WxH", "<id> icon", "<id> none" or "<id> text", and the
// control's own size.
WideString PictureLine(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  WideString line = Number(id);
  const LONG type = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
  BITMAP info = {};
  HANDLE image = reinterpret_cast<HANDLE>(SendMessageW(control, STM_GETIMAGE, IMAGE_BITMAP, 0));
  if (type == SS_ICON) {
    line += u" icon";
  } else if (type != SS_BITMAP) {
    line += u" text";
  } else if (image != nullptr && GetObjectW(image, sizeof info, &info) != 0) {
    line += u" bitmap " + Number(info.bmWidth) + u"x" + Number(info.bmHeight);
  } else {
    line += u" none";
  }
  RECT rect = {};
  GetWindowRect(control, &rect);
  return line + u" control " + Number(rect.right - rect.left) + u"x" + Number(rect.bottom - rect.top);
}

// Does all its work in WM_INITDIALOG: it reports the screen resolution and controls 11 to 15
// before and after scaling, then ends with 1 so that RunScale knows the dialog ran.
INT_PTR CALLBACK ScaleDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  HDC screen = GetDC(nullptr);
  Report(u"dpi " + Number(GetDeviceCaps(screen, LOGPIXELSX)) + u" " + Number(GetDeviceCaps(screen, LOGPIXELSY)));
  ReleaseDC(nullptr, screen);
  for (int id = 11; id <= 15; ++id) Report(u"before " + PictureLine(dialog, id));
  ScaleDialogBitmaps(dialog);
  for (int id = 11; id <= 15; ++id) Report(u"after " + PictureLine(dialog, id));
  EndDialog(dialog, 1);
  return TRUE;
}

int RunScale(const Options& options) {
  // DialogBoxParamW returns the value passed to EndDialog, so any value other than 1 means the
  // dialog did not run through its init step.
  if (DialogBoxParamW(GetModuleHandleW(nullptr), L"SCALEDLG", nullptr, ScaleDialogProc, 0) != 1) return 2;
  FILE* file = _wfopen(WinText(options.report), L"wb");
  if (file == nullptr) return 2;
  for (const std::string& line : g_report) std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
  return 0;
}

}  // namespace
}  // namespace zvx

// argv[1] picks the mode and the options are read from argv[2] on; a value flag takes the next
// argument, or an empty string when it is last, and unknown arguments are ignored.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 2) return 2;
  zvx::Options options;
  for (int i = 2; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const zvx::WideString next = i + 1 < argc ? zvx::FromWinText(argv[i + 1]) : zvx::WideString();
    if (arg == L"--setup") options.setup = true;
    if (arg == L"--errors") options.errors = true;
    if (arg == L"--press-again") options.press_again = true;
    if (arg == L"--dir") options.dir = next;
    if (arg == L"--report") options.report = next;
    if (arg == L"--title") options.title = next;
  }
  const std::wstring mode = argv[1];
  if (mode == L"start") return zvx::RunStart(options);
  if (mode == L"prompts") return zvx::RunPrompts(options);
  if (mode == L"licence") return zvx::RunLicence(options);
  if (mode == L"scale") return zvx::RunScale(options);
  return 2;
}
