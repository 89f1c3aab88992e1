// For Wine tests that run setup for real: the prefix's registry and shortcuts
// are put back as they were. A Wine prefix lacks some keys every Windows
// has (HKCR\Drive, the drag-and-drop and property-sheet handler lists,
// RegisteredApplications); setup creates them as parents of its own keys, so
// the guard adds them first, as a real system would have them, and takes out
// at the end whatever of them it added.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "uninstall/integration_settings.h"
#include "uninstall/integration_win.h"

namespace zvx {

inline bool RegistryKeyExists(HKEY root, const std::wstring& key, REGSAM view = 0) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

inline void DeleteRegistryTree(HKEY root, const std::wstring& key) {
  RegDeleteTreeW(root, key.c_str());
  RegDeleteKeyW(root, key.c_str());
}

class IntegrationGuard {
 public:
  // provide: add the handler lists every Windows has; without it the prefix
  // stays bare.
  explicit IntegrationGuard(bool provide = true) {
    clean_ = !RegistryKeyExists(HKEY_CLASSES_ROOT, L"Zorvex") && !RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\Zorvex") &&
             !RegistryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\Zorvex") &&
             !RegistryKeyExists(HKEY_LOCAL_MACHINE, L"Software\\Zorvex Setup Record");
    for (const wchar_t* key : {L"Drive\\shellex\\DragDropHandlers", L"Folder\\shellex\\DragDropHandlers",
                               L"Folder\\shellex\\ContextMenuHandlers", L"exefile\\shellex\\PropertySheetHandlers",
                               L"*\\shellex\\ContextMenuHandlers", L"lnkfile\\shellex\\ContextMenuHandlers"}) {
      if (provide) Provide(HKEY_CLASSES_ROOT, key);
    }
    if (provide) Provide(HKEY_LOCAL_MACHINE, L"Software\\RegisteredApplications");
    // Extensions setup may bind or leave as empty keys.
    std::vector<std::wstring> extensions = {L".ace", L".rev"};
    for (const ExtensionGroup& group : kExtensionGroups) {
      for (const WideString& ext : SplitExtensions(group.extensions)) {
        extensions.push_back(std::wstring(ext.begin(), ext.end()));
      }
    }
    for (const std::wstring& ext : extensions) {
      if (!RegistryKeyExists(HKEY_CLASSES_ROOT, ext)) absent_extensions_.push_back(ext);
    }
  }
  ~IntegrationGuard() {
    RemoveIntegration();
    for (const std::wstring& ext : absent_extensions_) DeleteRegistryTree(HKEY_CLASSES_ROOT, ext);
    for (auto it = added_.rbegin(); it != added_.rend(); ++it) DeleteRegistryTree(it->first, it->second);
  }
  IntegrationGuard(const IntegrationGuard&) = delete;
  IntegrationGuard& operator=(const IntegrationGuard&) = delete;

  // No archiver keys were there at the start.
  bool clean() const { return clean_; }

 private:
  // Creates key, remembering the topmost part that was missing.
  void Provide(HKEY root, const std::wstring& key) {
    std::size_t end = 0;
    while (end != std::wstring::npos) {
      end = key.find(L'\\', end + 1);
      const std::wstring part = key.substr(0, end);
      if (!RegistryKeyExists(root, part)) {
        added_.emplace_back(root, part);
        break;
      }
    }
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) == ERROR_SUCCESS) {
      RegCloseKey(handle);
    }
  }

  bool clean_ = false;
  std::vector<std::pair<HKEY, std::wstring>> added_;
  std::vector<std::wstring> absent_extensions_;
};

}  // namespace zvx
