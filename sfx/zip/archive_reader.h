// The archive file and the buffered reader every other part of the
// extraction reads archive bytes through: seeks corrected by the bytes in
// front of the archive (the module), the entry-data window a decoder reads
// from, and the split archive's volume files.
#pragma once

#include <cstdint>
#include <memory>
#include "common/array.h"

#include "common/disk_file.h"
#include "common/types.h"
#include "sfx/zip/engine_types.h"
#include "sfx/zip/extraction_ui.h"
#include "sfx/zip/zip_cipher.h"

namespace zvx {

class ArchiveReader {
 public:
  explicit ArchiveReader(ExtractionUi& ui) : ui_(ui) {}
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Opens the archive: kNoArchive when it is missing or cannot be opened,
  // kIsFolder for a folder.
  UnzipStatus Open(const WideString& name);
  // The file being read (a volume's name once volumes are read).
  const WideString& name() const { return name_; }
  std::int64_t size() const { return size_; }
  std::uint32_t signature_offset() const { return signature_offset_; }
  // Where the module's own sections end (0: the file is no module).
  std::int64_t image_end() const { return image_end_; }
  // The module's "archive corrupt" message, naming the file being read.
  void ReportCorrupt() const;

  // ---- Raw blocks, for the end-record search ----
  // Reads count bytes at a file offset into the buffer (position at its start).
  bool ReadBlockAt(std::int64_t offset, std::size_t count);
  // Searches search_length bytes back from the end of the file, block by
  // block, for signature with at least min_length bytes after it; on success
  // the reading position is at the signature.
  bool ScanBackwards(std::int64_t search_length, const std::uint8_t* signature, std::int64_t min_length);
  // A file of one block or less: the last signature with min_length bytes
  // after its start.
  bool FindInWholeFile(const std::uint8_t* signature, std::int64_t min_length);
  // The file offset of the reading position.
  std::int64_t Position() const { return buffer_start_ + std::int64_t(read_pointer_); }

  // ---- Archive offsets ----
  // Bytes in front of the archive: archive offsets plus these are file offsets.
  std::int64_t prefix() const { return prefix_; }
  void set_prefix(std::int64_t prefix) { prefix_ = prefix; }
  // Positions the reader at an archive offset: kOk, kEof at or past the end,
  // kBad when the offset is no file position.
  UnzipStatus Seek(std::uint64_t offset);
  // Positions the reader at an entry's local header (its signature read):
  // offsets written as if the archive started at 0 are accepted too, decided
  // on the first entry. kBad when no header is there (reported); status
  // becomes kError when the first offset needed that correction.
  UnzipStatus FindLocalHeader(std::uint64_t offset, UnzipStatus& status);

  // ---- Buffered reading ----
  // Reads from the archive file; at the end of a volume, continues in the next.
  std::int64_t FillBuffer(std::uint8_t* dest, std::size_t count);
  std::size_t ReadBytes(void* dest, std::size_t count);
  // Moves the reading position forward (refilling as needed); false when
  // the file ends first.
  bool SkipBytes(std::uint64_t count);
  // The reading position, to come back to after a batch of entries.
  struct Mark {
    std::int64_t block;
    std::size_t pointer;
  };
  Mark Remember() const { return {buffer_start_, read_pointer_}; }
  // Reads the remembered block again (single-file archives only).
  void Return(const Mark& mark);

  // ---- Entry data ----
  // The entry's packed data, byte by byte; -1 after the last one. A load of
  // bytes made available is decrypted in place while a cipher is keyed.
  int NextByte();
  // Limits NextByte to count bytes from the current position; trailing: the
  // entry's bytes that follow them (an AES code, a data descriptor).
  void LimitToEntry(std::uint64_t count, std::uint64_t trailing);
  void EndLimit() { limited_ = false; }
  // Skips what the decoder left of the entry's data.
  void SkipRestOfEntry();
  // The entry's bytes from the reading position to its end (the rest of its
  // header, its data and what follows it), for finding where a part of it
  // that runs on into the last disk starts there.
  void NoteEntryRest(std::uint64_t rest);
  // Makes every remaining byte of the entry pass through NextByte (so the
  // cipher sees it) without using it.
  void DrainEntry() {
    read_pointer_ = window_end_;
    while (NextByte() >= 0) read_pointer_ = window_end_;
  }
  // The entry bytes available in the buffer right now, for the decoder's
  // fast path; ConsumeEntry takes them.
  const std::uint8_t* PeekEntry(std::size_t& available) const {
    available = window_end_ > read_pointer_ ? window_end_ - read_pointer_ : 0;
    return buffer_.data() + read_pointer_;
  }
  void ConsumeEntry(std::size_t n) { read_pointer_ += n; }
  // Bytes of the limited entry data already made available and used.
  std::uint64_t EntryBytesUsed() const {
    if (!limited_) return 0;
    const std::uint64_t waiting = window_end_ > read_pointer_ ? window_end_ - read_pointer_ : 0;
    return entry_limit_ >= packed_left_ + waiting ? entry_limit_ - packed_left_ - waiting : 0;
  }
  // The cipher that decrypts each load (null: none).
  void set_cipher(ZipCipher* cipher) { cipher_ = cipher; }

