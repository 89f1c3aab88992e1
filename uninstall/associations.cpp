/*
 * Binds file extensions to the archiver's classes, registers those classes with their open command
 * and icons, and registers the shell extension's COM classes and handler keys. It also writes the
 * Default Programs capabilities and starts the Windows 11 context-menu package installer, all
 * through SettingsStore and IntegrationHost. Releasing never deletes keys directly:
 * RestoreRecorded and RestoreRecordedValue put back what the store recorded before setup's writes.
 * RegisterShellExtension runs RegisterExtensionClass for each server in table order. Only the
 * CLSID writes switch the registry view, and they reset it to the default view at once.
 */
#include "uninstall/associations.h"

#include <cstring>

#include "common/localized_string.h"
#include "common/paths.h"
#include "common/strings.h"
#include "uninstall/integration_host.h"
#include "uninstall/integration_settings.h"
#include "uninstall/settings_store.h"
#include "uninstall/string_ids.h"

namespace zvx {

const char16_t kZorvexClass[] = u"Zorvex";
const char16_t kZorvexZipClass[] = u"Zorvex.ZIP";
const char16_t kZorvexRevClass[] = u"Zorvex.REV";

// Drop-handler keys are the same for both servers and take the server's id as their value, so the
// second server's id is the one left in them.
const ShellExtensionClass kShellExtensionClasses[2] = {
    {u"zvxext32.dll", u"{7D3A91C4-2E58-4B6F-9C10-5A8E3F2B6D01}", u"Zorvex32", true},
    {u"zvxext.dll", u"{7D3A91C4-2E58-4B6F-9C10-5A8E3F2B6D02}", u"Zorvex", false},
};

const char16_t kApprovedKey[] = u"\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const char16_t kRegisteredApplicationsKey[] = u"\\Software\\RegisteredApplications";
const char16_t kZvxTemplateName[] = u"zvxnew.dat";
const char16_t kZipTemplateName[] = u"zipnew.dat";

namespace {

constexpr SettingsRoot kUser = SettingsRoot::kCurrentUser;
constexpr SettingsRoot kMachine = SettingsRoot::kLocalMachine;
constexpr SettingsRoot kClasses = SettingsRoot::kClassesRoot;
constexpr std::uint32_t kAccessDenied = 5;  // ERROR_ACCESS_DENIED

// First bytes "Z" and "P" are put back when a template is written.
const std::uint8_t kZvxTemplate[kZvxTemplateSize] = {0x00, 'v',  'x',  '!',  0x1A, 0x07, 0x01, 0x00,
                                                     0xC1, 0xDF, 0x5F, 0x56, 0x03, 0x01, 0x04, 0x00,
                                                     0x1D, 0x77, 0x56, 0x51, 0x03, 0x05, 0x04, 0x00};
// Only the listed bytes are given. C++ sets the remaining 18 of the 22 to zero.
const std::uint8_t kZipTemplate[kZipTemplateSize] = {0x00, 0x4B, 0x05, 0x06};

WideString Sibling(IntegrationHost& host, const WideString& name) {
  WideString path = host.ProgramPath();
  SetName(path, name);
  return path;
}

// For example, "A" and "DefaultIcon" give A\DefaultIcon.
WideString Join(const WideString& key, const char16_t* tail) { return key + u"\\" + tail; }

}  // namespace

// out must hold the chosen size. The caller passes a 24-byte buffer for both types, which also
// covers the 22-byte ZIP template. Byte 0 is overwritten after the copy.
void TemplateBytes(bool zvx, std::uint8_t* out) {
  if (zvx) {
    std::memcpy(out, kZvxTemplate, kZvxTemplateSize);
    out[0] = 'Z';
  } else {
    std::memcpy(out, kZipTemplate, kZipTemplateSize);
    out[0] = 'P';
  }
}

void AssociateExtension(SettingsStore& store, IntegrationHost& host, const WideString& ext, bool associate,
                        bool shell_extension, bool is_zvx, bool is_zip) {
  const WideString new_key = ext + u"\\ShellNew";
  // A missing NewZVX or NewZIP value reads as 1 and counts as enabled. For other groups both type
  // clauses hold, but such extensions return before create_new is used.
  const bool create_new = shell_extension && !(is_zvx && store.ReadDword(kMenuItemsKey, u"NewZVX", 1) == 0) &&
                          !(is_zip && store.ReadDword(kMenuItemsKey, u"NewZIP", 1) == 0);
  if (associate) {
    // The store records the previous owner before anything is replaced.
    store.WriteString(kClasses, ext, u"", is_zip ? kZorvexZipClass : kZorvexClass);
    // Only .zvx and .zip get a "New" menu template.
    if (!is_zvx && !is_zip) return;
    if (create_new) {
      // The previous "New" entry goes whole, so that it can come back whole.
      store.DeleteKeyTree(kClasses, new_key);
      const WideString path = Sibling(host, is_zvx ? kZvxTemplateName : kZipTemplateName);
      std::uint8_t bytes[kZvxTemplateSize];
      TemplateBytes(is_zvx, bytes);
      // The write length follows the type, 24 or 22 bytes, although the buffer is always 24.
      host.WriteTemplate(path, bytes, is_zvx ? kZvxTemplateSize : kZipTemplateSize);
      store.WriteString(kClasses, new_key, u"FileName", path);
    } else {
      // With the template disabled, the ShellNew key returns to its recorded state.
      store.RestoreRecorded(kClasses, new_key);
    }
    return;
  }
  // Only what setup recorded is undone, and only while the archiver still
  // holds the extension: one that another program took since stays its own.
  if (IsBoundToZorvex(store, ext)) store.RestoreRecorded(kClasses, ext);
}

// Group 0 is taken as the ZVX group and group 1 as the ZIP group. Every extension in a group
// follows that group's associate flag.
void AssociateAll(SettingsStore& store, IntegrationHost& host, const IntegrationSettings& settings) {
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    for (const WideString& ext : SplitExtensions(kExtensionGroups[i].extensions)) {
      AssociateExtension(store, host, ext, settings.associate[i] != 0, settings.shell_extension != 0, i == 0, i == 1);
    }
  }
}

