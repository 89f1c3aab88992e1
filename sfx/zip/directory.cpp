// The extraction run: locating the archive, reading the central directory in
// batches and extracting each batch, and turning the result into an exit code.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/strings.h"
#include "sfx/zip/crc32.h"
#include "sfx/zip/header_names.h"
#include "sfx/zip/unzip_state.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

// Headers gathered before the batch is extracted; a multi-volume archive ignores this cap, so its
// whole directory forms one batch.
constexpr std::size_t kBatchSize = 64;
constexpr std::size_t kCentralHeaderSize = 42;  // after the signature

const std::uint8_t kCentralSignature[4] = {0x50, 0x4B, 0x01, 0x02};
const std::uint8_t kEndSignature[4] = {0x50, 0x4B, 0x05, 0x06};
const std::uint8_t kZip64EndSignature[4] = {0x50, 0x4B, 0x06, 0x06};

// Case-insensitive wildcard match of a whole name (* and ?).
bool WildcardMatch(const char16_t* mask, const char16_t* name) {
  // star is the mask position just after the last '*', resume the name position it began matching;
  // on a mismatch the '*' absorbs one more name character and matching restarts at star. For mask
  // "*.t?t" and name "a.txt", '.' fails against 'a', so resume moves to ".txt" and the rest
  // matches.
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
  // Trailing stars match nothing; any other leftover mask character fails.
  return *mask == 0;
}

}  // namespace

// Statuses 0 to 12 go through the table; the others are mapped case by case, and anything unlisted
// becomes 1.
int StatusToExitCode(int status) {
  static const int kLow[13] = {0, 1, 3, 3, 8, 8, 8, 8, 8, 6, 7, 1, 11};
  if (status >= 0 && status <= 12) return kLow[status];
  switch (status) {
    case 50:
      return 5;
    case UZ_EOF:
      return 1;
    case UZ_CREATE:
      return 9;
    case UZ_IS_FOLDER:
      return 6;
    case 80:
      return 255;
    default:
      return 1;
  }
}

namespace {

// Success, then warnings and a user break, then fatal errors, then the rest:
// the order in which the error reporter lets one exit code replace another.
int Severity(int status) {
  // Ranks a status by the exit code it maps to, not by its own value.
  switch (StatusToExitCode(status)) {
    case ExitSuccess:
      return 0;
    case ExitWarning:
    case ExitUserBreak:
      return 1;
    case ExitFatal:
      return 2;
    default:
      return 3;
  }
}

}  // namespace

// The more severe status wins; at equal severity the larger value is kept.
int MergeStatus(int a, int b) {
  const int sa = Severity(a), sb = Severity(b);
  if (sa != sb) return sa > sb ? a : b;
  return std::max(a, b);
}

AesExtra FindAesExtra(const std::uint8_t* extra, std::size_t n) {
  AesExtra aes;
  // The field data is read up to byte 6, hence the size of at least 7.
  WalkExtraField(extra, n, [&aes](unsigned id, const std::uint8_t* data, std::size_t size) {
    // Only a known strength makes the field usable: any other has no salt
    // size, and no password could ever be tested against it.
    if (id == 0x9901 && size >= 7 && data[2] == 'A' && data[3] == 'E' && data[4] >= 1 && data[4] <= 3) {
      aes.present = true;
      // Bytes 0 to 1 give the vendor version, byte 4 the strength and bytes 5 to 6 the method used
      // under the encryption.
      aes.vendor_version = Le16(data);
      aes.strength = data[4];
      aes.real_method = Le16(data + 5);
    }
    return true;  // a later field overrides an earlier one
  });
  return aes;
}

void Unzipper::ReportCorrupt() { ErrorHandler().ArchiveCorrupt(archive_name_); }

bool Unzipper::NameSelected(const WideString& name) const {
  // No masks selects every name; otherwise a single matching mask is enough.
  if (masks_.empty()) return true;
  for (const WideString& mask : masks_) {
    if (WildcardMatch(mask.c_str(), name.c_str())) return true;
  }
  return false;
}

