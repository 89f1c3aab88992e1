// The start dialog and the prompts under Wine, driven through the dialog
// fixture (a stand-in for the run and the engine that reports what it saw).
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/windriver/windriver.h"

namespace zvx {
namespace {

using windriver::Control;
using windriver::LaunchOptions;
using windriver::Process;
using windriver::Window;
using windriver::WindowMatch;

// Time limit for each wait on a window, a text or an exit.
constexpr DWORD kWaitMs = 15000;
// Caption used to find the start dialog among the fixture's windows.
const wchar_t kStartCaption[] = L"Zorvex self-extracting archive";

// Wine maps the Unix root to drive Z:, so the Unix path becomes Z: followed by the path with
// backslashes; each byte is widened as it is.
std::wstring WinePath(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* p = unix_path; *p != 0; ++p) path.push_back(*p == '/' ? L'\\' : wchar_t(*p));
  return path;
}

// A folder with an existing file of 1,234,567 bytes last written 2020-07-01 12:00 UTC.
class Workspace {
 public:
  // The folder name includes this process's id; setting the file pointer to 1,234,567 and calling
  // SetEndOfFile gives the file that size, and ok_ stays true only if every step succeeds.
  Workspace() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::wstring(temp) + L"zvx_dialogs_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
    existing_ = dir_ + L"\\existing.txt";
    HANDLE h = CreateFileW(existing_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 1234567;
    ok_ = h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, size, nullptr, FILE_BEGIN) && SetEndOfFile(h);
    // The fields are year, month, day of week, day, hour and minute; SystemTimeToFileTime does not
    // use the day of week.
    SYSTEMTIME utc = {2020, 7, 3, 1, 12, 0, 0, 0};
    FILETIME written;
    ok_ = ok_ && SystemTimeToFileTime(&utc, &written) && SetFileTime(h, nullptr, nullptr, &written);
    CloseHandle(h);
  }
  // Deletes the files first, because RemoveDirectoryW only removes an empty folder.
  ~Workspace() {
    DeleteFileW(existing_.c_str());
    DeleteFileW(report().c_str());
    RemoveDirectoryW(dir_.c_str());
  }
  bool ok() const { return ok_; }
  const std::wstring& dir() const { return dir_; }
  const std::wstring& existing() const { return existing_; }
  std::wstring report() const { return dir_ + L"\\report.txt"; }

  // A missing report gives an empty list, which then fails the comparison with the expected lines.
  std::vector<std::string> ReportLines() const {
    std::vector<std::string> lines;
    std::ifstream in(report().c_str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::wstring dir_, existing_;
  bool ok_ = false;
};

// Runs the fixture by its Wine path with the given arguments; it fails through ASSERT, so callers
// wrap it in ASSERT_NO_FATAL_FAILURE to stop the test.
void StartFixture(const std::wstring& arguments, Process* process) {
  LaunchOptions options;
  options.command_line = windriver::QuoteArgument(WinePath(ZVX_DIALOG_FIXTURE_PATH)) + L" " + arguments;
  ASSERT_TRUE(Process::Start(options, process).ok);
}

// An empty extra leaves two spaces in a row, which the fixture's command-line split treats as one.
std::wstring FixtureArguments(const wchar_t* mode, const Workspace& ws, const wchar_t* extra = L"") {
  return std::wstring(mode) + L" " + extra + L" --dir " + windriver::QuoteArgument(ws.dir()) + L" --report " +
         windriver::QuoteArgument(ws.report());
}

void WaitFor(Process& process, const std::wstring& caption, Window* out) {
  const auto found = process.WaitForWindow(WindowMatch::Dialog(caption), kWaitMs, out);
  ASSERT_TRUE(found.ok) << found.message;
}

// Waits until the control shows the expected text, so text set after a short delay still passes.
void ExpectText(const Window& window, int id, const std::wstring& expected) {
  const auto seen = window.WaitForText(id, expected, kWaitMs);
  EXPECT_TRUE(seen.ok) << "control " << id << ": " << seen.message;
}

// On a missing id it records a failure and returns a default Control, so the next check also fails
// instead of the test crashing.
Control ControlById(const Window& window, int id) {
  std::vector<Control> controls;
  EXPECT_TRUE(window.Controls(&controls).ok);
  for (const Control& c : controls) {
    if (c.id == id) return c;
  }
  ADD_FAILURE() << "no control " << id;
  return Control();
}

// Lines of a text area, with the line ends a rich edit may use.
std::vector<std::wstring> Lines(std::wstring text) {
  std::vector<std::wstring> lines;
  std::wstring line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' || text[i] == L'\n') {
      if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') ++i;
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(text[i]);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The expected times are Berlin's; Wine reads the zone from the Unix
// environment the test was started in (ctest sets it).
void ExpectBerlinTime() {
  wchar_t zone[64] = {};
  GetEnvironmentVariableW(L"TZ", zone, 64);
  ASSERT_STREQ(zone, L"Europe/Berlin") << "run this test with TZ=Europe/Berlin";
}

// Formats the time with the user locale's default date and time formats, without seconds, as the
// dialog is expected to show it.
std::wstring LocalTimeText(WORD year, WORD month, WORD day, WORD hour, WORD minute) {
  SYSTEMTIME local = {year, month, 0, day, hour, minute, 0, 0};
  wchar_t date[80] = {}, time[80] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, 0, &local, nullptr, date, 80);
  GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, time, 80);
  return std::wstring(date) + L" " + time;
}

// Uses the locale's thousands separator, first character only, so 1,234,567 matches the size of
// the Workspace file.
std::wstring ThousandsText() {
  wchar_t separator[8] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 8);
  const std::wstring s(1, separator[0]);
  return L"1" + s + L"234" + s + L"567 bytes";
}

