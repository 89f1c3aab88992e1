/*
 * Starts test programs and drives their windows the way a user would. Process::Start creates the
 * program suspended, puts it in a job that kills its members when the job handle closes, and only
 * then resumes it. Window methods find controls by id or button text and read or change them
 * through SendMessageTimeoutW, or through posted messages where a click may open a modal window,
 * so a hung program gives a failed Status instead of blocking the test. Each wait polls every
 * kPollMs until a deadline. A Process kills its program and that program's descendants when it is
 * closed, moved over or destroyed.
 */
#include "tests/windriver/windriver.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace zvx::windriver {
namespace {

// Polling step shared by every wait loop below, so a timeout is overshot by at most about this
// much.
constexpr DWORD kPollMs = 20;

// The processes started by pid and by those it started, as they stand now.
std::vector<DWORD> DescendantsOf(DWORD pid) {
  // One snapshot of all processes; the breadth-first walk below runs on this copy, so processes
  // started later are not seen.
  std::vector<std::pair<DWORD, DWORD>> all;  // (process, parent)
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // Without a snapshot no descendants are known, and Kill falls back to the job and the main
  // process alone.
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    all.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
  }
  CloseHandle(snapshot);
  // found starts with pid so that index 0 seeds the walk; each pass appends the children of
  // found[i]. Example: pid 10 with children 11 and 12, and 13 a child of 11, gives found 10, 11,
  // 12, 13. The erase then returns 11, 12, 13.
  std::vector<DWORD> found{pid};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const auto& p : all) {
      // Skipping self-parented entries and any entry that names pid as its child keeps the walk
      // from adding pid or a process's own id again.
      if (p.second == found[i] && p.first != found[i] && p.first != pid) found.push_back(p.first);
    }
  }
  found.erase(found.begin());
  return found;
}
// How long a killed process may take to be gone before Kill gives up waiting.
constexpr DWORD kKillWaitMs = 5000;

ULONGLONG Now() { return GetTickCount64(); }