bool RegisterProgIds(SettingsStore& store, IntegrationHost& host, const WideString& icon0, const WideString& icon1) {
  // This write also sets the main class's description, which is why the loop below skips that
  // class.
  if (store.WriteString(kClasses, kZorvexClass, u"", LocalizedString(IDS_ZORVEXARC)) == kAccessDenied) return false;
  const WideString exe = Sibling(host, u"Zorvex.exe");
  // For example, an exe at C:\X\a.exe gives "C:\X\a.exe" "%1".
  const WideString command = u"\"" + exe + u"\" \"%1\"";
  const WideString first_icon = icon0.empty() ? exe + u",0" : icon0;
  const WideString second_icon = icon1.empty() ? exe + u",1" : icon1;
  // The icon fields are references to first_icon and second_icon, which live until the function
  // returns.
  const struct {
    const char16_t* prog_id;
    std::uint32_t text;
    const WideString& icon;
  } classes[] = {
      {kZorvexClass, IDS_ZORVEXARC, first_icon},
      {kZorvexZipClass, IDS_ZORVEXZIPARC, first_icon},
      {kZorvexRevClass, IDS_ZVXRECVOL, second_icon},
  };
  for (const auto& c : classes) {
    // Comparing pointers works because the table entries are these same arrays. .rev is bound to
    // the REV class on every call, whatever the settings say.
    if (c.prog_id == kZorvexRevClass) store.WriteString(kClasses, u".rev", u"", kZorvexRevClass);
    if (c.prog_id != kZorvexClass) store.WriteString(kClasses, c.prog_id, u"", LocalizedString(c.text));
    store.WriteString(kClasses, Join(c.prog_id, u"shell\\open\\command"), u"", command);
    // An icon set by the user or a theme stays.
    const WideString icon_key = Join(c.prog_id, u"DefaultIcon");
    if (store.ReadString(kClasses, icon_key, u"", u"").empty()) store.WriteString(kClasses, icon_key, u"", c.icon);
  }
  host.NotifyAssociationsChanged(false);
  return true;
}