std::string Utf8(const std::wstring& text) { return windriver::ToUtf8(text); }

// Gives 99 if the process did not exit in time, which fails the caller's comparison.
DWORD ExitCode(Process& process) {
  DWORD code = 99;
  const auto exited = process.WaitForExit(kWaitMs, &code);
  EXPECT_TRUE(exited.ok) << exited.message;
  return code;
}

// One case with --setup and one without; Cancel is pressed in the waiting state before any
// operation.
TEST(StartDialog, WaitingStateShowsTheWordingAndCancelEndsTheRun) {
  const struct {
    const wchar_t* flags;
    const wchar_t* button;
    const wchar_t* progress_title;
    const wchar_t* first_instruction;
  } cases[] = {
      {L"--setup", L"Install", L"Installation progress", L"Press Install to install"},
      {L"", L"Extract", L"Extraction progress", L"Press Extract to unpack"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.button));
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    Process process;
    ASSERT_NO_FATAL_FAILURE(StartFixture(FixtureArguments(L"start", ws, c.flags), &process));
    Window dialog;
    ASSERT_NO_FATAL_FAILURE(WaitFor(process, kStartCaption, &dialog));
    ExpectText(dialog, IDOK, c.button);
    ExpectText(dialog, 107, c.progress_title);
    ExpectText(dialog, 101, L"&Destination folder");
    ExpectText(dialog, 102, L"C:\\dest");
    std::wstring text;
    ASSERT_TRUE(dialog.ControlText(104, &text).ok);
    // rfind with a start of 0 checks that the text begins with the instruction.
    EXPECT_EQ(text.rfind(c.first_instruction, 0), 0u) << Utf8(text);
    EXPECT_NE(text.find(L"Press Cancel to leave without unpacking anything."), std::wstring::npos);
    EXPECT_TRUE(ControlById(dialog, 103).visible);
    EXPECT_TRUE(ControlById(dialog, 102).visible);
    EXPECT_FALSE(ControlById(dialog, 105).visible);
    ASSERT_TRUE(dialog.Click(IDCANCEL).ok);
    // 255 means Cancel; the report holds only the two lines from RunStart, because Operate never
    // ran.
    EXPECT_EQ(ExitCode(process), 255u);
    const auto report = ws.ReportLines();
    EXPECT_EQ(report, (std::vector<std::string>{"result 0", "cancel 1"}));
  }
}

