// Stands in for the system's "hhctrl.ocx" in tests: HtmlHelpW appends its
// command and path as one line to the file named by ZVX_HELP_LOG and shows
// nothing.
#include <windows.h>

#include <string>

extern "C" __declspec(dllexport) HWND WINAPI HtmlHelpW(HWND, const wchar_t* file, UINT command, DWORD_PTR) {
  wchar_t log[MAX_PATH];
  const DWORD length = GetEnvironmentVariableW(L"ZVX_HELP_LOG", log, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  HANDLE out = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return nullptr;
  std::string line = std::to_string(command) + " ";
  for (const wchar_t* p = file; p != nullptr && *p != 0; ++p) line.push_back(*p < 0x80 ? char(*p) : '?');
  line += "\n";
  DWORD written = 0;
  WriteFile(out, line.data(), DWORD(line.size()), &written, nullptr);
  CloseHandle(out);
  return nullptr;
}
