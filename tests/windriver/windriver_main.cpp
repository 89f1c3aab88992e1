// windriver.exe: drives a program's dialogs and message boxes from the command line, for shell-level
// tests and manual debugging.
//
//   windriver.exe [--timeout MS] [--cd DIR] [--env NAME=VALUE]... --run "COMMAND LINE" [STEP]...
//
// The program is started with COMMAND LINE (quoted as CreateProcessW expects; a bare program name is also
// looked for beside windriver.exe), in DIR, with the extra variables. Then the steps run in order;
// "the window" is the one the last --wait-window found.
//
//   --wait-window MATCH    wait for a visible, enabled top-level window of the program. MATCH is
//                          class:NAME (class, e.g. class:#32770), caption:TEXT (the whole caption),
//                          #NAME (same as class:#NAME), or TEXT (a caption containing TEXT)
//   --wait-close           wait until the window is destroyed or hidden
//   --dump                 print the window's controls: id, class, text (and hidden/disabled), a progress
//                          bar's position (pos=N), style and extended style
//   --dump-all             the same for every visible top-level window of the program, also one that is
//                          disabled behind a modal window (a dialog's log while its message box is up)
//   --snapshot FILE.bmp    write what the screen shows of the window (its whole rectangle) as a
//                          24-bit BMP file, after letting it repaint
//   --layout               print the window's screen rectangle, client size and extended style, and
//                          each control's rectangle on the screen relative to the window's top left
//   --expect-text ID TEXT  wait until the control's text is TEXT
//   --click ID|TEXT        press a button by id or by its text ("&" mnemonics ignored), once it is there,
//                          visible and enabled
//   --command ID           post WM_COMMAND ID to the window (what a button sends its dialog)
//   --set-text ID TEXT     replace a control's text
//   --type ID TEXT         type TEXT at the end of an edit's text
//   --check ID, --uncheck ID
//   --select ID TEXT       select the combo box item TEXT
//   --timeout MS           time limit of each later wait (default 10000)
//   --wait-exit            wait for the program to end
//
// IDs are decimal or 0x hex; the text of a message box is id 0xFFFF. Every wait is bounded by the timeout.
// windriver prints each step on stdout, failures on stderr, and exits with:
//   the program's exit code, after --wait-exit (a Unix shell sees only its low 8 bits);
//   0 when all steps passed without --wait-exit (a program still running is then killed);
//   125 on bad usage, a timeout or a failed step (the program is killed).
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/windriver/windriver.h"