int Unzipper::ReadString(std::size_t length, StringKind kind, std::uint16_t flags, int host, int version_made) {
  // A zero length still clears the kept extra field or name, so nothing from the previous header
  // is left behind.
  if (length == 0) {
    if (kind == StringKind::Extra) extra_.clear();
    if (kind == StringKind::Name) {
      file_name_.clear();
      name_crc_ = 0;
    }
    return UZ_OK;
  }
  switch (kind) {
    case StringKind::Skip:
      SkipBytes(length);
      return UZ_OK;
    case StringKind::Extra: {
      extra_.assign(length, 0);
      const std::size_t got = ReadBytes(extra_.data(), length);
      // Nothing read is an end of file; a partial read keeps the bytes it got and is an error.
      if (got == 0) {
        extra_.clear();
        return UZ_EOF;
      }
      if (got < length) {
        extra_.resize(got);
        return UZ_ERROR;
      }
      return UZ_OK;
    }
    case StringKind::Name: {
      std::vector<std::uint8_t> raw(length);
      // A name cut short is still the one to name in a message.
      const std::size_t got = ReadBytes(raw.data(), length);
      // Preset and inverted here over the bytes actually read; it is passed with the name to
      // ApplyUnicodePath.
      name_crc_ = ~Crc32Update(0xFFFFFFFFu, raw.data(), got);
      file_name_ = DecodeEntryName(raw.data(), got, flags, host, version_made);
      return got == length ? UZ_OK : UZ_EOF;
    }
  }
  return UZ_OK;
}

