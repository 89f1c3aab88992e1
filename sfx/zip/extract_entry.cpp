// One entry: its local header, a safe output name, the overlap guard, the
// folder or the replace decision, the data, the checks, times and attributes.
#include <algorithm>
#include <cstring>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/strings.h"
#include "sfx/zip/crc32.h"
#include "sfx/zip/header_names.h"
#include "sfx/zip/unzip_state.h"

namespace zvx {

namespace {

const std::uint8_t kLocalSignature[4] = {0x50, 0x4B, 0x03, 0x04};
constexpr std::size_t kLocalHeaderSize = 26;  // after the signature
constexpr std::uint64_t kDeferredLimit = 100000000;

// The system may find another name than the one asked: "x." finds "x".
// Case may differ; trailing dots and blanks may not, they make another file.
bool FoundTheNameAsked(const WideString& asked, const WideString& found) {
  const char16_t* a = NameOf(asked.c_str());
  const char16_t* f = NameOf(found.c_str());
  std::size_t na = TextLength(a), nf = TextLength(f);
  for (;;) {
    const bool tail_a = na > 0 && (a[na - 1] == u'.' || a[na - 1] == u' ');
    const bool tail_f = nf > 0 && (f[nf - 1] == u'.' || f[nf - 1] == u' ');
    if (!tail_a && !tail_f) return true;
    if (!tail_a || !tail_f || a[na - 1] != f[nf - 1]) return false;
    --na;
    --nf;
  }
}

}  // namespace

bool Unzipper::PrepareReplace(const WideString& name) {
  // A link is removed, not followed: the new file must land here, and
  // changing attributes through a link would change its target.
  const std::uint32_t attributes = GetAttributes(name);
  if (attributes == kInvalidAttributes) return true;
  if (IsLinkAttr(attributes)) return RemoveLink(name);
  if (!IsPlainAttr(attributes)) ClearAttributes(name);
  return true;
}

bool Unzipper::ReachesThroughLink(const WideString& name, bool whole) {
  // Folders of the destination that are links lead outside it: neither
  // files nor folder times go through them. Checked folders are remembered.
  const std::size_t end = name.size();
  for (std::size_t i = 1; i <= end; ++i) {
    if (i < end ? !IsSeparator(name[i]) : !whole) continue;
    if (IsSeparator(name[i - 1])) continue;
    const WideString folder = name.substr(0, i);
    if (plain_folders_.count(folder) != 0) continue;
    const std::uint32_t attributes = GetAttributes(folder);
    if (attributes == kInvalidAttributes) return false;  // nothing deeper exists yet
    if (IsLinkAttr(attributes)) return true;
    if (i < end) plain_folders_.insert(folder);
  }
  return false;
}

int Unzipper::AskOverwrite(WideString& name, std::uint64_t size, TimeValue modified) {
  for (;;) {
    if (options_.replace_mode == 2) return ReplaceNo;
    int answer = ReplaceYes;
    WideString typed = name;
    if (options_.replace_mode != 1) {
      answer = ui_.AskReplace(typed, size, modified);
      if (answer == ReplaceNo || answer == ReplaceCancel) return answer;
    }
    if (answer == ReplaceYes || answer == ReplaceAll) {
      if (answer == ReplaceAll) options_.replace_mode = 1;
      return ReplaceYes;
    }
    if (answer == ReplaceNone) {
      options_.replace_mode = 2;
      return ReplaceNo;
    }
    if (answer != ReplaceRenamed) return ReplaceNo;
    // A bare new name stays in the entry's folder.
    if (NameStart(typed) != 0) {
      name = typed;
    } else {
      SetName(name, typed);
    }
    // A renamed target that exists too is asked about again.
    if (!PathExists(name)) return ReplaceYes;
  }
}

void Unzipper::WriteOutput(const std::uint8_t* bytes, std::size_t count) {
  // Bytes beyond the entry's size are dropped.
  if (count > write_left_) count = std::size_t(write_left_);
  if (count == 0) return;
  write_left_ -= count;
  crc_ = Crc32Update(crc_, bytes, count);
  output_->Write(bytes, std::uint32_t(count));
}

int Unzipper::CopyStored() {
  std::size_t filled = 0;
  for (;;) {
    const int first = NextByte();
    if (first < 0) break;
    window_[filled++] = std::uint8_t(first);
    // The rest of what the reader has made available goes in one copy.
    const std::size_t take = std::min(window_end_ - read_pointer_, window_.size() - filled);
    std::memcpy(window_.data() + filled, buffer_.data() + read_pointer_, take);
    read_pointer_ += take;
    filled += take;
    if (filled == window_.size()) {
      ShowProgress();
      ui_.PumpOneMessage();
      if (cancelled()) break;
      WriteOutput(window_.data(), filled);
      filled = 0;
    }
  }
  if (filled > 0) WriteOutput(window_.data(), filled);
  return UZ_OK;
}

namespace {

// The decoder's view of the reader and of the output.
class EntrySource : public InflateSource {
 public:
  explicit EntrySource(Unzipper& unzipper) : unzipper_(unzipper) {}
  const std::uint8_t* Peek(std::size_t& available) override { return unzipper_.PeekEntry(available); }
  void Consume(std::size_t n) override { unzipper_.ConsumeEntry(n); }
  int NextByte() override { return unzipper_.NextByte(); }

