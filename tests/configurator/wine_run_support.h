// Windows only: what the configurator's whole-run tests share: scratch
// folders removed with everything in them, small file helpers, and waiting
// for a started program's exit code.
#pragma once

#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/windriver/windriver.h"

namespace zvx {

constexpr DWORD kWaitMs = 15000;

inline bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline bool WriteText(const std::wstring& name, const std::string& text) {
  std::ofstream out(name.c_str(), std::ios::binary | std::ios::trunc);
  out << text;
  return bool(out);
}

inline std::string ReadText(const std::wstring& name) {
  std::ifstream in(name.c_str(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Deletes a folder and everything in it by full paths only, and never goes
// through a link. (Wine's shell delete, given paths beyond 260 units, goes on
// in the current folder instead.)
inline void DeleteTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = folder + L"\\" + name;
      const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (!link) DeleteTree(path);
        RemoveDirectoryW(path.c_str());
      } else {
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

// A fresh folder under the temporary folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int serial = 0;
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length < 4 || length >= MAX_PATH || temp[1] != L':') return;  // a full path, or nothing at all
    path_ = std::wstring(temp) + L"zvx_configurator_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(++serial);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~ScratchFolder() {
    if (!path_.empty()) DeleteTree(path_);
  }
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }
  std::wstring MakeFolder(const std::wstring& name) const {
    const std::wstring folder = *this / name;
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
  }
  // The names in a folder, "." and ".." left out.
  std::vector<std::wstring> List(const std::wstring& folder) const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return names;
  }

 private:
  std::wstring path_;
};

inline ::testing::AssertionResult ExitsWith(windriver::Process& process, DWORD expected) {
  DWORD code = 0xBAD;
  const auto exited = process.WaitForExit(kWaitMs, &code);
  if (!exited.ok) return ::testing::AssertionFailure() << exited.message;
  if (code != expected) return ::testing::AssertionFailure() << "exit code " << code << ", expected " << expected;
  return ::testing::AssertionSuccess();
}

// Polls until the path is gone: the batch first pauses two seconds itself.
inline bool GoneWithin(const std::wstring& path, DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (Exists(path)) {
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
  return true;
}

// The batch folders a run of the uninstaller with this process id made.
inline bool BatchFolderGoneWithin(DWORD pid, DWORD ms) {
  wchar_t windows[MAX_PATH];
  GetSystemWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring mask = std::wstring(windows) + L"\\Temp\\Zvx$Uninstall" + std::to_wstring(pid) + L".*";
  const ULONGLONG end = GetTickCount64() + ms;
  for (;;) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(mask.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return true;
    FindClose(find);
    if (GetTickCount64() > end) return false;
    Sleep(50);
  }
}

}  // namespace zvx