// Returns 0 once the deadline has passed, never a wrapped-around value. Each loop uses a result of
// 0 as its timeout test.
DWORD Remaining(ULONGLONG deadline) {
  ULONGLONG now = Now();
  return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

std::string Hex(ULONG_PTR value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
  return buf;
}

std::string HandleText(HWND hwnd) { return Hex(reinterpret_cast<ULONG_PTR>(hwnd)); }

std::string Quoted(const std::wstring& text) { return "\"" + ToUtf8(text) + "\""; }

std::string Error(DWORD code) { return "error " + std::to_string(code); }

// Ordinal, case-insensitive comparison with no locale rules; explicit lengths mean strings of
// different length never match.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// A failed GetClassNameW returns 0 and gives an empty class, which matches no non-empty class
// filter.
std::wstring ClassOf(HWND hwnd) {
  wchar_t buf[256];
  int n = GetClassNameW(hwnd, buf, 256);
  return std::wstring(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// GetWindowTextW of another process's window reads the stored caption and sends no message: it cannot block.
std::wstring CaptionOf(HWND hwnd) {
  // Captions longer than 511 characters come back cut short.
  std::wstring text(512, L'\0');
  int n = GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return text;
}

// "&Yes" -> "Yes", "A && B" -> "A & B".
std::wstring StripMnemonic(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An '&' followed by another character is dropped and the character kept, so "&&" leaves one
    // '&'. A trailing '&' is kept as it is.
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// EnumChildWindows reaches every descendant, not only direct children, so controls inside nested
// dialogs are listed too.
std::vector<HWND> Descendants(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM param) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&all));
  return all;
}

// Hidden windows are included; each caller filters by visibility itself.
std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
  struct Search {
    DWORD pid;
    std::vector<HWND> found;
  } search{pid, {}};
  EnumWindows(
      [](HWND hwnd, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner == s->pid) s->found.push_back(hwnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;  // top of the Z order first
}

// An empty class or caption in the match accepts any. A caption match is case-sensitive, either
// exact or as a substring, while the class comparison ignores case.
bool Matches(HWND hwnd, const WindowMatch& match) {
  if (!IsWindowVisible(hwnd)) return false;
  if (!match.class_name.empty() && !EqualNoCase(ClassOf(hwnd), match.class_name)) return false;
  if (match.caption.empty()) return true;
  std::wstring caption = CaptionOf(hwnd);
  return match.caption_substring ? caption.find(match.caption) != std::wstring::npos : caption == match.caption;
}

// The caller's environment with `extra` merged in, as a CREATE_UNICODE_ENVIRONMENT block.
std::vector<wchar_t> BuildEnvironment(const std::vector<std::pair<std::wstring, std::wstring>>& extra) {
  std::vector<std::wstring> entries;
  if (wchar_t* base = GetEnvironmentStringsW()) {
    // The block is a list of strings ended by an empty one, so the loop stops at the first empty
    // string.
    for (const wchar_t* p = base; *p; p += std::wcslen(p) + 1) entries.emplace_back(p);
    FreeEnvironmentStringsW(base);
  }
  // Each extra variable replaces every existing entry with the same name, ignoring case; if there
  // is none, it is appended at the end.
  for (const auto& [name, value] : extra) {
    std::wstring entry = name + L"=" + value;
    bool replaced = false;
    for (auto& existing : entries) {
      // Search from 1: hidden per-drive entries such as "=C:=C:\dir" start with '='.
      std::size_t eq = existing.find(L'=', 1);
      // For "=C:=C:\dir" the search from 1 finds the '=' at index 3, so the name is "=C:" and
      // never equals an ordinary variable name.
      if (eq != std::wstring::npos && EqualNoCase(existing.substr(0, eq), name)) {
        existing = entry;
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(entry);
  }
  std::vector<wchar_t> block;
  for (const auto& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  // With no entries at all the block needs two nulls: an empty string plus the terminator.
  if (entries.empty()) block.push_back(L'\0');
  return block;
}

}  // namespace

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  // Sizes the output first, then converts. A failed conversion gives n = 0 and an empty result.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0)
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes only escape when a quote follows them.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring WinePath(const char* unix_path) {
  std::wstring path = L"Z:";
  // Each byte becomes one wide character, so only ASCII paths map through unchanged. Non-ASCII
  // UTF-8 bytes are not decoded.
  for (const char* p = unix_path; *p != 0; ++p) path.push_back(*p == '/' ? L'\\' : wchar_t(*p));
  return path;
}

std::wstring ModuleDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the name was cut short. The buffer then doubles and
    // the call is retried.
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t slash = path.find_last_of(L"\\/");
  // Returns the folder without a trailing separator, or empty when the name cannot be read.
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::string WindowMatch::Describe() const {
  std::string out;
  if (!class_name.empty()) out += "class " + Quoted(class_name);
  if (!caption.empty()) {
    if (!out.empty()) out += " and ";
    out += (caption_substring ? "caption containing " : "caption ") + Quoted(caption);
  }
  return out.empty() ? "any visible window" : out;
}

// ---------------------------------------------------------------------------------------------------------------
// Window

std::wstring Window::Caption() const { return CaptionOf(hwnd_); }

std::wstring Window::ClassName() const { return ClassOf(hwnd_); }

// A hidden window counts as gone, so a dialog that only hides itself ends WaitUntilGone.
bool Window::IsGone() const { return !IsWindow(hwnd_) || !IsWindowVisible(hwnd_); }

// The window is checked before the deadline, so a timeout of 0 still checks once.
Status Window::WaitUntilGone(DWORD timeout_ms) const {
  ULONGLONG deadline = Now() + timeout_ms;
  while (!IsGone()) {
    if (Remaining(deadline) == 0) {
      return Status::Fail("window " + HandleText(hwnd_) + " " + Quoted(Caption()) + " still there after " +
                          std::to_string(timeout_ms) + " ms");
    }
    Sleep(kPollMs);
  }
  return Status::Ok();
}

std::string Window::Name(int id) const {
  return "control " + std::to_string(id) + " of window " + HandleText(hwnd_) + " " + Quoted(Caption());
}

Status Window::Send(HWND target, UINT msg, WPARAM wparam, LPARAM lparam, LRESULT* result) const {
  DWORD_PTR answer = 0;
  // SMTO_ABORTIFHUNG gives up early on a window the system thinks is hung; SMTO_ERRORONEXIT gives
  // up when the target's process ends. Either way the caller gets a Status instead of waiting.
  if (!SendMessageTimeoutW(target, msg, wparam, lparam, SMTO_ABORTIFHUNG | SMTO_ERRORONEXIT, message_timeout_ms_,
                           &answer)) {
    DWORD error = GetLastError();
    // A destroyed window is reported as gone rather than hung, since a program closing a dialog is
    // an ordinary outcome.
    if (!IsWindow(target)) return Status::Fail("window " + HandleText(target) + " is gone");
    return Status::Fail("no answer to message " + Hex(msg) + " from window " + HandleText(target) + " within " +
                        std::to_string(message_timeout_ms_) + " ms (" + Error(error) + "): the program seems hung");
  }
  if (result) *result = static_cast<LRESULT>(answer);
  return Status::Ok();
}

Status Window::SendText(HWND control, UINT msg, WPARAM wparam, const wchar_t* text) const {
  LRESULT result = 0;
  return Send(control, msg, wparam, reinterpret_cast<LPARAM>(text), &result);
}

Status Window::ReadText(HWND control, std::wstring* out) const {
  LRESULT length = 0;
  if (Status s = Send(control, WM_GETTEXTLENGTH, 0, 0, &length); !s) return s;
  // The length may be an overestimate; the copy's result is the real one.
  std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
  LRESULT copied = 0;
  if (Status s = Send(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), &copied); !s) {
    return s;
  }
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  *out = std::move(text);
  return Status::Ok();
}

Status Window::FindControl(int id, HWND* out) const {
  if (!IsWindow(hwnd_)) return Status::Fail("window " + HandleText(hwnd_) + " is gone");
  // GetDlgItem looks only at direct children. The descendant search below returns the first match
  // in enumeration order when ids repeat.
  if (HWND direct = GetDlgItem(hwnd_, id)) {
    *out = direct;
    return Status::Ok();
  }
  // Controls of nested child dialogs (property pages, tab pages).
  for (HWND child : Descendants(hwnd_)) {
    if (GetDlgCtrlID(child) == id) {
      *out = child;
      return Status::Ok();
    }
  }
  return Status::Fail("no " + Name(id));
}

Status Window::Controls(std::vector<Control>* out) const {
  if (!IsWindow(hwnd_)) return Status::Fail("window " + HandleText(hwnd_) + " is gone");
  std::vector<Control> controls;
  for (HWND child : Descendants(hwnd_)) {
    Control c;
    c.hwnd = child;
    c.id = GetDlgCtrlID(child);
    c.class_name = ClassOf(child);
    c.visible = IsWindowVisible(child) != FALSE;
    c.enabled = IsWindowEnabled(child) != FALSE;
    c.style = DWORD(GetWindowLongPtrW(child, GWL_STYLE));
    c.ex_style = DWORD(GetWindowLongPtrW(child, GWL_EXSTYLE));
    // Only progress bars get a position; if the query fails, position keeps its default.
    if (_wcsicmp(c.class_name.c_str(), L"msctls_progress32") == 0) {
      DWORD_PTR position = 0;
      if (SendMessageTimeoutW(child, WM_USER + 8 /* PBM_GETPOS */, 0, 0, SMTO_ABORTIFHUNG, message_timeout_ms_,
                              &position) != 0) {
        c.position = int(position);
      }
    }
    if (Status s = ReadText(child, &c.text); !s) {
      // A text read that fails on a live control fails the whole listing.
      if (!IsWindow(child)) continue;  // a control the program removed meanwhile
      return s;
    }
    controls.push_back(std::move(c));
  }
  *out = std::move(controls);
  return Status::Ok();
}

Status Window::ControlText(int id, std::wstring* out) const {
  HWND control = nullptr;
  if (Status s = FindControl(id, &control); !s) return s;
  return ReadText(control, out);
}

Status Window::WaitForText(int id, const std::wstring& expected, DWORD timeout_ms) const {
  ULONGLONG deadline = Now() + timeout_ms;
  std::wstring text;
  for (;;) {
    // A missing control ends the wait at once instead of being polled.
    if (Status s = ControlText(id, &text); !s) return s;
    if (text == expected) return Status::Ok();
    if (Remaining(deadline) == 0) {
      return Status::Fail(Name(id) + " reads " + Quoted(text) + ", not " + Quoted(expected) + " (waited " +
                          std::to_string(timeout_ms) + " ms)");
    }
    Sleep(kPollMs);
  }
}

Status Window::Click(int id, DWORD wait_ms) const {
  ULONGLONG deadline = Now() + wait_ms;
  for (;;) {
    HWND button = nullptr;
    Status found = FindControl(id, &button);
    std::string why;
    if (!found) {
      why = found.message;
    } else if (!EqualNoCase(ClassOf(button), L"Button")) {
      return Status::Fail(Name(id) + " is a " + ToUtf8(ClassOf(button)) + ", not a button");
    } else if (!IsWindowVisible(button)) {
      why = Name(id) + " is hidden";
    } else if (!IsWindowEnabled(button)) {
      why = Name(id) + " is disabled";
    } else if (!IsWindowEnabled(hwnd_)) {
      why = "window " + HandleText(hwnd_) + " " + Quoted(Caption()) + " is disabled (a modal window in front of it?)";
    } else {
      // The click is posted, not sent, so a modal window it opens cannot block the caller. Ok
      // means only that it was queued.
      if (!PostMessageW(button, BM_CLICK, 0, 0))
        return Status::Fail("posting a click failed: " + Error(GetLastError()));
      return Status::Ok();
    }
    if (Remaining(deadline) == 0) return Status::Fail(why);
    Sleep(kPollMs);
  }
}

Status Window::ClickButton(const std::wstring& text, DWORD wait_ms) const {
  ULONGLONG deadline = Now() + wait_ms;
  for (;;) {
    std::vector<Control> controls;
    if (Status s = Controls(&controls); !s) return s;
    std::vector<const Control*> hits;
    std::string seen;
    for (const Control& c : controls) {
      // Only visible buttons count; their texts are collected so that a failure can list what was
      // there.
      if (!EqualNoCase(c.class_name, L"Button") || !c.visible) continue;
      seen += (seen.empty() ? "" : ", ") + Quoted(c.text);
      if (c.text == text || StripMnemonic(c.text) == text) hits.push_back(&c);
    }
    // Two matching buttons fail at once rather than clicking either one.
    if (hits.size() > 1) return Status::Fail(std::to_string(hits.size()) + " buttons read " + Quoted(text));
    // Click gets only the time that is left, so the whole call stays within wait_ms.
    if (hits.size() == 1) return Click(hits[0]->id, Remaining(deadline));
    if (Remaining(deadline) == 0) {
      return Status::Fail("no button " + Quoted(text) + " in window " + HandleText(hwnd_) + " " + Quoted(Caption()) +
                          "; its buttons: " + (seen.empty() ? "none" : seen));
    }
    Sleep(kPollMs);
  }
}

// Posts BN_CLICKED straight to the window, with the control's handle or null when it has none.
// Unlike Click, it does not check whether the control exists, is visible or is enabled.
Status Window::Command(int id) const {
  if (!IsWindow(hwnd_)) return Status::Fail("window " + HandleText(hwnd_) + " is gone");
  HWND control = GetDlgItem(hwnd_, id);
  WPARAM wparam = MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED);
  if (!PostMessageW(hwnd_, WM_COMMAND, wparam, reinterpret_cast<LPARAM>(control))) {
    return Status::Fail("posting WM_COMMAND failed: " + Error(GetLastError()));
  }
  return Status::Ok();
}

Status Window::SetText(int id, const std::wstring& text) const {
  HWND control = nullptr;
  if (Status s = FindControl(id, &control); !s) return s;
  LRESULT result = 0;
  if (Status s = Send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &result); !s) return s;
  // Edits and statics answer TRUE; a combo box without an edit answers CB_ERR.
  if (result <= 0) return Status::Fail(Name(id) + " refused the text (result " + std::to_string(result) + ")");
  return Status::Ok();
}

Status Window::Type(int id, const std::wstring& text) const {
  HWND control = nullptr;
  if (Status s = FindControl(id, &control); !s) return s;
  // A drop-down combo box takes typing in its edit child.
  if (EqualNoCase(ClassOf(control), L"ComboBox")) {
    if (HWND edit = FindWindowExW(control, nullptr, L"Edit", nullptr)) control = edit;
  }
  // A disabled control fails here rather than silently ignoring the characters.
  if (!IsWindowEnabled(control)) return Status::Fail(Name(id) + " is disabled");
  if (EqualNoCase(ClassOf(control), L"Edit")) {
    // The caret goes to the end: where it was left is up to the program.
    LRESULT length = 0;
    if (Status s = Send(control, WM_GETTEXTLENGTH, 0, 0, &length); !s) return s;
    if (Status s = Send(control, EM_SETSEL, static_cast<WPARAM>(length), length, nullptr); !s) return s;
  }
  for (wchar_t c : text) {
    // Each character is sent with a repeat count of 1 and handled before the next one. A character
    // outside the BMP goes as two surrogate units.
    if (Status s = Send(control, WM_CHAR, c, 1, nullptr); !s) return s;
  }
  return Status::Ok();
}

Status Window::SetChecked(int id, bool checked) const {
  HWND box = nullptr;
  if (Status s = FindControl(id, &box); !s) return s;
  if (!EqualNoCase(ClassOf(box), L"Button")) return Status::Fail(Name(id) + " is not a check box");
  if (!IsWindowEnabled(box)) return Status::Fail(Name(id) + " is disabled");
  // The loop below allows at most 3 clicks. After each click it polls BM_GETCHECK every 5 ms, for
  // up to the message timeout, until the state changes.
  const LRESULT want = checked ? BST_CHECKED : BST_UNCHECKED;
  LRESULT state = 0;
  if (Status s = Send(box, BM_GETCHECK, 0, 0, &state); !s) return s;
  // A three-state box needs up to two clicks; posted clicks, so a click that opens a window cannot block us.
  for (int click = 0; click < 3 && state != want; ++click) {
    if (!PostMessageW(box, BM_CLICK, 0, 0)) return Status::Fail("posting a click failed: " + Error(GetLastError()));
    LRESULT before = state;
    ULONGLONG deadline = Now() + message_timeout_ms_;
    do {
      Sleep(5);
      if (Status s = Send(box, BM_GETCHECK, 0, 0, &state); !s) return s;
    } while (state == before && Remaining(deadline) > 0);
    // A click that never changes the state ends the loop at once, since more clicks would not
    // help.
    if (state == before) return Status::Fail(Name(id) + ": a click did not change its state (not a check box?)");
  }
  if (state != want) return Status::Fail(Name(id) + " does not reach the wanted state");
  return Status::Ok();
}

Status Window::SelectComboItem(int id, const std::wstring& text) const {
  HWND combo = nullptr;
  if (Status s = FindControl(id, &combo); !s) return s;
  if (!EqualNoCase(ClassOf(combo), L"ComboBox")) return Status::Fail(Name(id) + " is not a combo box");
  if (!IsWindowEnabled(combo)) return Status::Fail(Name(id) + " is disabled");
  LRESULT count = 0;
  if (Status s = Send(combo, CB_GETCOUNT, 0, 0, &count); !s) return s;
  std::string seen;
  // Items are compared exactly and case-sensitively, and the first match is selected.
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = 0;
    if (Status s = Send(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0, &length); !s) return s;
    // CB_GETLBTEXTLEN answers CB_ERR (-1) for an index it cannot read, and that item is skipped.
    if (length < 0) continue;
    std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
    LRESULT copied = 0;
    if (Status s = Send(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item.data()), &copied);
        !s) {
      return s;
    }
    item.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    seen += (seen.empty() ? "" : ", ") + Quoted(item);
    if (item != text) continue;
    LRESULT selected = 0;
    if (Status s = Send(combo, CB_SETCURSEL, static_cast<WPARAM>(i), 0, &selected); !s) return s;
    // CB_SETCURSEL answers the selected index, or CB_ERR on failure.
    if (selected != i) return Status::Fail(Name(id) + " did not select item " + std::to_string(i));
    // CB_SETCURSEL tells nobody; a user's choice would reach the dialog as CBN_SELCHANGE.
    WPARAM wparam = MAKEWPARAM(static_cast<WORD>(id), CBN_SELCHANGE);
    if (!PostMessageW(GetParent(combo), WM_COMMAND, wparam, reinterpret_cast<LPARAM>(combo))) {
      return Status::Fail("posting CBN_SELCHANGE failed: " + Error(GetLastError()));
    }
    return Status::Ok();
  }
  return Status::Fail(Name(id) + " has no item " + Quoted(text) + "; its items: " + (seen.empty() ? "none" : seen));
}