void Unzipper::ApplyZip64Central(std::uint64_t& unpacked, std::uint64_t& packed, std::uint64_t& offset,
                                 std::uint32_t& disk) {
  // Handles every 0x0001 field, in order: unpacked, packed, offset, disk. With only packed
  // escaped, packed comes from data bytes 0 to 7.
  WalkExtraField(extra_.data(), extra_.size(), [&](unsigned id, const std::uint8_t* data, std::size_t size) {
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

// A counting pass: it succeeds when a non-central signature arrives after as many headers as the
// end record counts, compared in the low 16 bits (70000 and 70000 both give 4464), or when that
// count is 0xFFFF. Any short read is damage.
int Unzipper::ScanDirectory() {
  std::uint64_t headers = 0, packed_total = 0;
  for (;;) {
    std::uint8_t signature[4];
    if (ReadBytes(signature, 4) != 4) break;  // judged below, like any early end
    if (std::memcmp(signature, kCentralSignature, 4) != 0) {
      if ((headers & 0xFFFF) == (total_entries_ & 0xFFFF) || total_entries_ == 0xFFFF) {
        options_.packed_total = std::int64_t(std::min<std::uint64_t>(packed_total, INT64_MAX));
        return UZ_OK;
      }
      break;
    }
    std::uint8_t h[kCentralHeaderSize];
    // The name is skipped; only its length matters here.
    if (ReadBytes(h, sizeof h) != sizeof h || !SkipBytes(Le16(h + 24))) break;
    // The extra field may hold the real sizes; names and comments are not kept.
    extra_.resize(Le16(h + 26));
    if (ReadBytes(extra_.data(), extra_.size()) != extra_.size() || !SkipBytes(Le16(h + 28))) break;
    ++headers;
    std::uint64_t packed = Le32(h + 16), unpacked = Le32(h + 20), offset = Le32(h + 38);
    std::uint32_t disk = Le16(h + 30);
    ApplyZip64Central(unpacked, packed, offset, disk);
    // Saturates at the largest value instead of wrapping.
    packed_total = packed > ~std::uint64_t(0) - packed_total ? ~std::uint64_t(0) : packed_total + packed;
  }
  ReportCorrupt();
  return UZ_BAD;
}

std::int64_t Unzipper::PackedDone() const {
  std::uint64_t inside = 0;
  if (limited_) {
    // waiting: bytes already read into the buffer but not yet consumed.
    const std::uint64_t waiting = window_end_ > read_pointer_ ? window_end_ - read_pointer_ : 0;
    // With limit 1000, 300 left and 200 waiting, 500 bytes count as done; a limit below left plus
    // waiting counts nothing.
    if (entry_limit_ >= packed_left_ + waiting) inside = entry_limit_ - packed_left_ - waiting;
  }
  const std::uint64_t done = packed_done_ + std::min(inside, entry_packed_);
  return std::int64_t(std::min<std::uint64_t>(done, INT64_MAX));
}

int Unzipper::ReadCentralDirectory() {
  ui_.ShowArchiveName(archive_name_);
  // Starts at the directory's offset and falls to the lowest local offset of any header on this
  // disk.
  last_disk_first_ = central_offset_;
  std::vector<EntryRecord> batch;
  batch.reserve(kBatchSize);
  std::uint64_t headers_read = 0;
  bool directory_ended = false;
  bool bad_end = false;
  int status = UZ_OK;

  while (!directory_ended && !cancelled()) {
    batch.clear();
    // Multi-volume archives never return to the directory, so the batch is not capped.
    while (multi_volume_ || batch.size() < kBatchSize) {
      std::uint8_t signature[4];
      if (ReadBytes(signature, 4) != 4) {
        status = MergeStatus(status, int(UZ_EOF));
        directory_ended = true;
        break;
      }
      if (std::memcmp(signature, kCentralSignature, 4) != 0) {
        directory_ended = true;
        // The same count test as ScanDirectory; a right count ending on something other than an
        // end record only sets bad_end.
        if ((headers_read & 0xFFFF) != (total_entries_ & 0xFFFF) && total_entries_ != 0xFFFF) {
          ReportCorrupt();
          status = MergeStatus(status, int(UZ_BAD));
        } else if (!(std::memcmp(signature, kEndSignature, 4) == 0 ||
                     (zip64_ && std::memcmp(signature, kZip64EndSignature, 4) == 0))) {
          bad_end = true;
        }
        break;
      }
      std::uint8_t h[kCentralHeaderSize];
      if (ReadBytes(h, sizeof h) != sizeof h) {
        status = MergeStatus(status, int(UZ_EOF));
        directory_ended = true;
        break;
      }
      ++headers_read;
      const int version_made = h[0];
      // Host values above 18 are clamped to 18.
      const int host = std::min(int(h[1]), 18);
      const std::uint16_t version_needed = Le16(h + 2);
      const std::uint16_t flags = Le16(h + 4);
      std::uint16_t method = Le16(h + 6);
      // Name, extra field and comment are read in order; a result worse than a warning stops the
      // directory, naming the name as far as it was read.
      int result = ReadString(Le16(h + 24), StringKind::Name, flags, host, version_made);
      if (result <= UZ_WARNING) {
        status = MergeStatus(status, result);
        result = ReadString(Le16(h + 26), StringKind::Extra, flags, host, version_made);
      }
      if (result <= UZ_WARNING) {
        status = MergeStatus(status, result);
        result = ReadString(Le16(h + 28), StringKind::Skip, flags, host, version_made);
      }
      if (result > UZ_WARNING) {
        ErrorHandler().ReportMessage(MsgFileHeaderCorrupt, {archive_name_, file_name_});
        status = MergeStatus(status, result);
        directory_ended = true;
        break;
      }
      EntryRecord record;
      record.packed_size = Le32(h + 16);
      record.unpacked_size = Le32(h + 20);
      record.local_offset = Le32(h + 38);
      record.disk = Le16(h + 30);
      // Escaped sizes mark the archive as ZIP64 even without a 0x0001 field.
      if (record.packed_size == 0xFFFFFFFFu || record.unpacked_size == 0xFFFFFFFFu) zip64_ = true;
      ApplyZip64Central(record.unpacked_size, record.packed_size, record.local_offset, record.disk);
      // Every header counts, also of entries that are not extracted.
      if (record.disk == this_disk_) last_disk_first_ = std::min(last_disk_first_, record.local_offset);
      if (method == 99) {
        record.aes = FindAesExtra(extra_.data(), extra_.size());
        // Without a usable AES field, method 0 is used in its place.
        method = record.aes.present ? std::uint16_t(record.aes.real_method) : std::uint16_t(0);
      }
      ApplyUnicodePath(extra_.data(), extra_.size(), name_crc_, file_name_);
      record.modified = DosTimeToTimeValue(Le16(h + 10), Le16(h + 8));
      record.accessed = record.created = 0;
      ApplyTimeExtras(extra_.data(), extra_.size(), record.modified, record.accessed, record.created);
      bool unknown_encryption = false;
      // The walk stops at the first 0x0017 field.
      WalkExtraField(extra_.data(), extra_.size(), [&](unsigned id, const std::uint8_t*, std::size_t) {
        if (id == 0x0017) unknown_encryption = true;
        return !unknown_encryption;
      });
      record.attributes = Le32(h + 34);
      record.host = host;
      record.version_made = version_made;
      // The folder test decides what the name filter sees; the record keeps
      // the name as stored (the test runs again when the entry is extracted).
      WideString filter_name = file_name_;
      TestFolderEntry(filter_name, host, record.unpacked_size, record.attributes);
      // Reported before the name filter, so unselected entries with this field are reported too.
      if (unknown_encryption) {
        ErrorHandler().ReportMessage(MsgUnknownEncryption, {archive_name_, file_name_, u"AES-0017"});
        PassEntry(record.packed_size);
        continue;
      }
      if (!NameSelected(filter_name)) {
        PassEntry(record.packed_size);
        continue;
      }
      // Counted after the filter, including entries later found unsupported.
      ++entries_selected_;
      record.encrypted = (flags & 1) != 0;
      record.has_descriptor = (flags & 8) != 0;
      record.crc = Le32(h + 12);
      // With version_needed 0x022D the high byte is 2 and the low byte 45, above 42, so the entry
      // is unsupported.
      if (((version_needed >> 8) == 2 && (version_needed & 0xFF) > 42) ||
          (method != 0 && method != 8 && method != 9)) {
        ErrorHandler().UnknownMethod(archive_name_, file_name_);
        ++entries_unsupported_;
        PassEntry(record.packed_size);
        continue;
      }
      record.name = file_name_;
      batch.push_back(std::move(record));
    }

    // Extract this batch, then come back to the directory.
    const std::int64_t saved_block = buffer_start_;
    const std::size_t saved_pointer = read_pointer_;
    for (EntryRecord& record : batch) {
      entry_packed_ = record.packed_size;
      status = MergeStatus(status, ExtractEntry(record));
      entry_packed_ = 0;
      // Runs for every record whatever ExtractEntry returned, as it does for headers that were
      // left out.
      PassEntry(record.packed_size);
      // Entries smaller than a block or a window report no progress of their
      // own; without this an archive of small files never moves the bar.
      ShowProgress();
      // Records left in the batch are not extracted.
      if (stop_run_ || user_cancelled()) break;
    }
    if (directory_ended || stop_run_ || user_cancelled()) break;
    // Only a single-volume archive with a saved block start that is not negative goes back to the
    // directory.
    if (!multi_volume_ && saved_block >= 0) {
      archive_->Seek(saved_block, 0);
      buffer_start_ = saved_block;
      buffer_altered_ = false;
      const std::int64_t n = FillBuffer(buffer_.data(), kBlockSize);
      valid_end_ = n > 0 ? std::size_t(n) : 0;
      // The refill may return fewer bytes than before, so the pointer is clamped to them.
      read_pointer_ = std::min(saved_pointer, valid_end_);
    }
  }

  // Nothing but empty entries: the bar still ends full.
  if (options_.packed_total == 0 && !cancelled()) ui_.ShowProgress(1, 1);
  // Folder times are applied only after every entry has been written.
  ApplyDeferredFolderTimes();
  // The bad end becomes only a warning, and not for multi-volume or cancelled runs.
  if (bad_end && !user_cancelled() && !multi_volume_) {
    ReportCorrupt();
    status = MergeStatus(status, int(UZ_WARNING));
  }
  // A run the user cancelled before its first file ends as a user break,
  // not as "nothing to extract".
  if (files_made_ == 0 && !user_cancelled()) {
    if (!password_cancelled_) ErrorHandler().ReportMessage(MsgNoFiles, {archive_name_});
    ErrorHandler().SetExitCode(ExitNoFiles);
  }
  // Three selected and three unsupported gives UZ_UNSUPPORTED; none selected gives UZ_NO_MATCH.
  // Both apply only while status is no worse than a warning.
  if (entries_selected_ == 0 || entries_selected_ == entries_unsupported_) {
    if (status <= UZ_WARNING) status = entries_unsupported_ > 0 ? UZ_UNSUPPORTED : UZ_NO_MATCH;
  } else if (entries_unsupported_ > 0 && status <= UZ_WARNING) {
    // Some entries were extracted but others were unsupported.
    status = UZ_UNSUPPORTED;
  }
  return status;
}

int Unzipper::Run() {
  archive_name_ = options_.archive_name;
  // The masks are copied into masks_ before the run, since NameSelected reads them on every
  // header.
  StringList masks = options_.name_masks;  // read with a cursor of its own
  masks.Rewind();
  for (WideString mask; masks.Read(mask);) masks_.push_back(mask);
  buffer_.assign(kBlockSize + kHoldSize, 0);
  window_.assign(65536, 0);
  int status = LocateArchive();
  if (status == UZ_ERROR || status == UZ_BAD) {
    ReportCorrupt();
  } else if (status == UZ_NO_ARCHIVE) {
    ErrorHandler().OpenError(archive_name_, archive_name_);
  }
  if (status != UZ_OK) return status;
  // A directory that cannot be read to its end extracts nothing.
  if (options_.packed_total < 0) {
    // A negative packed total means unknown, as CheckArchive sets it; the scan fills it in before
    // anything is written.
    SeekArchive(central_offset_);
    status = ScanDirectory();
    if (status != UZ_OK) return status;
  }
  // Set only once the directory scan has passed; ExtractArchive reports run_ended from it.
  archive_located_ = true;
  SeekArchive(central_offset_);
  status = ReadCentralDirectory();
  if (status == UZ_ERROR) ReportCorrupt();
  return status;
}

// Locates the archive and scans the directory without extracting, so no window is allocated.
int Unzipper::Check() {
  archive_name_ = options_.archive_name;
  buffer_.assign(kBlockSize + kHoldSize, 0);
  int status = LocateArchive();
  if (status == UZ_ERROR || status == UZ_BAD) {
    ReportCorrupt();
  } else if (status == UZ_NO_ARCHIVE) {
    ErrorHandler().OpenError(archive_name_, archive_name_);
  }
  if (status != UZ_OK) return status;
  SeekArchive(central_offset_);
  return ScanDirectory();
}

void Unzipper::Cleanup() {
  // Cleanup is called after Run or Check, whether they returned or threw.
  if (output_) {
    // A partial file stays where it is when a run ends early.
    output_->set_report_errors(false);
    // Reserved space past the last written byte would read as data.
    if (output_preallocated_) output_->Truncate();
    output_->Close();
    output_.reset();
  }
  if (archive_) {
    archive_->set_report_errors(false);
    archive_->Close();
  }
  // The password, cipher state and both buffers are wiped before the object goes away.
  run_password_.Clear();
  cipher_.Wipe();
  WipeMemory(buffer_.data(), buffer_.size());
  WipeMemory(window_.data(), window_.size());
  extra_.clear();
}

int CheckArchive(ExtractionOptions& options, ExtractionUi& ui) {
  int result;
  options.packed_total = -1;
  Unzipper unzipper(options, ui);
  try {
    result = StatusToExitCode(unzipper.Check());
  } catch (ZVX_EXIT code) {
    result = code;
  } catch (const std::bad_alloc&) {
    ErrorHandler().MemoryError();
    result = ExitMemory;
  } catch (...) {
    ErrorHandler().General(u"UnZip: Internal error 1");
    result = ExitFatal;
  }
  unzipper.Cleanup();
  if (result != 0) ErrorHandler().SetExitCode(ZVX_EXIT(result));
  return result;
}

int ExtractArchive(ExtractionOptions& options, ExtractionUi& ui) {
  int result;
  // Stays true when an exception leaves the run before archive_located() is read.
  bool ended = true;
  options.run_ended = false;
  Unzipper unzipper(options, ui);
  try {
    result = unzipper.Run();
    ended = !unzipper.archive_located();
    // A user cancel overrides whatever status the run returned.
    if (unzipper.user_cancelled()) {
      result = ExitUserBreak;
    } else {
      result = StatusToExitCode(result);
    }
  } catch (ZVX_EXIT code) {
    result = code;
  } catch (const std::bad_alloc&) {
    ErrorHandler().MemoryError();
    result = ExitMemory;
  } catch (...) {
    ErrorHandler().General(u"UnZip: Internal error 1");
    result = ExitFatal;
  }
  options.run_ended = ended;
  unzipper.Cleanup();
  // Only a nonzero result is passed on to the error handler.
  if (result != 0) ErrorHandler().SetExitCode(ZVX_EXIT(result));
  return result;
}

}  // namespace zvx
