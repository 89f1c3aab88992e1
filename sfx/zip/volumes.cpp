// Split archives: the module holds the directory and the end record; the
// entries' data lies in numbered volume files next to it.
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/strings.h"
#include "sfx/zip/archive_reader.h"

namespace zvx {

bool ArchiveReader::ZipxNaming() const {
  const char16_t* ext = ExtensionOf(name_.c_str());
  if (ext == nullptr) return false;
  return CompareNoCase(ext, u".zipx") == 0 || CompareNoCaseN(ext, u".zx", 3) == 0;
}

WideString ArchiveReader::VolumeName(std::uint32_t n) const {
  const bool zipx = ZipxNaming();
  WideString name = name_;
  if (n < this_disk_) {
    SetExtension(name, FormatText(u"z%s%02u", zipx ? u"x" : u"", n + 1));
  } else {
    SetExtension(name, zipx ? u"zipx" : u"zip");
  }
  return name;
}

bool ArchiveReader::OpenVolume(std::uint32_t n) {
  if (file_) {
    file_->set_report_errors(false);
    file_->Close();
  }
  name_ = VolumeName(n);
  current_volume_ = int(n);
  file_.reset(new DiskFile);
  // Positions in the buffer belong to the file left behind.
  buffer_start_ = -1;
  read_pointer_ = valid_end_ = window_end_ = 0;
  if (file_->Open(name_, 0)) return true;
  ErrorHandler().OpenError(name_, name_);
  ui_.PollUserBreak();
  return false;
}

}  // namespace zvx
