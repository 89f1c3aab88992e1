// One entry at a time: its local header, a safe output name, the overlap
// guard, the folder or the replace decision, decryption, the data and its
// checks, times and attributes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include "common/array.h"

#include "common/disk_file.h"
#include "common/types.h"
#include "sfx/zip/archive_reader.h"
#include "sfx/zip/engine_types.h"
#include "sfx/zip/extraction_ui.h"
#include "sfx/zip/inflate.h"
#include "sfx/zip/overlap_guard.h"
#include "sfx/zip/protected_password.h"
#include "sfx/zip/unzip.h"
#include "sfx/zip/zip_cipher.h"

namespace zvx {

// What is known of a file that stands where an entry is to be extracted.
struct ExistingFile {
  bool exists = false;
  TimeValue modified = 0;
};

enum class ReplaceDecision { kExtract, kAsk, kSkip };

// Whether a file entry is extracted, asked about or skipped, from the file
// already there, the entry's time and the policy.
ReplaceDecision DecideReplace(const ExistingFile& existing, TimeValue entry_modified, const ReplacePolicy& policy);

class EntryExtractor {
 public:
  EntryExtractor(ArchiveReader& reader, const ExtractionOptions& options, ExtractionUi& ui, ProgressCount& progress)
      : reader_(reader), ui_(ui), progress_(progress), policy_(options.replace), options_(options) {
    reader_.set_cipher(&cipher_);
  }
  EntryExtractor(const EntryExtractor&) = delete;
  EntryExtractor& operator=(const EntryExtractor&) = delete;

  // The window (also the output buffer); before the first entry.
  void Prepare() { window_.assign(kInflateWindowSize, 0); }
  // Room for the spans of this many entries, taken once (up to 65536: a
  // count that lies costs little; more entries grow the room as needed).
  void ReserveSpans(std::uint64_t entries) {
    overlap_guard_.Reserve(std::size_t(std::min<std::uint64_t>(entries, 65536)));
  }
  // Extracts one entry; returns its status. May end the run (stop_run).
  UnzipStatus Extract(const EntryRecord& record);
  // Folder times, set once their contents are in.
  void ApplyDeferredFolderTimes();
  void ShowProgress();
  // Closes an output file left open by a run that ended early, and wipes
  // the password, the keys and the window.
  void Close();

  bool stop_run() const { return stop_run_; }
  bool cancelled() const { return stop_run_ || ui_.CancelRequested() || RunEnding(); }
  bool user_cancelled() const { return ui_.CancelRequested() || password_cancelled_; }
  bool password_cancelled() const { return password_cancelled_; }
  std::uint64_t files_made() const { return files_made_; }

  // The decoder's view of the reader and of the output.
  void WriteOutput(const std::uint8_t* bytes, std::size_t count);
  void PumpOneMessage() { ui_.PumpOneMessage(); }

 private:
  // The local header's fields, sizes widened.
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

  UnzipStatus ReadLocalHeader(const EntryRecord& record, UnzipStatus& status);
  // exists: something stands under the folder's name already.
  UnzipStatus MakeFolderEntry(const EntryRecord& record, UnzipStatus status, bool exists);
  UnzipStatus ExtractData(const EntryRecord& record);
  ReplaceAnswer AskOverwrite(WideString& name, std::uint64_t size, TimeValue modified);
  // Makes way for a file about to replace what stands under name (its
  // attributes); false when a link stands there and cannot be removed.
  bool PrepareReplace(const WideString& name, std::uint32_t attributes);
  // True when a folder of name (and name itself when whole) exists as a
  // link; found tells whether anything stands under name itself (whole).
  bool ReachesThroughLink(const WideString& name, bool whole, bool& found);
  // Creates the output under file_name_, its missing folders made (and
  // remembered) when the first attempt fails; false with the system's error
  // kept.
  bool CreateOutput(std::uint32_t flags);
  UnzipStatus CopyStored();
  UnzipStatus InflateEntry(bool deflate64);
  // The entry's bytes after its data: an AES code, a data descriptor (with
  // its signature, as writers put it; 64-bit sizes when they need them).
  std::uint64_t TrailingBytes() const {
    std::uint64_t bytes = aes_.present && cipher_.keyed() ? 10 : 0;
    if (local_.flags & 8) bytes += (local_.packed_size | unpacked_size_) >> 32 ? 24 : 16;
    return bytes;
  }

  // ---- Decryption ----
  // kOk ready, kPasswordCancelled the prompt was cancelled, kError an AES
  // entry too short for its code, kEof the encryption header cut short.
  // Leaves the reader limited to the entry's encrypted data.
  UnzipStatus SetUpDecryption(const EntryRecord& record);
  bool TestPassword(const char* password, const std::uint8_t* header, std::uint8_t check_byte);
  // Reads the rest of the entry's data and compares the AES code after it.
  bool CheckAuthentication();

  ArchiveReader& reader_;
  ExtractionUi& ui_;
  ProgressCount& progress_;
  ReplacePolicy policy_;  // its rule changes with "all" and "none" answers
  const ExtractionOptions& options_;

  // The entry being extracted.
  HeaderStrings header_;
  LocalHeader local_;
  WideString file_name_;  // the output name
  TimeValue modified_ = 0, accessed_ = 0, created_ = 0;
  std::uint32_t entry_attributes_ = 0;  // after the folder test
  AesExtra aes_;
  ZipCipher cipher_;  // keyed while an encrypted entry's data is read
  std::uint64_t unpacked_size_ = 0;
  std::uint64_t write_left_ = 0;
  std::uint32_t crc_ = 0;
  std::unique_ptr<DiskFile> output_;
  std::uint32_t standing_ = 0xFFFFFFFFu;  // attributes of what stands under file_name_; all ones: nothing
  bool output_preallocated_ = false;      // cut back to what was written if the run ends early
  Array<std::uint8_t> window_;
  Inflater inflater_;  // keeps its fixed-code tables for the run

  // Run-wide.
  bool stop_run_ = false;
  bool password_cancelled_ = false;
  ProtectedPassword run_password_;  // the password that fitted last
  std::uint64_t files_made_ = 0;
  OverlapGuard overlap_guard_;
  std::set<WideString> plain_folders_;  // folders known not to be links: looked at or made here
  Array<DeferredFolderTime> deferred_folders_;
  std::uint64_t deferred_bytes_ = 0;
};

}  // namespace zvx
