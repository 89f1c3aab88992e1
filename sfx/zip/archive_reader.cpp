// Finding the archive inside the module, and the buffered reader every other
// part of the extraction reads archive bytes through.
#include <algorithm>
#include <cstring>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/strings.h"
#include "sfx/zip/unzip_state.h"

namespace zvx {

namespace {

const std::uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
const std::uint8_t kZip64EndSignature[4] = {0x50, 0x4B, 0x06, 0x06};
const std::uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr std::size_t kEndRecordSize = 22;
constexpr std::int64_t kEndSearchLimit = 86000;

std::int64_t CeilBlocks(std::int64_t bytes) {
  return bytes <= 0 ? 0 : (bytes + std::int64_t(kBlockSize) - 1) / std::int64_t(kBlockSize);
}

}  // namespace

// ---- Buffered reading ------------------------------------------------------

std::int64_t Unzipper::FillBuffer(std::uint8_t* dest, std::size_t count) {
  if (!archive_ || !archive_->IsOpened()) return -1;
  std::int32_t n = archive_->Read(dest, std::uint32_t(count));
  if (n < 0) return -1;
  std::size_t got = std::size_t(n);
  // A split archive continues in the next volume, opened only once this one
  // is used up: a block cut short at a volume's end may hold all the reader
  // needs, and the next volume need not be there for it.
  while (got == 0 && multi_volume_ && current_volume_ != -1 && std::uint32_t(current_volume_) < this_disk_) {
    // The entry's bytes still to come, counted before the switch: an AES
    // entry's code and a data descriptor (with its signature, as writers
    // put it; 64-bit sizes in it when they need them) follow its data.
    std::uint64_t rest = limited_ && packed_left_ > got ? packed_left_ - got : 0;
    if (limited_) {
      if (aes_.present && cipher_.keyed()) rest += 10;
      if (local_.flags & 8) rest += (local_.packed_size | unpacked_size_) >> 32 ? 24 : 16;
    }
    if (!OpenVolume(std::uint32_t(current_volume_ + 1))) break;
    if (std::uint32_t(current_volume_) == this_disk_) {
      // The last disk may be the module: its part of the archive follows
      // the module's own bytes. Offsets written without them tell where
      // that is; corrected ones do not, but the continuation ends where
      // the first header recorded on this disk begins.
      std::int64_t next = 0;
      AbsoluteOffset(last_disk_first_, prefix_bytes_, next);
      archive_->Seek(prefix_bytes_ > 0 ? prefix_bytes_ : ContinuationStart(next, rest), 0);
    }
    n = archive_->Read(dest + got, std::uint32_t(count - got));
    if (n < 0) return -1;
    got += std::size_t(n);
  }
  return std::int64_t(got);
}

std::size_t Unzipper::ReadBytes(void* dest, std::size_t count) {
  auto* out = static_cast<std::uint8_t*>(dest);
  std::size_t copied = 0;
  while (copied < count) {
    if (read_pointer_ >= valid_end_) {
      const std::int64_t n = FillBuffer(buffer_.data(), kBlockSize);
      if (n < 0) {
        ErrorHandler().ReadError(archive_name_, archive_name_);
        return 0;
      }
      if (buffer_start_ >= 0) buffer_start_ += std::int64_t(valid_end_);
      read_pointer_ = 0;
      valid_end_ = std::size_t(n);
      window_end_ = 0;
      if (n == 0) break;
    }
    const std::size_t piece = std::min(count - copied, valid_end_ - read_pointer_);
    std::memcpy(out + copied, buffer_.data() + read_pointer_, piece);
    read_pointer_ += piece;
    copied += piece;
  }
  return copied;
}

bool Unzipper::SkipBytes(std::uint64_t count) {
  std::uint8_t scratch[512];
  while (count > 0) {
    const std::size_t piece = std::size_t(std::min<std::uint64_t>(count, sizeof scratch));
    if (ReadBytes(scratch, piece) != piece) return false;
    count -= piece;
  }
  return true;
}

int Unzipper::SeekArchive(std::uint64_t offset) {
  std::int64_t absolute;
  if (!AbsoluteOffset(offset, VolumePrefix(current_volume_, this_disk_, prefix_bytes_), absolute)) return UZ_BAD;
  const std::int64_t block = absolute - absolute % std::int64_t(kBlockSize);
  const std::size_t inside = std::size_t(absolute % std::int64_t(kBlockSize));
  if (block == buffer_start_ && !multi_volume_ && !buffer_altered_ && inside <= valid_end_) {
    read_pointer_ = inside;
    window_end_ = 0;
    return inside < valid_end_ ? UZ_OK : UZ_EOF;
  }
  archive_->Seek(block, 0);
  buffer_altered_ = false;
  buffer_start_ = archive_->Tell();
  const std::int64_t n = FillBuffer(buffer_.data(), kBlockSize);
  if (n <= 0) {
    valid_end_ = 0;
    read_pointer_ = 0;
    return UZ_EOF;
  }
  valid_end_ = std::size_t(n);
  read_pointer_ = std::min(inside, valid_end_);
  window_end_ = 0;
  return inside < valid_end_ ? UZ_OK : UZ_EOF;
}

void Unzipper::LimitToEntry(std::uint64_t count) {
  limited_ = true;
  entry_limit_ = count;
  packed_left_ = count;
  window_end_ = read_pointer_;
}

int Unzipper::NextByte() {
  if (read_pointer_ < window_end_) return buffer_[read_pointer_++];
  if (!limited_ || packed_left_ == 0) return -1;
  if (read_pointer_ >= valid_end_) {
    const std::int64_t n = FillBuffer(buffer_.data(), kBlockSize);
    if (n < 0) {
      ErrorHandler().ReadError(archive_name_, archive_name_);
      return -1;
    }
    if (buffer_start_ >= 0) buffer_start_ += std::int64_t(valid_end_);
    read_pointer_ = 0;
    valid_end_ = std::size_t(n);
    if (n == 0) {
      window_end_ = 0;
      return -1;
    }
  }
  // One whole load of the entry's bytes becomes available at a time; a
  // decryptor works on exactly these bytes, in place.
  const std::size_t load = std::size_t(std::min<std::uint64_t>(packed_left_, valid_end_ - read_pointer_));
  window_end_ = read_pointer_ + load;
  packed_left_ -= load;
  if (cipher_.keyed()) DecryptLoad(buffer_.data() + read_pointer_, load);
  return buffer_[read_pointer_++];
}

void Unzipper::SkipRestOfEntry() {
  if (read_pointer_ < window_end_) read_pointer_ = window_end_;
  const std::uint64_t rest = packed_left_;
  limited_ = false;
  packed_left_ = 0;
  window_end_ = 0;
  SkipBytes(rest);
}

// ---- Locating the archive ----------------------------------------------------

bool Unzipper::ReadBlockAt(std::int64_t offset, std::size_t count) {
  if (!archive_->RawSeek(offset, 0)) return false;
  const std::int32_t n = archive_->Read(buffer_.data(), std::uint32_t(count));
  if (n < 0 || std::size_t(n) != count) return false;
  buffer_start_ = offset;
  buffer_altered_ = false;
  valid_end_ = count;
  read_pointer_ = 0;
  return true;
}

bool Unzipper::MatchAt(std::size_t position, const std::uint8_t* signature) const {
  return buffer_[position] == 'P' && std::memcmp(buffer_.data() + position, signature, 4) == 0;
}

bool Unzipper::ScanBackwards(std::int64_t search_length, const std::uint8_t* signature, std::int64_t min_length) {
  const std::int64_t tail = archive_size_ % std::int64_t(kBlockSize);
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t(0));
  bool found = false;
  if (tail <= min_length) {
    buffer_start_ = archive_size_ - tail;
  } else {
    if (!ReadBlockAt(archive_size_ - tail, std::size_t(tail))) {
      buffer_start_ = -1;
      read_pointer_ = 0;
      return false;
    }
    for (std::int64_t p = tail - min_length - 4; p >= 0 && !found; --p) {
      if (MatchAt(std::size_t(p), signature)) {
        read_pointer_ = std::size_t(p);
        found = true;
      }
    }
    std::memcpy(buffer_.data() + kBlockSize, buffer_.data(), 3);
  }
  for (std::int64_t blocks = CeilBlocks(search_length - tail);
       !found && blocks > 0 && buffer_start_ >= std::int64_t(kBlockSize); --blocks) {
    if (!ReadBlockAt(buffer_start_ - std::int64_t(kBlockSize), kBlockSize)) break;
    for (std::int64_t p = std::int64_t(kBlockSize) - 1; p >= 0 && !found; --p) {
      if (MatchAt(std::size_t(p), signature)) {
        read_pointer_ = std::size_t(p);
        found = true;
      }
    }
    if (!found) std::memcpy(buffer_.data() + kBlockSize, buffer_.data(), 3);
  }
  if (!found) {
    buffer_start_ = -1;
    read_pointer_ = 0;
    valid_end_ = 0;
  }
  return found;
}

