// The buffered reader every other part of the extraction reads archive bytes
// through, the search for the end records' blocks, and the module queries.
#include "sfx/zip/archive_reader.h"

#include <algorithm>
#include <cstring>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/strings.h"
#include "sfx/zip/unzip.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

// The ZIP local file header signature, "PK" followed by 3 and 4.
const std::uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};

std::int64_t CeilBlocks(std::int64_t bytes) {
  // Rounds up to whole scan blocks: one block plus one byte gives 2, and zero or a negative count
  // gives 0.
  return bytes <= 0 ? 0 : (bytes + std::int64_t(kScanBlockSize) - 1) / std::int64_t(kScanBlockSize);
}

}  // namespace

// Fails with kNoArchive when the name finds nothing or cannot be opened, and with kIsFolder for a
// folder. It reads the module layout before anything else and starts the buffer at offset 0.
// kEnded still leaves the file open.
UnzipStatus ArchiveReader::Open(const WideString& name) {
  name_ = last_volume_ = name;
  FindEntry found;
  if (!FindSingle(name_, found)) return UnzipStatus::kNoArchive;
  if (found.is_folder) return UnzipStatus::kIsFolder;
  file_.reset(new DiskFile);
  if (!file_->Open(name_, 0)) return UnzipStatus::kNoArchive;
  const ModuleLayout layout = ReadModuleLayout(*file_);
  signature_offset_ = layout.signature_offset;
  image_end_ = layout.image_end;
  size_ = file_->FileLength();
  buffer_start_ = 0;
  return RunEnding() ? UnzipStatus::kEnded : UnzipStatus::kOk;
}

void ArchiveReader::ReportCorrupt() const { ErrorHandler().ArchiveCorrupt(name_); }

void ArchiveReader::Close() {
  if (file_) {
    // Errors are silenced so that closing never reports.
    file_->set_report_errors(false);
    file_->Close();
  }
  // The buffer may hold entry bytes decrypted in place by NextByte.
  WipeMemory(buffer_.data(), buffer_.size());
}

// ---- Buffered reading ------------------------------------------------------

std::int64_t ArchiveReader::FillBuffer(std::uint8_t* dest, std::size_t count) {
  // Nothing more is read once the run is ending.
  if (!file_ || !file_->IsOpened() || RunEnding()) return -1;
  // Every byte read counts toward entry_read_, which NoteEntryRest set to the bytes already
  // buffered.
  std::int32_t n = file_->Read(dest, std::uint32_t(count));
  if (n < 0) return -1;
  std::size_t got = std::size_t(n);
  entry_read_ += n;
  // A split archive continues in the next volume, opened only once this one
  // is used up: a block cut short at a volume's end may hold all the reader
  // needs, and the next volume need not be there for it.
  while (got == 0 && multi_volume_ && current_volume_ >= 0 && current_volume_ < std::int64_t(this_disk_)) {
    // The entry's bytes still to come, counted before the switch.
    const std::uint64_t read = entry_read_ > 0 ? std::uint64_t(entry_read_) : 0;
    const std::uint64_t rest = entry_rest_ > read ? entry_rest_ - read : 0;
    // A volume that reads empty goes round the loop again, until the last disk or a volume that
    // fails to open.
    if (!OpenVolume(std::uint32_t(current_volume_ + 1))) break;
    if (current_volume_ == std::int64_t(this_disk_)) {
      // The last disk may be the module: its part of the archive follows
      // the module's own bytes. Offsets written without them tell where
      // that is; corrected ones do not, but the continuation ends where
      // the first header recorded on this disk begins.
      std::int64_t next = 0;
      // The offset of the first header recorded on the last disk, made absolute without a prefix.
      AbsoluteOffset(last_disk_first_, prefix_, next);
      file_->Seek(prefix_ > 0             ? prefix_
                  : entry_rest_known_     ? ContinuationStart(next, rest)
                                          : ContinuationAfterModule(next, image_end_),
                  0);
    }
    // Fills only what the short read left, so one block may span two volumes.
    n = file_->Read(dest + got, std::uint32_t(count - got));
    if (n < 0) return -1;
    got += std::size_t(n);
    entry_read_ += n;
  }
  return std::int64_t(got);
}

