// Stands in for the archiver's "ZvxExtInstaller.exe" in tests: appends its
// arguments as one line to "ZvxExtInstaller.log" beside itself, then exits.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 1;
  std::wstring log(path, length);
  log = log.substr(0, log.find_last_of(L'\\') + 1) + L"ZvxExtInstaller.log";
  HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  std::string line;
  for (const wchar_t* p = arguments; *p != 0; ++p) line.push_back(*p < 0x80 ? char(*p) : '?');
  line += "\n";
  DWORD written = 0;
  WriteFile(file, line.data(), DWORD(line.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
