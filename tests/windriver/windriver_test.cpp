// The window driver against its fixture program (fixture_app.cpp), under Wine here.
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "tests/windriver/fixture_ids.h"
#include "tests/windriver/windriver.h"

namespace zvx::windriver {
namespace {

// Generous limits for what should happen at once: a passing test never waits for them.
constexpr DWORD kLongMs = 10000;

::testing::AssertionResult Ok(const Status& status) {
  // Turns a driver Status into a gtest result, so a failed driver call shows the driver's own
  // message in the test log. A Status tests as true on success.
  if (status) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.message;
}

// Used to check that the driver's failure messages name the thing that went wrong, without fixing
// their exact wording.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// GetTickCount64 counts milliseconds and does not wrap, so this subtraction stays correct for the
// whole run.
ULONGLONG ElapsedSince(ULONGLONG start) { return GetTickCount64() - start; }

// Builds the full path of a program that sits in ModuleDirectory(), next to the test binary, such
// as the fixture or windriver.exe.
std::wstring Beside(const wchar_t* name) { return ModuleDirectory() + L"\\" + name; }

// Quotes the program and each argument separately, so an argument with spaces or quotes reaches
// the child as one argv entry. For example, "Fixture title" stays one argument and does not become
// two.
std::wstring CommandLine(const std::wstring& program, std::initializer_list<std::wstring> args) {
  std::wstring line = QuoteArgument(program);
  for (const auto& arg : args) line += L" " + QuoteArgument(arg);
  return line;
}

// Any command_line the caller put in the options is replaced. The ASSERT returns only from this
// helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test itself.
void StartFixture(std::initializer_list<std::wstring> args, Process* process, LaunchOptions options = {}) {
  options.command_line = CommandLine(Beside(L"windriver_fixture.exe"), args);
  ASSERT_TRUE(Ok(Process::Start(options, process)));
}

// Starts the fixture, then waits for it to end and returns its exit code. The Process is local to
// this helper, so nothing started here outlives the call.
void RunFixture(std::initializer_list<std::wstring> args, DWORD* exit_code, LaunchOptions options = {}) {
  Process process;
  ASSERT_NO_FATAL_FAILURE(StartFixture(args, &process, std::move(options)));
  ASSERT_TRUE(Ok(process.WaitForExit(kLongMs, exit_code)));
}

// Waits for the first window that matches as a dialog. Each dialog test drives its controls
// through this window.
void OpenDialog(std::initializer_list<std::wstring> args, Process* process, Window* window) {
  ASSERT_NO_FATAL_FAILURE(StartFixture(args, process));
  ASSERT_TRUE(Ok(process->WaitForWindow(WindowMatch::Dialog(), kLongMs, window)));
}

// was_killed() being false shows the program ended by its own choice within kLongMs, not through
// the driver's timeout kill.
void ExpectExit(Process& process, DWORD expected) {
  DWORD code = 0;
  ASSERT_TRUE(Ok(process.WaitForExit(kLongMs, &code)));
  EXPECT_EQ(code, expected);
  EXPECT_FALSE(process.was_killed());
}

// Walks a snapshot of all processes and keeps those whose recorded parent is pid, leaving pid
// itself out. If the snapshot cannot be taken, the result is empty.
std::vector<DWORD> LiveChildrenOf(DWORD pid) {
  std::vector<DWORD> children;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ParentProcessID == pid && entry.th32ProcessID != pid) children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

// Reads the check state straight through Win32 rather than the driver, so SetChecked is checked
// against the control itself. BM_GETCHECK answers BST_CHECKED or BST_UNCHECKED.
LRESULT CheckState(const Window& window, int id) {
  return SendMessageW(GetDlgItem(window.hwnd(), id), BM_GETCHECK, 0, 0);
}

// ---------------------------------------------------------------------------------------------------------------
// Dialogs

TEST(WindriverDialog, ReadsTheTextsSetAtRunTimeAndCancelEndsWithTwo) {
  Process process;
  Window window;
  // The extra arguments give the fixture the caption and prompt to set once it is running. The
  // checks below read these back from the live window.
  ASSERT_NO_FATAL_FAILURE(OpenDialog({L"dialog", L"Fixture title", L"Name, please:"}, &process, &window));
  EXPECT_EQ(window.Caption(), L"Fixture title");
  EXPECT_EQ(window.ClassName(), L"#32770");

  std::wstring text;
  ASSERT_TRUE(Ok(window.ControlText(IDC_PROMPT, &text)));
  EXPECT_EQ(text, L"Name, please:");
  ASSERT_TRUE(Ok(window.ControlText(IDC_NAME, &text)));
  EXPECT_EQ(text, L"start");

  std::vector<Control> controls;
  ASSERT_TRUE(Ok(window.Controls(&controls)));
  // Looks up a control by its id in the list the driver returned. On a miss it records a failure
  // and returns an empty Control, so the EXPECT that follows fails too and does not crash.
  auto with_id = [&](int id) -> Control {
    for (const Control& c : controls) {
      if (c.id == id) return c;
    }
    ADD_FAILURE() << "no control " << id;
    return {};
  };
  EXPECT_EQ(with_id(IDC_NAME).class_name, L"Edit");
  EXPECT_EQ(with_id(IDC_NAME).text, L"start");
  EXPECT_EQ(with_id(IDC_REMEMBER).text, L"&Remember me");
  EXPECT_EQ(with_id(IDC_MODE).class_name, L"ComboBox");
  EXPECT_EQ(with_id(IDC_STATUS).text, L"Mode: none");
  EXPECT_EQ(with_id(IDOK).text, L"OK");
  EXPECT_EQ(with_id(IDCANCEL).text, L"Cancel");
  EXPECT_TRUE(with_id(IDOK).visible && with_id(IDOK).enabled);

  // No control has id 999. The failure message must name the id that was asked for.
  Status missing = window.ControlText(999, &text);
  EXPECT_FALSE(missing);
  EXPECT_TRUE(Contains(missing.message, "999")) << missing.message;
  // No button is captioned "Finish". The message must list the buttons that do exist, and Cancel
  // is one of them.
  Status no_button = window.ClickButton(L"Finish");
  EXPECT_FALSE(no_button);
  EXPECT_TRUE(Contains(no_button.message, "\"Cancel\"")) << no_button.message;  // lists what is there

  ASSERT_TRUE(Ok(window.ClickButton(L"Cancel")));
  // The fixture ends with 2 when Cancel is pressed. IsGone then confirms the Window object sees
  // that its handle no longer exists.
  ExpectExit(process, 2);
  EXPECT_TRUE(window.IsGone());
}

TEST(WindriverDialog, TypedTextReachesTheProgram) {
  Process process;
  Window window;
  ASSERT_NO_FATAL_FAILURE(OpenDialog({L"dialog"}, &process, &window));
  // SetText replaces the whole content. This gives the edit a known "ab" before the appended
  // keystrokes.
  ASSERT_TRUE(Ok(window.SetText(IDC_NAME, L"ab")));
  ASSERT_TRUE(Ok(window.Type(IDC_NAME, L"cd \u00e9\u20ac")));  // after the existing text, not before it
  std::wstring text;
  ASSERT_TRUE(Ok(window.ControlText(IDC_NAME, &text)));
  // The accented letter and the euro sign check that text beyond ASCII is typed and read back
  // unchanged.
  EXPECT_EQ(text, L"abcd \u00e9\u20ac");
  ASSERT_TRUE(Ok(window.Type(IDC_NAME, L"\b\b")));  // keystrokes, so backspace deletes
  ASSERT_TRUE(Ok(window.ControlText(IDC_NAME, &text)));
  EXPECT_EQ(text, L"abcd ");
  ASSERT_TRUE(Ok(window.Click(IDOK)));
  // Across these tests the expected code is 10 for OK plus the length of the name. Here "abcd "
  // has 5 characters, so the code is 15.
  ExpectExit(process, 10 + 5);
}

TEST(WindriverDialog, ADisabledButtonIsNotPressedAndSaysSo) {
  Process process;
  Window window;
  ASSERT_NO_FATAL_FAILURE(OpenDialog({L"dialog"}, &process, &window));
  ASSERT_TRUE(Ok(window.SetText(IDC_NAME, L"")));  // the fixture disables OK while the name is empty
  ULONGLONG start = GetTickCount64();
  // The 200 passed here is how long Click waits for the button to become usable before it gives
  // up.
  Status status = window.Click(IDOK, 200);
  // 190 rather than 200 leaves room for the coarse resolution of the tick count.
  EXPECT_GE(ElapsedSince(start), 190u);  // it waited for the button to become usable
  EXPECT_FALSE(status);
  EXPECT_TRUE(Contains(status.message, "disabled")) << status.message;
  // Pressing the button by its caption is refused in the same way.
  EXPECT_FALSE(window.ClickButton(L"OK"));
  ASSERT_TRUE(Ok(window.Type(IDC_NAME, L"x")));
  ASSERT_TRUE(Ok(window.Click(IDOK)));
  // After one character is typed, OK is enabled and gives 10 + 1.
  ExpectExit(process, 10 + 1);  // the refused clicks did not end it with 10
}

TEST(WindriverDialog, CheckBoxAndComboChoicesReachTheProgram) {
  Process process;
  Window window;
  ASSERT_NO_FATAL_FAILURE(OpenDialog({L"dialog"}, &process, &window));
  // The call is repeated with the same value, then flipped. This shows SetChecked sets a state and
  // does not just toggle blindly.
  ASSERT_TRUE(Ok(window.SetChecked(IDC_REMEMBER, true)));
  EXPECT_EQ(CheckState(window, IDC_REMEMBER), BST_CHECKED);
  ASSERT_TRUE(Ok(window.SetChecked(IDC_REMEMBER, true)));  // already so: no toggle
  EXPECT_EQ(CheckState(window, IDC_REMEMBER), BST_CHECKED);
  ASSERT_TRUE(Ok(window.SetChecked(IDC_REMEMBER, false)));
  EXPECT_EQ(CheckState(window, IDC_REMEMBER), BST_UNCHECKED);
  ASSERT_TRUE(Ok(window.SetChecked(IDC_REMEMBER, true)));

  ASSERT_TRUE(Ok(window.SelectComboItem(IDC_MODE, L"Thorough")));
  // The dialog was notified as if a user had chosen: it updates its status line.
  ASSERT_TRUE(Ok(window.WaitForText(IDC_STATUS, L"Mode: Thorough", kLongMs)));
  // Waiting for a text the control does not hold fails after 100 ms. The message quotes what the
  // control really showed.
  Status stale = window.WaitForText(IDC_STATUS, L"Mode: Fast", 100);
  EXPECT_FALSE(stale);
  EXPECT_TRUE(Contains(stale.message, "Mode: Thorough")) << stale.message;  // says what it saw
  Status unknown = window.SelectComboItem(IDC_MODE, L"Slow");
  EXPECT_FALSE(unknown);
  // "Slow" is not among the combo's items. The failure message lists the items that exist,
  // including "Normal".
  EXPECT_TRUE(Contains(unknown.message, "\"Normal\"")) << unknown.message;
  EXPECT_FALSE(window.SetChecked(IDC_MODE, true));  // not a check box

  ASSERT_TRUE(Ok(window.ClickButton(L"OK")));
  // The status text waited on above shows the combo choice took effect in the fixture itself. The
  // terms of the expected sum follow from the name "start" (5), the checked box and the "Thorough"
  // mode.
  ExpectExit(process, 10 + 5 + 100 + 3000);
}

// ---------------------------------------------------------------------------------------------------------------
// Message boxes

TEST(WindriverMessageBox, ReadsTheTextAndEveryWayOfAnsweringReachesTheProgram) {
  // Each case names one way of answering, used as the trace label, together with the exit code
  // that answer should produce.
  struct Case {
    const char* how;
    std::function<Status(const Window&)> answer;
    DWORD expected;
  };
  // The three cases press a button by its caption, click it by its id, and send a WM_COMMAND
  // straight to the box.
  const Case cases[] = {
      {"button text", [](const Window& w) { return w.ClickButton(L"Yes"); }, IDYES},
      {"button id", [](const Window& w) { return w.Click(IDNO); }, IDNO},
      {"WM_COMMAND", [](const Window& w) { return w.Command(IDYES); }, IDYES},
  };
  // The embedded newline checks that a message text spanning several lines is read back whole.
  const std::wstring question = L"Replace the file?\nIt is newer.";
  // Each case starts a fresh fixture, because answering closes the box and ends the program.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Process process;
    ASSERT_NO_FATAL_FAILURE(StartFixture({L"msgbox", question, L"Fixture question"}, &process));
    Window box;
    // The box is matched by its caption. It is passed to the fixture as the third argument.
    ASSERT_TRUE(Ok(process.WaitForWindow(WindowMatch::Dialog(L"Fixture question"), kLongMs, &box)));
    std::wstring text;
    // kMessageBoxTextId is the id under which the driver reads the message text of the box.
    ASSERT_TRUE(Ok(box.ControlText(kMessageBoxTextId, &text)));
    EXPECT_EQ(text, question);
    ASSERT_TRUE(Ok(c.answer(box)));
    ExpectExit(process, c.expected);
  }
}

TEST(WindriverMessageBox, OneInFrontOfItsDialogIsFoundAndTheDialogWaitsBehindIt) {
  Process process;
  Window dialog;
  ASSERT_NO_FATAL_FAILURE(OpenDialog({L"dialog-confirm"}, &process, &dialog));
  for (const wchar_t* answer : {L"No", L"Yes"}) {
    SCOPED_TRACE(ToUtf8(answer));
    // On this fixture, Cancel opens a confirmation box in front of the dialog instead of ending at
    // once.
    ASSERT_TRUE(Ok(dialog.Click(IDCANCEL)));
    // Polls until the dialog is disabled, for at most kLongMs. The search below then runs while
    // the dialog is disabled, possibly before the box exists, and must still skip the dialog.
    for (ULONGLONG start = GetTickCount64(); IsWindowEnabled(dialog.hwnd()) && ElapsedSince(start) < kLongMs;) {
      Sleep(10);
    }
    // The dialog, disabled behind the box (or before it appears), is not taken for it.
    Window box;
    ASSERT_TRUE(Ok(process.WaitForWindow(WindowMatch::Dialog(), kLongMs, &box)));
    // The match must be the new box, not the still-visible dialog behind it.
    ASSERT_NE(box.hwnd(), dialog.hwnd());
    EXPECT_EQ(box.Caption(), L"Fixture question");
    // Clicking the dialog's OK while the box blocks it must fail and say that the dialog is
    // disabled.
    Status behind = dialog.Click(IDOK);
    EXPECT_FALSE(behind);
    EXPECT_TRUE(Contains(behind.message, "disabled")) << behind.message;
    ASSERT_TRUE(Ok(box.ClickButton(answer)));
    // Waiting here for the box to close keeps the next round's WaitForWindow from finding this old
    // box again.
    ASSERT_TRUE(Ok(box.WaitUntilGone(kLongMs)));
  }
  // The first answer, No, leaves the dialog open. The second, Yes, lets Cancel end the program
  // with 2.
  ExpectExit(process, 2);  // "No" kept the dialog open, "Yes" let Cancel end it
}

// ---------------------------------------------------------------------------------------------------------------
// Timeouts and failures: the driver gives up on time, says why, and leaves nothing running

TEST(WindriverTimeouts, AWindowThatNeverAppearsFailsOnTimeAndTheProgramIsKilled) {
  Process process;
  // The "hang" fixture never shows the awaited window, so the wait can only end by its timeout.
  ASSERT_NO_FATAL_FAILURE(StartFixture({L"hang"}, &process));
  Window window;
  ULONGLONG start = GetTickCount64();
  // Only 400 ms is allowed. On timeout the driver kills the process and its message names the
  // caption it waited for.
  Status status = process.WaitForWindow(WindowMatch::Dialog(L"Never shown"), 400, &window);
  ULONGLONG elapsed = ElapsedSince(start);
  EXPECT_FALSE(status);
  EXPECT_TRUE(Contains(status.message, "Never shown") && Contains(status.message, "killed")) << status.message;
  // The lower bound shows the wait used its full time. The upper bound shows the kill did not add
  // a long delay.
  EXPECT_GE(elapsed, 390u);
  EXPECT_LT(elapsed, 3000u);
  EXPECT_FALSE(process.IsRunning());
  EXPECT_TRUE(process.was_killed());
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(process.handle(), &code));
  // The exit code after a timeout kill is the driver's own kKilledExitCode.
  EXPECT_EQ(code, kKilledExitCode);
}