// The fixture's own second press of the default button must not start the operation again: one
// operation, then result 1.
TEST(StartDialog, APressDuringTheOperationDoesNotStartItAgain) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  Process process;
  ASSERT_NO_FATAL_FAILURE(StartFixture(FixtureArguments(L"start", ws, L"--press-again"), &process));
  Window dialog;
  ASSERT_NO_FATAL_FAILURE(WaitFor(process, kStartCaption, &dialog));
  ASSERT_TRUE(dialog.Click(IDOK).ok);
  EXPECT_EQ(ExitCode(process), 1u);
  EXPECT_EQ(ws.ReportLines(), (std::vector<std::string>{"operations 1", "result 1", "cancel 0"}));
}

// Needs TZ=Europe/Berlin for the file time in the replace question.
TEST(StartDialog, PauseContinueAndCancelDuringTheOperation) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_NO_FATAL_FAILURE(ExpectBerlinTime());
  Process process;
  ASSERT_NO_FATAL_FAILURE(StartFixture(FixtureArguments(L"start", ws), &process));
  Window dialog;
  ASSERT_NO_FATAL_FAILURE(WaitFor(process, kStartCaption, &dialog));
  ASSERT_TRUE(dialog.Click(IDOK, kWaitMs).ok);

  // The replace question, owned by the start dialog.
  Window replace;
  ASSERT_NO_FATAL_FAILURE(WaitFor(process, L"Confirm file replace", &replace));
  // The file asked about is named behind the question, though its name came
  // too soon after the last one to be shown on its own.
  ExpectText(dialog, 101, L"Extracting Tom & Jerry.txt");
  ExpectText(replace, 101, ws.existing());  // the fixture asked with a '/'
  ExpectText(replace, 104, ThousandsText());
  // 12:00 UTC in Berlin summer time is 14:00.
  ExpectText(replace, 106, L"modified on " + LocalTimeText(2020, 7, 1, 14, 0));  // Berlin summer time
  ExpectText(replace, 105, L"42 bytes");
  ExpectText(replace, 107, L"modified on ");  // the entry has no time
  // Button 108 is answer 0, which the report shows as "replace 0".
  ASSERT_TRUE(replace.Click(108).ok);
  ASSERT_TRUE(replace.WaitUntilGone(kWaitMs).ok);

  ExpectText(dialog, IDOK, L"Pause");
  ExpectText(dialog, 101, L"Extracting Tom & Jerry.txt");
  EXPECT_TRUE(ControlById(dialog, 105).visible);
  EXPECT_FALSE(ControlById(dialog, 102).visible);
  EXPECT_FALSE(ControlById(dialog, 103).visible);
  DWORD_PTR position = 0;
  // SendMessageTimeoutW keeps a hung dialog from blocking the test; 50 is the bar after the last
  // step, 1 of 2.
  ASSERT_TRUE(SendMessageTimeoutW(ControlById(dialog, 106).hwnd, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 2000, &position));
  EXPECT_EQ(position, 50u);
  std::wstring log;
  ASSERT_TRUE(dialog.ControlText(104, &log).ok);
  // The middle line is not added by AddLogLine in the fixture; it appears after ShowArchiveName,
  // with only the file's name.
  EXPECT_EQ(Lines(log), (std::vector<std::wstring>{L"to C:\\dest", L"Extracting from setup.exe", L"Tom & Jerry.txt"}));

  // Each click toggles the button between Pause and Continue; after three clicks the label is
  // Continue, so the operation is paused.
  for (const wchar_t* label : {L"Continue", L"Pause", L"Continue"}) {
    ASSERT_TRUE(dialog.Click(IDOK).ok);
    ExpectText(dialog, IDOK, label);
  }
  ASSERT_TRUE(dialog.Click(IDCANCEL).ok);  // while paused
  EXPECT_EQ(ExitCode(process), 255u);
  // After Cancel, ShowCurrentFile returns 0 and the later error is dropped; RunStart still returns
  // 255 because Cancel was requested.
  const std::vector<std::string> expected = {
      "progress 0 0 0",
      "progress 150 100 100",
      "progress 1000000000000000000 4000000000000000000 25",
      "progress 1 2 50",
      "replace 0 " + Utf8(ws.dir()) + "/existing.txt",
      "waiting",
      "continue 0",
      "errors 0",  // the error after Cancel is neither shown nor counted
      "log N|to C:\\dest",
      "log N|Extracting from setup.exe",
      "log N|Tom & Jerry.txt",
      "result 1",
      "cancel 1",
  };
  EXPECT_EQ(ws.ReportLines(), expected);
}

