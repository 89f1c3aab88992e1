// The integration settings: which archive types the archiver takes over,
// which shortcuts exist, whether the shell extension is registered and how
// its menus look, and which items the context menus show. They are the
// current user's values below Software\Zorvex\Setup, read and written through
// the settings store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/types.h"

namespace zvx {

class SettingsStore;

constexpr std::size_t kExtensionGroupCount = 18;
constexpr std::size_t kGroupJar = 11;
constexpr std::size_t kGroupIso = 12;

// Flags are 0 or 1.
struct IntegrationSettings {
  std::uint8_t associate[kExtensionGroupCount] = {};  // in the order of kExtensionGroups
  std::uint8_t desktop_link = 0;
  std::uint8_t start_menu_link = 0;
  std::uint8_t programs_group = 0;  // a program group with four shortcuts
  std::uint8_t shell_extension = 0;
  std::uint8_t cascaded_menu = 0;  // the context-menu items in a submenu
  std::uint8_t menu_icons = 0;
  std::uint8_t legacy_menu = 0;  // Windows 11: the classic handler too
  std::uint8_t ext_all = 0;      // the context-menu package with all its items; not stored
};

bool operator==(const IntegrationSettings& a, const IntegrationSettings& b);
inline bool operator!=(const IntegrationSettings& a, const IntegrationSettings& b) { return !(a == b); }

// Archive types associated together. The first extension names the group's
// settings key ("Setup\.lz" for ".lz.tlz").
struct ExtensionGroup {
  const char16_t* extensions;  // run together: ".bz2.tbz2.bz.tbz"
  const char16_t* prog_id;     // the class the extensions are bound to
  int check_box;               // IDC_ASSOC...
  const char16_t* label;       // the check box's text
};
extern const ExtensionGroup kExtensionGroups[kExtensionGroupCount];

// The extensions of a group's text, split at each "." that is not the first
// character; at most 49 units each.
std::vector<WideString> SplitExtensions(const WideString& extensions);
// "Setup\" and the group's first extension.
WideString ExtensionGroupKey(std::size_t group);

// Context-menu items of Setup\MenuItems, in the order they are loaded and saved.
struct ContextMenuItem {
  const char16_t* value_name;
  int check_box;
  const char16_t* label;
  std::uint8_t default_value;
  bool submenu;  // shown by the cascaded or classic menu, hidden while the dialog edits the top-level menu
};
constexpr std::size_t kContextMenuItemCount = 19;
extern const ContextMenuItem kContextMenuItems[kContextMenuItemCount];

// Items of the Windows 11 top-level menu (Setup\TopMenuItems); at most one
// item of a group is checked.
struct TopMenuItem {
  const char16_t* value_name;
  int check_box;
  const char16_t* label;
  std::uint8_t default_value;
  int group;
  bool radio;
};
constexpr std::size_t kTopMenuItemCount = 6;
extern const TopMenuItem kTopMenuItems[kTopMenuItemCount];

// Keys relative to Software\Zorvex.
extern const char16_t kSetupKey[];         // "Setup"
extern const char16_t kLinksKey[];         // "Setup\Links"
extern const char16_t kMenuItemsKey[];     // "Setup\MenuItems"
extern const char16_t kTopMenuItemsKey[];  // "Setup\TopMenuItems"
// Setup\MenuItems "AlwaysArc": masks for which the archive items always show.
extern const char16_t kAlwaysArcDefault[];  // "*.iso"
constexpr std::size_t kAlwaysArcCapacity = 1024;

// Whether the default value of HKEY_CLASSES_ROOT\ext names the archiver's
// class ("Zorvex" or "Zorvex.ZIP", in any case).
bool IsBoundToZorvex(SettingsStore& store, const WideString& ext);

// windows11: the system's answer (IsWindows11), given here so that both
// kinds of system can be tried.
void LoadIntegrationSettings(SettingsStore& store, bool windows11, IntegrationSettings& settings);
void SaveIntegrationSettings(SettingsStore& store, const IntegrationSettings& settings);
// Through the process's store, on the running system (Windows).
void LoadIntegrationSettings(IntegrationSettings& settings);
void SaveIntegrationSettings(const IntegrationSettings& settings);

// The -init spec: items of a letter and digits ("A101D1"); "1" is on, any
// other digit off. A sets the groups in order, C cascaded menu, D desktop
// link, I menu icons, M start-menu link, P program group, S shell extension.
void ApplyInitSpec(const WideString& spec, IntegrationSettings& settings);

}  // namespace zvx
