/*
 * Defines the integration tables and moves IntegrationSettings to and from the settings store.
 * kFlagValues drives both loading and saving, so a flag added there is handled in both.
 * LoadIntegrationSettings applies its overrides in sequence: stored group values, then the JAR and
 * ISO ownership checks, then the flags, then the Windows 11 submenu rule. Each later step can
 * overwrite an earlier one. ApplyInitSpec edits settings already loaded, from the -init
 * command-line text.
 */
#include "uninstall/integration_settings.h"

#include <algorithm>

#include "common/strings.h"
#include "uninstall/integration_ids.h"
#include "uninstall/settings_store.h"

namespace zvx {

// Indices must match IntegrationSettings::associate, with ".jar" at 11 and ".iso" at 12 as
// kGroupJar and kGroupIso require. Each entry's first extension names its settings key.
const ExtensionGroup kExtensionGroups[kExtensionGroupCount] = {
    {u".zvx", u"Zorvex", IDC_ASSOCZVX, u"&ZVX"},
    {u".zip", u"Zorvex.ZIP", IDC_ASSOCZIP, u"&ZIP"},
    {u".cab", u"Zorvex", IDC_ASSOCCAB, u"CAB"},
    {u".arj", u"Zorvex", IDC_ASSOCARJ, u"ARJ"},
    {u".lz.tlz", u"Zorvex", IDC_ASSOCLZ, u"LZ"},
    {u".lzh.lha", u"Zorvex", IDC_ASSOCLZH, u"LZH"},
    {u".7z", u"Zorvex", IDC_ASSOC7Z, u"7Z"},
    {u".tar", u"Zorvex", IDC_ASSOCTAR, u"TAR"},
    {u".gz.tgz", u"Zorvex", IDC_ASSOCGZ, u"GZ"},
    {u".uue.xxe.uu", u"Zorvex", IDC_ASSOCUUE, u"UUE"},
    {u".bz2.tbz2.bz.tbz", u"Zorvex", IDC_ASSOCBZ2, u"BZ2"},
    {u".jar", u"Zorvex", IDC_ASSOCJAR, u"JAR"},
    {u".iso", u"Zorvex", IDC_ASSOCISO, u"ISO"},
    {u".z.taz", u"Zorvex", IDC_ASSOCZ, u"Z"},
    {u".xz.txz", u"Zorvex", IDC_ASSOCXZ, u"XZ"},
    {u".zipx", u"Zorvex", IDC_ASSOCZIPX, u"ZIPX"},
    {u".zst.tzst", u"Zorvex", IDC_ASSOCZST, u"ZST"},
    {u".001", u"Zorvex", IDC_ASSOC001, u"001"},
};

// Value names under Setup\MenuItems, the check boxes they drive, their labels, their default
// states and whether they belong to the submenu.
const ContextMenuItem kContextMenuItems[kContextMenuItemCount] = {
    {u"ExtrTo", IDC_CONTEXTEXTRACTTO, u"解压文件...", 1, true},
    {u"ExtrHere", IDC_CONTEXTEXTRACTHERE, u"解压到当前文件夹", 1, true},
    {u"Extr", IDC_CONTEXTEXTRACT, u"解压到 <文件夹\\>", 1, true},
    {u"ExtrSep", IDC_CONTEXTEXTRACTSEPARATE, u"解压每个压缩文件到单独的文件夹", 1, true},
    {u"OpenSFX", IDC_CONTEXTOPENSFX, u"用 Zorvex 打开 (用于自解压文件)", 1, true},
    {u"OpenArc", IDC_CONTEXTOPENARC, u"用 Zorvex 打开 (用于常规压缩文件)", 1, true},
    {u"AddTo", IDC_CONTEXTADD, u"添加到压缩文件...", 1, true},
    {u"AddArc", IDC_CONTEXTADDARC, u"添加到 <压缩文件名称>", 1, true},
    {u"EmailArc", IDC_CONTEXTEMAILARC, u"压缩到 <压缩文件名称> 并发送电子邮件", 1, true},
    {u"EmailOpt", IDC_CONTEXTEMAILARCOPT, u"压缩并发送电子邮件...", 1, true},
    {u"Test", IDC_CONTEXTTEST, u"测试压缩文件", 0, true},
    {u"Convert", IDC_CONTEXTCONVERT, u"转换压缩文件...", 0, true},
    {u"NewZVX", IDC_CONTEXTNEWZVX, u"Zorvex 压缩文件", 1, false},
    {u"NewZIP", IDC_CONTEXTNEWZIP, u"Zorvex ZIP 压缩文件", 1, false},
    {u"SFXLocal", IDC_CONTEXTSFXLOCAL, u"本地磁盘", 1, false},
    {u"SFXNetwork", IDC_CONTEXTSFXNETWORK, u"网络磁盘", 1, false},
    {u"SFXOther", IDC_CONTEXTSFXOTHER, u"其它磁盘", 1, false},
    {u"DragAdd", IDC_CONTEXTDRAGADD, u"显示压缩文件项目", 1, false},
    {u"DragExtr", IDC_CONTEXTDRAGEXTRACT, u"显示自解压项目", 1, false},
};

// Groups 0 and 2 each have one item on by default. ExtrSep is alone in group 1 and is not a radio
// item.
const TopMenuItem kTopMenuItems[kTopMenuItemCount] = {
    {u"Extr", IDC_CONTEXTTOPEXTRACT, u"解压到 <文件夹\\>", 1, 0, true},
    {u"ExtrTo", IDC_CONTEXTTOPEXTRACTTO, u"解压文件...", 0, 0, true},
    {u"ExtrHere", IDC_CONTEXTTOPEXTRACTHERE, u"解压到当前文件夹", 0, 0, true},
    {u"ExtrSep", IDC_CONTEXTTOPEXTRACTSEPARATE, u"解压每个压缩文件到单独的文件夹", 1, 1, false},
    {u"AddArc", IDC_CONTEXTTOPADDARC, u"添加到 <压缩文件名称>", 1, 2, true},
    {u"AddTo", IDC_CONTEXTTOPADD, u"添加到压缩文件...", 0, 2, true},
};

const char16_t kSetupKey[] = u"Setup";
const char16_t kLinksKey[] = u"Setup\\Links";
const char16_t kMenuItemsKey[] = u"Setup\\MenuItems";
const char16_t kTopMenuItemsKey[] = u"Setup\\TopMenuItems";
const char16_t kAlwaysArcDefault[] = u"*.iso";

namespace {

// Upper limit, in UTF-16 units, on each piece SplitExtensions returns.
constexpr std::size_t kExtensionUnits = 49;
constexpr std::size_t kClassNameCapacity = 80;

// The flags besides the groups, in the order they are loaded and saved.
struct FlagValue {
  const char16_t* key;
  const char16_t* name;
  // A pointer to member, so one loop loads each flag and the same table saves it.
  std::uint8_t IntegrationSettings::*field;
  std::uint8_t default_value;
};
const FlagValue kFlagValues[] = {
    {kLinksKey, u"Desktop", &IntegrationSettings::desktop_link, 0},
    {kLinksKey, u"StartMenu", &IntegrationSettings::start_menu_link, 0},
    {kLinksKey, u"Programs", &IntegrationSettings::programs_group, 1},
    {kSetupKey, u"ShellExt", &IntegrationSettings::shell_extension, 1},
    {kSetupKey, u"CascadedMenu", &IntegrationSettings::cascaded_menu, 0},  // 1 on Windows 11
    {kSetupKey, u"MenuIcons", &IntegrationSettings::menu_icons, 1},
    {kSetupKey, u"LegacyMenu", &IntegrationSettings::legacy_menu, 0},
};

// The -init letters of single flags.
struct InitLetter {
  char16_t letter;
  std::uint8_t IntegrationSettings::*field;
};
const InitLetter kInitLetters[] = {
    {u'C', &IntegrationSettings::cascaded_menu},  {u'D', &IntegrationSettings::desktop_link},
    {u'I', &IntegrationSettings::menu_icons},     {u'M', &IntegrationSettings::start_menu_link},
    {u'P', &IntegrationSettings::programs_group}, {u'S', &IntegrationSettings::shell_extension},
};

}  // namespace

bool operator==(const IntegrationSettings& a, const IntegrationSettings& b) {
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    if (a.associate[i] != b.associate[i]) return false;
  }
  return a.desktop_link == b.desktop_link && a.start_menu_link == b.start_menu_link &&
         a.programs_group == b.programs_group && a.shell_extension == b.shell_extension &&
         a.cascaded_menu == b.cascaded_menu && a.menu_icons == b.menu_icons && a.legacy_menu == b.legacy_menu &&
         a.ext_all == b.ext_all;
}

