// The end records (the ZIP64 one too), the prefix in front of the archive,
// and the central directory's headers.
#include "sfx/zip/central_directory.h"

#include <algorithm>
#include <cstring>

#include "common/error_reporter.h"
#include "common/strings.h"
#include "sfx/zip/crc32.h"
#include "sfx/zip/header_names.h"

namespace zvx {

namespace {

const std::uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
const std::uint8_t kZip64EndSignature[4] = {0x50, 0x4B, 0x06, 0x06};
const std::uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
constexpr std::size_t kEndRecordSize = 22;
constexpr std::int64_t kEndSearchLimit = 86000;
constexpr std::size_t kCentralHeaderSize = 42;  // after the signature

// Case-insensitive wildcard match of a whole name (* and ?).
bool WildcardMatch(const char16_t* mask, const char16_t* name) {
  const char16_t* star = nullptr;
  const char16_t* resume = nullptr;
  while (*name != 0) {
    if (*mask == u'*') {
      star = ++mask;
      resume = name;
    } else if (*mask == u'?' || (*mask != 0 && UpperChar(*mask) == UpperChar(*name))) {
      ++mask;
      ++name;
    } else if (star != nullptr) {
      mask = star;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == u'*') ++mask;
  return *mask == 0;
}

}  // namespace

AesExtra FindAesExtra(const std::uint8_t* extra, std::size_t n) {
  AesExtra aes;
  WalkExtraField(extra, n, [&aes](unsigned id, const std::uint8_t* data, std::size_t size) {
    // Only a known strength makes the field usable: any other has no salt
    // size, and no password could ever be tested against it.
    if (id == 0x9901 && size >= 7 && data[2] == 'A' && data[3] == 'E' && data[4] >= 1 && data[4] <= 3) {
      aes.present = true;
      aes.vendor_version = Le16(data);
      aes.strength = data[4];
      aes.real_method = Le16(data + 5);
    }
    return true;  // a later field overrides an earlier one
  });
  return aes;
}

UnzipStatus ReadHeaderName(ArchiveReader& reader, std::size_t length, std::uint16_t flags, int host, int version_made,
                           HeaderStrings& header) {
  if (length == 0) {
    header.name.clear();
    header.name_crc = 0;
    return UnzipStatus::kOk;
  }
  Array<std::uint8_t> raw(length);
  // A name cut short is still the one to name in a message.
  const std::size_t got = reader.ReadBytes(raw.data(), length);
  header.name_crc = ~Crc32Update(0xFFFFFFFFu, raw.data(), got);
  header.name = DecodeEntryName(raw.data(), got, flags, host, version_made);
  return got == length ? UnzipStatus::kOk : UnzipStatus::kEof;
}

UnzipStatus ReadHeaderExtra(ArchiveReader& reader, std::size_t length, HeaderStrings& header) {
  if (length == 0) {
    header.extra.clear();
    return UnzipStatus::kOk;
  }
  header.extra.assign(length, 0);
  const std::size_t got = reader.ReadBytes(header.extra.data(), length);
  if (got == 0) {
    header.extra.clear();
    return UnzipStatus::kEof;
  }
  if (got < length) {
    header.extra.resize(got);
    return UnzipStatus::kError;
  }
  return UnzipStatus::kOk;
}

// ---- End records ---------------------------------------------------------------

UnzipStatus CentralDirectory::FindEndRecord(std::int64_t search_length) {
  bool found;
  if (reader_.size() <= std::int64_t(kScanBlockSize)) {
    found = reader_.FindInWholeFile(kEndSignature, std::int64_t(kEndRecordSize));
  } else {
    // The same backward scan as for the ZIP64 record; an end record of 22
    // bytes needs at least 19 bytes of a last partial block for its start.
    found = reader_.ScanBackwards(search_length, kEndSignature, std::int64_t(kEndRecordSize) - 4);
  }
  if (!found) return UnzipStatus::kBad;
  end_position_ = reader_.Position();
  // Found inside the module's own program, with the archive's real end
  // record cut off: no archive record.
  if (end_position_ < reader_.image_end()) return UnzipStatus::kBad;
  std::uint8_t record[kEndRecordSize];
  if (reader_.ReadBytes(record, sizeof record) != sizeof record) return UnzipStatus::kEof;
  this_disk_ = Le16(record + 4);
  central_disk_ = Le16(record + 6);
  entries_on_disk_ = Le16(record + 8);
  total_entries_ = Le16(record + 10);
  central_size_ = Le32(record + 12);
  central_offset_ = Le32(record + 16);
  const UnzipStatus status = FindZip64EndRecord(search_length + 76);
  if (status != UnzipStatus::kOk) return status;
  // Values that cannot describe a file are a damaged record.
  const std::uint64_t end = central_offset_ + central_size_;
  if (end < central_offset_ || end > std::uint64_t(INT64_MAX)) return UnzipStatus::kBad;
  expected_end_ = std::int64_t(end);
  return UnzipStatus::kOk;
}

UnzipStatus CentralDirectory::FindZip64EndRecord(std::int64_t search_length) {
  if (!reader_.ScanBackwards(search_length, kZip64EndSignature, 56)) return UnzipStatus::kOk;
  const std::int64_t position = reader_.Position();
  std::uint8_t record[60];
  if (reader_.ReadBytes(record, sizeof record) != sizeof record) return UnzipStatus::kEof;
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
    if (f.value != f.escape && f.value != f.zip64) return UnzipStatus::kOk;
  }
  if (this_disk_ == 0xFFFF) this_disk_ = std::uint32_t(disk64);
  if (central_disk_ == 0xFFFF) central_disk_ = std::uint32_t(central_disk64);
  if (entries_on_disk_ == 0xFFFF) entries_on_disk_ = on_disk64;
  if (total_entries_ == 0xFFFF) total_entries_ = total64;
  if (central_size_ == 0xFFFFFFFF) central_size_ = size64;
  if (central_offset_ == 0xFFFFFFFF) central_offset_ = offset64;
  end_position_ = position;
  zip64_ = true;
  return UnzipStatus::kOk;
}

bool CentralDirectory::DirectoryOpensLastDisk() {
  // The directory lies right in front of the end records; it must start
  // past the module's own bytes, with a central header.
  const std::int64_t start = end_position_ - std::int64_t(std::min<std::uint64_t>(central_size_, INT64_MAX));
  std::uint8_t signature[4];
  if (central_size_ == 0 || start < reader_.image_end() || !reader_.ReadBlockAt(start, 4) ||
      reader_.ReadBytes(signature, 4) != 4 || std::memcmp(signature, kCentralSignature, 4) != 0) {
    return false;
  }
  // And the offset recorded is the end of that disk. A volume that cannot
  // be opened is reported when an entry needs it.
  DiskFile previous;
  previous.set_report_errors(false);
  if (!previous.Open(SplitVolumeName(reader_.name(), central_disk_, this_disk_), 0)) return true;
  return previous.FileLength() == std::int64_t(std::min<std::uint64_t>(central_offset_, INT64_MAX));
}

UnzipStatus CentralDirectory::Locate() {
  const std::int64_t search_length = std::min(reader_.size(), kEndSearchLimit);
  if (FindEndRecord(search_length) != UnzipStatus::kOk) return UnzipStatus::kError;
  // The whole directory must lie in this file: no volume is switched while
  // it is read. A writer that filled the disk before the last to its end
  // names that disk and its end for a directory that starts this one.
  if (this_disk_ != 0 && central_disk_ != this_disk_) {
    if (central_disk_ + 1 != this_disk_ || !DirectoryOpensLastDisk()) return UnzipStatus::kBad;
    central_disk_ = this_disk_;
    central_offset_ = 0;
    expected_end_ = std::int64_t(central_size_);
  }
  reader_.SetDisks(this_disk_, central_offset_);
  reader_.set_prefix(end_position_ - expected_end_);
  const std::int64_t prefix = reader_.prefix();
  UnzipStatus status = UnzipStatus::kOk;
  // A directory at offset 0 leaves no room for its entries in front, unless
  // they lie on the volumes before it.
  if (prefix < 0 || (prefix > 0 && central_offset_ == 0 && central_size_ != 0 && !reader_.multi_volume())) {
    status = UnzipStatus::kError;
  }
  if (expected_end_ == 0 && central_size_ == 0) return status;
  UnzipStatus seek = reader_.Seek(central_offset_);
  if (seek == UnzipStatus::kBad) return UnzipStatus::kBad;
  const auto directory_starts_here = [this, &seek] {
    std::uint8_t signature[4];
    return seek == UnzipStatus::kOk && reader_.ReadBytes(signature, 4) == 4 &&
           std::memcmp(signature, kCentralSignature, 4) == 0;
  };
  if (!directory_starts_here()) {
    // Offsets written as if the archive started at 0 are accepted too.
    reader_.set_prefix(0);
    seek = reader_.Seek(central_offset_);
    // Wherever the second look lands (past the end included), no directory
    // where the end record says is a damaged archive.
    if (!directory_starts_here()) return UnzipStatus::kBad;
  }
  // A directory inside or behind a signature block was appended after signing.
  std::int64_t directory = 0;
  if (reader_.signature_offset() != 0 && AbsoluteOffset(central_offset_, reader_.prefix(), directory) &&
      directory >= std::int64_t(reader_.signature_offset())) {
    return UnzipStatus::kBad;
  }
  return status;
}

// ---- Directory -------------------------------------------------------------------

bool CentralDirectory::NameSelected(const WideString& name) const {
  if (masks_.empty()) return true;
  for (const WideString& mask : masks_) {
    if (WildcardMatch(mask.c_str(), name.c_str())) return true;
  }
  return false;
}

void CentralDirectory::ApplyZip64Central(const Array<std::uint8_t>& extra, std::uint64_t& unpacked,
                                         std::uint64_t& packed, std::uint64_t& offset, std::uint32_t& disk) {
  WalkExtraField(extra.data(), extra.size(), [&](unsigned id, const std::uint8_t* data, std::size_t size) {
    if (id != 0x0001) return true;
    zip64_ = true;
    std::size_t at = 0;
    // Values appear only for the fields that hold their escape value; stop
    // at the first one that does not fit.
    if (unpacked == 0xFFFFFFFFu) {
      if (size - at < 8) return true;
      unpacked = Le64(data + at);
      at += 8;
    }
    if (packed == 0xFFFFFFFFu) {
      if (size - at < 8) return true;
      packed = Le64(data + at);
      at += 8;
    }
    if (offset == 0xFFFFFFFFu) {
      if (size - at < 8) return true;
      offset = Le64(data + at);
      at += 8;
    }
    if (disk == 0xFFFF) {
      if (size - at < 4) return true;
      disk = Le32(data + at);
    }
    return true;
  });
}

UnzipStatus CentralDirectory::Scan(std::int64_t& packed_total) {
  std::uint64_t headers = 0, total = 0;
  Array<std::uint8_t>& extra = header_.extra;
  for (;;) {
    std::uint8_t signature[4];
    if (reader_.ReadBytes(signature, 4) != 4) break;  // judged below, like any early end
    if (std::memcmp(signature, kCentralSignature, 4) != 0) {
      if ((headers & 0xFFFF) == (total_entries_ & 0xFFFF) || total_entries_ == 0xFFFF) {
        packed_total = std::int64_t(std::min<std::uint64_t>(total, INT64_MAX));
        return UnzipStatus::kOk;
      }
      break;
    }
    std::uint8_t h[kCentralHeaderSize];
    if (reader_.ReadBytes(h, sizeof h) != sizeof h || !reader_.SkipBytes(Le16(h + 24))) break;
    // The extra field may hold the real sizes; names and comments are not kept.
    extra.resize(Le16(h + 26));
    if (reader_.ReadBytes(extra.data(), extra.size()) != extra.size() || !reader_.SkipBytes(Le16(h + 28))) break;
    ++headers;
    std::uint64_t packed = Le32(h + 16), unpacked = Le32(h + 20), offset = Le32(h + 38);
    std::uint32_t disk = Le16(h + 30);
    ApplyZip64Central(extra, unpacked, packed, offset, disk);
    total = packed > ~std::uint64_t(0) - total ? ~std::uint64_t(0) : total + packed;
  }
  reader_.ReportCorrupt();
  return UnzipStatus::kBad;
}

CentralDirectory::Step CentralDirectory::Next(EntryRecord& record, std::uint64_t& passed, UnzipStatus& status) {
  std::uint8_t signature[4];
  if (reader_.ReadBytes(signature, 4) != 4) {
    status = MergeStatus(status, UnzipStatus::kEof);
    return Step::kEnd;
  }
  if (std::memcmp(signature, kCentralSignature, 4) != 0) {
    if ((headers_read_ & 0xFFFF) != (total_entries_ & 0xFFFF) && total_entries_ != 0xFFFF) {
      reader_.ReportCorrupt();
      status = MergeStatus(status, UnzipStatus::kBad);
    } else if (!(std::memcmp(signature, kEndSignature, 4) == 0 ||
                 (zip64_ && std::memcmp(signature, kZip64EndSignature, 4) == 0))) {
      bad_end_ = true;
    }
    return Step::kEnd;
  }
  std::uint8_t h[kCentralHeaderSize];
  if (reader_.ReadBytes(h, sizeof h) != sizeof h) {
    status = MergeStatus(status, UnzipStatus::kEof);
    return Step::kEnd;
  }
  ++headers_read_;
  const int version_made = h[0];
  const int host = std::min(int(h[1]), 18);
  const std::uint16_t version_needed = Le16(h + 2);
  const std::uint16_t flags = Le16(h + 4);
  std::uint16_t method = Le16(h + 6);
  UnzipStatus result = ReadHeaderName(reader_, Le16(h + 24), flags, host, version_made, header_);
  if (AtMostWarning(result)) {
    status = MergeStatus(status, result);
    result = ReadHeaderExtra(reader_, Le16(h + 26), header_);
  }
  if (AtMostWarning(result)) {
    status = MergeStatus(status, result);
    reader_.SkipBytes(Le16(h + 28));  // the comment
  }
  if (!AtMostWarning(result)) {
    ErrorHandler().ReportMessage(kMsgFileHeaderCorrupt, {reader_.name(), header_.name});
    status = MergeStatus(status, result);
    return Step::kEnd;
  }
  const Array<std::uint8_t>& extra = header_.extra;
  record.packed_size = Le32(h + 16);
  record.unpacked_size = Le32(h + 20);
  record.local_offset = Le32(h + 38);
  record.disk = Le16(h + 30);
  if (record.packed_size == 0xFFFFFFFFu || record.unpacked_size == 0xFFFFFFFFu) zip64_ = true;
  ApplyZip64Central(extra, record.unpacked_size, record.packed_size, record.local_offset, record.disk);
  reader_.NoteHeader(record.disk, record.local_offset);
  if (method == 99) {
    record.aes = FindAesExtra(extra.data(), extra.size());
    method = record.aes.present ? std::uint16_t(record.aes.real_method) : std::uint16_t(0);
  }
  ApplyUnicodePath(extra.data(), extra.size(), header_.name_crc, header_.name);
  record.modified = DosTimeToTimeValue(Le16(h + 10), Le16(h + 8));
  record.accessed = record.created = 0;
  ApplyTimeExtras(extra.data(), extra.size(), record.modified, record.accessed, record.created);
  bool unknown_encryption = false;
  WalkExtraField(extra.data(), extra.size(), [&](unsigned id, const std::uint8_t*, std::size_t) {
    if (id == 0x0017) unknown_encryption = true;
    return !unknown_encryption;
  });
  record.attributes = Le32(h + 34);
  record.host = host;
  record.version_made = version_made;
  // The folder test decides what the name filter sees; the record keeps
  // the name as stored (the test runs again when the entry is extracted).
  WideString filter_name = header_.name;
  TestFolderEntry(filter_name, host, record.unpacked_size, record.attributes);
  passed = record.packed_size;
  if (unknown_encryption) {
    ErrorHandler().ReportMessage(kMsgUnknownEncryption, {reader_.name(), header_.name, u"AES-0017"});
    return Step::kPassed;
  }
  if (!NameSelected(filter_name)) return Step::kPassed;
  ++entries_selected_;
  record.encrypted = (flags & 1) != 0;
  record.has_descriptor = (flags & 8) != 0;
  record.crc = Le32(h + 12);
  if (((version_needed >> 8) == 2 && (version_needed & 0xFF) > 42) || (method != 0 && method != 8 && method != 9)) {
    ErrorHandler().UnknownMethod(reader_.name(), header_.name);
    ++entries_unsupported_;
    return Step::kPassed;
  }
  record.name = header_.name;
  return Step::kEntry;
}

}  // namespace zvx
