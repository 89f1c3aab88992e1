// The state of one extraction run and the operations on it; shared by the
// archive reader, the directory pass, the entry extraction and the volumes.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "common/disk_file.h"
#include "common/types.h"
#include "sfx/zip/inflate.h"
#include "sfx/zip/overlap_guard.h"
#include "sfx/zip/protected_password.h"
#include "sfx/zip/unzip.h"
#include "sfx/zip/zip_cipher.h"

namespace zvx {

constexpr std::size_t kBlockSize = 8192;
constexpr std::size_t kHoldSize = 4;
constexpr int kPasswordCancelled = 9;  // SetUpDecryption's answer to a cancelled prompt

// The AES extra field (0x9901) of an entry.
struct AesExtra {
  bool present = false;
  int vendor_version = 0;  // 1 = AE-1, 2 = AE-2
  int strength = 0;        // 1, 2, 3 = 128, 192, 256 bits
  int real_method = 0;
};

struct EntryRecord {
  WideString name;
  std::uint64_t local_offset = 0;
  std::uint64_t packed_size = 0;
  std::uint64_t unpacked_size = 0;
  std::uint32_t crc = 0;
  int host = 0;
  int version_made = 0;
  std::uint32_t disk = 0;
  std::uint32_t attributes = 0;
  AesExtra aes;
  TimeValue modified = 0, accessed = 0, created = 0;
  bool encrypted = false;
  bool has_descriptor = false;
};

// The local header of the entry being extracted, sizes widened.
struct LocalHeader {
  std::uint16_t version_needed = 0, flags = 0, method = 0, dos_time = 0, dos_date = 0;
  std::uint32_t crc = 0;
  std::uint64_t packed_size = 0, unpacked_size = 0;
  std::uint16_t name_length = 0, extra_length = 0;
};

struct DeferredFolderTime {
  WideString name;
  TimeValue modified, created, accessed;
};

class Unzipper {
 public:
  Unzipper(ExtractionOptions& options, ExtractionUi& ui) : options_(options), ui_(ui) {}

  // The whole run; returns the internal status.
  int Run();
  // Locates the archive and reads its directory once (CheckArchive).
  int Check();
  void Cleanup();
  bool cancelled() const { return stop_run_ || ui_.CancelRequested(); }
  bool user_cancelled() const { return ui_.CancelRequested() || password_cancelled_; }
  bool archive_located() const { return archive_located_; }

  // ---- Buffered archive reading ----
  // Reads from the archive file; at the end of a volume, continues in the next.
  std::int64_t FillBuffer(std::uint8_t* dest, std::size_t count);
  std::size_t ReadBytes(void* dest, std::size_t count);
  // Moves the reading position forward (refilling as needed); false when
  // the file ends first.
  bool SkipBytes(std::uint64_t count);
  // Positions the reader at an archive offset (corrected by the prefix).
  int SeekArchive(std::uint64_t offset);
  // The entry's packed data, byte by byte; -1 after the last one.
  int NextByte();
  // Limits NextByte to count bytes from the current position.
  void LimitToEntry(std::uint64_t count);
  // Skips what the decoder left of the entry's data.
  void SkipRestOfEntry();
  // The entry bytes available in the buffer right now, for the decoder's
  // fast path; Consume takes them.
  const std::uint8_t* PeekEntry(std::size_t& available) const {
    available = window_end_ > read_pointer_ ? window_end_ - read_pointer_ : 0;
    return buffer_.data() + read_pointer_;
  }
  void ConsumeEntry(std::size_t n) { read_pointer_ += n; }
  void WriteOutput(const std::uint8_t* bytes, std::size_t count);
  // Progress is the entries' compressed bytes passed so far against their
  // total: the module's own bytes and the headers do not count.
  void ShowProgress() { ui_.ShowProgress(PackedDone(), options_.packed_total); }
  std::int64_t PackedDone() const;
  // An entry extracted, skipped or left out: its bytes count as passed.
  void PassEntry(std::uint64_t packed) {
    packed_done_ = packed > ~std::uint64_t(0) - packed_done_ ? ~std::uint64_t(0) : packed_done_ + packed;
  }
  void PumpOneMessage() { ui_.PumpOneMessage(); }
  std::int64_t ArchivePosition() const { return buffer_start_ + std::int64_t(read_pointer_); }

