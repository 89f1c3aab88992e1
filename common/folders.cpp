#include "common/folders.h"

#include "common/paths.h"
#include "common/platform.h"

namespace zvx {

namespace {

// The call with the name as given, then once with the extended form.
template <typename Call>
auto WithExtendedRetry(const WideString& name, Call call, decltype(call(name)) failure) -> decltype(call(name)) {
  const auto result = call(name);
  if (result != failure) return result;
  WideString extended;
  if (!ToExtendedPath(name, extended)) return result;
  return call(extended);
}

bool EndsWithDotOrSpace(const WideString& name) {
  return !name.empty() && (name.back() == u'.' || name.back() == u' ');
}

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

platform::FindHandle FindFirstWithRetry(const WideString& mask, platform::FindData& data) {
  platform::FindHandle h = platform::FindFirst(mask, data);
  WideString extended;
  if (h == nullptr && ToExtendedPath(mask, extended)) h = platform::FindFirst(extended, data);
  return h;
}

}  // namespace

bool RemoveFile(const WideString& name) { return WithExtendedRetry(name, platform::DeleteFileName, false); }
bool RemoveFolder(const WideString& name) { return WithExtendedRetry(name, platform::RemoveDirectoryName, false); }
std::uint32_t GetAttributes(const WideString& name) {
  return WithExtendedRetry(name, platform::GetAttributesOf, kInvalidAttributes);
}
bool SetAttributes(const WideString& name, std::uint32_t attributes) {
  return WithExtendedRetry(
      name, [attributes](const WideString& n) { return platform::SetAttributesOf(n, attributes); }, false);
}

int MakeFolder(const WideString& name, bool set_attributes, std::uint32_t attributes) {
  // A plain name ending in a dot or space would be created without it.
  platform::SetLastError(0);
  bool created = !EndsWithDotOrSpace(name) && platform::CreateDirectoryName(name);
  if (!created) {
    std::uint32_t error = platform::LastError();
    if (!PathExists(name)) {
      WideString extended;
      if (ToExtendedPath(name, extended)) {
        created = platform::CreateDirectoryName(extended);
        if (!created) error = platform::LastError();
      }
    }
    if (!created) {
      return (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) ? MakeFolderNoParent
                                                                                             : MakeFolderFailed;
    }
  }
  if (set_attributes) SetAttributes(name, attributes);
  return MakeFolderCreated;
}

bool MakeFolderPath(const WideString& path, bool skip_last) {
  if (path.empty()) return false;
  bool result = false;
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (!IsSeparator(path[i])) continue;
    if (i == 2 && path[1] == u':') continue;  // the root of a drive
    result = MakeFolder(path.substr(0, i), true, 0) == MakeFolderCreated;
  }
  if (!skip_last && !IsSeparator(path.back())) result = MakeFolder(path, true, 0) == MakeFolderCreated;
  return result;
}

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
    if (first_) {
      handle_ = FindFirstWithRetry(mask_, data);
      if (handle_ == nullptr) {
        const std::uint32_t error = platform::LastError();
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
    if (!IsDotEntry(data.name)) return true;
  }
}

bool FindSingle(const WideString& name, FindEntry& entry) {
  if (HasWildcards(name)) return false;
  platform::FindData data;
  platform::FindHandle h = FindFirstWithRetry(name, data);
  if (h == nullptr) return false;
  platform::FindClose(h);
  FillEntry(FolderOf(name), data, entry);
  return true;
}

bool SetFolderTimes(const WideString& name, TimeValue modified, TimeValue created, TimeValue accessed) {
  const std::uint32_t attributes = GetAttributes(name);
  const bool cleared = attributes != kInvalidAttributes && (attributes & 0x1u) != 0 && ClearAttributes(name);
  platform::FileHandle h = platform::OpenFolderForTimes(name);
  WideString extended;
  if (h == platform::kNoFile && ToExtendedPath(name, extended)) h = platform::OpenFolderForTimes(extended);
  bool result = false;
  if (h != platform::kNoFile) {
    const std::uint64_t m = modified / 100, c = created / 100, a = accessed / 100;
    platform::SetTimes(h, created != 0 ? &c : nullptr, accessed != 0 ? &a : nullptr, modified != 0 ? &m : nullptr);
    result = platform::CloseFile(h);
  }
  if (cleared) {
    const bool restored = SetAttributes(name, attributes);
    if (h != platform::kNoFile) result = restored;
  }
  return result;
}

}  // namespace zvx
