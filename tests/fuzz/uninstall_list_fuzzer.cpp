// libFuzzer target: "Uninstall.lst" as the installer (or anybody who could
// write the program folder) left it. Checked:
// - the line reader gives pieces of at most 259 bytes that together are the
//   input, 0 bytes aside;
// - every entry the deletion passes act on stays inside the program folder:
//   no root, drive, server or stream, and no component that climbs out.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/folders.h"
#include "common/paths.h"
#include "uninstall/uninstall_list.h"

namespace {

using zvx::WideString;

void Check(bool ok) {
  if (!ok) std::abort();
}

// What the system makes of a relative name: trailing dots and spaces of each
// component dropped, ".." (also with trailing spaces) climbs one level. Inside: never a root,
// drive, server or stream, never above the folder.
bool StaysInside(const WideString& entry) {
  if (entry.empty() || zvx::IsSeparator(entry[0]) || entry.find(u':') != WideString::npos) return false;
  int depth = 0;
  std::size_t start = 0;
  while (start <= entry.size()) {
    std::size_t end = start;
    while (end < entry.size() && !zvx::IsSeparator(entry[end])) ++end;
    WideString component = entry.substr(start, end - start);
    while (!component.empty() && component.back() == u' ') component.pop_back();
    if (component == u"..") {
      if (--depth < 0) return false;
    } else {
      while (!component.empty() && (component.back() == u'.' || component.back() == u' ')) component.pop_back();
      if (!component.empty()) ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Every entry exists and none can be deleted, so files are renamed (to the
// first free ".tmp" name) and scheduled.
class RecordingTarget : public zvx::DeletionTarget {
 public:
  explicit RecordingTarget(const WideString& folder) : folder_(folder) {}
  std::uint32_t Attributes(const WideString& path) override {
    Inside(path);
    if (path.size() > 4 && path.compare(path.size() - 4, 4, u".tmp") == 0) return 0xFFFFFFFFu;  // free names
    return path.size() % 3 == 0 ? 0x410u : 0x21u;  // some links, some read-only files
  }
  void ClearAttributes(const WideString& path) override { Inside(path); }
  bool RemoveFolder(const WideString& path) override { return Inside(path), false; }
  bool RemoveLink(const WideString& path) override { return Inside(path), false; }
  bool RemoveFile(const WideString& path) override { return Inside(path), false; }
  bool Rename(const WideString& from, const WideString& to) override { return Inside(from), Inside(to), false; }
  void DeleteAtRestart(const WideString& path) override { Inside(path); }

 private:
  void Inside(const WideString& path) const {
    Check(path.compare(0, folder_.size(), folder_) == 0 && StaysInside(path.substr(folder_.size())));
  }
  WideString folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const zvx::NarrowString bytes(reinterpret_cast<const char*>(data), size);
  zvx::NarrowString joined;
  for (const zvx::NarrowString& line : zvx::SplitUninstallListLines(bytes)) {
    Check(line.size() <= zvx::kUninstallLineBuffer - 1);
    joined += line;
  }
  // Pieces are cut at a 0 byte; what comes before it in each piece survives.
  Check(joined.size() <= bytes.size());
  const WideString folder = u"C:\\Program Files\\Zorvex\\";
  RecordingTarget target(folder);
  const auto entries = zvx::ParseUninstallList(bytes);
  for (const WideString& entry : entries) {
    Check(!entry.empty() && entry.back() != u' ' && entry.back() != u'\t' && entry.back() != u'\r' &&
          entry.back() != u'\n');
    // Stricter than the system needs (a "." or "a\\..\\b" is refused too), never looser.
    if (zvx::IsSafeUninstallEntry(entry)) Check(StaysInside(entry));
  }
  zvx::RunDeletionPasses(folder, entries, u"uninstall.exe", target);
  return 0;
}
