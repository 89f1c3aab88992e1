// A stand-in Setup program for the end-to-end tests. Started normally it
// appends one line to the file named by ZVX_PROBE_LOG: its command line,
// working folder, show state and the "sfxcmd"/"sfxpar" it inherited, tab
// separated, in UTF-8, and the access list of its working folder (each
// entry's SID and mask) and whether the dialog ZVX_PROBE_DIALOG names is
// hidden within 3 s; it exits with N when an argument "exit=N" is
// given. Helpers for the tests: "--read-link FILE.lnk [--delete]" prints a
// shell link's program, arguments, working folder, description and icon;
// "--folder CSIDL" prints a shell folder; "--exists PATH" exits 0 or 1;
// "--hold MARKER RELEASE" makes MARKER and runs until RELEASE exists (at
// most a minute): a running program, whose file cannot be deleted;
// "--run COMMAND LINE" runs it and prints its whole 32-bit exit code (a Unix
// exit status keeps only the low 8 bits); "--press CAPTION ID" waits up to
// 20 s for a visible window of that caption in any process (a dialog of
// an elevated copy, which the window driver does not see) and sends it the
// button ID, exiting 0, or 1 when none came.
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring Variable(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD n = GetEnvironmentVariableW(name, value, 32768);
  return n == 0 || n >= 32768 ? std::wstring(L"<unset>") : std::wstring(value, n);
}

int ReadLink(const wchar_t* path) {
  CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return 2;
  }
  IPersistFile* file = nullptr;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
      FAILED(file->Load(path, STGM_READ))) {
    return 1;
  }
  wchar_t program[MAX_PATH] = {}, arguments[1024] = {}, working[MAX_PATH] = {}, description[1024] = {},
          icon[MAX_PATH] = {};
  int icon_index = -1;
  link->GetPath(program, MAX_PATH, nullptr, SLGP_RAWPATH);
  link->GetArguments(arguments, 1024);
  link->GetWorkingDirectory(working, MAX_PATH);
  link->GetDescription(description, 1024);
  link->GetIconLocation(icon, MAX_PATH, &icon_index);
  std::printf("%s\t%s\t%s\t%s\t%s\t%d\n", Utf8(program).c_str(), Utf8(arguments).c_str(), Utf8(working).c_str(),
              Utf8(description).c_str(), Utf8(icon).c_str(), icon_index);
  file->Release();
  link->Release();
  return 0;
}

// "SID:mask" of each entry of a folder's access list, comma separated;
// "none" without a list.
std::string AccessList(const wchar_t* folder) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) != ERROR_SUCCESS ||
      acl == nullptr) {
    return "none";
  }
  std::string out;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(acl, i, reinterpret_cast<void**>(&ace))) continue;
    wchar_t* sid = nullptr;
    ConvertSidToStringSidW(&ace->SidStart, &sid);
    char mask[16];
    std::snprintf(mask, sizeof mask, ":%08lx", static_cast<unsigned long>(ace->Mask));
    out += (out.empty() ? "" : ",") + Utf8(sid != nullptr ? sid : L"?") + mask;
    if (sid != nullptr) LocalFree(sid);
  }
  LocalFree(descriptor);
  return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wcscmp(argv[1], L"--read-link") == 0) {
    const int result = ReadLink(argv[2]);
    if (argc == 4 && std::wcscmp(argv[3], L"--delete") == 0) DeleteFileW(argv[2]);
    return result;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"--folder") == 0) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetFolderPathW(nullptr, int(std::wcstol(argv[2], nullptr, 0)), nullptr, 0, path) != S_OK) return 1;
    std::printf("%s\n", Utf8(path).c_str());
    return 0;
  }
  if (argc >= 3 && std::wcscmp(argv[1], L"--run") == 0) {
    const wchar_t* rest = std::wcsstr(GetCommandLineW(), L" --run ");
    if (rest == nullptr) return 2;
    std::wstring command = rest + 7;
    STARTUPINFOW child = {};
    child.cb = sizeof child;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &child, &info)) return 2;
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    std::printf("%lu\n", static_cast<unsigned long>(code));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"--hold") == 0) {
    if (FILE* marker = _wfopen(argv[2], L"wb")) std::fclose(marker);
    for (int i = 0; i < 6000 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
    return 0;
  }
  if (argc == 4 && std::wcscmp(argv[1], L"--press") == 0) {
    for (int i = 0; i < 2000; ++i, Sleep(10)) {
      HWND window = FindWindowW(nullptr, argv[2]);
      if (window == nullptr || !IsWindowVisible(window) || !IsWindowEnabled(window)) continue;
      PostMessageW(window, WM_COMMAND, WPARAM(std::wcstol(argv[3], nullptr, 0)), 0);
      return 0;
    }
    return 1;
  }
  if (argc == 3 && std::wcscmp(argv[1], L"--exists") == 0)
    return GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES;
  const std::wstring command_line = GetCommandLineW();
  wchar_t folder[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, folder);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  GetStartupInfoW(&startup);
  const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? int(startup.wShowWindow) : -1;
  const std::wstring log = Variable(L"ZVX_PROBE_LOG");
  if (log != L"<unset>") {
    if (FILE* out = _wfopen(log.c_str(), L"ab")) {
      // The dialog titled ZVX_PROBE_DIALOG, as this program sees it while it runs.
      const std::wstring title = Variable(L"ZVX_PROBE_DIALOG");
      // The module hides it right after starting this program: allow it a moment.
      const char* state = "none";
      for (int i = 0; i < 300 && title != L"<unset>"; ++i) {
        HWND dialog = FindWindowW(L"#32770", title.c_str());
        state = dialog == nullptr ? "none" : IsWindowVisible(dialog) ? "visible" : "hidden";
        if (dialog != nullptr && !IsWindowVisible(dialog)) break;
        Sleep(10);
      }
      std::fprintf(out, "%s\t%s\t%d\t%s\t%s\t%s\t%s\n", Utf8(command_line).c_str(), Utf8(folder).c_str(), show,
                   Utf8(Variable(L"sfxcmd")).c_str(), Utf8(Variable(L"sfxpar")).c_str(), AccessList(folder).c_str(),
                   state);
      std::fclose(out);
    }
  }
  for (int i = 1; i < argc; ++i) {
    if (std::wcsncmp(argv[i], L"exit=", 5) == 0) return std::wcstol(argv[i] + 5, nullptr, 10);
  }
  return 0;
}
