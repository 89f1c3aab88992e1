/*
 * Deletes a folder tree depth-first. DeleteFolderTree first refuses any path that is not a folder
 * or that is a link. DeleteContents then empties each subfolder before removing it, using full
 * entry names.
 */
#include "uninstall/folder_tree.h"

#include "common/folders.h"
#include "common/paths.h"

namespace zvx {

namespace {

void DeleteContents(const WideString& folder) {
  DirScanner scanner(JoinPath(folder, u"*"));
  FindEntry entry;
  while (scanner.Next(entry)) {
    // A scan error stops this level and leaves its remaining entries in place.
    if (entry.error) break;
    // Attributes are cleared on non-link entries that are not plain, before deletion.
    if (!IsPlainAttr(entry.attributes) && !entry.is_link) ClearAttributes(entry.name);
    if (entry.is_link) {
      RemoveLink(entry.name);
    } else if (entry.is_folder) {
      DeleteContents(entry.name);
      RemoveFolder(entry.name);
    } else {
      RemoveFile(entry.name);
    }
  }
}

}  // namespace

bool DeleteFolderTree(const WideString& folder) {
  const std::uint32_t attributes = GetAttributes(folder);
  if (!IsFolderAttr(attributes) || IsLinkAttr(attributes)) return false;
  DeleteContents(folder);
  return RemoveFolder(folder);
}

}  // namespace zvx