namespace {

using zvx::windriver::Control;
using zvx::windriver::LaunchOptions;
using zvx::windriver::Process;
using zvx::windriver::Status;
using zvx::windriver::ToUtf8;
using zvx::windriver::Window;
using zvx::windriver::WindowMatch;

constexpr int kFailureExitCode = 125;

void Write(DWORD which, const std::string& utf8) {
  HANDLE out = GetStdHandle(which);
  if (!out || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  } else {
    DWORD written = 0;
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
  }
}

void Say(const std::string& line) { Write(STD_OUTPUT_HANDLE, "windriver: " + line + "\n"); }
void Complain(const std::string& line) { Write(STD_ERROR_HANDLE, "windriver: " + line + "\n"); }

// Quoted, with line breaks and quotes made visible, so one control stays on one line.
std::string Shown(const std::wstring& text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

bool ParseNumber(const std::wstring& text, long long* out) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  long long value = std::wcstoll(text.c_str(), &end, 0);
  if (errno != 0 || *end != L'\0') return false;
  *out = value;
  return true;
}

// Control ids; -1 (IDC_STATIC in a template) is 0xFFFF.
bool ParseId(const std::wstring& text, int* out) {
  long long value = 0;
  if (!ParseNumber(text, &value) || value < -1 || value > 0xFFFF) return false;
  *out = value == -1 ? 0xFFFF : static_cast<int>(value);
  return true;
}

WindowMatch ParseMatch(const std::wstring& text) {
  WindowMatch match;
  if (text.rfind(L"class:", 0) == 0) {
    match.class_name = text.substr(6);
  } else if (text.rfind(L"caption:", 0) == 0) {
    match.caption = text.substr(8);
  } else if (!text.empty() && text[0] == L'#') {
    match.class_name = text;
  } else {
    match.caption = text;
    match.caption_substring = true;
  }
  return match;
}

struct Step {
  std::wstring name;               // without the leading "--"
  std::vector<std::wstring> args;  // as many as the step takes
};

int ArgumentCount(const std::wstring& step) {
  if (step == L"wait-close" || step == L"dump" || step == L"dump-all" || step == L"wait-exit" || step == L"layout") {
    return 0;
  }
  if (step == L"wait-window" || step == L"click" || step == L"command" || step == L"check" || step == L"uncheck" ||
      step == L"timeout" || step == L"snapshot") {
    return 1;
  }
  if (step == L"expect-text" || step == L"set-text" || step == L"type" || step == L"select") return 2;
  return -1;
}

int Usage(const std::string& why) {
  Complain(why);
  Complain(
      "usage: windriver.exe [--timeout MS] [--cd DIR] [--env NAME=VALUE]... --run \"COMMAND LINE\" [STEP]...\n"
      "  steps: --wait-window MATCH, --wait-close, --dump, --dump-all, --layout, --snapshot FILE.bmp, --expect-text ID TEXT,\n"
      "         --click ID|TEXT, --command ID,\n"
      "         --set-text ID TEXT, --type ID TEXT, --check ID, --uncheck ID, --select ID TEXT, --timeout MS,\n"
      "         --wait-exit");
  return kFailureExitCode;
}

std::string Describe(const Step& step) {
  std::string out = "--" + ToUtf8(step.name);
  for (const auto& arg : step.args) out += " " + Shown(arg);
  return out;
}

class Driver {
 public:
  int Run(const LaunchOptions& options, const std::vector<Step>& steps, DWORD timeout_ms) {
    timeout_ms_ = timeout_ms;
    if (Status s = Process::Start(options, &process_); !s) {
      Complain("FAILED: " + s.message);
      return kFailureExitCode;
    }
    Say("started process " + std::to_string(process_.pid()) + ": " + ToUtf8(options.command_line));
    for (const Step& step : steps) {
      if (Status s = RunStep(step); !s) {
        Complain("FAILED: " + Describe(step) + ": " + s.message);
        if (process_.IsRunning()) {
          process_.Kill();
          Complain("killed process " + std::to_string(process_.pid()));
        }
        return kFailureExitCode;
      }
    }
    if (exited_) return static_cast<int>(exit_code_);
    if (process_.IsRunning()) {
      process_.Kill();
      Say("process still running after the last step: killed");
    }
    return 0;
  }