// Button 109 is answer 1; the reported error keeps the dialog open until the user closes it.
TEST(StartDialog, AnErrorLineLeavesTheDialogWaitingForClose) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  Process process;
  ASSERT_NO_FATAL_FAILURE(StartFixture(FixtureArguments(L"start", ws, L"--errors"), &process));
  Window dialog;
  ASSERT_NO_FATAL_FAILURE(WaitFor(process, kStartCaption, &dialog));
  ASSERT_TRUE(dialog.Click(IDOK, kWaitMs).ok);
  Window replace;
  ASSERT_NO_FATAL_FAILURE(WaitFor(process, L"Confirm file replace", &replace));
  ASSERT_TRUE(replace.Click(109).ok);
  ASSERT_TRUE(replace.WaitUntilGone(kWaitMs).ok);
  ExpectText(dialog, IDOK, L"Pause");
  std::wstring log;
  ASSERT_TRUE(dialog.ControlText(104, &log).ok);
  EXPECT_EQ(Lines(log), (std::vector<std::wstring>{L"to C:\\dest", L"Extracting from setup.exe", L"Tom & Jerry.txt",
                                                   L"Cannot create locked.txt"}));

  // Sets the event the fixture waits on; the name must match the one the fixture builds from its
  // own process id.
  HANDLE go =
      OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"zvx_dialog_fixture_go_" + std::to_wstring(process.pid())).c_str());
  ASSERT_NE(go, nullptr);
  SetEvent(go);
  CloseHandle(go);
  // Once the operation is over, an error changes the default button to Close, and clicking it ends
  // the run with 1.
  ExpectText(dialog, IDOK, L"Close");
  ExpectText(dialog, 101, L"");  // no file name once finished
  EXPECT_FALSE(ControlById(dialog, IDCANCEL).enabled);  // finished: nothing left to cancel
  EXPECT_FALSE(ControlById(dialog, 102).visible);
  ASSERT_TRUE(dialog.Click(IDOK).ok);
  EXPECT_EQ(ExitCode(process), 1u);
  // 32 is ERROR_SHARING_VIOLATION, the last error the fixture set before reporting, so reporting
  // the error kept it.
  const std::vector<std::string> expected = {
      "progress 0 0 0",
      "progress 150 100 100",
      "progress 1000000000000000000 4000000000000000000 25",
      "progress 1 2 50",
      "last error after report 32",
      "sharing violation 1",
      "replace 1 " + Utf8(ws.dir()) + "/existing.txt",
      "waiting",
      "continue 1",
      "errors 2",
      "log N|to C:\\dest",
      "log N|Extracting from setup.exe",
      "log N|Tom & Jerry.txt",
      "log E|Cannot create locked.txt",
      "log E|Error after the end",
      "result 1",
      "cancel 0",
  };
  EXPECT_EQ(ws.ReportLines(), expected);
}