std::vector<WideString> SplitExtensions(const WideString& extensions) {
  std::vector<WideString> out;
  std::size_t start = 0;
  while (start < extensions.size()) {
    // The search starts after the piece's own leading dot. For ".lz.tlz" it finds the dot at 3,
    // giving ".lz" and then ".tlz". Empty input gives an empty vector.
    std::size_t end = extensions.find(u'.', start + 1);
    if (end == WideString::npos) end = extensions.size();
    out.push_back(extensions.substr(start, std::min(end - start, kExtensionUnits)));
    start = end;
  }
  return out;
}

WideString ExtensionGroupKey(std::size_t group) {
  // front() is safe because every table entry has text. group must be below kExtensionGroupCount,
  // since it is not checked.
  return WideString(kSetupKey) + u'\\' + SplitExtensions(kExtensionGroups[group].extensions).front();
}

bool IsBoundToZorvex(SettingsStore& store, const WideString& ext) {
  WideString owner;
  store.ReadString(SettingsRoot::kClassesRoot, ext, u"", kClassNameCapacity, u"", owner);
  return CompareNoCase(owner, u"Zorvex") == 0 || CompareNoCase(owner, u"Zorvex.ZIP") == 0;
}

void LoadIntegrationSettings(SettingsStore& store, bool windows11, IntegrationSettings& settings) {
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    // A missing value counts as 1, so groups are associated by default.
    settings.associate[i] = store.ReadDword(ExtensionGroupKey(i), u"Set", 1) != 0;
  }
  // JAR and ISO are offered only when the archiver owns them already, or,
  // for ISO, when nobody does.
  for (std::size_t i : {kGroupJar, kGroupIso}) {
    // The whole text is used as one extension, which holds because ".jar" and ".iso" each name a
    // single extension.
    const WideString ext = kExtensionGroups[i].extensions;
    if (IsBoundToZorvex(store, ext)) continue;
    WideString owner;
    store.ReadString(SettingsRoot::kClassesRoot, ext, u"", kClassNameCapacity, u"", owner);
    // An unowned JAR is still switched off. An ISO owned by another class is switched off, while
    // an unowned one keeps its loaded value.
    if (!owner.empty() || i == kGroupJar) settings.associate[i] = 0;
  }
  for (const FlagValue& flag : kFlagValues) {
    const bool cascaded_default = windows11 && flag.field == &IntegrationSettings::cascaded_menu;
    // Any non-zero stored value becomes 1, keeping flags 0 or 1. On Windows 11 the cascaded
    // default is 1, though a stored value still wins.
    settings.*flag.field = store.ReadDword(flag.key, flag.name, cascaded_default ? 1 : flag.default_value) != 0;
  }
  // Never stored, so each load starts with it off.
  settings.ext_all = 0;
  // Until the context-menu package is installed, Windows 11 shows the items
  // only in a submenu.
  if (windows11 && store.ReadDword(kSetupKey, u"NewContextMenu", 0) == 0) settings.cascaded_menu = 1;
}

