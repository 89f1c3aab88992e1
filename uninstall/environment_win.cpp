/*
 * Answers the uninstaller's questions about the running Windows system and opens help and files
 * for it. The folder functions form a fallback chain: DataFolder prefers a registry path, then the
 * program's subfolder of the roaming application-data folder (AppDataFolder), then the program's
 * own folder (ProgramFolder). QueryProductName reads the system's name through WMI, and
 * IsWindows11 caches its one computed answer in a function-level static. ShowHelpTopic keeps a
 * single process-wide HelpViewer, loaded on its first call, so later calls reuse the same entry
 * point and help-file path.
 */
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#include <shlobj.h>
#include <wbemcli.h>

#include "common/folders.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/shell_paths.h"
#include "common/strings.h"
#include "common/system_library.h"
#include "common/win_text.h"
#include "uninstall/environment.h"
#include "uninstall/settings_registry.h"
#include "uninstall/settings_store.h"

namespace zvx {

namespace {

// Given here rather than taken from wbemuuid, which would be the only
// reason to link it.
const CLSID kWbemLocatorClass = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
const IID kWbemLocatorInterface = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

template <typename T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// A BSTR for the duration of one call.
class Bstr {
 public:
  // The string is freed in the destructor, so the BSTR must not outlive this object or the
  // statement that uses it.
  explicit Bstr(const wchar_t* text) : value_(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(value_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

}  // namespace

WideString ProgramFolder() {
  WideString folder = ModulePath();
  RemoveName(folder);
  return folder;
}

bool QueryProductName(WideString& name) {
  IWbemLocator* locator = nullptr;
  IWbemServices* services = nullptr;
  IEnumWbemClassObject* results = nullptr;
  IWbemClassObject* system = nullptr;
  VARIANT value;
  VariantInit(&value);
  bool ok = false;
  // A do-while(false) block, so every failed step breaks out to the one cleanup sequence below and
  // still releases whatever was created before it.
  do {
    // If COM is not initialized on the calling thread, this call fails and the function returns
    // false.
    if (FAILED(CoCreateInstance(kWbemLocatorClass, nullptr, CLSCTX_INPROC_SERVER, kWbemLocatorInterface,
                                reinterpret_cast<void**>(&locator)))) {
      break;
    }
    Bstr space(L"ROOT\\CIMV2");
    if (FAILED(locator->ConnectServer(space.get(), nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) break;
    // Sets the proxy's authentication to per-call and its impersonation level to impersonate
    // before the query is run on it.
    if (FAILED(CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                 RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE))) {
      break;
    }
    Bstr language(L"WQL");
    Bstr query(L"SELECT * FROM Win32_OperatingSystem");
    if (FAILED(services->ExecQuery(language.get(), query.get(), WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                   nullptr, &results))) {
      break;
    }
    ULONG returned = 0;
    // Only the first Win32_OperatingSystem instance is read. WBEM_INFINITE makes Next wait for it
    // instead of timing out.
    if (FAILED(results->Next(LONG(WBEM_INFINITE), 1, &system, &returned)) || returned == 0 || system == nullptr) {
      break;
    }
    // Any type other than a non-null BSTR counts as failure and leaves name unchanged.
    if (FAILED(system->Get(L"Name", 0, &value, nullptr, nullptr)) || value.vt != VT_BSTR || value.bstrVal == nullptr) {
      break;
    }
    name = FromWinText(value.bstrVal);
    ok = true;
  } while (false);
  // Valid even when Get never ran, because VariantInit above gave the variant an empty type.
  VariantClear(&value);
  Release(system);
  Release(results);
  Release(services);
  Release(locator);
  return ok;
}

bool IsWindows11() {
  // -1 means not yet computed. After the first call it holds 0 or 1, and the WMI query is never
  // repeated from here.
  static int answer = -1;
  if (answer < 0) {
    // The basic version record, as WindowsVersion asks for it.
    answer = IsWindows11For(platform::WindowsVersion() >> 8, platform::WindowsBuild(), QueryProductName) ? 1 : 0;
  }
  return answer == 1;
}

bool SpecialFolder(int csidl, WideString& path) {
  wchar_t buffer[MAX_PATH] = {};
  // The placeholder is written on failure so callers that ignore the result still get a non-empty
  // path.
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer))) {
    path = u"unknown_folder";
    return false;
  }
  path = FromWinText(buffer);
  return true;
}

bool AppDataFolder(WideString& path) {
  // If the shell lookup fails, the placeholder stays. The joined path is then relative, and the
  // result depends on the current directory.
  path = u"unknown_folder";
  PIDLIST_ABSOLUTE item = nullptr;
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, CSIDL_APPDATA, &item)) && item != nullptr) {
    WideString folder;
    if (PathFromItemList(item, folder)) path = folder;
    IMalloc* allocator = nullptr;
    // The item list is freed through the shell allocator whether or not its conversion to a path
    // succeeded.
    if (SUCCEEDED(SHGetMalloc(&allocator)) && allocator != nullptr) {
      allocator->Free(item);
      allocator->Release();
    }
  }
  path = JoinPath(path, u"Zorvex");
  // True only when the joined path exists as a folder. The path is set either way.
  return IsFolderAttr(GetAttributes(path));
}