// The answers go, in order, to the fixture's six questions: 108 gives 0, 109 gives 1, 111 gives 2,
// 112 gives 3, 110 with a rename gives 4, and 113 gives 6 with Cancel.
TEST(Prompts, ReplaceAnswersRenameAndPassword) {
  Workspace ws;
  ASSERT_TRUE(ws.ok());
  ASSERT_NO_FATAL_FAILURE(ExpectBerlinTime());
  Process process;
  ASSERT_NO_FATAL_FAILURE(StartFixture(FixtureArguments(L"prompts", ws), &process));

  const struct {
    int button;
    bool rename;
  } answers[] = {{108, false}, {109, false}, {111, false}, {112, false}, {110, true}, {113, false}};
  for (std::size_t i = 0; i < std::size(answers); ++i) {
    SCOPED_TRACE(answers[i].button);
    Window replace;
    ASSERT_NO_FATAL_FAILURE(WaitFor(process, L"Confirm file replace", &replace));
    if (i == 0) {
      ExpectText(replace, 101, ws.existing());
      ExpectText(replace, 104, ThousandsText());
      ExpectText(replace, 106, L"modified on " + LocalTimeText(2020, 7, 1, 14, 0));
      ExpectText(replace, 105, L"42 bytes");
      // 08:30 UTC in Berlin winter time is 09:30.
      ExpectText(replace, 107, L"modified on " + LocalTimeText(2021, 1, 15, 9, 30));  // Berlin winter time
    }
    // The second question is about the entry whose time is 0.
    if (i == 1) ExpectText(replace, 107, L"modified on ");
    ASSERT_TRUE(replace.Click(answers[i].button).ok);
    ASSERT_TRUE(replace.WaitUntilGone(kWaitMs).ok);
    if (!answers[i].rename) continue;
    // Cancel in the rename dialog asks the replace question again.
    Window rename;
    ASSERT_NO_FATAL_FAILURE(WaitFor(process, L"Rename", &rename));
    // Both fields show the file's name without its folder; the new name typed into 104 comes back
    // in the report as "renamed.txt".
    ExpectText(rename, 102, L"existing.txt");
    ExpectText(rename, 104, L"existing.txt");
    ASSERT_TRUE(rename.Click(IDCANCEL).ok);
    ASSERT_TRUE(rename.WaitUntilGone(kWaitMs).ok);
    ASSERT_NO_FATAL_FAILURE(WaitFor(process, L"Confirm file replace", &replace));
    ASSERT_TRUE(replace.Click(110).ok);
    ASSERT_TRUE(replace.WaitUntilGone(kWaitMs).ok);
    ASSERT_NO_FATAL_FAILURE(WaitFor(process, L"Rename", &rename));
    ASSERT_TRUE(rename.SetText(104, L"renamed.txt").ok);
    ASSERT_TRUE(rename.Click(IDOK).ok);
    ASSERT_TRUE(rename.WaitUntilGone(kWaitMs).ok);
  }

  // Typed once, then taken from the store; after the store is cleared an
  // empty password is accepted once, then Cancel.
  const struct {
    const wchar_t* typed;
    int button;
  } passwords[] = {{L"pw1", IDOK}, {L"", IDOK}, {L"x", IDCANCEL}};
  for (const auto& p : passwords) {
    Window box;
    ASSERT_NO_FATAL_FAILURE(WaitFor(process, L"Enter password", &box));
    ExpectText(box, 103, L"secret/a.txt");
    ASSERT_TRUE(box.Type(102, p.typed).ok);
    ASSERT_TRUE(box.Click(p.button).ok);
    ASSERT_TRUE(box.WaitUntilGone(kWaitMs).ok);
  }
  EXPECT_EQ(ExitCode(process), 0u);
  const std::string existing = Utf8(ws.dir()) + "/existing.txt";
  const std::vector<std::string> expected = {
      "fixed 0 0",  // Overwrite: always, not asked
      "fixed 1 0",  // never: not asked, and no answer by the user
      "replace 0 0 " + existing + " cancel 0",
      "replace 1 1 " + existing + " cancel 0",
      "replace 2 0 " + existing + " cancel 0",
      "replace 3 1 " + existing + " cancel 0",
      "replace 4 1 renamed.txt cancel 0",
      "replace 6 1 " + existing + " cancel 1",  // Cancel is a user break
      "password 1 [pw1] 0",
      "password 1 [pw1] 0",
      "password 1 [] 0",
      "password 0 [] 1",
  };
  EXPECT_EQ(ws.ReportLines(), expected);
}