int Unzipper::FindEndRecord(std::int64_t search_length) {
  bool found = false;
  if (archive_size_ <= std::int64_t(kBlockSize)) {
    std::fill(buffer_.begin(), buffer_.end(), std::uint8_t(0));
    if (!ReadBlockAt(0, std::size_t(archive_size_))) return UZ_BAD;
    for (std::int64_t p = archive_size_ - std::int64_t(kEndRecordSize); p >= 0 && !found; --p) {
      if (std::memcmp(buffer_.data() + p, kEndSignature, 4) == 0) {
        read_pointer_ = std::size_t(p);
        found = true;
      }
    }
  } else {
    // The same backward scan as for the ZIP64 record; an end record of 22
    // bytes needs at least 19 bytes of a last partial block for its start.
    found = ScanBackwards(search_length, kEndSignature, std::int64_t(kEndRecordSize) - 4);
  }
  if (!found) return UZ_BAD;
  end_position_ = buffer_start_ + std::int64_t(read_pointer_);
  std::uint8_t record[kEndRecordSize];
  if (ReadBytes(record, sizeof record) != sizeof record) return UZ_EOF;
  this_disk_ = Le16(record + 4);
  central_disk_ = Le16(record + 6);
  entries_on_disk_ = Le16(record + 8);
  total_entries_ = Le16(record + 10);
  central_size_ = Le32(record + 12);
  central_offset_ = Le32(record + 16);
  comment_length_ = Le16(record + 20);
  const int status = FindZip64EndRecord(search_length + 76);
  if (status != UZ_OK) return status;
  // Values that cannot describe a file are a damaged record.
  const std::uint64_t end = central_offset_ + central_size_;
  if (end < central_offset_ || end > std::uint64_t(INT64_MAX)) return UZ_BAD;
  expected_end_ = std::int64_t(end);
  return UZ_OK;
}