// ---------------------------------------------------------------------------------------------------------------
// Process

Process::~Process() { Close(); }

// The source is left with null handles, so its destructor's Close finds nothing to kill.
Process::Process(Process&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      job_(std::exchange(other.job_, nullptr)),
      pid_(std::exchange(other.pid_, 0)),
      killed_(std::exchange(other.killed_, false)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // The program this object held is killed before it takes over the other's.
    Close();
    process_ = std::exchange(other.process_, nullptr);
    job_ = std::exchange(other.job_, nullptr);
    pid_ = std::exchange(other.pid_, 0);
    killed_ = std::exchange(other.killed_, false);
  }
  return *this;
}

// Closing always kills: a Process that goes out of scope ends its program and that program's
// descendants.
void Process::Close() {
  Kill();
  if (job_) CloseHandle(job_);
  if (process_) CloseHandle(process_);
  job_ = process_ = nullptr;
  pid_ = 0;
}

Status Process::Start(const LaunchOptions& options, Process* out) {
  if (options.command_line.empty()) return Status::Fail("empty command line");
  std::wstring command_line = options.command_line;  // CreateProcessW may write into it
  std::vector<wchar_t> environment;
  // With no extra variables the environment pointer stays null, and the child inherits the
  // caller's environment unchanged.
  if (!options.environment.empty()) environment = BuildEnvironment(options.environment);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE output = nullptr;
  // Suspended, so that the program is in the job before it can start any children.
  DWORD flags = CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
  if (!options.output_file.empty()) {
    // The output handle must be inheritable to reach the child. Handles are inherited only when an
    // output file is given.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    output =
        CreateFileW(options.output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
      return Status::Fail("cannot create " + Quoted(options.output_file) + ": " + Error(GetLastError()));
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = startup.hStdError = output;
    flags |= CREATE_NO_WINDOW;
  }

  PROCESS_INFORMATION info{};
  BOOL created =
      CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, output ? TRUE : FALSE, flags,
                     environment.empty() ? nullptr : environment.data(),
                     options.working_directory.empty() ? nullptr : options.working_directory.c_str(), &startup, &info);
  // The error is read before CloseHandle can overwrite it.
  DWORD error = GetLastError();
  // Once the process exists it holds its own inherited copy, so this handle is no longer needed.
  if (output) CloseHandle(output);
  if (!created) return Status::Fail("cannot start " + Quoted(options.command_line) + ": " + Error(error));

  Process p;
  p.process_ = info.hProcess;
  p.pid_ = info.dwProcessId;
  // A job takes the program's children along when it is killed. Without job support, the program alone.
  p.job_ = CreateJobObjectW(nullptr, nullptr);
  if (p.job_) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Kill on close: closing the job handle in Close also ends any members still running.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(p.job_, JobObjectExtendedLimitInformation, &limits, sizeof limits) ||
        !AssignProcessToJobObject(p.job_, info.hProcess)) {
      CloseHandle(p.job_);
      p.job_ = nullptr;
    }
  }
  if (ResumeThread(info.hThread) == static_cast<DWORD>(-1)) {
    error = GetLastError();
    CloseHandle(info.hThread);
    return Status::Fail("cannot resume " + Quoted(options.command_line) + ": " + Error(error));  // p kills it
  }
  CloseHandle(info.hThread);
  *out = std::move(p);
  return Status::Ok();
}