  // ---- Volumes ----
  // this_disk from the end record: non-zero makes a split archive.
  // directory: the directory's archive offset.
  void SetDisks(std::uint32_t this_disk, std::uint64_t directory) {
    this_disk_ = this_disk;
    multi_volume_ = this_disk != 0;
    current_volume_ = -1;
    last_disk_first_ = directory;
  }
  // A central header's disk and local header offset: every header counts,
  // also of entries that are not extracted.
  void NoteHeader(std::uint32_t disk, std::uint64_t local_offset) {
    if (disk == this_disk_ && local_offset < last_disk_first_) last_disk_first_ = local_offset;
  }
  bool multi_volume() const { return multi_volume_; }
  std::uint32_t this_disk() const { return this_disk_; }
  // -1 until the first volume is opened.
  std::int64_t current_volume() const { return current_volume_; }
  // Opens volume n; a volume that cannot be opened is reported and ends the
  // run (exit 6).
  bool OpenVolume(std::uint32_t n);
  // A volume could not be opened: the entry that needed it is incomplete.
  bool missing_volume() const { return missing_volume_; }

  // Closes the file and wipes the buffer.
  void Close();

 private:
  bool MatchAt(std::size_t position, const std::uint8_t* signature) const;
  bool LocalSignatureAt(std::uint64_t offset);

  ExtractionUi& ui_;
  std::unique_ptr<DiskFile> file_;
  WideString name_;
  WideString last_volume_;  // the file opened first: it holds the end record
  std::int64_t size_ = 0;
  std::int64_t prefix_ = 0;
  Array<std::uint8_t> buffer_ = Array<std::uint8_t>(kBlockSize + kHoldSize, 0);
  std::int64_t buffer_start_ = 0;
  std::size_t read_pointer_ = 0;
  std::size_t valid_end_ = 0;  // end of the valid data in the buffer
  std::uint32_t signature_offset_ = 0;
  std::int64_t image_end_ = 0;
  // Set when loads were decrypted in place: the buffer no longer shows the
  // file, so a seek must read it again.
  bool buffer_altered_ = false;
  ZipCipher* cipher_ = nullptr;

  // Entry data limits for NextByte.
  bool limited_ = false;
  std::uint64_t entry_limit_ = 0;  // the count of the last LimitToEntry
  std::uint64_t packed_left_ = 0;  // not yet made available
  std::size_t window_end_ = 0;     // end of the available entry bytes in the buffer
  std::uint64_t trailing_ = 0;     // the entry's bytes after its data

  // What is left of the entry being read, counted in file bytes read.
  bool entry_rest_known_ = false;
  std::uint64_t entry_rest_ = 0;
  std::int64_t entry_read_ = 0;

  // The prefix correction of local header offsets.
  bool first_entry_ = true;
  bool remembered_prefix_set_ = false;
  std::int64_t remembered_prefix_ = 0;

  // Volumes.
  std::uint32_t this_disk_ = 0;
  bool multi_volume_ = false;
  std::int64_t current_volume_ = -1;  // disk numbers take all 32 bits
  // Archive offset of the first local header on the last disk (the
  // directory's when none starts there).
  std::uint64_t last_disk_first_ = 0;
  bool missing_volume_ = false;
};

// The name of volume n of a split archive whose last disk is last_volume:
// the last disk itself for n >= last_disk, else its name with the extension
// z01, z02, ... z100 (zx01, ... when the last volume is a .zipx or .zx*).
WideString SplitVolumeName(const WideString& last_volume, std::uint32_t n, std::uint32_t last_disk);
// The prefix to add to an offset read from the archive while current_volume
// is open (-1: the file holding the end record, as at the start).
std::int64_t VolumePrefix(std::int64_t current_volume, std::uint32_t last_disk, std::int64_t prefix);
// Where data that runs on into the last disk starts in its file, given the
// position of the first header recorded there and the bytes still to come.
std::int64_t ContinuationStart(std::int64_t next_recorded, std::uint64_t rest);
// The same when the bytes still to come are not known (the cut lies in the
// entry's fixed header): right after the module's own bytes (image_end, 0
// for a file that is no program).
std::int64_t ContinuationAfterModule(std::int64_t next_recorded, std::int64_t image_end);

}  // namespace zvx
