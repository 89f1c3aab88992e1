// Test-only window driver: starts a program, finds its dialogs and message boxes, reads and sets control
// texts, presses buttons and collects the exit code. Every wait is bounded; a program that times out is
// killed, and a Process that goes out of scope kills whatever it still owns, so a test never hangs.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace zvx::windriver {

// Exit code given to a program the driver kills.
constexpr DWORD kKilledExitCode = 0xDEAD;
// Id of the text of a message box (a static control).
constexpr int kMessageBoxTextId = 0xFFFF;
// Upper bound of one message sent to the program; a hung program fails the call instead of blocking it.
constexpr DWORD kDefaultMessageTimeoutMs = 2000;

// Outcome of a driver call. The message says what failed and, where it matters, what was seen instead.
struct Status {
  bool ok = true;
  std::string message;  // UTF-8

  explicit operator bool() const { return ok; }
  static Status Ok() { return {}; }
  static Status Fail(std::string why) { return {false, std::move(why)}; }
};

std::string ToUtf8(const std::wstring& text);

// Quotes one argument so that CommandLineToArgvW and the C runtime give it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg);

// A Unix path as a program under Wine names it (the Z: drive is the Unix root).
std::wstring WinePath(const char* unix_path);

// Folder of the running executable, without a trailing backslash.
std::wstring ModuleDirectory();

struct LaunchOptions {
  std::wstring command_line;       // program and arguments, quoted as CreateProcessW expects
  std::wstring working_directory;  // empty: the caller's
  // Added to (or replacing, by case-insensitive name) the caller's environment.
  std::vector<std::pair<std::wstring, std::wstring>> environment;
  std::wstring output_file;  // non-empty: the program's stdout and stderr go to this file (for console programs)
};

// What a top-level window must be like. Empty fields match anything; a window must be visible and enabled
// (a disabled one has a modal window in front of it, or is about to).
struct WindowMatch {
  std::wstring caption;
  bool caption_substring = false;  // caption is a part of the window's caption, not all of it
  std::wstring class_name;         // exact, case-insensitive, e.g. L"#32770" for dialogs and message boxes

  static WindowMatch Dialog(std::wstring caption = {}) { return {std::move(caption), false, L"#32770"}; }
  std::string Describe() const;
};

struct Control {
  HWND hwnd = nullptr;
  int id = 0;
  std::wstring class_name;
  std::wstring text;
  bool visible = false;
  bool enabled = false;
  DWORD style = 0, ex_style = 0;
  int position = -1;  // a progress bar's position; -1 for other controls
};

// A window of the program under test. Calls never block longer than the message timeout (per message)
// or the wait they are given.
class Window {
 public:
  Window() = default;
  explicit Window(HWND hwnd) : hwnd_(hwnd) {}

  HWND hwnd() const { return hwnd_; }
  void set_message_timeout(DWORD ms) { message_timeout_ms_ = ms; }

  // Caption and class, read without sending the window a message.
  std::wstring Caption() const;
  std::wstring ClassName() const;
  bool IsGone() const;  // destroyed or hidden
  Status WaitUntilGone(DWORD timeout_ms) const;

  // Every descendant control, in creation order, with its text.
  Status Controls(std::vector<Control>* out) const;
  Status ControlText(int id, std::wstring* out) const;
  // Waits until the control's text equals `expected`; on failure the message holds the last text seen.
  Status WaitForText(int id, const std::wstring& expected, DWORD timeout_ms) const;

  // Presses a button (BM_CLICK, posted: a button that opens a modal window does not block the driver).
  // Waits up to wait_ms for the button to be visible and enabled.
  Status Click(int id, DWORD wait_ms = 0) const;
  // Presses the one button whose text, with '&' mnemonics removed, equals `text`.
  Status ClickButton(const std::wstring& text, DWORD wait_ms = 0) const;
  // Posts WM_COMMAND with the id to this window, as a dialog receives it from a button.
  Status Command(int id) const;

  Status SetText(int id, const std::wstring& text) const;
  // Types at the end of an edit's text, one WM_CHAR per UTF-16 unit ('\b' deletes backwards).
  Status Type(int id, const std::wstring& text) const;
  // Clicks a check box until it has the wanted state; the program sees the clicks.
  Status SetChecked(int id, bool checked) const;
  // Selects the item with exactly this text in a combo box and notifies the dialog (CBN_SELCHANGE).
  Status SelectComboItem(int id, const std::wstring& text) const;

 private:
  Status FindControl(int id, HWND* out) const;
  Status SendText(HWND control, UINT msg, WPARAM wparam, const wchar_t* text) const;
  Status ReadText(HWND control, std::wstring* out) const;
  Status Send(HWND target, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const;
  std::string Name(int id) const;

  HWND hwnd_ = nullptr;
  DWORD message_timeout_ms_ = kDefaultMessageTimeoutMs;
};

// One program under test. Owns the process (and, where the system allows, a job holding it and its
// children): destroying a Process that still runs kills it.
class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  static Status Start(const LaunchOptions& options, Process* out);

  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  bool IsRunning() const;
  bool was_killed() const { return killed_; }

  // Waits for a matching top-level window of this process. Fails at once if the process ends first;
  // on timeout the process is killed. After a click that replaces one window by another, wait for the old
  // one to go (Window::WaitUntilGone) first: it may still match for a moment.
  Status WaitForWindow(const WindowMatch& match, DWORD timeout_ms, Window* out);
  // A matching window right now, if any; the topmost in Z order if several.
  bool FindWindowNow(const WindowMatch& match, Window* out) const;
  // All top-level windows of the process, one line each: handle, class, caption, state.
  std::vector<std::wstring> DescribeWindows() const;
  // Its visible top-level windows, enabled or not, topmost first.
  std::vector<Window> VisibleWindows() const;

  // On timeout the process is killed.
  Status WaitForExit(DWORD timeout_ms, DWORD* exit_code);
  // Ends the process and its job, and waits (bounded) until it is gone.
  void Kill();

 private:
  void Close();

  HANDLE process_ = nullptr;
  HANDLE job_ = nullptr;
  DWORD pid_ = 0;
  bool killed_ = false;
};

}  // namespace zvx::windriver