int Unzipper::FindZip64EndRecord(std::int64_t search_length) {
  if (!ScanBackwards(search_length, kZip64EndSignature, 56)) return UZ_OK;
  const std::int64_t position = buffer_start_ + std::int64_t(read_pointer_);
  std::uint8_t record[60];
  if (ReadBytes(record, sizeof record) != sizeof record) return UZ_EOF;
  const std::uint64_t disk64 = Le32(record + 16), central_disk64 = Le32(record + 20);
  const std::uint64_t on_disk64 = Le64(record + 24), total64 = Le64(record + 32);
  const std::uint64_t size64 = Le64(record + 40), offset64 = Le64(record + 48);
  // A record contradicting a value the end record really holds is not ours.
  const struct {
    std::uint64_t value, escape, zip64;
  } fields[] = {
      {this_disk_, 0xFFFF, disk64},          {central_disk_, 0xFFFF, central_disk64},
      {entries_on_disk_, 0xFFFF, on_disk64}, {total_entries_, 0xFFFF, total64},
      {central_size_, 0xFFFFFFFF, size64},   {central_offset_, 0xFFFFFFFF, offset64},
  };
  for (const auto& f : fields) {
    if (f.value != f.escape && f.value != f.zip64) return UZ_OK;
  }
  if (this_disk_ == 0xFFFF) this_disk_ = std::uint32_t(disk64);
  if (central_disk_ == 0xFFFF) central_disk_ = std::uint32_t(central_disk64);
  if (entries_on_disk_ == 0xFFFF) entries_on_disk_ = on_disk64;
  if (total_entries_ == 0xFFFF) total_entries_ = total64;
  if (central_size_ == 0xFFFFFFFF) central_size_ = size64;
  if (central_offset_ == 0xFFFFFFFF) central_offset_ = offset64;
  end_position_ = position;
  zip64_ = true;
  return UZ_OK;
}