// Without a handle the process counts as not running.
bool Process::IsRunning() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

void Process::Kill() {
  if (!process_) return;
  // Taken first: once the program is gone its children name a parent that is no more.
  const std::vector<DWORD> children = DescendantsOf(pid_);
  if (IsRunning()) {
    // killed_ is set only when the main program was still running; it says the exit code is the
    // one this class forced.
    killed_ = true;
    if (!job_ || !TerminateJobObject(job_, kKilledExitCode)) TerminateProcess(process_, kKilledExitCode);
    // The wait is bounded by kKillWaitMs, so a process that will not die cannot hang the caller.
    WaitForSingleObject(process_, kKillWaitMs);
  } else if (job_) {
    TerminateJobObject(job_, kKilledExitCode);  // children the program left behind
  }
  // Wine does not always end a job's later members with it: each one is ended by hand too.
  for (DWORD child : children) {
    HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, child);
    if (h == nullptr) continue;
    if (WaitForSingleObject(h, 0) == WAIT_TIMEOUT) {
      TerminateProcess(h, kKilledExitCode);
      WaitForSingleObject(h, kKillWaitMs);
    }
    CloseHandle(h);
  }
}

bool Process::FindWindowNow(const WindowMatch& match, Window* out) const {
  // Windows come top of the Z order first, so the frontmost match wins.
  for (HWND hwnd : TopLevelWindowsOf(pid_)) {
    // A disabled top-level window has a modal window in front of it, or about to be: not the one to drive.
    if (Matches(hwnd, match) && IsWindowEnabled(hwnd)) {
      *out = Window(hwnd);
      return true;
    }
  }
  return false;
}

