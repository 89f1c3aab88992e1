// The program the window driver's tests drive. Its first argument picks what it does:
//
//   dialog [CAPTION [PROMPT]]  modal dialog: prompt (100), edit (101, "start"), check box (102), combo box (103:
//                              Fast/Normal/Thorough; choosing one sets static 104 to "Mode: <item>"), OK (disabled
//                              while the edit is empty), Cancel.
//                              OK exits with 10 + length of the edit text, + 100 if the box is checked,
//                              + 1000 * (1 + selected combo item) if one is selected. Cancel exits with 2.
//   dialog-confirm [CAPTION]   the same dialog, but Cancel first asks "Really cancel?" in a Yes/No message box
//                              captioned "Fixture question" and owned by the dialog; No keeps the dialog open
//   msgbox TEXT [CAPTION]      MessageBoxW with Yes/No; exits with the answer (IDYES 6, IDNO 7)
//   hang                       no window, never ends
//   hang-window                shows the dialog, then stops handling messages
//   spawn-hang                 starts "<itself> hang", then never ends
//   exit N                     exits with N at once
//   check-env NAME VALUE       exits 0 if NAME is VALUE, 1 if it is something else, 2 if it is not set
//   check-cwd DIR              exits 0 if the current directory is DIR (ignoring case), else 1
// Anything else exits with 64.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "fixture_ids.h"

namespace {

struct DialogArgs {
  const wchar_t* caption;
  const wchar_t* prompt;
  bool confirm_cancel;
};

int OkExitCode(HWND dlg) {
  int code = 10 + GetWindowTextLengthW(GetDlgItem(dlg, IDC_NAME));
  if (IsDlgButtonChecked(dlg, IDC_REMEMBER) == BST_CHECKED) code += 100;
  LRESULT selected = SendDlgItemMessageW(dlg, IDC_MODE, CB_GETCURSEL, 0, 0);
  if (selected != CB_ERR) code += 1000 * (1 + static_cast<int>(selected));
  return code;
}

INT_PTR CALLBACK DialogProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_INITDIALOG: {
      const auto* args = reinterpret_cast<const DialogArgs*>(lparam);
      SetWindowLongPtrW(dlg, DWLP_USER, lparam);
      if (args && args->caption) SetWindowTextW(dlg, args->caption);
      if (args && args->prompt) SetDlgItemTextW(dlg, IDC_PROMPT, args->prompt);
      SetDlgItemTextW(dlg, IDC_NAME, L"start");
      for (const wchar_t* item : {L"Fast", L"Normal", L"Thorough"}) {
        SendDlgItemMessageW(dlg, IDC_MODE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          EndDialog(dlg, OkExitCode(dlg));
          return TRUE;
        case IDCANCEL: {
          const auto* args = reinterpret_cast<const DialogArgs*>(GetWindowLongPtrW(dlg, DWLP_USER));
          if (args && args->confirm_cancel &&
              MessageBoxW(dlg, L"Really cancel?", L"Fixture question", MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return TRUE;
          }
          EndDialog(dlg, 2);
          return TRUE;
        }
        case IDC_NAME:
          if (HIWORD(wparam) == EN_CHANGE) {
            EnableWindow(GetDlgItem(dlg, IDOK), GetWindowTextLengthW(GetDlgItem(dlg, IDC_NAME)) > 0);
          }
          return TRUE;
        case IDC_MODE:
          if (HIWORD(wparam) == CBN_SELCHANGE) {
            wchar_t item[64] = L"";
            HWND combo = GetDlgItem(dlg, IDC_MODE);
            LRESULT selected = SendMessageW(combo, CB_GETCURSEL, 0, 0);
            if (selected != CB_ERR)
              SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(item));
            SetDlgItemTextW(dlg, IDC_STATUS, (std::wstring(L"Mode: ") + item).c_str());
          }
          return TRUE;
      }
      break;
  }
  return FALSE;
}

int SpawnHangingChild() {
  wchar_t self[MAX_PATH];
  if (!GetModuleFileNameW(nullptr, self, MAX_PATH)) return 3;
  std::wstring command_line = std::wstring(L"\"") + self + L"\" hang";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return 4;
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  Sleep(INFINITE);
  return 0;
}

std::wstring WithoutTrailingSlash(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

int Run(int argc, wchar_t** argv) {
  if (argc < 2) return 64;
  const std::wstring mode = argv[1];
  const wchar_t* arg2 = argc > 2 ? argv[2] : nullptr;
  const wchar_t* arg3 = argc > 3 ? argv[3] : nullptr;
  HINSTANCE self = GetModuleHandleW(nullptr);
  if (mode == L"dialog" || mode == L"dialog-confirm") {
    DialogArgs args{arg2, mode == L"dialog" ? arg3 : nullptr, mode == L"dialog-confirm"};
    return static_cast<int>(
        DialogBoxParamW(self, MAKEINTRESOURCEW(IDD_FIXTURE), nullptr, DialogProc, reinterpret_cast<LPARAM>(&args)));
  }
  if (mode == L"msgbox" && arg2) {
    return MessageBoxW(nullptr, arg2, arg3 ? arg3 : L"Fixture question", MB_YESNO | MB_ICONQUESTION);
  }
  if (mode == L"hang") {
    Sleep(INFINITE);
  }
  if (mode == L"hang-window") {
    DialogArgs args{L"Hung fixture", nullptr, false};
    HWND dlg =
        CreateDialogParamW(self, MAKEINTRESOURCEW(IDD_FIXTURE), nullptr, DialogProc, reinterpret_cast<LPARAM>(&args));
    if (!dlg) return 5;
    ShowWindow(dlg, SW_SHOW);
    Sleep(INFINITE);
  }
  if (mode == L"spawn-hang") return SpawnHangingChild();
  if (mode == L"exit" && arg2) return static_cast<int>(std::wcstoul(arg2, nullptr, 0));
  if (mode == L"check-env" && arg3) {
    wchar_t value[1024];
    DWORD n = GetEnvironmentVariableW(arg2, value, 1024);
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return 2;
    return n < 1024 && std::wstring(value, n) == arg3 ? 0 : 1;
  }
  if (mode == L"check-cwd" && arg2) {
    wchar_t cwd[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, cwd);
    if (n == 0 || n >= MAX_PATH) return 1;
    return lstrcmpiW(WithoutTrailingSlash(cwd).c_str(), WithoutTrailingSlash(arg2).c_str()) == 0 ? 0 : 1;
  }
  return 64;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 65;
  int code = Run(argc, argv);
  LocalFree(argv);
  return code;
}