WideString DataFolder() {
  // Straight from the registry, not through the settings store.
  SettingsRegistry& registry = SystemRegistry();
  const WideString key = u"Software\\Zorvex\\Paths";
  const std::uint32_t length = registry.ValueLength(SettingsRoot::kCurrentUser, key, u"AppData", false);
  WideString configured;
  // A length of 0 or 1 counts as unset. The extra unit of capacity plus CutAtZero drops anything
  // stored after the first terminating zero.
  if (length > 1 && registry.ReadString(SettingsRoot::kCurrentUser, key, u"AppData", length + 1, false, configured)) {
    configured = CutAtZero(configured);
    // A configured path that no longer exists falls through to the application-data folder, and
    // then to the program folder.
    if (!configured.empty() && PathExists(configured)) return configured;
  }
  WideString app_data;
  if (AppDataFolder(app_data)) return app_data;
  return ProgramFolder();
}

WideString TempFolder() {
  // The stored value may contain environment-variable references, expanded before the existence
  // check.
  WideString folder = Settings().ReadString(SettingsRoot::kCurrentUser, u"Paths", u"TempFolder", u"");
  ExpandEnvironment(folder);
  if (folder.empty() || !PathExists(folder)) {
    wchar_t buffer[MAX_PATH + 1] = {};
    // The buffer holds MAX_PATH characters plus the terminator. A larger return value is the size
    // a longer path would need.
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // A longer path does not fit; it is never used cut short.
    folder = length == 0 || length > MAX_PATH || buffer[0] == 0 ? WideString(u"\\zvxtemp\\") : FromWinText(buffer);
  }
  // Callers get a path with a trailing separator, ready for a file name to be appended.
  AddSeparator(folder);
  return folder;
}

namespace {

using HtmlHelpFn = HWND(WINAPI*)(HWND, LPCWSTR, UINT, DWORD_PTR);
constexpr UINT kDisplayTopic = 0;     // HH_DISPLAY_TOPIC
constexpr UINT kDisplayContents = 1;  // HH_DISPLAY_TOC

struct HelpViewer {
  // Set before the load is tried, so a missing library or export is not looked up again. html_help
  // then stays null and every call returns at once.
  bool loaded = false;
  HtmlHelpFn html_help = nullptr;
  WideString help_file;
  HWND window = nullptr;
  // The short-path retry runs at most once per process, successful or not.
  bool short_path_tried = false;
};

HelpViewer& Viewer() {
  static HelpViewer viewer;
  return viewer;
}

HWND ShowWith(HelpViewer& viewer, const WideString& topic) {
  HWND owner = GetDesktopWindow();
  // The desktop window is the owner. An empty topic opens the table of contents of the help file
  // itself.
  if (topic.empty()) return viewer.html_help(owner, WinText(viewer.help_file), kDisplayContents, 0);
  return viewer.html_help(owner, WinText(HelpTopicPath(viewer.help_file, topic)), kDisplayTopic, 0);
}

}  // namespace

void ShowHelpTopic(const WideString& topic) {
  HelpViewer& viewer = Viewer();
  if (!viewer.loaded) {
    viewer.loaded = true;
    // Stays loaded until the process ends.
    HMODULE library = static_cast<HMODULE>(LoadSystemLibrary(u"hhctrl.ocx"));
    if (library != nullptr) {
      viewer.html_help = reinterpret_cast<HtmlHelpFn>(reinterpret_cast<void*>(GetProcAddress(library, "HtmlHelpW")));
    }
    viewer.help_file = ModuleSibling(u"zorvex.chm");
  }
  if (viewer.html_help == nullptr) return;
  HWND shown = ShowWith(viewer, topic);
  // Retries only when nothing was shown. The short path it finds replaces help_file for every
  // later call.
  if (shown == nullptr && !viewer.short_path_tried) {
    viewer.short_path_tried = true;
    // The viewer may take the path through the ANSI code page; a path that
    // does not survive that gets its short form, which does.
    if (AnsiToWide(WideToAnsi(viewer.help_file)) != viewer.help_file) {
      wchar_t short_path[MAX_PATH] = {};
      const DWORD length = GetShortPathNameW(WinText(viewer.help_file), short_path, MAX_PATH);
      // GetShortPathNameW returns the required size when MAX_PATH is too small, so only a complete
      // result that differs from the long path is used.
      if (length != 0 && length < MAX_PATH && FromWinText(short_path) != viewer.help_file) {
        viewer.help_file = FromWinText(short_path);
        shown = ShowWith(viewer, topic);
      }
    }
  }
  // window keeps the last window shown; a failed call leaves it as it was.
  if (shown != nullptr) viewer.window = shown;
}

bool OpenWithShell(const WideString& name) {
  const WideString file = ModuleSibling(name);
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", WinText(file), nullptr, L"", SW_SHOWNORMAL);
  // ShellExecuteW reports success with a value above 32 and failure with a value of 32 or less.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace zvx