int Unzipper::LocateArchive() {
  FindEntry found;
  if (!FindSingle(archive_name_, found)) return UZ_NO_ARCHIVE;
  if (found.is_folder) return UZ_IS_FOLDER;
  archive_.reset(new DiskFile);
  if (!archive_->Open(archive_name_, 0)) return UZ_NO_ARCHIVE;
  signature_offset_ = GetSignatureOffset(*archive_);
  archive_size_ = archive_->FileLength();
  buffer_start_ = 0;
  const std::int64_t search_length = std::min(archive_size_, kEndSearchLimit);
  if (FindEndRecord(search_length) != UZ_OK) return UZ_ERROR;
  multi_volume_ = this_disk_ != 0;
  current_volume_ = -1;
  // The whole directory must lie in this file: no volume is switched while
  // it is read.
  if (multi_volume_ && central_disk_ != this_disk_) return UZ_BAD;
  prefix_bytes_ = end_position_ - expected_end_;
  int status = UZ_OK;
  if (prefix_bytes_ < 0 || (prefix_bytes_ > 0 && central_offset_ == 0 && central_size_ != 0)) status = UZ_ERROR;
  if (expected_end_ == 0 && central_size_ == 0) return status;
  int seek = SeekArchive(central_offset_);
  if (seek == UZ_BAD) return UZ_BAD;
  const auto directory_starts_here = [this, &seek] {
    std::uint8_t signature[4];
    return seek == UZ_OK && ReadBytes(signature, 4) == 4 && std::memcmp(signature, kCentralSignature, 4) == 0;
  };
  if (!directory_starts_here()) {
    // Offsets written as if the archive started at 0 are accepted too.
    prefix_bytes_ = 0;
    seek = SeekArchive(central_offset_);
    // Wherever the second look lands (past the end included), no directory
    // where the end record says is a damaged archive.
    if (!directory_starts_here()) return UZ_BAD;
  }
  // A directory inside or behind a signature block was appended after signing.
  std::int64_t directory = 0;
  if (signature_offset_ != 0 && AbsoluteOffset(central_offset_, prefix_bytes_, directory) &&
      directory >= std::int64_t(signature_offset_)) {
    return UZ_BAD;
  }
  return status;
}

// ---- Module queries ------------------------------------------------------------

std::uint32_t GetSignatureOffset(DiskFile& file) {
  std::uint8_t dos[64];
  if (!file.RawSeek(0, 0) || file.Read(dos, sizeof dos) != std::int32_t(sizeof dos)) return 0;
  if (dos[0] != 'M' || dos[1] != 'Z') return 0;
  std::uint8_t pe[264];
  if (!file.RawSeek(Le32(dos + 0x3C), 0) || file.Read(pe, sizeof pe) != std::int32_t(sizeof pe)) return 0;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
  const std::uint16_t magic = Le16(pe + 24);
  if (magic == 0x010B && Le32(pe + 116) > 4) return Le32(pe + 152);
  if (magic == 0x020B && Le32(pe + 132) > 4) return Le32(pe + 168);
  return 0;
}

WideString ReadArchiveComment(const WideString& module_path) {
  DiskFile file;
  if (!file.Open(module_path, 0)) return WideString();
  std::vector<std::uint8_t> bytes(65536);
  const std::uint32_t signature_offset = GetSignatureOffset(file);
  const std::int64_t length = file.FileLength();
  const std::int64_t start = length > 65535 ? length - 65536 : 0;
  if (!file.RawSeek(start, 0)) return WideString();
  const std::int32_t read = file.Read(bytes.data(), std::uint32_t(bytes.size()));
  if (read < 22) return WideString();
  const std::size_t n = std::size_t(read);
  for (std::size_t i = n - 4 + 1; i-- > 0;) {
    if (!(i < n - 21) || Le32(bytes.data() + i) != 0x06054B50u) continue;
    std::size_t comment = Le16(bytes.data() + i + 20);
    if (comment == 0) return WideString();
    comment = std::min(comment, n - i - 22);
    if (signature_offset != 0 && start + std::int64_t(i) >= std::int64_t(signature_offset)) {
      ErrorHandler().ReportMessage(MsgCommentCorrupt, {module_path});
      return WideString();
    }
    return AnsiToWide(NarrowString(reinterpret_cast<const char*>(bytes.data()) + i + 22, comment));
  }
  return WideString();
}

}  // namespace zvx
