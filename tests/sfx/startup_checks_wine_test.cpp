// The real zipstub.exe under Wine: a library planted next to it.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/windriver/windriver.h"

namespace zvx {
namespace {

using windriver::LaunchOptions;
using windriver::Process;
using windriver::Window;
using windriver::WindowMatch;

constexpr DWORD kWaitMs = 15000;

std::wstring WinePath(const char* unix_path) {
  std::wstring path = L"Z:";
  for (const char* p = unix_path; *p != 0; ++p) path.push_back(*p == '/' ? L'\\' : wchar_t(*p));
  return path;
}

// A copy of the module in a folder of its own, with one file planted beside it.
class PlantedFolder {
 public:
  explicit PlantedFolder(const std::wstring& planted) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"zvx_planted_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    module_ = folder_ + L"\\zipstub.exe";
    ok_ = CopyFileW(WinePath(ZVX_ZIPSTUB_PATH).c_str(), module_.c_str(), FALSE) != FALSE;
    if (!planted.empty()) {
      // A real copy of the system's library where there is one: Wine's own
      // libraries may pull a planted name in before the program starts, and
      // a broken file would then stop the load itself.
      planted_ = folder_ + L"\\" + planted;
      wchar_t system[MAX_PATH];
      GetSystemDirectoryW(system, MAX_PATH);
      if (!CopyFileW((std::wstring(system) + L"\\" + planted).c_str(), planted_.c_str(), FALSE)) {
        HANDLE h = CreateFileW(planted_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ok_ = ok_ && h != INVALID_HANDLE_VALUE;
        DWORD written;
        WriteFile(h, "not a library", 13, &written, nullptr);
        CloseHandle(h);
      }
    }
  }
  ~PlantedFolder() {
    if (!planted_.empty()) DeleteFileW(planted_.c_str());
    DeleteFileW(module_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }
  bool ok() const { return ok_; }
  const std::wstring& folder() const { return folder_; }
  const std::wstring& module() const { return module_; }

 private:
  std::wstring folder_, module_, planted_;
  bool ok_ = false;
};

void StartModule(const PlantedFolder& dir, Process* process) {
  LaunchOptions options;
  options.command_line = windriver::QuoteArgument(dir.module());
  ASSERT_TRUE(Process::Start(options, process).ok);
}

// Starts the module and waits for its security warning.
void StartToWarning(const PlantedFolder& dir, Process* process, Window* box) {
  ASSERT_NO_FATAL_FAILURE(StartModule(dir, process));
  const auto found = process->WaitForWindow(WindowMatch::Dialog(L"Security warning"), kWaitMs, box);
  ASSERT_TRUE(found.ok) << found.message;
}

TEST(StartupChecks, APlantedDebugLayerStopsTheRunWithAWarning) {
  PlantedFolder dir(L"DXGIDebug.dll");
  ASSERT_TRUE(dir.ok());
  Process process;
  Window box;
  ASSERT_NO_FATAL_FAILURE(StartToWarning(dir, &process, &box));
  std::wstring text;
  ASSERT_TRUE(box.ControlText(windriver::kMessageBoxTextId, &text).ok);
  EXPECT_EQ(text, L"Please remove DXGIDebug.dll from folder " + dir.folder() +
                      L". It is unsecure to run zipstub.exe until it is done.");
  ASSERT_TRUE(box.ClickButton(L"OK").ok);
  DWORD code = 99;
  const auto exited = process.WaitForExit(kWaitMs, &code);
  ASSERT_TRUE(exited.ok) << exited.message;
  EXPECT_EQ(code, 0u);
}

bool ProcessHasModule(DWORD pid, const std::wstring& name) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  MODULEENTRY32W entry;
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Module32FirstW(snapshot, &entry); more && !found; more = Module32NextW(snapshot, &entry)) {
    found = lstrcmpiW(entry.szModule, name.c_str()) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

// Clicks the warning away; the run ends with exit code 0.
void DismissWarning(Process& process, Window& box) {
  ASSERT_TRUE(box.ClickButton(L"OK").ok);
  DWORD code = 99;
  const auto exited = process.WaitForExit(kWaitMs, &code);
  ASSERT_TRUE(exited.ok) << exited.message;
  EXPECT_EQ(code, 0u);
}

TEST(StartupChecks, ThePreloadListIsReadOnlyWhereTheFieldPoints) {
  // Packaged as the archiver would: the list goes at the end of the file
  // and the field gets its offset. The text ends at its first 0 unit, so a
  // name behind it is not part of the list.
  const std::string list = std::string(" winmm.dll  \"msacm32.dll\"") + '\0' + "hid.dll";
  const struct {
    const char* label;
    bool field_holds_offset;  // else the field keeps its "x"
    bool x_before_offset;     // "x" followed by the offset's digits
    bool listed_loaded;
  } cases[] = {
      {"field holds the list's offset", true, false, true},
      {"field left as built", false, false, false},
      {"field starts with x before the digits", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PlantedFolder dir(L"DXGIDebug.dll");  // keeps the process waiting at its warning
    ASSERT_TRUE(dir.ok());
    std::string image;
    {
      std::ifstream in(dir.module().c_str(), std::ios::binary);
      image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t field = image.find("xlistpos");
    ASSERT_NE(field, std::string::npos);
    ASSERT_EQ(image.find("xlistpos", field + 1), std::string::npos);  // exactly one field
    if (c.field_holds_offset) {
      std::string offset = (c.x_before_offset ? "x" : "") + std::to_string(image.size());
      ASSERT_LE(offset.size(), 8u);
      offset.resize(8, ' ');
      image.replace(field, 8, offset);
    }
    for (char ch : list) {
      image.push_back(ch);
      image.push_back('\0');
    }
    {
      std::ofstream out(dir.module().c_str(), std::ios::binary | std::ios::trunc);
      out.write(image.data(), std::streamsize(image.size()));
    }
    Process process;
    Window box;
    ASSERT_NO_FATAL_FAILURE(StartToWarning(dir, &process, &box));
    EXPECT_EQ(ProcessHasModule(process.pid(), L"winmm.dll"), c.listed_loaded);
    EXPECT_EQ(ProcessHasModule(process.pid(), L"msacm32.dll"), c.listed_loaded);
    EXPECT_FALSE(ProcessHasModule(process.pid(), L"hid.dll"));
    ASSERT_NO_FATAL_FAILURE(DismissWarning(process, box));
  }
}

TEST(StartupChecks, LibrariesTheSystemLoadsFromItsOwnFolderDoNotStopTheRun) {
  // version.dll loads from the system folder; shell32.dll is only a danger
  // where the default search cannot be limited (Wine has SetDefaultDllDirectories).
  for (const wchar_t* planted : {L"", L"version.dll", L"shell32.dll"}) {
    SCOPED_TRACE(windriver::ToUtf8(planted));
    PlantedFolder dir(planted);
    ASSERT_TRUE(dir.ok());
    Process process;
    ASSERT_NO_FATAL_FAILURE(StartModule(dir, &process));
    // The run goes on to its start dialog; Cancel there ends it as a user break.
    Window dialog;
    const auto found = process.WaitForWindow(WindowMatch::Dialog(L"Zorvex self-extracting archive"), kWaitMs, &dialog);
    ASSERT_TRUE(found.ok) << found.message;
    ASSERT_TRUE(dialog.Click(2).ok);
    DWORD code = 99;
    const auto exited = process.WaitForExit(kWaitMs, &code);
    ASSERT_TRUE(exited.ok) << exited.message;
    EXPECT_FALSE(process.was_killed());
    EXPECT_EQ(code, 255u);
  }
}

}  // namespace
}  // namespace zvx
