/*
 * Creates, updates or removes the archiver's shell links: one on a desktop, one in the start menu,
 * and a program group in the user's and in the common Programs folder. UpdateShortcuts finds each
 * place through Folder and, as each setting says, calls CreateShortcut or removes the link;
 * UpdateProgramGroup empties a group and refills it from kGroupEntries. CreateShortcut uses COM,
 * so the calling thread must have initialized it first, or CoCreateInstance fails and no link is
 * made.
 */
#include <windows.h>
// After windows.h.
#include <objidl.h>
#include <shlobj.h>

#include "uninstall/shortcuts_win.h"

#include "common/folders.h"
#include "common/localized_string.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/win_text.h"
#include "uninstall/environment.h"
#include "uninstall/folder_tree.h"
#include "uninstall/integration_settings.h"
#include "uninstall/string_ids.h"

namespace zvx {

namespace {

const wchar_t kLinkName[] = L"Zorvex.lnk";

// link_text 0 also marks the one entry that gets the passed icon; the others get an empty icon.
struct GroupEntry {
  std::uint32_t link_text;  // 0: "Zorvex"
  const char16_t* target;   // null: the text of IDS_WHATSNEWNAME
};
// Links are made in this order, and only for targets that exist beside the program.
const GroupEntry kGroupEntries[] = {
    {0, u"Zorvex.exe"},
    {IDS_ZORVEXHELP, u"Zorvex.chm"},
    {IDS_ZVXHELP, u"Zvx.txt"},
    {IDS_WHATSNEW, nullptr},
};

// The path is returned even when the folder was not found; callers that pass no ok use it as it
// is.
WideString Folder(int csidl, bool* ok = nullptr) {
  WideString path;
  const bool found = SpecialFolder(csidl, path);
  if (ok != nullptr) *ok = found;
  return path;
}

// With create false the whole group folder goes; otherwise it is emptied and rebuilt.
void UpdateProgramGroup(const WideString& group, bool create, const WideString& work_dir,
                        const WideString& description, const WideString& icon) {
  if (!create) {
    DeleteFolderTree(group);
    return;
  }
  // The group is made afresh: what was in it goes. A link in its place is
  // removed itself, never emptied: it could lead anywhere.
  const std::uint32_t attributes = GetAttributes(group);
  if (IsFolderAttr(attributes) && IsLinkAttr(attributes)) {
    RemoveDirectoryW(WinText(group));
  } else if (IsFolderAttr(attributes)) {
    DirScanner scanner(group + u"\\*");
    FindEntry entry;
    while (scanner.Next(entry)) RemoveFile(entry.name);
  }
  MakeFolder(group, false, 0);
  for (const GroupEntry& e : kGroupEntries) {
    // A null target takes its file name from the localized text, so this target's name follows the
    // language.
    const WideString target = ModuleSibling(e.target != nullptr ? e.target : LocalizedString(IDS_WHATSNEWNAME));
    // A missing target adds no link, so a group can end up empty.
    if (!PathExists(target)) continue;
    const WideString name = e.link_text == 0 ? WideString(u"Zorvex") : WideString(LocalizedString(e.link_text));
    CreateShortcut(target, group + u"\\" + name + u".lnk", work_dir, description, e.link_text == 0 ? icon : u"",
                   u"");
  }
}

}  // namespace

bool CreateShortcut(const WideString& target, const WideString& link, const WideString& working_directory,
                    const WideString& description, const WideString& icon, const WideString& arguments) {
  IShellLinkW* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell_link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  if (FAILED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    shell_link->Release();
    return false;
  }
  // An existing shortcut is updated and keeps what is not set below.
  file->Load(WinText(link), STGM_READWRITE);
  shell_link->SetPath(WinText(target));
  if (!description.empty()) shell_link->SetDescription(WinText(description));
  // An empty icon still replaces any icon the loaded link had.
  shell_link->SetIconLocation(WinText(icon), 0);
  if (!arguments.empty()) shell_link->SetArguments(WinText(arguments));
  if (!working_directory.empty()) shell_link->SetWorkingDirectory(WinText(working_directory));
  // Only the save decides the result; both interfaces are released on every path after they were
  // obtained.
  const bool saved = SUCCEEDED(file->Save(WinText(link), TRUE));
  file->Release();
  shell_link->Release();
  return saved;
}

void UpdateShortcuts(const IntegrationSettings& settings, const WideString& icon) {
  const WideString exe = ModuleSibling(u"Zorvex.exe");
  const std::uint32_t version = platform::WindowsVersion();
  const WideString description = LocalizedString(IDS_ZORVEXDESC);

  bool have_user_desktop = false;
  const WideString user_desktop = Folder(CSIDL_DESKTOPDIRECTORY, &have_user_desktop);
  // Below 0x600 with no user desktop, nothing at all is changed: no desktop link, start-menu link
  // or group.
  if (!have_user_desktop && version < 0x600) return;
  // A desktop shortcut the user has already is the one to keep up to date.
  const WideString user_link = have_user_desktop ? JoinPath(user_desktop, FromWinText(kLinkName)) : WideString();
  const WideString common_link = JoinPath(Folder(CSIDL_COMMON_DESKTOPDIRECTORY), FromWinText(kLinkName));
  // A user desktop link is used only when it exists already; otherwise the common desktop's link
  // is created or removed, and the other place is never touched.
  const WideString desktop_link = !user_link.empty() && PathExists(user_link) ? user_link : common_link;
  if (settings.desktop_link != 0) {
    CreateShortcut(exe, desktop_link, u"", description, icon, u"");
  } else {
    RemoveFile(desktop_link);
  }

  const WideString work_dir = Folder(CSIDL_DESKTOPDIRECTORY);
  // Below 0x600 the user's start menu, else the common one.
  const WideString start_link =
      Folder(version < 0x600 ? CSIDL_STARTMENU : CSIDL_COMMON_STARTMENU) + u"\\" + FromWinText(kLinkName);
  if (settings.start_menu_link != 0) {
    CreateShortcut(exe, start_link, work_dir, description, icon, u"");
  } else {
    RemoveFile(start_link);
  }

  // Both groups follow the same setting; the common one only when its folder is found.
  UpdateProgramGroup(Folder(CSIDL_PROGRAMS) + u"\\Zorvex", settings.programs_group != 0, work_dir, description,
                     icon);
  bool have_common = false;
  const WideString common_programs = Folder(CSIDL_COMMON_PROGRAMS, &have_common);
  if (have_common) {
    UpdateProgramGroup(common_programs + u"\\Zorvex", settings.programs_group != 0, work_dir, description, icon);
  }
}

}  // namespace zvx
