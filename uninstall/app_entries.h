// The archiver's application path (so Windows finds "Zorvex.exe" by name)
// and its entry in the list of installed programs. Portable: written
// through the settings store.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace zvx {

class IntegrationHost;
class SettingsStore;

// The build's version.
constexpr int kVersionMajor = 7;
constexpr int kVersionMinor = 10;
constexpr int kBetaNumber = 1;  // 0 for a release
constexpr int kVersionBuild = 1;

extern const char16_t kAppPathKey[];         // \Software\...\App Paths\Zorvex.exe
extern const char16_t kUninstallEntryKey[];  // \Software\...\Uninstall\Zorvex archiver
extern const char16_t kPublisher[];

// "7.10 beta 1 (64 位)" in this build.
WideString VersionText();
// "7.10.1".
WideString DisplayVersion();

// False when the first write is refused.
bool RegisterAppPath(SettingsStore& store, IntegrationHost& host);
void WriteUninstallEntry(SettingsStore& store, IntegrationHost& host);

}  // namespace zvx