std::size_t ArchiveReader::ReadBytes(void* dest, std::size_t count) {
  // Copies from the buffer, refilling it in whole kBlockSize loads. It gives fewer than count
  // bytes at the end of the data, and 0 after a read error, even if some bytes were copied. It
  // does not decrypt and ignores any entry limit.
  auto* out = static_cast<std::uint8_t*>(dest);
  std::size_t copied = 0;
  while (copied < count) {
    if (read_pointer_ >= valid_end_) {
      const std::int64_t n = FillBuffer(buffer_.data(), kBlockSize);
      if (n < 0) {
        ErrorHandler().ReadError(name_, name_);
        return 0;
      }
      // buffer_start_ stays the file offset of buffer_[0], moved on by the load just used up;
      // while negative it stays unknown.
      if (buffer_start_ >= 0) buffer_start_ += std::int64_t(valid_end_);
      read_pointer_ = 0;
      valid_end_ = std::size_t(n);
      // Closes any NextByte window, whose bytes are gone with the refill.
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

bool ArchiveReader::SkipBytes(std::uint64_t count) {
  // Reads instead of seeking, so FillBuffer still switches volumes on the way. False when the data
  // ends before count bytes.
  std::uint8_t scratch[512];
  while (count > 0) {
    const std::size_t piece = std::size_t(std::min<std::uint64_t>(count, sizeof scratch));
    if (ReadBytes(scratch, piece) != piece) return false;
    count -= piece;
  }
  return true;
}

UnzipStatus ArchiveReader::Seek(std::uint64_t offset) {
  std::int64_t absolute;
  // The archive offset is made absolute with the current volume's prefix; a value AbsoluteOffset
  // cannot form gives kBad.
  if (!AbsoluteOffset(offset, VolumePrefix(current_volume_, this_disk_, prefix_), absolute)) return UnzipStatus::kBad;
  // Already in the buffer: nothing is read again.
  if (!multi_volume_ && !buffer_altered_ && buffer_start_ >= 0 && absolute >= buffer_start_ &&
      absolute - buffer_start_ < std::int64_t(valid_end_)) {
    read_pointer_ = std::size_t(absolute - buffer_start_);
    window_end_ = 0;
    return UnzipStatus::kOk;
  }
  // A seek reads one small step (most seeks are to a header); the reads that
  // follow it take whole blocks.
  const std::int64_t block = absolute - absolute % std::int64_t(kScanBlockSize);
  const std::size_t inside = std::size_t(absolute % std::int64_t(kScanBlockSize));
  file_->Seek(block, 0);
  buffer_altered_ = false;
  buffer_start_ = file_->Tell();
  // After a seek nothing is known of an entry's remaining bytes.
  entry_rest_known_ = false;
  entry_rest_ = 0;
  const std::int64_t n = FillBuffer(buffer_.data(), kScanBlockSize);
  if (n <= 0) {
    valid_end_ = 0;
    read_pointer_ = 0;
    return UnzipStatus::kEof;
  }
  valid_end_ = std::size_t(n);
  read_pointer_ = std::min(inside, valid_end_);
  window_end_ = 0;
  // kEof when the offset lies past the bytes the file still had.
  return inside < valid_end_ ? UnzipStatus::kOk : UnzipStatus::kEof;
}

void ArchiveReader::Return(const Mark& mark) {
  // Does nothing across volumes or for a mark with no block.
  if (multi_volume_ || mark.block < 0) return;
  file_->Seek(mark.block, 0);
  buffer_start_ = mark.block;
  buffer_altered_ = false;
  const std::int64_t n = FillBuffer(buffer_.data(), kBlockSize);
  valid_end_ = n > 0 ? std::size_t(n) : 0;
  // Clamped, in case the refill came back shorter than when the mark was taken.
  read_pointer_ = std::min(mark.pointer, valid_end_);
}

bool ArchiveReader::LocalSignatureAt(std::uint64_t offset) {
  std::uint8_t signature[4];
  return Seek(offset) == UnzipStatus::kOk && ReadBytes(signature, 4) == 4 &&
         std::memcmp(signature, kLocalSignature, 4) == 0;
}

UnzipStatus ArchiveReader::FindLocalHeader(std::uint64_t offset, UnzipStatus& status) {
  // Volumes before the last disk carry no prefix: their offsets are taken
  // as written, and say nothing of the last disk's.
  if (VolumePrefix(current_volume_, this_disk_, 1) == 0) {
    if (LocalSignatureAt(offset)) return UnzipStatus::kOk;
    ReportCorrupt();
    return UnzipStatus::kBad;
  }
  std::int64_t position;
  // An offset that cannot be made absolute with the prefix is corrupt; only the first entry gets a
  // second try without the prefix.
  if (!AbsoluteOffset(offset, prefix_, position)) {
    ReportCorrupt();
    status = UnzipStatus::kError;
    bool usable = false;
    if (first_entry_ && prefix_ != 0) {
      remembered_prefix_ = prefix_;
      remembered_prefix_set_ = true;
      prefix_ = 0;
      usable = AbsoluteOffset(offset, 0, position);
    }
    if (!usable) {
      ReportCorrupt();
      first_entry_ = false;
      return UnzipStatus::kBad;
    }
  }
  // LocalSignatureAt seeks through Seek, which applies the prefix_ as it stands now.
  bool found = LocalSignatureAt(offset);
  if (!found) {
    bool retry = false;
    // A first entry not found with the prefix drops it, and remembers it. An entry not found
    // without a prefix brings a remembered one back. Each case tries once more.
    if (first_entry_ && prefix_ != 0) {
      remembered_prefix_ = prefix_;
      remembered_prefix_set_ = true;
      prefix_ = 0;
      retry = true;
    } else if (prefix_ == 0 && remembered_prefix_set_) {
      prefix_ = remembered_prefix_;
      retry = true;
    }
    if (retry) found = LocalSignatureAt(offset);
  }
  // Only the first entry may change the prefix by dropping it.
  first_entry_ = false;
  if (!found) {
    ReportCorrupt();
    return UnzipStatus::kBad;
  }
  return UnzipStatus::kOk;
}

void ArchiveReader::NoteEntryRest(std::uint64_t rest) {
  entry_rest_known_ = true;
  entry_rest_ = rest;
  // Bytes already in the buffer past the reading position were read from
  // the file: they are the first of these.
  entry_read_ = std::int64_t(valid_end_ > read_pointer_ ? valid_end_ - read_pointer_ : 0);
}

void ArchiveReader::LimitToEntry(std::uint64_t count, std::uint64_t trailing) {
  limited_ = true;
  trailing_ = trailing;
  entry_limit_ = count;
  packed_left_ = count;
  // An empty window, so the first NextByte opens a load.
  window_end_ = read_pointer_;
}

int ArchiveReader::NextByte() {
  // Bytes of the current load, already decrypted, come straight out.
  if (read_pointer_ < window_end_) return buffer_[read_pointer_++];
  // -1 marks the end of the entry's packed bytes, of the data, or a read error.
  if (!limited_ || packed_left_ == 0) return -1;
  if (read_pointer_ >= valid_end_) {
    const std::int64_t n = FillBuffer(buffer_.data(), kBlockSize);
    if (n < 0) {
      ErrorHandler().ReadError(name_, name_);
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
  if (cipher_ != nullptr && cipher_->keyed()) {
    cipher_->Decrypt(buffer_.data() + read_pointer_, load);
    // Marks the buffer so that Seek re-reads instead of reusing decrypted bytes.
    buffer_altered_ = true;
  }
  return buffer_[read_pointer_++];
}

void ArchiveReader::SkipRestOfEntry() {
  // Steps past the decrypted part of the load first, since those bytes are already counted out of
  // packed_left_.
  if (read_pointer_ < window_end_) read_pointer_ = window_end_;
  const std::uint64_t rest = packed_left_;
  limited_ = false;
  packed_left_ = 0;
  window_end_ = 0;
  // The rest is read but not decrypted, with the limit already lifted.
  SkipBytes(rest);
}

// ---- Raw blocks ----------------------------------------------------------------

bool ArchiveReader::ReadBlockAt(std::int64_t offset, std::size_t count) {
  // Takes exactly count bytes from offset, with no volume switch or prefix; a short read fails.
  if (RunEnding() || !file_->RawSeek(offset, 0)) return false;
  const std::int32_t n = file_->Read(buffer_.data(), std::uint32_t(count));
  if (n < 0 || std::size_t(n) != count) return false;
  buffer_start_ = offset;
  buffer_altered_ = false;
  valid_end_ = count;
  read_pointer_ = 0;
  return true;
}

bool ArchiveReader::MatchAt(std::size_t position, const std::uint8_t* signature) const {
  // A cheap first-byte test before the four-byte compare. Near a block's end the compare reads the
  // three bytes copied in after it.
  return buffer_[position] == 'P' && std::memcmp(buffer_.data() + position, signature, 4) == 0;
}

bool ArchiveReader::FindInWholeFile(const std::uint8_t* signature, std::int64_t min_length) {
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t(0));
  // The whole file is read into the buffer as one block, so only files no larger than the buffer
  // fit.
  if (!ReadBlockAt(0, std::size_t(size_))) return false;
  // Searches back from the last position that leaves min_length bytes, so the last record that
  // fits is the one found.
  for (std::int64_t p = size_ - min_length; p >= 0; --p) {
    if (std::memcmp(buffer_.data() + p, signature, 4) == 0) {
      read_pointer_ = std::size_t(p);
      return true;
    }
  }
  return false;
}

bool ArchiveReader::ScanBackwards(std::int64_t search_length, const std::uint8_t* signature, std::int64_t min_length) {
  const std::int64_t tail = size_ % std::int64_t(kScanBlockSize);
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t(0));
  bool found = false;
  // A tail too short for a record is not read, but buffer_start_ still marks the block-aligned end
  // for the loop below.
  if (tail <= min_length) {
    buffer_start_ = size_ - tail;
  } else {
    if (!ReadBlockAt(size_ - tail, std::size_t(tail))) {
      buffer_start_ = -1;
      read_pointer_ = 0;
      return false;
    }
    // The last candidate leaves min_length bytes after the four-byte signature.
    for (std::int64_t p = tail - min_length - 4; p >= 0 && !found; --p) {
      if (MatchAt(std::size_t(p), signature)) {
        read_pointer_ = std::size_t(p);
        found = true;
      }
    }
    // The first three bytes of this block go after the slot of the earlier block read next. A
    // signature cut by the boundary is then still matched at that block's last positions.
    std::memcpy(buffer_.data() + kScanBlockSize, buffer_.data(), 3);
  }
  // At most search_length bytes before the tail, block by block toward the file's start; a failed
  // read ends the search.
  for (std::int64_t blocks = CeilBlocks(search_length - tail);
       !found && blocks > 0 && buffer_start_ >= std::int64_t(kScanBlockSize); --blocks) {
    if (!ReadBlockAt(buffer_start_ - std::int64_t(kScanBlockSize), kScanBlockSize)) break;
    for (std::int64_t p = std::int64_t(kScanBlockSize) - 1; p >= 0 && !found; --p) {
      if (MatchAt(std::size_t(p), signature)) {
        read_pointer_ = std::size_t(p);
        found = true;
      }
    }
    if (!found) std::memcpy(buffer_.data() + kScanBlockSize, buffer_.data(), 3);
  }
  if (!found) {
    // Not found leaves the buffer with no known position or data.
    buffer_start_ = -1;
    read_pointer_ = 0;
    valid_end_ = 0;
  }
  return found;
}

// ---- Module queries ------------------------------------------------------------

ModuleLayout ReadModuleLayout(DiskFile& file) {
  // On any failure the layout stays as default-constructed.
  ModuleLayout layout;
  std::uint8_t dos[64];
  if (!file.RawSeek(0, 0) || file.Read(dos, sizeof dos) != std::int32_t(sizeof dos)) return layout;
  if (dos[0] != 'M' || dos[1] != 'Z') return layout;
  // The PE header's offset from the DOS header.
  const std::uint32_t pe_offset = Le32(dos + 0x3C);
  std::uint8_t pe[264];
  if (!file.RawSeek(pe_offset, 0) || file.Read(pe, sizeof pe) != std::int32_t(sizeof pe)) return layout;
  if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return layout;
  const std::uint16_t magic = Le16(pe + 24);
  // Magic 0x10B is PE32 and 0x20B is PE32+. More than four data directories means the certificate
  // table entry exists, and its file offset becomes signature_offset.
  if (magic == 0x010B && Le32(pe + 116) > 4) layout.signature_offset = Le32(pe + 152);
  if (magic == 0x020B && Le32(pe + 132) > 4) layout.signature_offset = Le32(pe + 168);
  // The sections' raw data: the program's own bytes, which may hold
  // anything, an end record's signature included.
  // The section table in one read (the format allows at most 96).
  std::uint8_t table[96 * 40];
  const unsigned sections = std::min<unsigned>(Le16(pe + 6), 96u);
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size is at pe + 20.
  const std::int64_t at = std::int64_t(pe_offset) + 24 + Le16(pe + 20);
  if (sections == 0 || !file.RawSeek(at, 0)) return layout;
  const std::int32_t got = file.Read(table, sections * 40);
  // Only whole 40-byte headers that were actually read count.
  for (std::int32_t i = 0; i + 40 <= got; i += 40) {
    const std::uint8_t* header = table + i;
    // Each section's raw data ends at its file pointer (+20) plus its raw size (+16); image_end is
    // the furthest end.
    layout.image_end = std::max(layout.image_end, std::int64_t(Le32(header + 20)) + Le32(header + 16));
  }
  return layout;
}

WideString ReadArchiveComment(const WideString& module_path) {
  DiskFile file;
  if (!file.Open(module_path, 0)) return WideString();
  Array<std::uint8_t> bytes(65536);
  const ModuleLayout layout = ReadModuleLayout(file);
  const std::uint32_t signature_offset = layout.signature_offset;
  const std::int64_t length = file.FileLength();
  // The last 64 KiB, or the whole file when it is no larger than 65535 bytes.
  const std::int64_t start = length > 65535 ? length - 65536 : 0;
  if (RunEnding() || !file.RawSeek(start, 0)) return WideString();
  const std::int32_t read = file.Read(bytes.data(), std::uint32_t(bytes.size()));
  if (read < 22) return WideString();
  const std::size_t n = std::size_t(read);
  // Searches back from the last four-byte position. A match counts only at i ≤ n − 22, where the
  // whole 22-byte end-of-central-directory record was read; for n = 65536 the first such match is
  // at 65514.
  for (std::size_t i = n - 4 + 1; i-- > 0;) {
    if (!(i < n - 21) || Le32(bytes.data() + i) != 0x06054B50u) continue;
    // A match inside the program's sections ends the search with no comment.
    if (start + std::int64_t(i) < layout.image_end) break;  // the program's own bytes
    std::size_t comment = Le16(bytes.data() + i + 20);
    if (comment == 0) return WideString();
    // The comment length at +20 is clamped to the bytes actually read.
    comment = std::min(comment, n - i - 22);
    // A record at or past the certificate table is reported as a corrupt comment.
    if (signature_offset != 0 && start + std::int64_t(i) >= std::int64_t(signature_offset)) {
      ErrorHandler().ReportMessage(kMsgCommentCorrupt, {module_path});
      return WideString();
    }
    // The comment bytes are converted from the ANSI code page.
    return AnsiToWide(NarrowString(reinterpret_cast<const char*>(bytes.data()) + i + 22, comment));
  }
  return WideString();
}

}  // namespace zvx