void SaveIntegrationSettings(SettingsStore& store, const IntegrationSettings& settings) {
  const SettingsRoot user = SettingsRoot::kCurrentUser;
  for (std::size_t i = 0; i < kExtensionGroupCount; ++i) {
    // Written under the current user. ext_all is never saved.
    store.WriteDword(user, ExtensionGroupKey(i), u"Set", settings.associate[i]);
  }
  for (const FlagValue& flag : kFlagValues) store.WriteDword(user, flag.key, flag.name, settings.*flag.field);
}

void SaveIntegrationSettings(const IntegrationSettings& settings) { SaveIntegrationSettings(Settings(), settings); }

void ApplyInitSpec(const WideString& spec, IntegrationSettings& settings) {
  const std::size_t n = spec.size();
  std::size_t i = 0;
  // An item is a letter and at least one character after it.
  while (i + 1 < n) {
    const char16_t letter = UpperChar(spec[i]);
    if (letter == u'A') {
      std::size_t j = i + 1;
      // Up to 20 digits are consumed, but only the first 18 are stored. A with no digits moves on
      // by one character.
      for (std::size_t count = 0; count < 20 && j < n && IsDigit(spec[j]); ++count, ++j) {
        if (count < kExtensionGroupCount) settings.associate[count] = spec[j] == u'1';
      }
      i = j;
      continue;
    }
    for (const InitLetter& item : kInitLetters) {
      // Any character but '1' turns the flag off, even a non-digit. An unknown letter skips two
      // characters.
      if (item.letter == letter) settings.*item.field = spec[i + 1] == u'1';
    }
    i += 2;
  }
}

}  // namespace zvx