TEST(WindriverTimeouts, AProgramThatEndsBeforeItsWindowIsReportedAtOnce) {
  Process process;
  ASSERT_NO_FATAL_FAILURE(StartFixture({L"exit", L"3"}, &process));
  Window window;
  ULONGLONG start = GetTickCount64();
  // The program exits with 3 before it shows any window. The wait must notice this and return well
  // before kLongMs.
  Status status = process.WaitForWindow(WindowMatch::Dialog(), kLongMs, &window);
  EXPECT_LT(ElapsedSince(start), 3000u);
  EXPECT_FALSE(status);
  EXPECT_TRUE(Contains(status.message, "exit code 3")) << status.message;
  // A program that ended by itself is not reported as killed.
  EXPECT_FALSE(process.was_killed());
}

TEST(WindriverTimeouts, WaitForExitGivesUpKillsAndNamesTheWindowLeftOpen) {
  Process process;
  Window window;
  ASSERT_NO_FATAL_FAILURE(OpenDialog({L"dialog", L"Still open"}, &process, &window));
  DWORD code = 0;
  ULONGLONG start = GetTickCount64();
  // The dialog stays open, so this 300 ms wait times out. The failure names the window, by its
  // caption, that was still open.
  Status status = process.WaitForExit(300, &code);
  EXPECT_LT(ElapsedSince(start), 3000u);
  EXPECT_FALSE(status);
  EXPECT_TRUE(Contains(status.message, "killed") && Contains(status.message, "Still open")) << status.message;
  EXPECT_FALSE(process.IsRunning());
}