std::vector<Window> Process::VisibleWindows() const {
  std::vector<Window> out;
  for (HWND hwnd : TopLevelWindowsOf(pid_)) {
    if (IsWindowVisible(hwnd)) out.emplace_back(hwnd);
  }
  return out;
}

// Lists visible top-level windows for failure messages; hidden ones are only counted.
std::vector<std::wstring> Process::DescribeWindows() const {
  std::vector<std::wstring> lines;
  std::size_t hidden = 0;
  for (HWND hwnd : TopLevelWindowsOf(pid_)) {
    if (!IsWindowVisible(hwnd)) {
      ++hidden;
      continue;
    }
    std::string handle = HandleText(hwnd);
    lines.push_back(std::wstring(handle.begin(), handle.end()) + L" class \"" + ClassOf(hwnd) + L"\" caption \"" +
                    CaptionOf(hwnd) + L"\"" + (IsWindowEnabled(hwnd) ? L"" : L" disabled"));
  }
  if (hidden) lines.push_back(std::to_wstring(hidden) + L" hidden");
  return lines;
}

Status Process::WaitForWindow(const WindowMatch& match, DWORD timeout_ms, Window* out) {
  if (!process_) return Status::Fail("no process");
  ULONGLONG deadline = Now() + timeout_ms;
  for (;;) {
    // The window is checked before the exit test, so a window that appeared just before the
    // program ended is still found.
    if (FindWindowNow(match, out)) return Status::Ok();
    DWORD exit_code = 0;
    if (!IsRunning()) {
      GetExitCodeProcess(process_, &exit_code);
      return Status::Fail("process " + std::to_string(pid_) + " ended with exit code " + std::to_string(exit_code) +
                          " before a window with " + match.Describe() + " appeared");
    }
    DWORD left = Remaining(deadline);
    if (left == 0) {
      std::string windows;
      // The windows are described before Kill, which would leave nothing to describe.
      for (const auto& line : DescribeWindows()) windows += "\n  " + ToUtf8(line);
      Kill();
      return Status::Fail("no window with " + match.Describe() + " within " + std::to_string(timeout_ms) +
                          " ms; process " + std::to_string(pid_) +
                          " killed. Its windows:" + (windows.empty() ? " none" : windows));
    }
    // Waiting on the process handle instead of sleeping wakes the loop as soon as the program
    // ends.
    WaitForSingleObject(process_, left < kPollMs ? left : kPollMs);
  }
}

Status Process::WaitForExit(DWORD timeout_ms, DWORD* exit_code) {
  if (!process_) return Status::Fail("no process");
  // On a timeout *exit_code is left as it was, and the program is killed.
  if (WaitForSingleObject(process_, timeout_ms) == WAIT_OBJECT_0) {
    if (!GetExitCodeProcess(process_, exit_code)) return Status::Fail("no exit code: " + Error(GetLastError()));
    return Status::Ok();
  }
  std::string windows;
  for (const auto& line : DescribeWindows()) windows += "\n  " + ToUtf8(line);
  Kill();
  return Status::Fail("process " + std::to_string(pid_) + " did not end within " + std::to_string(timeout_ms) +
                      " ms; killed. Its windows:" + (windows.empty() ? " none" : windows));
}

}  // namespace zvx::windriver
