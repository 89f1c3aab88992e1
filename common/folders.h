// File-system operations besides file contents: delete, attributes, folder
// creation, folder scans and folder times. Every name is tried as given and
// once more in the extended-length form. Nothing here reports errors.
#pragma once

#include <cstdint>

#include "common/platform_files.h"
#include "common/types.h"

namespace zvx {

constexpr std::uint32_t kInvalidAttributes = 0xFFFFFFFFu;

bool RemoveFile(const WideString& name);
// A symbolic link or junction, never what it points to.
bool RemoveLink(const WideString& name);
// An empty folder, or a folder link itself.
bool RemoveFolder(const WideString& name);
std::uint32_t GetAttributes(const WideString& name);
inline bool PathExists(const WideString& name) { return GetAttributes(name) != kInvalidAttributes; }
// Attributes and modification time of what stands under name (a link
// itself); false when nothing does.
bool GetAttributesAndTime(const WideString& name, std::uint32_t& attributes, TimeValue& modified);
bool SetAttributes(const WideString& name, std::uint32_t attributes);
inline bool ClearAttributes(const WideString& name) { return SetAttributes(name, 0); }

inline bool IsFolderAttr(std::uint32_t a) { return a != kInvalidAttributes && (a & 0x10u) != 0; }
inline bool IsLinkAttr(std::uint32_t a) { return (a & 0x400u) != 0; }
// None of read-only, hidden and system.
inline bool IsPlainAttr(std::uint32_t a) { return (a & 0x7u) == 0; }

enum MakeFolderResult { kMakeFolderCreated = 0, kMakeFolderFailed = 1, kMakeFolderNoParent = 2 };
int MakeFolder(const WideString& name, bool set_attributes, std::uint32_t attributes);
// Creates every missing folder of path (the last component too unless
// skip_last or the path ends with a separator).
bool MakeFolderPath(const WideString& path, bool skip_last);

struct FindEntry {
  WideString name;  // the mask's folder part and the found name
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
  bool is_folder = false;
  bool is_link = false;
  TimeValue modified = 0, created = 0, accessed = 0;
  bool error = false;
};

class DirScanner {
 public:
  DirScanner() = default;
  explicit DirScanner(const WideString& mask) { SetMask(mask); }
  DirScanner(const DirScanner&) = delete;
  DirScanner& operator=(const DirScanner&) = delete;
  ~DirScanner() { platform::FindClose(handle_); }

  void SetMask(const WideString& mask);
  // The next entry, never "." or "..".
  bool Next(FindEntry& entry);

 private:
  WideString mask_;
  bool first_ = true;
  platform::FindHandle handle_ = nullptr;
};

bool FindSingle(const WideString& name, FindEntry& entry);
bool SetFolderTimes(const WideString& name, TimeValue modified, TimeValue created, TimeValue accessed);

}  // namespace zvx