TEST(WindriverTimeouts, AHungWindowFailsCallsInsteadOfBlockingAndDestructionKills) {
  // Declared outside the block so the process can still be watched after the Process object is
  // destroyed.
  HANDLE watch = nullptr;
  {
    Process process;
    ASSERT_NO_FATAL_FAILURE(StartFixture({L"hang-window"}, &process));
    Window window;
    ASSERT_TRUE(Ok(process.WaitForWindow(WindowMatch::Dialog(L"Hung fixture"), kLongMs, &window)));
    // Limits each message sent to the window to 200 ms. A window that does not answer then fails
    // calls and does not block them.
    window.set_message_timeout(200);
    ULONGLONG start = GetTickCount64();
    std::wstring text;
    Status status = window.ControlText(IDC_NAME, &text);
    EXPECT_FALSE(status);
    EXPECT_TRUE(Contains(status.message, "hung")) << status.message;
    std::vector<Control> controls;
    EXPECT_FALSE(window.Controls(&controls));
    // Both calls together stay far below 3000 ms, so neither one hung waiting for the window.
    EXPECT_LT(ElapsedSince(start), 3000u);
    // The handle is opened while the pid is still valid. It keeps the process object available
    // after the Process is destroyed.
    watch = OpenProcess(SYNCHRONIZE, FALSE, process.pid());
    ASSERT_NE(watch, nullptr);
  }
  // A zero-wait test already finds the process ended. So Process's destructor killed the hung
  // program before returning.
  EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);
  CloseHandle(watch);
}