// The caption is the given title, or "License" when no title is given; the exit code tells whether
// the licence was accepted.
TEST(Prompts, LicenceAcceptedOrDeclined) {
  const struct {
    const wchar_t* title_argument;
    const wchar_t* caption;
    int button;
    DWORD accepted;
  } cases[] = {
      {L"--title \"Terms of Zorvex\"", L"Terms of Zorvex", IDOK, 1},
      {L"", L"License", IDCANCEL, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.caption));
    Process process;
    // The title is quoted so that it reaches the fixture as one argument.
    ASSERT_NO_FATAL_FAILURE(StartFixture(std::wstring(L"licence ") + c.title_argument, &process));
    Window dialog;
    ASSERT_NO_FATAL_FAILURE(WaitFor(process, c.caption, &dialog));
    std::wstring text;
    ASSERT_TRUE(dialog.ControlText(101, &text).ok);
    const std::vector<std::wstring> lines = Lines(text);
    // Two opening lines plus 60 clauses.
    ASSERT_EQ(lines.size(), 62u);
    EXPECT_EQ(lines[0], L"Terms of use");
    EXPECT_EQ(lines[61], L"Clause 60.");
    // The agreement opens at its beginning, not scrolled to its end (polled:
    // the dialog may still be settling when it first shows).
    DWORD_PTR first_visible = 99;
    // Polls every 20 ms until the first visible line is 0 or the time limit passes; a hung dialog
    // makes the send fail the assertion.
    for (ULONGLONG start = GetTickCount64(); GetTickCount64() - start < kWaitMs; Sleep(20)) {
      ASSERT_NE(SendMessageTimeoutW(GetDlgItem(dialog.hwnd(), 101), EM_GETFIRSTVISIBLELINE, 0, 0, SMTO_ABORTIFHUNG,
                                    kWaitMs, &first_visible),
                0);
      if (first_visible == 0) break;
    }
    EXPECT_EQ(first_visible, 0u);
    ExpectText(dialog, IDOK, L"Accept");
    ExpectText(dialog, IDCANCEL, L"Decline");
    ASSERT_TRUE(dialog.Click(c.button).ok);
    EXPECT_EQ(ExitCode(process), c.accepted);
  }
}

// The current user's LogPixels, which programs started later take as the
// screen's resolution; put back when the test ends.
class ScreenResolution {
 public:
  explicit ScreenResolution(DWORD dpi) {
    // ok_ is true only if the key opens and the new value is written; whether an old value existed
    // decides how the destructor restores it.
    ok_ = RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                          nullptr) == ERROR_SUCCESS;
    DWORD size = sizeof old_;
    had_ = ok_ && RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
                      ERROR_SUCCESS;
    ok_ = ok_ && RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
                     ERROR_SUCCESS;
  }
  // Does nothing if the key never opened.
  ~ScreenResolution() {
    if (key_ == nullptr) return;
    if (had_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  bool ok() const { return ok_; }

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
  bool ok_ = false;
};

// Each case starts a new fixture so that it reads the resolution that was just written.
TEST(Pictures, BitmapStaticsScaledFrom120DotsPerInch) {
  // The template's bitmaps are 40 x 60 (11) and 30 x 10 (12); 13 is an empty
  // bitmap static, 14 an icon and 15 a text, which scaling leaves alone.
  const struct {
    DWORD dpi;
    const char* tall;
    const char* wide;
  } cases[] = {
      {96, "40x60", "30x10"},
      {119, "40x60", "30x10"},  // 100 pixels would be 123: not yet
      {120, "50x75", "37x12"},  // the height from the width, at most 10 * 1.25
      {144, "60x90", "45x15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    Workspace ws;
    ASSERT_TRUE(ws.ok());
    ScreenResolution resolution(c.dpi);
    ASSERT_TRUE(resolution.ok());
    Process process;
    ASSERT_NO_FATAL_FAILURE(StartFixture(L"scale --report " + windriver::QuoteArgument(ws.report()), &process));
    ASSERT_EQ(ExitCode(process), 0u);
    const std::vector<std::string> lines = ws.ReportLines();
    // One dpi line, then five before lines and five after lines, for controls 11 to 15.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], "dpi " + std::to_string(c.dpi) + " " + std::to_string(c.dpi));
    // Only the prefix up to the start of " control" is compared, because the control's size before
    // scaling is not fixed by these cases.
    EXPECT_EQ(lines[1].substr(0, 24), "before 11 bitmap 40x60 c");
    EXPECT_EQ(lines[2].substr(0, 24), "before 12 bitmap 30x10 c");
    EXPECT_EQ(lines[6], std::string("after 11 bitmap ") + c.tall + " control " + c.tall);
    EXPECT_EQ(lines[7], std::string("after 12 bitmap ") + c.wide + " control " + c.wide);
    for (int i = 3; i <= 5; ++i) EXPECT_EQ(lines[i + 5], "after" + lines[i].substr(6)) << lines[i];
  }
}

}  // namespace
}  // namespace zvx