// Builds every key name first. Property-sheet and class menu handler keys carry the id in their
// name. Drag-drop and named menu handler keys carry handler_name and hold the id as their value.
void RegisterExtensionClass(SettingsStore& store, IntegrationHost& host, const IntegrationSettings& settings,
                            const ShellExtensionClass& server) {
  const WideString class_key = WideString(u"CLSID\\") + server.class_id;
  const WideString server_key = class_key + u"\\InProcServer32";
  const WideString id = server.class_id;
  const WideString property_sheets[] = {
      WideString(kZorvexClass) + u"\\shellex\\PropertySheetHandlers\\" + id,
      WideString(kZorvexZipClass) + u"\\shellex\\PropertySheetHandlers\\" + id,
      u"exefile\\shellex\\PropertySheetHandlers\\" + id,
  };
  const WideString drop_handlers[] = {WideString(kZorvexClass) + u"\\shellex\\DropHandler",
                                      WideString(kZorvexZipClass) + u"\\shellex\\DropHandler"};
  const WideString drag_drop_handlers[] = {WideString(u"Folder\\shellex\\DragDropHandlers\\") + server.handler_name,
                                           WideString(u"Drive\\shellex\\DragDropHandlers\\") + server.handler_name};
  const WideString class_menu_handlers[] = {
      WideString(kZorvexClass) + u"\\shellex\\ContextMenuHandlers\\" + id,
      WideString(kZorvexZipClass) + u"\\shellex\\ContextMenuHandlers\\" + id,
  };
  const WideString named_menu_handlers[] = {
      WideString(u"*\\shellex\\ContextMenuHandlers\\") + server.handler_name,
      WideString(u"Folder\\shellex\\ContextMenuHandlers\\") + server.handler_name,
      WideString(u"lnkfile\\shellex\\ContextMenuHandlers\\") + server.handler_name,
  };
  const bool windows11 = host.Windows11();

  if (settings.shell_extension != 0) {
    const WideString library = Sibling(host, server.library);
    // The CLSID and server path are written only when the library exists beside the program. The
    // handler keys below are written either way.
    if (host.FileExists(library)) {
      store.SetRegistryView32(server.view32);
      store.WriteString(kClasses, class_key, u"", u"Zorvex");
      store.WriteString(kClasses, server_key, u"", library);
      store.WriteString(kClasses, server_key, u"ThreadingModel", u"Apartment");
      store.SetRegistryView32(false);
    }
    for (const WideString& key : property_sheets) store.WriteString(kClasses, key, u"", u"");
    for (const WideString& key : drop_handlers) store.WriteString(kClasses, key, u"", id);
    for (const WideString& key : drag_drop_handlers) store.WriteString(kClasses, key, u"", id);
    store.WriteString(kMachine, kApprovedKey, id, u"Zorvex shell extension");
    // On Windows 11 without the legacy menu, the classic menu handler keys go back to their
    // recorded state.
    if (!windows11 || settings.legacy_menu != 0) {
      for (const WideString& key : class_menu_handlers) store.WriteString(kClasses, key, u"", u"");
      for (const WideString& key : named_menu_handlers) store.WriteString(kClasses, key, u"", id);
    } else {
      for (const WideString& key : class_menu_handlers) store.RestoreRecorded(kClasses, key);
      for (const WideString& key : named_menu_handlers) store.RestoreRecorded(kClasses, key);
    }
    return;
  }
  // Released: each key and value back as it was before setup, in both views.
  store.RestoreRecorded(kClasses, class_key);
  for (const WideString& key : property_sheets) store.RestoreRecorded(kClasses, key);
  for (const WideString& key : drop_handlers) store.RestoreRecorded(kClasses, key);
  for (const WideString& key : drag_drop_handlers) store.RestoreRecorded(kClasses, key);
  store.RestoreRecordedValue(kMachine, kApprovedKey, id);
  // Only the 64-bit server reaches this on Windows 11, so the package removal starts at most once
  // for each RegisterShellExtension. It follows ext_all.
  if (!server.view32 && windows11) SetContextMenuPackage(store, host, false, settings.ext_all != 0);
  for (const WideString& key : class_menu_handlers) store.RestoreRecorded(kClasses, key);
  for (const WideString& key : named_menu_handlers) store.RestoreRecorded(kClasses, key);
}

// Whether each class is registered or released follows settings.shell_extension. remove affects
// only the Default Programs entries.
void RegisterShellExtension(SettingsStore& store, IntegrationHost& host, bool remove,
                            const IntegrationSettings& settings) {
  for (const ShellExtensionClass& server : kShellExtensionClasses) {
    RegisterExtensionClass(store, host, settings, server);
  }
  if (host.WindowsVersion() >= 0x600) {
    if (!remove) {
      store.WriteString(kMachine, kRegisteredApplicationsKey, u"Zorvex", u"Software\\Zorvex\\Capabilities");
      store.WriteString(kMachine, u"Capabilities", u"ApplicationDescription", u"Zorvex");
      // Every type the archiver can open, whether the user chose it or not.
      for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
        for (const WideString& ext : SplitExtensions(kExtensionGroups[i].extensions)) {
          // Group 1 maps to the ZIP class and the rest to the main class, matching
          // AssociateExtension.
          store.WriteString(kMachine, u"Capabilities\\FileAssociations", ext, i == 1 ? kZorvexZipClass : kZorvexClass);
        }
      }
    } else {
      store.RestoreRecordedValue(kMachine, kRegisteredApplicationsKey, u"Zorvex");
      store.RestoreRecorded(kMachine, u"");
    }
  } else if (remove) {
    // Below that version, nothing is written, and removal only restores the recorded machine-wide
    // key.
    store.RestoreRecorded(kMachine, u"");
  }
  host.NotifyAssociationsChanged(false);
}

void SetContextMenuPackage(SettingsStore& store, IntegrationHost& host, bool install, bool ext_all) {
  // The store looks for its settings file at the first access, and only
  // then knows whether the file forbids integration.
  store.ReadDword(kSetupKey, u"NewContextMenu", 0);
  if (!store.IntegrationAllowed()) return;
  if (!host.FileExists(Sibling(host, u"ZvxExtPackage.msix"))) return;
  const WideString installer = Sibling(host, u"ZvxExtInstaller.exe");
  if (!host.FileExists(installer)) return;
  // For example, install with ext_all gives "-install -extall". Removal gives "-Uninstall"
  // whatever ext_all is.
  const char16_t* parameters = !install ? u"-Uninstall" : ext_all ? u"-install -extall" : u"-install";
  // Removal waits, so that the uninstaller does not delete the package's files under it.
  host.StartPackageInstaller(installer, parameters, !install);
  // The flag is written only when the installer was started. Any early return leaves it as it was.
  store.WriteDword(kUser, kSetupKey, u"NewContextMenu", install ? 1 : 0);
}

}  // namespace zvx