TEST(WindriverTimeouts, KillTakesTheProgramsChildrenAlong) {
  Process process;
  ASSERT_NO_FATAL_FAILURE(StartFixture({L"spawn-hang"}, &process));
  std::vector<DWORD> children;
  // Polls every 20 ms until the fixture's child process shows up in a snapshot, for at most
  // kLongMs.
  for (ULONGLONG start = GetTickCount64(); children.empty() && ElapsedSince(start) < kLongMs; Sleep(20)) {
    children = LiveChildrenOf(process.pid());
  }
  // The "spawn-hang" fixture is expected to start exactly one child.
  ASSERT_EQ(children.size(), 1u);
  // The child is opened before Kill, so the test can still wait on it after it is gone.
  HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, children[0]);
  ASSERT_NE(child, nullptr);
  process.Kill();
  EXPECT_FALSE(process.IsRunning());
  // Kill is called only on the parent. The child ending within 3 seconds shows the kill reached it
  // too.
  EXPECT_EQ(WaitForSingleObject(child, 3000), WAIT_OBJECT_0);
  CloseHandle(child);
}

// ---------------------------------------------------------------------------------------------------------------
// Starting programs and their exit codes

TEST(WindriverProcess, ExitCodesPassThrough) {
  // 259 is STILL_ACTIVE: a driver that polls GetExitCodeProcess would think the program still runs.
  for (DWORD expected : {3u, 259u, 0xC0000005u}) {
    SCOPED_TRACE(expected);
    // The sentinel would be left in place if RunFixture did not write the code, so a silent
    // failure cannot pass by chance.
    DWORD code = 12345;
    ASSERT_NO_FATAL_FAILURE(RunFixture({L"exit", std::to_wstring(expected)}, &code));
    EXPECT_EQ(code, expected);
  }
}

