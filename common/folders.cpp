/*
 * Wraps file-system calls on names: every call that takes a name goes through CallWithNameForms,
 * whose last argument is the value that counts as failure (false, a null find handle or
 * platform::kNoFile). Times from the platform are multiplied by 100 into TimeValue, and divided by
 * 100 again when written. DirScanner keeps one find handle across calls to Next: SetMask resets
 * it, the first Next opens the search, later calls continue it. A FindEntry's error flag separates
 * real failures from an empty or finished search.
 */
#include "common/folders.h"

#include "common/name_forms.h"
#include "common/paths.h"
#include "common/platform.h"

namespace zvx {

namespace {

// The entry's name is the mask's folder part followed by the found name. Error is reset so that a
// reused entry loses an earlier failure flag.
void FillEntry(const WideString& folder, const platform::FindData& data, FindEntry& entry) {
  entry.name = folder + data.name;
  entry.size = data.size;
  entry.attributes = data.attributes;
  entry.is_folder = IsFolderAttr(data.attributes);
  entry.is_link = IsLinkAttr(data.attributes);
  entry.modified = data.modified * 100;
  entry.created = data.created * 100;
  entry.accessed = data.accessed * 100;
  entry.error = false;
}

bool IsDotEntry(const WideString& name) { return name == u"." || name == u".."; }

// A null handle is the failure value, so another name form is tried only when FindFirst returns
// null.
platform::FindHandle FindFirstWithRetry(const WideString& mask, platform::FindData& data) {
  return CallWithNameForms(
      mask, [&data](const WideString& m) { return platform::FindFirst(m, data); }, platform::FindHandle(nullptr));
}

}  // namespace

bool RemoveFile(const WideString& name) { return CallWithNameForms(name, platform::DeleteFileName, false); }
bool RemoveLink(const WideString& name) { return CallWithNameForms(name, platform::RemoveLinkName, false); }
bool RemoveFolder(const WideString& name) { return CallWithNameForms(name, platform::RemoveDirectoryName, false); }
// The modification time is written only when some name form succeeds; on failure it keeps its old
// value.
bool GetAttributesAndTime(const WideString& name, std::uint32_t& attributes, TimeValue& modified) {
  std::uint64_t time = 0;
  if (!CallWithNameForms(
          name, [&](const WideString& n) { return platform::GetAttributesAndTime(n, attributes, time); }, false)) {
    return false;
  }
  modified = time * 100;
  return true;
}
// Returns kInvalidAttributes when nothing stands under name, and throws away the time.
std::uint32_t GetAttributes(const WideString& name) {
  std::uint32_t attributes;
  TimeValue modified;
  return GetAttributesAndTime(name, attributes, modified) ? attributes : kInvalidAttributes;
}
bool SetAttributes(const WideString& name, std::uint32_t attributes) {
  return CallWithNameForms(
      name, [attributes](const WideString& n) { return platform::SetAttributesOf(n, attributes); }, false);
}

int MakeFolder(const WideString& name, bool set_attributes, std::uint32_t attributes) {
  platform::SetLastError(0);
  std::uint32_t error = 0;
  // The error is read inside the lambda right after each failed attempt, so it comes from the last
  // form tried and not from a later call.
  const bool created = CallWithNameForms(
      name,
      [&error](const WideString& n) {
        const bool made = platform::CreateDirectoryName(n);
        if (!made) error = platform::LastError();
        return made;
      },
      false);
  // A missing file or path error means a parent folder is absent, which lets a caller create the
  // parents and try again.
  if (!created) {
    return (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) ? kMakeFolderNoParent
                                                                                            : kMakeFolderFailed;
  }
  // Attributes are set only on a folder this call created, and a failure to set them does not
  // change the result.
  if (set_attributes) SetAttributes(name, attributes);
  return kMakeFolderCreated;
}

// Each separator after the first unit ends a prefix that is created in turn. For "C:\a\b" the
// separator at index 2 is the drive root and is skipped, "C:\a" is made at index 4, and then
// "C:\a\b". The result reflects only the last MakeFolder call.
bool MakeFolderPath(const WideString& path, bool skip_last) {
  if (path.empty()) return false;
  bool result = false;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    if (i == 2 && path[1] == u':') continue;  // the root of a drive
    result = MakeFolder(path.substr(0, i), true, 0) == kMakeFolderCreated;
  }
  if (!skip_last && !IsSeparator(path.back())) result = MakeFolder(path, true, 0) == kMakeFolderCreated;
  return result;
}

// Closes any search in progress so that the next Next starts over with the new mask.
void DirScanner::SetMask(const WideString& mask) {
  platform::FindClose(handle_);
  handle_ = nullptr;
  mask_ = mask;
  first_ = true;
}

bool DirScanner::Next(FindEntry& entry) {
  if (mask_.empty()) return false;
  const WideString folder = FolderOf(mask_);
  for (;;) {
    platform::FindData data;
    // first_ is cleared only after a successful start, so a failed start is tried again on the
    // next call.
    if (first_) {
      handle_ = FindFirstWithRetry(mask_, data);
      if (handle_ == nullptr) {
        const std::uint32_t error = platform::LastError();
        // Not-found and no-more-files errors just mean nothing matches, so the scan ends without
        // an error.
        entry.error = error != platform::kErrorFileNotFound && error != platform::kErrorPathNotFound &&
                      error != platform::kErrorNoMoreFiles;
        return false;
      }
    } else if (handle_ == nullptr || !platform::FindNext(handle_, data)) {
      entry.error = handle_ != nullptr && platform::LastError() != platform::kErrorNoMoreFiles;
      return false;
    }
    first_ = false;
    FillEntry(folder, data, entry);
    // "." and ".." are skipped by looping to the following entry.
    if (!IsDotEntry(data.name)) return true;
  }
}

bool FindSingle(const WideString& name, FindEntry& entry) {
  // Wildcards are refused so that the entry names exactly the item given; the handle is needed
  // only for that one result.
  if (HasWildcards(name)) return false;
  platform::FindData data;
  platform::FindHandle h = FindFirstWithRetry(name, data);
  if (h == nullptr) return false;
  platform::FindClose(h);
  // A mask of dots may match the folder's own entries; they are never a name.
  if (IsDotEntry(data.name)) return false;
  FillEntry(FolderOf(name), data, entry);
  return true;
}

bool SetFolderTimes(const WideString& name, TimeValue modified, TimeValue created, TimeValue accessed) {
  const std::uint32_t attributes = GetAttributes(name);
  // If bit 0x1 is set, all attributes are cleared for the time change. cleared stays true only
  // when that clearing worked, so only then are they restored.
  const bool cleared = attributes != kInvalidAttributes && (attributes & 0x1u) != 0 && ClearAttributes(name);
  const platform::FileHandle h = CallWithNameForms(name, platform::OpenFolderForTimes, platform::kNoFile);
  bool result = false;
  if (h != platform::kNoFile) {
    // A time of zero is passed as null, which leaves that time as it is.
    const std::uint64_t m = modified / 100, c = created / 100, a = accessed / 100;
    const bool set =
        platform::SetTimes(h, created != 0 ? &c : nullptr, accessed != 0 ? &a : nullptr, modified != 0 ? &m : nullptr);
    const bool closed = platform::CloseFile(h);
    result = set && closed;
  }
  if (cleared) {
    // A failed restore makes the whole call fail even when the times were set.
    const bool restored = SetAttributes(name, attributes);
    result = result && restored;
  }
  return result;
}

}  // namespace zvx