 private:
  // ---- Locating the archive ----
  int LocateArchive();
  int FindEndRecord(std::int64_t search_length);
  int FindZip64EndRecord(std::int64_t search_length);
  bool ScanBackwards(std::int64_t search_length, const std::uint8_t* signature, std::int64_t min_length);
  bool MatchAt(std::size_t position, const std::uint8_t* signature) const;
  bool ReadBlockAt(std::int64_t offset, std::size_t count);

  // ---- Directory ----
  int ReadCentralDirectory();
  // One pass over the central headers, keeping only counts: sets the
  // progress total; UZ_BAD when the directory is damaged.
  int ScanDirectory();
  enum class StringKind { Skip, Name, Extra };
  int ReadString(std::size_t length, StringKind kind, std::uint16_t flags, int host, int version_made);
  void ApplyZip64Central(std::uint64_t& unpacked, std::uint64_t& packed, std::uint64_t& offset,
                         std::uint32_t& disk);
  bool NameSelected(const WideString& name) const;

  // ---- Entries ----
  // Returns the entry's status; sets stop_run_ to end the run after it.
  int ExtractEntry(EntryRecord& record);
  int ExtractEntryData(const EntryRecord& record);
  int AskOverwrite(WideString& name, std::uint64_t size, TimeValue modified);
  // Makes way for a file about to replace an existing one; false when a
  // link stands there and cannot be removed.
  bool PrepareReplace(const WideString& name);
  // True when a folder of name (and name itself when whole) exists as a link.
  bool ReachesThroughLink(const WideString& name, bool whole);
  void ApplyDeferredFolderTimes();
  int CopyStored();

  // ---- Decryption ----
  // 0 ready, 9 the password prompt was cancelled, 2 an AES entry too short
  // for its code, 51 the encryption header cut short. Leaves the reader
  // limited to the entry's encrypted data.
  int SetUpDecryption(const EntryRecord& record);
  bool TestPassword(const char* password, const std::uint8_t* header, std::uint8_t check_byte);
  // Decrypts a load of entry bytes in the buffer.
  void DecryptLoad(std::uint8_t* bytes, std::size_t count);
  // Reads the rest of the entry's data and compares the AES code after it.
  bool CheckAuthentication();
  int InflateEntry(bool deflate64);

  // ---- Volumes ----
  // Opens volume n; a volume that cannot be opened ends the run (exit 6).
  bool OpenVolume(std::uint32_t n);

  void ReportCorrupt();

  ExtractionOptions& options_;
  ExtractionUi& ui_;
  std::vector<WideString> masks_;  // the request's name masks

  // Archive file and reading position.
  std::unique_ptr<DiskFile> archive_;
  WideString archive_name_;
  std::int64_t archive_size_ = 0;
  std::int64_t prefix_bytes_ = 0;
  std::vector<std::uint8_t> buffer_;  // kBlockSize bytes and the hold area
  std::int64_t buffer_start_ = 0;
  std::size_t read_pointer_ = 0;
  std::size_t valid_end_ = 0;  // end of the valid data in the buffer
  std::uint32_t signature_offset_ = 0;

  // Entry data limits for NextByte.
  bool limited_ = false;
  std::uint64_t entry_limit_ = 0;  // the count of the last LimitToEntry
  std::uint64_t packed_left_ = 0;  // not yet made available
  std::size_t window_end_ = 0;     // end of the available entry bytes in the buffer