 private:
  Status RunStep(const Step& step) {
    const std::wstring& name = step.name;
    if (name == L"timeout") {
      long long ms = 0;
      if (!ParseNumber(step.args[0], &ms) || ms < 0 || ms > 0x7FFFFFFF) return Status::Fail("not a time in ms");
      timeout_ms_ = static_cast<DWORD>(ms);
      return Status::Ok();
    }
    if (name == L"wait-window") {
      WindowMatch match = ParseMatch(step.args[0]);
      if (Status s = process_.WaitForWindow(match, timeout_ms_, &window_); !s) return s;
      window_.set_message_timeout(timeout_ms_ < zvx::windriver::kDefaultMessageTimeoutMs
                                      ? timeout_ms_
                                      : zvx::windriver::kDefaultMessageTimeoutMs);
      Say("window " + Hex(window_.hwnd()) + " class " + Shown(window_.ClassName()) + " caption " +
          Shown(window_.Caption()));
      return Status::Ok();
    }
    if (name == L"wait-exit") {
      if (Status s = process_.WaitForExit(timeout_ms_, &exit_code_); !s) return s;
      exited_ = true;
      Say("process ended with exit code " + std::to_string(exit_code_));
      return Status::Ok();
    }
    if (name == L"dump-all") {
      std::vector<Window> windows = process_.VisibleWindows();
      if (windows.empty()) return Status::Fail("the program shows no window");
      for (Window& w : windows) {
        w.set_message_timeout(timeout_ms_ < zvx::windriver::kDefaultMessageTimeoutMs
                                  ? timeout_ms_
                                  : zvx::windriver::kDefaultMessageTimeoutMs);
        if (Status s = Dump(w); !s) return s;
      }
      return Status::Ok();
    }
    if (!window_.hwnd()) return Status::Fail("no window yet: --wait-window comes first");
    int id = 0;
    bool has_id = !step.args.empty() && ParseId(step.args[0], &id);
    if (name == L"wait-close") {
      if (Status s = window_.WaitUntilGone(timeout_ms_); !s) return s;
      Say("window " + Hex(window_.hwnd()) + " is gone");
      return Status::Ok();
    }
    if (name == L"dump") return Dump(window_);
    if (name == L"layout") return Layout(window_);
    if (name == L"snapshot") return Snapshot(window_, step.args[0]);
    if (name == L"click" && !has_id) {
      if (Status s = window_.ClickButton(step.args[0], timeout_ms_); !s) return s;
      Say("clicked " + Shown(step.args[0]));
      return Status::Ok();
    }
    if (!has_id) return Status::Fail("not a control id: " + Shown(step.args[0]));
    Status s;
    if (name == L"click") {
      s = window_.Click(id, timeout_ms_);
    } else if (name == L"command") {
      s = window_.Command(id);
    } else if (name == L"expect-text") {
      s = window_.WaitForText(id, step.args[1], timeout_ms_);
    } else if (name == L"set-text") {
      s = window_.SetText(id, step.args[1]);
    } else if (name == L"type") {
      s = window_.Type(id, step.args[1]);
    } else if (name == L"check" || name == L"uncheck") {
      s = window_.SetChecked(id, name == L"check");
    } else if (name == L"select") {
      s = window_.SelectComboItem(id, step.args[1]);
    } else {
      s = Status::Fail("unknown step");
    }
    if (s) Say("done " + Describe(step));
    return s;
  }

  Status Dump(const Window& window) {
    std::vector<Control> controls;
    if (Status s = window.Controls(&controls); !s) return s;
    Say("window " + Hex(window.hwnd()) + " caption " + Shown(window.Caption()) + ": " +
        std::to_string(controls.size()) + " controls" + (IsWindowEnabled(window.hwnd()) ? "" : " (disabled)"));
    for (const Control& c : controls) {
      char styles[64];
      std::snprintf(styles, sizeof styles, " style=0x%08lX exstyle=0x%08lX", static_cast<unsigned long>(c.style),
                    static_cast<unsigned long>(c.ex_style));
      Say("  id=" + std::to_string(c.id) + " class=" + ToUtf8(c.class_name) + " text=" + Shown(c.text) +
          (c.visible ? "" : " hidden") + (c.enabled ? "" : " disabled") +
          (c.position >= 0 ? " pos=" + std::to_string(c.position) : "") + styles);
    }
    return Status::Ok();
  }

  static std::string RectText(const RECT& r, int x0, int y0) {
    return "(" + std::to_string(r.left - x0) + "," + std::to_string(r.top - y0) + ")-(" +
           std::to_string(r.right - x0) + "," + std::to_string(r.bottom - y0) + ")";
  }

  Status Layout(const Window& window) {
    std::vector<Control> controls;
    if (Status s = window.Controls(&controls); !s) return s;
    RECT outer = {}, client = {};
    GetWindowRect(window.hwnd(), &outer);
    GetClientRect(window.hwnd(), &client);
    char style[16];
    std::snprintf(style, sizeof style, "0x%lx", static_cast<unsigned long>(GetWindowLongW(window.hwnd(), GWL_EXSTYLE)));
    Say("layout " + RectText(outer, 0, 0) + " client " + std::to_string(client.right) + "x" +
        std::to_string(client.bottom) + " exstyle " + style);
    for (const Control& c : controls) {
      RECT r = {};
      GetWindowRect(c.hwnd, &r);
      Say("  id=" + std::to_string(c.id) + " rect=" + RectText(r, outer.left, outer.top) + (c.visible ? "" : " hidden"));
    }
    return Status::Ok();
  }