TEST(WindriverProcess, EnvironmentIsMergedIntoTheCallersAndTheDirectoryApplied) {
  // Set in the test process so that children inherit it. It checks that LaunchOptions::environment
  // adds to the caller's block rather than replacing it.
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZVX_WD_INHERITED", L"kept"));
  // Spaces, quotes and a trailing backslash are hard cases both for the environment and for
  // command-line quoting.
  const std::wstring tricky = L"a b \"q\" \\end\\";  // also crosses the command line through QuoteArgument
  DWORD code = 99;
  LaunchOptions options;
  options.environment = {{L"ZVX_WD_EXTRA", tricky}};
  ASSERT_NO_FATAL_FAILURE(RunFixture({L"check-env", L"ZVX_WD_EXTRA", tricky}, &code, options));
  EXPECT_EQ(code, 0u);
  // The inherited variable is still seen when extra variables are given, which shows the two
  // blocks were merged.
  ASSERT_NO_FATAL_FAILURE(RunFixture({L"check-env", L"ZVX_WD_INHERITED", L"kept"}, &code, options));
  EXPECT_EQ(code, 0u);
  // Replaced, whatever the case of the name: a second entry would leave the child reading the old value.
  options.environment = {{L"zvx_wd_inherited", L"changed"}};
  ASSERT_NO_FATAL_FAILURE(RunFixture({L"check-env", L"ZVX_WD_INHERITED", L"changed"}, &code, options));
  EXPECT_EQ(code, 0u);
  // Without options, ZVX_WD_EXTRA was never set anywhere, and the fixture gives 2, a code other
  // than the 0 of a match.
  ASSERT_NO_FATAL_FAILURE(RunFixture({L"check-env", L"ZVX_WD_EXTRA", L"x"}, &code));
  EXPECT_EQ(code, 2u);
  // A null value removes the variable again from the test process.
  SetEnvironmentVariableW(L"ZVX_WD_INHERITED", nullptr);

  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  // The process id in the name keeps runs of the test side by side from sharing a directory.
  const std::wstring dir = std::wstring(temp) + L"zvx_windriver_cwd_" + std::to_wstring(GetCurrentProcessId());
  // A directory left over from an earlier run is accepted as well.
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  LaunchOptions in_dir;
  in_dir.working_directory = dir;
  ASSERT_NO_FATAL_FAILURE(RunFixture({L"check-cwd", dir}, &code, in_dir));
  EXPECT_EQ(code, 0u);
  // Without working_directory the child does not start in dir, so the check reports 1.
  ASSERT_NO_FATAL_FAILURE(RunFixture({L"check-cwd", dir}, &code));
  EXPECT_EQ(code, 1u);
  RemoveDirectoryW(dir.c_str());
}