  // End records.
  std::uint32_t this_disk_ = 0, central_disk_ = 0;
  std::uint64_t entries_on_disk_ = 0, total_entries_ = 0, central_size_ = 0, central_offset_ = 0;
  std::uint16_t comment_length_ = 0;
  std::int64_t end_position_ = 0, expected_end_ = 0;
  bool zip64_ = false;
  bool multi_volume_ = false;
  int current_volume_ = -1;
  // Archive offset of the first local header on the last disk (the
  // directory's when none starts there).
  std::uint64_t last_disk_first_ = 0;

  // Header being read.
  WideString file_name_;
  std::uint32_t name_crc_ = 0;
  std::vector<std::uint8_t> extra_;

  // The entry being extracted.
  LocalHeader local_;
  TimeValue modified_ = 0, accessed_ = 0, created_ = 0;
  std::uint32_t entry_attributes_ = 0;  // after the folder test
  AesExtra aes_;
  ZipCipher cipher_;  // keyed while an encrypted entry's data is read
  // Set when loads were decrypted in place: the buffer no longer shows the
  // file, so a seek must read it again.
  bool buffer_altered_ = false;
  std::uint64_t unpacked_size_ = 0;
  std::uint64_t write_left_ = 0;
  std::uint32_t crc_ = 0;
  std::unique_ptr<DiskFile> output_;
  bool output_preallocated_ = false;  // cut back to what was written if the run ends early
  std::vector<std::uint8_t> window_;
  Inflater inflater_;  // keeps its fixed-code tables for the run

  // Run-wide.
  int status_ = UZ_OK;
  bool stop_run_ = false;
  bool archive_located_ = false;
  bool password_cancelled_ = false;
  ProtectedPassword run_password_;  // the password that fitted last
  std::uint64_t files_made_ = 0;
  std::uint64_t packed_done_ = 0;     // compressed bytes of the entries passed
  std::uint64_t entry_packed_ = 0;    // of the entry being extracted
  std::uint64_t entries_selected_ = 0, entries_unsupported_ = 0;
  bool first_entry_ = true;
  bool remembered_prefix_set_ = false;
  std::int64_t remembered_prefix_ = 0;
  OverlapGuard overlap_guard_;
  std::set<WideString> plain_folders_;  // existing folders known not to be links
  std::vector<DeferredFolderTime> deferred_folders_;
  std::uint64_t deferred_bytes_ = 0;
};

// Little-endian field readers.
inline std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t Le64(const std::uint8_t* p) { return std::uint64_t(Le32(p)) | std::uint64_t(Le32(p + 4)) << 32; }

// offset + prefix as a file position: false when it is negative or does not
// fit (offsets come from the archive and may hold anything).
inline bool AbsoluteOffset(std::uint64_t offset, std::int64_t prefix, std::int64_t& out) {
  if (offset > std::uint64_t(INT64_MAX)) return false;
  return !__builtin_add_overflow(std::int64_t(offset), prefix, &out) && out >= 0;
}

// The name of volume n of a split archive whose last disk is last_volume:
// the last disk itself for n >= last_disk, else its name with the extension
// z01, z02, ... z100 (zx01, ... when the last volume is a .zipx or .zx*).
WideString SplitVolumeName(const WideString& last_volume, std::uint32_t n, std::uint32_t last_disk);
// The prefix to add to an offset read from the archive while current_volume
// is open (-1: the file holding the end record, as at the start).
std::int64_t VolumePrefix(int current_volume, std::uint32_t last_disk, std::int64_t prefix);
// Where data that runs on into the last disk starts in its file, given the
// position of the first header recorded there and the bytes still to come.
std::int64_t ContinuationStart(std::int64_t next_recorded, std::uint64_t rest);

// Parses an AES extra field (0x9901) from an extra field.
AesExtra FindAesExtra(const std::uint8_t* extra, std::size_t n);

}  // namespace zvx