  // The window as the screen shows it: painted by the program, with whatever
  // covers it (keep other windows away), so the picture is what a user sees.
  static Status Snapshot(const Window& window, const std::wstring& file) {
    // Screen pixels, not coordinates scaled for a program unaware of the resolution.
    SetProcessDPIAware();
    RedrawWindow(window.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(500);  // the program paints in its own time; its controls may repaint after it
    RECT r = {};
    if (!GetWindowRect(window.hwnd(), &r)) return Status::Fail("no window rectangle");
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return Status::Fail("an empty window");
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as BMP files store rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memory && bitmap) {
      HGDIOBJ old = SelectObject(memory, bitmap);
      copied = BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY | CAPTUREBLT) != FALSE;
      GdiFlush();
      SelectObject(memory, old);
    }
    Status result = copied ? Status::Ok() : Status::Fail("could not copy the screen");
    if (copied) {
      const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
      const DWORD image_size = stride * static_cast<DWORD>(height);
      BITMAPFILEHEADER header = {};
      header.bfType = 0x4D42;  // "BM"
      header.bfOffBits = sizeof header + sizeof info.bmiHeader;
      header.bfSize = header.bfOffBits + image_size;
      FILE* out = _wfopen(file.c_str(), L"wb");
      if (!out || fwrite(&header, sizeof header, 1, out) != 1 ||
          fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) != 1 || fwrite(bits, image_size, 1, out) != 1) {
        result = Status::Fail("cannot write " + ToUtf8(file));
      }
      if (out && fclose(out) != 0) result = Status::Fail("cannot write " + ToUtf8(file));
      if (result) Say("snapshot " + std::to_string(width) + "x" + std::to_string(height) + " " + Shown(file));
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return result;
  }

  static std::string Hex(HWND hwnd) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(hwnd)));
    return buf;
  }

  Process process_;
  Window window_;
  DWORD timeout_ms_ = 10000;
  DWORD exit_code_ = 0;
  bool exited_ = false;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  LaunchOptions options;
  DWORD timeout_ms = 10000;
  std::vector<Step> steps;
  bool have_run = false;
  for (int i = 1; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg.rfind(L"--", 0) != 0) return Usage("unexpected argument " + Shown(arg));
    std::wstring name = arg.substr(2);
    if (!have_run) {
      if (i + 1 >= argc) return Usage("--" + ToUtf8(name) + " needs a value");
      std::wstring value = argv[++i];
      if (name == L"timeout") {
        long long ms = 0;
        if (!ParseNumber(value, &ms) || ms < 0 || ms > 0x7FFFFFFF) return Usage("bad --timeout " + Shown(value));
        timeout_ms = static_cast<DWORD>(ms);
      } else if (name == L"cd") {
        options.working_directory = value;
      } else if (name == L"env") {
        std::size_t eq = value.find(L'=', 1);
        if (eq == std::wstring::npos) return Usage("--env needs NAME=VALUE, not " + Shown(value));
        options.environment.emplace_back(value.substr(0, eq), value.substr(eq + 1));
      } else if (name == L"run") {
        options.command_line = value;
        have_run = true;
      } else {
        return Usage("unknown option " + Shown(arg) + " before --run");
      }
      continue;
    }
    int count = ArgumentCount(name);
    if (count < 0) return Usage("unknown step " + Shown(arg));
    if (i + count >= argc) return Usage(ToUtf8(arg) + " needs " + std::to_string(count) + " value(s)");
    Step step{name, {}};
    for (int k = 0; k < count; ++k) step.args.push_back(argv[++i]);
    steps.push_back(std::move(step));
  }
  if (!have_run || options.command_line.empty()) return Usage("--run \"COMMAND LINE\" is required");
  return Driver().Run(options, steps, timeout_ms);
}