TEST(WindriverProcess, AProgramThatCannotStartIsReported) {
  Process process;
  LaunchOptions options;
  // A drive and folder that are not expected to exist, so the launch itself fails.
  options.command_line = L"Z:\\no\\such\\folder\\program.exe";
  Status status = Process::Start(options, &process);
  EXPECT_FALSE(status);
  // The message must name the program and report an error.
  EXPECT_TRUE(Contains(status.message, "program.exe") && Contains(status.message, "error")) << status.message;
  EXPECT_FALSE(process.IsRunning());
}

// ---------------------------------------------------------------------------------------------------------------
// windriver.exe

struct CliRun {
  // windriver.exe's exit code, its pid so the test can look for children it left, and everything
  // it wrote to output_file.
  DWORD exit_code = 0;
  DWORD pid = 0;
  std::string output;
};

// `args` is windriver.exe's command line after the program name.
void RunCli(const std::wstring& args, CliRun* run) {
  // Launches windriver.exe with args appended as they are, so each test writes the tool's command
  // line literally. Then it reads the output file.
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring output =
      std::wstring(temp) + L"zvx_windriver_cli_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
  {
    Process process;
    LaunchOptions options;
    // Only the program path is quoted here. The args string is passed on unchanged.
    options.command_line = QuoteArgument(Beside(L"windriver.exe")) + L" " + args;
    options.output_file = output;
    ASSERT_TRUE(Ok(Process::Start(options, &process)));
    // The pid is kept so tests can later check that no process still lists windriver.exe as its
    // parent.
    run->pid = process.pid();
    // Twice kLongMs, because the tool runs its own waits of up to 10000 ms inside this one.
    ASSERT_TRUE(Ok(process.WaitForExit(kLongMs * 2, &run->exit_code)));
  }
  // The Process left scope above, so the tool has ended before its output file is read. The share
  // flags still allow opening a file that another handle holds for writing.
  HANDLE file =
      CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char buf[4096];
  DWORD got = 0;
  // Cleared because one CliRun is reused across several calls in a test.
  run->output.clear();
  while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0) run->output.append(buf, got);
  CloseHandle(file);
  DeleteFileW(output.c_str());
}