 private:
  Unzipper& unzipper_;
};

class EntrySink : public InflateSink {
 public:
  explicit EntrySink(Unzipper& unzipper) : unzipper_(unzipper) {}
  void WriteOutput(const std::uint8_t* bytes, std::size_t count) override { unzipper_.WriteOutput(bytes, count); }
  void ShowProgress() override { unzipper_.ShowProgress(); }
  void PumpOneMessage() override { unzipper_.PumpOneMessage(); }
  bool Cancelled() const override { return unzipper_.cancelled(); }

 private:
  Unzipper& unzipper_;
};

}  // namespace

int Unzipper::InflateEntry(bool deflate64) {
  EntrySource source(*this);
  EntrySink sink(*this);
  const int result = inflater_.Inflate(deflate64, source, sink, window_.data());
  if (result == InflateOk) return UZ_OK;
  return result == InflateOutOfMemory ? UZ_MEMORY : UZ_ERROR;
}

int Unzipper::ExtractEntryData(const EntryRecord& record) {
  crc_ = 0xFFFFFFFFu;
  if (!PrepareReplace(file_name_)) {
    // A link that cannot be removed is never written through.
    ErrorHandler().CreateError(archive_name_, file_name_);
    return UZ_CREATE;
  }
  output_.reset(new DiskFile);
  if (!output_->Create(file_name_, DF_WRITE | DF_SHARE_READERS)) {
    MakeFolderPath(file_name_, true);
    if (!output_->Create(file_name_, DF_WRITE | DF_SHARE_READERS)) {
      ErrorHandler().CreateError(archive_name_, file_name_);
      output_.reset();
      return UZ_CREATE;
    }
  }
  const std::uint64_t packed = local_.packed_size;
  bool preallocated = false;
  // Large, poorly compressed data: reserve the final size up front, unless
  // the archive is too small to hold that much data anyway.
  if (unpacked_size_ > 1000000 && unpacked_size_ / 1024 < packed &&
      !(unpacked_size_ > 100000000 && std::uint64_t(archive_size_) <= packed)) {
    output_->Seek(std::int64_t(unpacked_size_), 0);
    output_->Truncate();
    output_->Seek(0, 0);
    preallocated = true;
  }
  output_preallocated_ = preallocated;
  ++files_made_;
  write_left_ = unpacked_size_;
  // An encrypted entry's reader limit was set past its encryption header.
  if (!cipher_.keyed()) LimitToEntry(packed);

  int status = UZ_OK;
  bool remove = false;
  switch (local_.method) {
    case 0:
      status = CopyStored();
      break;
    case 8:
    case 9:
      status = InflateEntry(local_.method == 9);
      break;
    default:
      ErrorHandler().UnknownMethod(archive_name_, file_name_);
      cipher_.Wipe();
      SkipRestOfEntry();
      output_->Close();
      output_->Delete();
      output_.reset();
      output_preallocated_ = false;
      return UZ_WARNING;
  }
  if (cancelled()) remove = true;
  if (status == UZ_MEMORY) ErrorHandler().MemoryError();

  const std::uint32_t expected = (local_.flags & 8) ? record.crc : local_.crc;
  bool check_crc = true, authentic = true;
  if (cipher_.keyed() && aes_.present && !remove && status != UZ_MEMORY) {
    authentic = CheckAuthentication();
    // AE-2 stores no CRC: the code alone vouches for the data.
    check_crc = aes_.vendor_version == 1;
  }
  cipher_.Wipe();
  if (!remove && status != UZ_MEMORY && (!authentic || (check_crc && ~crc_ != expected) || status == UZ_ERROR)) {
    ErrorHandler().ReportMessage(record.encrypted ? MsgEncryptedCrcFailed : MsgCrcFailed, {archive_name_, file_name_});
    remove = true;
    status = UZ_ERROR;
  }
  if (preallocated && (status != UZ_OK || write_left_ != 0)) output_->Truncate();
  output_->SetTimes(options_.modified_mode != 0 ? modified_ : 0, options_.created_mode != 0 ? created_ : 0,
                    options_.accessed_mode != 0 ? accessed_ : 0);
  output_->Close();
  SetAttributes(file_name_, entry_attributes_ & 0x7F);
  if (remove) {
    ClearAttributes(file_name_);
    output_->Delete();
  }
  output_.reset();
  output_preallocated_ = false;
  SkipRestOfEntry();
  return status;
}

int Unzipper::ExtractEntry(EntryRecord& record) {
  int status = UZ_OK;
  cipher_.Wipe();  // an entry that failed early may have left it keyed
  if (multi_volume_ && current_volume_ != int(record.disk)) {
    // A disk past the last one belongs to no volume of the set.
    if (record.disk > this_disk_) {
      ReportCorrupt();
      return UZ_BAD;
    }
    OpenVolume(record.disk);
  }

  // The local header: offsets written as if the archive started at 0 are
  // accepted too, decided on the first entry.
  std::int64_t position;
  if (!AbsoluteOffset(record.local_offset, prefix_bytes_, position)) {
    ReportCorrupt();
    status = UZ_ERROR;
    bool usable = false;
    if (first_entry_ && prefix_bytes_ != 0) {
      remembered_prefix_ = prefix_bytes_;
      remembered_prefix_set_ = true;
      prefix_bytes_ = 0;
      usable = AbsoluteOffset(record.local_offset, 0, position);
    }
    if (!usable) {
      ReportCorrupt();
      first_entry_ = false;
      return UZ_BAD;
    }
  }
  std::uint8_t signature[4];
  bool found = SeekArchive(record.local_offset) == UZ_OK && ReadBytes(signature, 4) == 4 &&
               std::memcmp(signature, kLocalSignature, 4) == 0;
  if (!found) {
    bool retry = false;
    if (first_entry_ && prefix_bytes_ != 0) {
      remembered_prefix_ = prefix_bytes_;
      remembered_prefix_set_ = true;
      prefix_bytes_ = 0;
      retry = true;
    } else if (prefix_bytes_ == 0 && remembered_prefix_set_) {
      prefix_bytes_ = remembered_prefix_;
      retry = true;
    }
    if (retry) {
      found = SeekArchive(record.local_offset) == UZ_OK && ReadBytes(signature, 4) == 4 &&
              std::memcmp(signature, kLocalSignature, 4) == 0;
    }
  }
  first_entry_ = false;
  if (!found) {
    ReportCorrupt();
    return UZ_BAD;
  }
  std::uint8_t h[kLocalHeaderSize];
  if (ReadBytes(h, sizeof h) != sizeof h) {
    ReportCorrupt();
    return UZ_EOF;
  }
  local_.version_needed = Le16(h);
  local_.flags = Le16(h + 2);
  local_.method = Le16(h + 4);
  local_.dos_time = Le16(h + 6);
  local_.dos_date = Le16(h + 8);
  local_.crc = Le32(h + 10);
  local_.packed_size = Le32(h + 14);
  local_.unpacked_size = Le32(h + 18);
  local_.name_length = Le16(h + 22);
  local_.extra_length = Le16(h + 24);
  const bool sizes_follow = (local_.flags & 8) != 0;
  const bool packed_escaped = local_.packed_size == 0xFFFFFFFFu;
  const bool unpacked_escaped = local_.unpacked_size == 0xFFFFFFFFu;
  if (sizes_follow) {
    local_.crc = record.crc;
    local_.packed_size = record.packed_size;
    local_.unpacked_size = record.unpacked_size;
  }
  int result = ReadString(local_.name_length, StringKind::Name, local_.flags, kHostNone, 0);
  if (result <= UZ_WARNING) {
    status = MergeStatus(status, result);
    result = ReadString(local_.extra_length, StringKind::Extra, local_.flags, kHostNone, 0);
  }
  if (result > UZ_WARNING) {
    ErrorHandler().ReportMessage(MsgFileHeaderCorrupt, {archive_name_, record.name});
    return result;
  }
  status = MergeStatus(status, result);
  // Sizes that follow the data are the directory's; the local ZIP64 field
  // of such an entry holds no sizes worth taking.
  if (!sizes_follow) {
    WalkExtraField(extra_.data(), extra_.size(), [&](unsigned id, const std::uint8_t* data, std::size_t size) {
      if (id != 0x0001) return true;
      std::size_t at = 0;
      if (unpacked_escaped) {
        if (size - at < 8) return true;
        local_.unpacked_size = Le64(data + at);
        at += 8;
      }
      if (packed_escaped && size - at >= 8) local_.packed_size = Le64(data + at);
      return true;
    });
  }
  unpacked_size_ = local_.unpacked_size;
  modified_ = record.modified;
  accessed_ = record.accessed;
  created_ = record.created;
  ApplyTimeExtras(extra_.data(), extra_.size(), modified_, accessed_, created_);
  aes_ = AesExtra();
  if (local_.method == 99) {
    aes_ = FindAesExtra(extra_.data(), extra_.size());
    if (!aes_.present && record.aes.present) aes_ = record.aes;
    if (aes_.present) local_.method = std::uint16_t(aes_.real_method);
  }

  // The output name: the directory's name, made safe below the destination.
  file_name_ = record.name;
  entry_attributes_ = record.attributes;
  const bool is_folder = TestFolderEntry(file_name_, record.host, record.unpacked_size, entry_attributes_);
  if (file_name_.size() > 2) {
    for (std::size_t i = 2; i < file_name_.size(); ++i) {
      if (file_name_[i] == u':') file_name_[i] = u'_';
    }
  }
  file_name_ = SafeRelativeName(file_name_);
  MakeDeviceNamesSafe(file_name_);

  const std::uint64_t packed_span = is_folder ? 0 : local_.packed_size;
  const std::uint64_t header_span = 30 + std::uint64_t(local_.name_length) + local_.extra_length;
  const std::uint64_t span = packed_span > UINT64_MAX - header_span ? UINT64_MAX : header_span + packed_span;
  // Spans are kept per file read: every disk number of a single-file archive
  // reads the same file, and so do those from the last volume on.
  const std::uint32_t file_read = multi_volume_ ? std::min(record.disk, this_disk_) : 0;
  if (!overlap_guard_.Add(file_read, record.local_offset, span)) {
    ErrorHandler().ReportMessage(MsgFileHeaderCorrupt, {archive_name_, file_name_});
    stop_run_ = true;
    return UZ_BAD;
  }
  // A name that comes down to the destination or its parent makes and
  // touches nothing. A folder entry ("./") is harmless; a file cannot be
  // created under such a name, and says so.
  if (!IsUsableName(file_name_)) {
    if (!ui_.ShowCurrentFile(record.name, is_folder)) stop_run_ = true;
    if (is_folder) return status;
    platform::SetLastError(0);  // no system reason to show
    ErrorHandler().CreateError(archive_name_, record.name);
    return MergeStatus(status, UZ_CREATE);
  }
  if (!ui_.ShowCurrentFile(file_name_, false)) {
    stop_run_ = true;
    return status;
  }

  if (ReachesThroughLink(file_name_, is_folder)) {
    if (is_folder) return status;  // an existing link stands for the folder: nothing to make
    ErrorHandler().CreateError(archive_name_, file_name_);
    return MergeStatus(status, UZ_CREATE);
  }

  if (is_folder) {
    if (options_.freshen) return status;
    const std::uint32_t folder_attributes = (record.host == 0 || record.host == 11) ? entry_attributes_ : 0;
    if (!PathExists(file_name_)) {
      bool made = MakeFolder(file_name_, folder_attributes != 0, folder_attributes) == MakeFolderCreated;
      if (!made) {
        MakeFolderPath(file_name_, true);
        made = MakeFolder(file_name_, folder_attributes != 0, folder_attributes) == MakeFolderCreated;
      }
      if (!made) {
        ErrorHandler().ReportWithSystemError(MsgCannotMakeFolder, {archive_name_, file_name_});
        return status;
      }
      ++files_made_;
    }
    deferred_bytes_ += file_name_.size() + 48;
    if (deferred_bytes_ < kDeferredLimit) {
      deferred_folders_.push_back({file_name_, options_.modified_mode != 0 ? modified_ : 0,
                                   options_.created_mode != 0 ? created_ : 0,
                                   options_.accessed_mode != 0 ? accessed_ : 0});
    }
    return status;
  }

  // An existing file: replace, keep or ask.
  FindEntry existing;
  int age = -1;
  if (FindSingle(ToBackslashes(file_name_), existing) && FoundTheNameAsked(file_name_, existing.name)) {
    age = existing.modified >= modified_ ? 1 : 0;
  }
  bool extract = true;
  bool ask = false;
  if (age == -1) {
    extract = !options_.freshen;
  } else if (age == 0) {
    extract = options_.replace_mode != 2;
    ask = options_.replace_mode == 0;
  } else {
    extract = options_.replace_mode != 2 && !options_.update && !options_.freshen;
    ask = extract && options_.replace_mode == 0;
  }
  if (extract && ask) {
    const int answer = AskOverwrite(file_name_, unpacked_size_, modified_);
    if (answer == ReplaceCancel) {
      stop_run_ = true;
      return status;
    }
    extract = answer != ReplaceNo;
  }
  if (!extract) {
    ui_.ShowCurrentFile(file_name_, true);
    return status;
  }

  if (record.encrypted) {
    // Method 99 without a usable AES field: no password could open it, and
    // the traditional check would keep asking for one.
    if (local_.method == 99) {
      ErrorHandler().UnknownMethod(archive_name_, file_name_);
      return MergeStatus(status, UZ_WARNING);
    }
    const int set_up = SetUpDecryption(record);
    if (set_up == kPasswordCancelled && ui_.NoPasswordFailsEntry() && !ui_.CancelRequested()) {
      ErrorHandler().ReportMessage(MsgWrongFilePassword, {archive_name_, file_name_});
      ErrorHandler().SetExitCode(ExitDataError);
      return MergeStatus(status, UZ_ERROR);
    }
    if (set_up == kPasswordCancelled) {
      ErrorHandler().ReportMessage(MsgCountError);
      password_cancelled_ = true;
      stop_run_ = true;
      return status;
    }
    if (set_up != UZ_OK) {
      ErrorHandler().ReportMessage(MsgFileHeaderCorrupt, {archive_name_, file_name_});
      return MergeStatus(status, set_up);
    }
  }
  return MergeStatus(status, ExtractEntryData(record));
}

void Unzipper::ApplyDeferredFolderTimes() {
  for (std::size_t i = 0; i < deferred_folders_.size(); ++i) {
    if (i % 256 == 0) ui_.PollUserBreak();
    const DeferredFolderTime& f = deferred_folders_[i];
    SetFolderTimes(f.name, f.modified, f.created, f.accessed);
  }
}

}  // namespace zvx
