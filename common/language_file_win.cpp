/*
 * Fills the process's language table from a disk file and applies the reading direction.
 * FileSource lets LanguageTable::Load read an open DiskFile at any offset. LoadLanguageFile then
 * installs the known keys and sets right-to-left from the table or from an RTL resource, for both
 * the window layout and message boxes.
 */
#include <windows.h>

#include "common/language_file_win.h"

#include "common/disk_file.h"
#include "common/message_box.h"
#include "common/paths.h"

namespace zvx {

namespace {

class FileSource : public ByteSource {
 public:
  explicit FileSource(DiskFile& file) : file_(file) {}
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (!file_.RawSeek(std::int64_t(offset), 0)) return 0;
    std::size_t done = 0;
    while (done < size) {
      // Read may deliver fewer bytes than asked, so the loop keeps going; a zero or negative count
      // ends it, and the caller sees a short total.
      const std::int32_t n = file_.Read(static_cast<unsigned char*>(buffer) + done, std::uint32_t(size - done));
      if (n <= 0) break;
      done += std::size_t(n);
    }
    return done;
  }

 private:
  DiskFile& file_;
};

}  // namespace

bool LoadLanguageFile(const WideString& name, const KnownKeys& keys, const LanguageLoadOptions& options,
                      void* resource_module) {
  LanguageTable& table = ProcessLanguageTable();
  table.Clear();
  const WideString path = name.find(u'\\') == WideString::npos ? ModuleSibling(name) : name;
  DiskFile file;
  file.set_report_errors(false);
  if (file.Open(path, DF_SHARE_WRITERS)) {
    FileSource source(file);
    table.Load(source, options);
  }
  InstallLanguageTable(keys);
  HMODULE module = resource_module != nullptr ? static_cast<HMODULE>(resource_module) : GetModuleHandleW(nullptr);
  if (FindResourceW(module, L"RTL", MAKEINTRESOURCEW(5)) != nullptr) table.set_rtl(true);
  if (table.rtl()) SetProcessDefaultLayout(LAYOUT_RTL);
  SetMessageBoxRightToLeft(table.rtl());
  return table.rtl();
}

}  // namespace zvx