TEST(WindriverCli, DrivesADialogAndPassesTheExitCodeOn) {
  CliRun run;
  // A bare program name: CreateProcessW looks beside windriver.exe first.
  ASSERT_NO_FATAL_FAILURE(
      RunCli(LR"(--timeout 10000 --run "windriver_fixture.exe dialog \"Cli title\"" --wait-window "caption:Cli title")"
             LR"( --dump --expect-text 101 start --set-text 101 "" --type 101 abcd --check 102 --click OK --wait-exit)",
             &run));
  // 114 is 10 for OK, plus 4 for "abcd" (the edit was emptied first), plus 100 for the ticked
  // check box 102.
  EXPECT_EQ(run.exit_code, 10u + 4u + 100u) << run.output;
  // --dump printed the controls as id, class and quoted text.
  EXPECT_TRUE(Contains(run.output, "id=101 class=Edit text=\"start\"")) << run.output;
  EXPECT_TRUE(Contains(run.output, "id=102 class=Button text=\"&Remember me\"")) << run.output;
  EXPECT_TRUE(Contains(run.output, "exit code 114")) << run.output;
}

// The dialog behind its own message box is disabled, yet its texts can be read.
TEST(WindriverCli, DumpAllReadsADialogDisabledBehindItsMessageBox) {
  CliRun run;
  ASSERT_NO_FATAL_FAILURE(RunCli(
      LR"(--timeout 10000 --run "windriver_fixture.exe dialog-confirm \"Behind\"" --wait-window "caption:Behind")"
      LR"( --click Cancel --wait-window "caption:Fixture question" --dump-all --click Yes --wait-exit)",
      &run));
  // "Yes" on the confirmation lets Cancel end the dialog with 2.
  EXPECT_EQ(run.exit_code, 2u) << run.output;
  // --dump-all also lists the disabled dialog behind the box, marked as disabled, with its texts
  // still readable.
  EXPECT_TRUE(Contains(run.output, "caption \"Behind\": ") && Contains(run.output, " controls (disabled)"))
      << run.output;
  EXPECT_TRUE(Contains(run.output, "id=101 class=Edit text=\"start\"")) << run.output;
  // This is the box's own message text, read in the same dump.
  EXPECT_TRUE(Contains(run.output, "text=\"Really cancel?\"")) << run.output;
}

