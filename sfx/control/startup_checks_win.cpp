/*
 * Hardens where libraries load from, loads the system libraries named in a list stored inside the
 * module file, and then asks FindPlantedLibrary whether a system library's name is also present as
 * a file beside the module. The probe learns its facts through two callbacks: a load through
 * LoadSystemLibrary, and an attribute check of the module's folder plus the name. RefuseToRun
 * either exits at once with ExitFatal, or first shows a warning and then exits with 0. The warning
 * is a message box, or console text held for ten seconds when WindowsVersion() is below 0x600.
 */
#include <windows.h>

#include <cstring>
#include "common/array.h"

#include "common/disk_file.h"
#include "common/folders.h"
#include "common/localized_string.h"
#include "common/message_box.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/strings.h"
#include "common/system_library.h"
#include "common/win_text.h"
#include "sfx/control/planted_libraries.h"
#include "sfx/control/startup_checks.h"
#include "sfx/control/string_ids.h"

// A packaging step may overwrite these eight characters with the decimal
// offset of a preload list inside the module file; volatile keeps the
// compiler from folding the built-in text into the code.
namespace {
__attribute__((used)) volatile char zvx_preload_list_field[9] = "xlistpos";
}  // namespace

namespace zvx {

namespace {

// The most bytes read for the preload list; a file that ends sooner just gives a shorter read.
constexpr std::uint32_t kPreloadListMaxBytes = 0x7FFE;

template <typename Fn>
Fn KernelFunction(const char* name) {
  // Looks the export up by name in the already loaded kernel32, so the module still starts where
  // the export is absent; null when the module or the export is missing.
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// Returns whether SetDefaultDllDirectories was available.
bool HardenSearchPath() {
  HardenLibrarySearch();
  auto set_default = KernelFunction<BOOL(WINAPI*)(DWORD)>("SetDefaultDllDirectories");
  // Without SetDefaultDllDirectories only HardenLibrarySearch applies, and the probe is told so
  // through default_dll_directories.
  if (set_default == nullptr) return false;
  set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return true;
}

void PreloadListedLibraries(const WideString& module) {
  char field[8];
  // Copied one byte at a time out of the volatile field, and only its eight characters without the
  // terminator, so each read sees what the packaging step wrote.
  for (std::size_t i = 0; i < sizeof field; ++i) field[i] = zvx_preload_list_field[i];
  const std::uint64_t offset = PreloadListOffset(field);
  // An offset of 0 means there is no list to load.
  if (offset == 0) return;
  DiskFile file;
  file.set_report_errors(false);  // every failure here is silent
  // The seek must land exactly on the offset; if the offset lies outside the file, nothing is
  // loaded.
  if (!file.Open(module, 0) || !file.RawSeek(std::int64_t(offset), 0) || file.Tell() != std::int64_t(offset)) return;
  Array<unsigned char> bytes(kPreloadListMaxBytes);
  const std::int32_t n = file.Read(bytes.data(), kPreloadListMaxBytes);
  if (n <= 0) return;
  // Each name the list yields is loaded through LoadSystemLibrary, and the results are not
  // checked.
  for (const WideString& name : PreloadListNames(bytes.data(), std::size_t(n))) LoadSystemLibrary(name);
}

}  // namespace

void RefuseToRun(const WideString& library, bool unattended) {
  if (unattended) ExitProcess(ExitFatal);
  const WideString module = ModulePath();
  WideString folder = FolderOf(module);
  // A trailing separator is dropped for the warning text, but a one-character folder keeps it.
  if (folder.size() > 1 && IsSeparator(folder.back())) folder.pop_back();
  const WideString name = NameOf(module);
  if (platform::WindowsVersion() >= 0x600) {
    // The warning box should look like the system's own.
    LoadSystemLibrary(u"dwmapi.dll");
    LoadSystemLibrary(u"uxtheme.dll");
    ShowMessageBox(nullptr, FormatText(LocalizedString(IDS_SECDELDLL), library, folder, name),
                   LocalizedString(IDS_SECWARNING), MB_ICONEXCLAMATION);
  } else {
    const WideString text =
        FormatText(u"Please remove %s from %s folder. It is unsecure to run %s until it is done.", library, folder,
                   name);
    AllocConsole();
    AttachConsole(GetCurrentProcessId());
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), WinText(text), DWORD(text.size()), &written, nullptr);
    // Keeps the console text on screen for ten seconds before the console is freed and the process
    // exits.
    Sleep(10000);
    FreeConsole();
  }
  ExitProcess(0);
}

WideString RunStartupChecks() {
  // Hardening comes first, so the preloads and the probe's own loads already follow the hardened
  // search.
  const bool default_directories = HardenSearchPath();
  const WideString module = ModulePath();
  PreloadListedLibraries(module);

  PlantedLibraryProbe probe;
  probe.windows_version = platform::WindowsVersion();
  probe.default_dll_directories = default_directories;
  const auto loads_from_system = [](const WideString& name) { return LoadSystemLibrary(name) != nullptr; };
  probe.loads_from_system = loads_from_system;
  const WideString folder = FolderOf(module);
  // The folder is captured by reference, so it must outlive the probe's use of this callback,
  // which it does because FindPlantedLibrary runs before the function returns.
  const auto exists_beside_module = [&folder](const WideString& name) {
    const std::uint32_t attributes = GetAttributes(folder + name);
    return attributes != kInvalidAttributes && !IsFolderAttr(attributes);
  };
  probe.exists_beside_module = exists_beside_module;
  return FindPlantedLibrary(probe);
}

}  // namespace zvx
