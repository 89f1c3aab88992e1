// Split archives: the module holds the directory and the end record; the
// entries' data lies in numbered volume files next to it.
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/strings.h"
#include "sfx/zip/unzip_state.h"

namespace zvx {

bool Unzipper::ZipxNaming() const {
  const char16_t* ext = ExtensionOf(archive_name_.c_str());
  if (ext == nullptr) return false;
  return CompareNoCase(ext, u".zipx") == 0 || CompareNoCaseN(ext, u".zx", 3) == 0;
}

WideString Unzipper::VolumeName(std::uint32_t n) const {
  const bool zipx = ZipxNaming();
  WideString name = archive_name_;
  if (n < this_disk_) {
    SetExtension(name, FormatText(u"z%s%02u", zipx ? u"x" : u"", n + 1));
  } else {
    SetExtension(name, zipx ? u"zipx" : u"zip");
  }
  return name;
}

bool Unzipper::OpenVolume(std::uint32_t n) {
  if (archive_) {
    archive_->set_report_errors(false);
    archive_->Close();
  }
  archive_name_ = VolumeName(n);
  current_volume_ = int(n);
  archive_.reset(new DiskFile);
  // Positions in the buffer belong to the file left behind.
  buffer_start_ = -1;
  read_pointer_ = valid_end_ = window_end_ = 0;
  if (archive_->Open(archive_name_, 0)) return true;
  ErrorHandler().OpenError(archive_name_, archive_name_);
  ui_.PollUserBreak();
  return false;
}

void Unzipper::ComputeTotalSize() {
  total_size_ = archive_size_;
  const bool zipx = ZipxNaming();
  for (std::uint32_t n = 0;; ++n) {
    WideString name = archive_name_;
    SetExtension(name, FormatText(u"z%s%02u", zipx ? u"x" : u"", n + 1));
    FindEntry volume;
    if (!FindSingle(name, volume) || volume.is_folder) break;
    total_size_ += std::int64_t(volume.size);
  }
}

}  // namespace zvx