// The picture is the window's whole rectangle, and shows the painted dialog
// (a capture at the wrong place or before painting is one flat colour).
TEST(WindriverCli, SnapshotWritesTheWindowAsABitmap) {
  // The picture is written to the temp folder under a name that includes the pid.
  wchar_t temp[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
  const std::wstring picture =
      std::wstring(temp) + L"zvx_windriver_shot_" + std::to_wstring(GetCurrentProcessId()) + L".bmp";
  CliRun run;
  ASSERT_NO_FATAL_FAILURE(
      RunCli(LR"(--timeout 10000 --run "windriver_fixture.exe dialog \"Shot\"" --wait-window "caption:Shot" --layout)"
             LR"( --snapshot ")" +
                 picture + LR"(" --click Cancel --wait-exit)",
             &run));
  EXPECT_EQ(run.exit_code, 2u) << run.output;
  int left = 0, top = 0, right = 0, bottom = 0;
  // --layout prints the window rectangle. The bitmap's size is checked against it.
  const std::size_t at = run.output.find("layout (");
  ASSERT_NE(at, std::string::npos) << run.output;
  // All four corner values must be parsed, or the size checks below would compare against zeros.
  ASSERT_EQ(std::sscanf(run.output.c_str() + at, "layout (%d,%d)-(%d,%d)", &left, &top, &right, &bottom), 4);

  HANDLE file = CreateFileW(picture.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << run.output;
  std::string bytes;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(file, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
  CloseHandle(file);
  DeleteFileW(picture.c_str());

  BITMAPFILEHEADER header = {};
  BITMAPINFOHEADER info = {};
  // The file must at least hold both headers before they are copied out.
  ASSERT_GE(bytes.size(), sizeof header + sizeof info);
  std::memcpy(&header, bytes.data(), sizeof header);
  std::memcpy(&info, bytes.data() + sizeof header, sizeof info);
  // The signature at the start of every bitmap file.
  EXPECT_EQ(header.bfType, 0x4D42);
  // A positive height is the bottom-up row order. Width and height equal the rectangle from
  // --layout, so the whole window was captured.
  EXPECT_EQ(info.biWidth, right - left);
  EXPECT_EQ(info.biHeight, bottom - top);
  // Each pixel takes three bytes.
  EXPECT_EQ(info.biBitCount, 24);
  // Rows are padded to a multiple of 4 bytes. For example, a width of 101 gives 303 bytes, rounded
  // up to 304.
  const std::size_t stride = (static_cast<std::size_t>(info.biWidth) * 3 + 3) & ~std::size_t{3};
  // The pixel data ends exactly after the last row, with nothing after it.
  ASSERT_EQ(bytes.size(), header.bfOffBits + stride * static_cast<std::size_t>(info.biHeight));
  std::set<std::string> colours;
  // Walks the pixel bytes in 3-byte steps, counting distinct groups, and stops as soon as three
  // have been seen.
  for (std::size_t i = header.bfOffBits; i + 3 <= bytes.size() && colours.size() < 3; i += 3) {
    colours.insert(bytes.substr(i, 3));
  }
  // Three distinct colours show the dialog was painted. A capture at the wrong place or before
  // painting is one flat colour.
  EXPECT_GE(colours.size(), 3u) << "a flat picture";
}

TEST(WindriverCli, FailuresExitWith125SayWhyAndLeaveNothingRunning) {
  CliRun run;
  ASSERT_NO_FATAL_FAILURE(RunCli(
      LR"(--timeout 300 --run "windriver_fixture.exe hang" --wait-window "caption:Never shown" --wait-exit)", &run));
  // Any failed step makes windriver.exe exit with 125. The output names the step that failed and
  // says the program was killed.
  EXPECT_EQ(run.exit_code, 125u) << run.output;
  EXPECT_TRUE(Contains(run.output, "FAILED: --wait-window") && Contains(run.output, "killed")) << run.output;
  // After the tool exits, no process is left that lists it as parent, so the fixture it started is
  // gone.
  EXPECT_TRUE(LiveChildrenOf(run.pid).empty());

  // A message box needs up to half a second to appear; only the text check is short.
  ASSERT_NO_FATAL_FAILURE(
      RunCli(LR"(--run "windriver_fixture.exe msgbox Hello" --wait-window #32770)"
             LR"( --timeout 300 --expect-text 0xFFFF Goodbye --wait-exit)",
             &run));
  EXPECT_EQ(run.exit_code, 125u) << run.output;
  // The failure quotes both what the control reads and what was expected.
  EXPECT_TRUE(Contains(run.output, "reads \"Hello\", not \"Goodbye\"")) << run.output;
  EXPECT_TRUE(LiveChildrenOf(run.pid).empty());

  // Without --run there is nothing to wait for. The tool fails with 125 and its output mentions
  // --run.
  ASSERT_NO_FATAL_FAILURE(RunCli(L"--wait-exit", &run));
  EXPECT_EQ(run.exit_code, 125u);
  EXPECT_TRUE(Contains(run.output, "--run")) << run.output;
}

}  // namespace
}  // namespace zvx::windriver
