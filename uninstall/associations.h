// The registry side of the archiver's integration: extensions bound to the
// archiver's classes (with the previous owner saved and restored), the
// classes themselves, the "New" menu templates, the shell extension's classes
// and handlers in both registry views, the Default Programs capabilities and
// the Windows 11 context-menu package. Portable: every system call goes
// through the settings store and the IntegrationHost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"

namespace zvx {

class IntegrationHost;
class SettingsStore;
struct IntegrationSettings;

// The archive classes.
extern const char16_t kZorvexClass[];     // "Zorvex"
extern const char16_t kZorvexZipClass[];  // "Zorvex.ZIP"
extern const char16_t kZorvexRevClass[];  // "Zorvex.REV"

// The two shell-extension servers; the 32-bit one is registered first.
struct ShellExtensionClass {
  const char16_t* library;
  const char16_t* class_id;
  const char16_t* handler_name;
  bool view32;
};
extern const ShellExtensionClass kShellExtensionClasses[2];

// HKLM keys named from the root.
extern const char16_t kApprovedKey[];                // ...\Shell Extensions\Approved
extern const char16_t kRegisteredApplicationsKey[];  // \Software\RegisteredApplications

// The "New" menu templates: an empty ZVX archive and an empty ZIP archive.
extern const char16_t kZvxTemplateName[];  // "zvxnew.dat"
extern const char16_t kZipTemplateName[];  // "zipnew.dat"
constexpr std::size_t kZvxTemplateSize = 24;
constexpr std::size_t kZipTemplateSize = 22;
// The template's bytes. The program keeps them with the first byte zeroed,
// so that its own file carries no archive signature.
void TemplateBytes(bool zvx, std::uint8_t* out);

// Binds ext to the archiver (saving the previous owner under Setup\<ext>
// first) or releases it (restoring that owner), and adds or removes the
// "New" menu template for .zvx and .zip.
void AssociateExtension(SettingsStore& store, IntegrationHost& host, const WideString& ext, bool associate,
                        bool shell_extension, bool is_zvx, bool is_zip);
// Every extension of every group, as the settings say.
void AssociateAll(SettingsStore& store, IntegrationHost& host, const IntegrationSettings& settings);
// The three classes with their open command and icon; empty icons mean the
// archiver's own. False when the first write is refused.
bool RegisterProgIds(SettingsStore& store, IntegrationHost& host, const WideString& icon0, const WideString& icon1);
// Both shell-extension classes as settings.shell_extension says; remove also
// takes away the Default Programs entries and HKLM\Software\Zorvex.
void RegisterShellExtension(SettingsStore& store, IntegrationHost& host, bool remove,
                            const IntegrationSettings& settings);
void RegisterExtensionClass(SettingsStore& store, IntegrationHost& host, const IntegrationSettings& settings,
                            const ShellExtensionClass& server);
// Installs or removes the Windows 11 context-menu package through
// "ZvxExtInstaller.exe" beside the program.
void SetContextMenuPackage(SettingsStore& store, IntegrationHost& host, bool install, bool ext_all);

}  // namespace zvx
