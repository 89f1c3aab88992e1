// Split archives: the file that holds the end record (the module, or a real
// .zip/.zipx last volume) is the last disk; the entries' data lies in
// numbered volume files next to it.
#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/strings.h"
#include "sfx/zip/archive_reader.h"

namespace zvx {

WideString SplitVolumeName(const WideString& last_volume, std::uint32_t n, std::uint32_t last_disk) {
  // The last disk is the file that was opened: for a module a "setup.zip"
  // beside it would be some other archive.
  if (n >= last_disk) return last_volume;
  const char16_t* ext = ExtensionOf(last_volume.c_str());
  const bool zipx = ext != nullptr && (CompareNoCase(ext, u".zipx") == 0 || CompareNoCaseN(ext, u".zx", 3) == 0);
  WideString name = last_volume;
  SetExtension(name, FormatText(u"z%s%02u", zipx ? u"x" : u"", n + 1));
  return name;
}

std::int64_t VolumePrefix(std::int64_t current_volume, std::uint32_t last_disk, std::int64_t prefix) {
  // Only the last disk carries bytes in front of the archive; offsets in
  // the other volumes count from their own start.
  return current_volume < 0 || current_volume >= std::int64_t(last_disk) ? prefix : 0;
}

std::int64_t ContinuationStart(std::int64_t next_recorded, std::uint64_t rest) {
  // What continues into the last disk ends where its first recorded header
  // (or the directory) starts.
  return next_recorded > std::int64_t(rest) ? next_recorded - std::int64_t(rest) : 0;
}

std::int64_t ContinuationAfterModule(std::int64_t next_recorded, std::int64_t image_end) {
  // Offsets corrected for the module (what "zip -A" does, and mksfx) leave
  // nothing between the module and the last disk's bytes.
  return image_end > 0 && image_end <= next_recorded ? image_end : 0;
}

bool ArchiveReader::OpenVolume(std::uint32_t n) {
  if (file_) {
    file_->set_report_errors(false);
    file_->Close();
  }
  name_ = SplitVolumeName(last_volume_, n, this_disk_);
  current_volume_ = std::int64_t(n);
  file_.reset(new DiskFile);
  // Positions in the buffer belong to the file left behind.
  buffer_start_ = -1;
  read_pointer_ = valid_end_ = window_end_ = 0;
  if (file_->Open(name_, 0)) {
    ui_.ShowArchiveName(name_);
    return true;
  }
  // The run cannot go on without it: one report, and the run ends with it.
  missing_volume_ = true;
  ErrorHandler().OpenError(name_, name_);
  ErrorHandler().Exit(ExitOpenError);
  return false;
}

}  // namespace zvx
