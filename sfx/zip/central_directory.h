// The archive's end records and its central directory: where the archive
// starts inside the file, one counting pass over the headers, and the
// headers one by one as entry records.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include "common/array.h"

#include "common/types.h"
#include "sfx/zip/archive_reader.h"
#include "sfx/zip/engine_types.h"

namespace zvx {

// A header's name (decoded; flags, host and version_made as stored) and its
// extra field, read at the reader's position. kEof when the file ends first;
// an extra field cut short is kError.
UnzipStatus ReadHeaderName(ArchiveReader& reader, std::size_t length, std::uint16_t flags, int host,
                           int version_made, HeaderStrings& header);
UnzipStatus ReadHeaderExtra(ArchiveReader& reader, std::size_t length, HeaderStrings& header);

class CentralDirectory {
 public:
  // masks: the name masks that select entries (none selects all).
  CentralDirectory(ArchiveReader& reader, Array<WideString> masks)
      : reader_(reader), masks_(std::move(masks)) {}

  // Finds the end records in the open archive and the directory they point
  // to, and sets the reader's prefix and volumes: kOk; kError or kBad for a
  // damaged archive (not reported here).
  UnzipStatus Locate();
  // One pass over the headers, keeping only counts: the entries' compressed
  // bytes. kBad (reported) when the directory is damaged.
  UnzipStatus Scan(std::int64_t& packed_total);
  // Back to the first header.
  void Rewind() { reader_.Seek(central_offset_); }

  enum class Step {
    kEntry,   // record is an entry to extract
    kPassed,  // a header left out (reported where needed); passed holds its compressed bytes
    kEnd,     // the directory ended; status holds any damage found
  };
  Step Next(EntryRecord& record, std::uint64_t& passed, UnzipStatus& status);

  // The directory ended on something other than an end record.
  bool bad_end() const { return bad_end_; }
  // The most entries the directory can hold: its count, unless its bytes
  // (at least 46 a header, all within file_size) cannot hold that many.
  std::uint64_t EntriesAtMost(std::int64_t file_size) const {
    const std::uint64_t room = std::min<std::uint64_t>(central_size_, file_size > 0 ? std::uint64_t(file_size) : 0);
    return std::min<std::uint64_t>(total_entries_, room / 46);
  }
  std::uint64_t entries_selected() const { return entries_selected_; }
  std::uint64_t entries_unsupported() const { return entries_unsupported_; }

 private:
  UnzipStatus FindEndRecord(std::int64_t search_length);
  UnzipStatus FindZip64EndRecord(std::int64_t search_length);
  // A directory recorded at the end of the disk before the last one that
  // in fact starts the last one.
  bool DirectoryOpensLastDisk();
  void ApplyZip64Central(const Array<std::uint8_t>& extra, std::uint64_t& unpacked, std::uint64_t& packed,
                         std::uint64_t& offset, std::uint32_t& disk);
  bool NameSelected(const WideString& name) const;

  ArchiveReader& reader_;
  Array<WideString> masks_;
  HeaderStrings header_;

  // End records.
  std::uint32_t this_disk_ = 0, central_disk_ = 0;
  std::uint64_t entries_on_disk_ = 0, total_entries_ = 0, central_size_ = 0, central_offset_ = 0;
  std::int64_t end_position_ = 0, expected_end_ = 0;
  bool zip64_ = false;

  std::uint64_t headers_read_ = 0;
  bool bad_end_ = false;
  std::uint64_t entries_selected_ = 0, entries_unsupported_ = 0;
};

}  // namespace zvx
