// One entry: its local header, a safe output name, the overlap guard, the
// folder or the replace decision, the data, the checks, times and attributes.
#include "sfx/zip/entry_extractor.h"

#include <algorithm>
#include <cstring>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/strings.h"
#include "sfx/zip/central_directory.h"
#include "sfx/zip/crc32.h"
#include "sfx/zip/header_names.h"
#include "sfx/zip/wipe_memory.h"

namespace zvx {

namespace {

constexpr std::size_t kLocalHeaderSize = 26;  // after the signature
constexpr std::uint64_t kDeferredLimit = 100000000;

// The decoder's view of the reader and of the output.
class EntrySource : public InflateSource {
 public:
  explicit EntrySource(ArchiveReader& reader) : reader_(reader) {}
  const std::uint8_t* Peek(std::size_t& available) override { return reader_.PeekEntry(available); }
  void Consume(std::size_t n) override { reader_.ConsumeEntry(n); }
  int NextByte() override { return reader_.NextByte(); }

 private:
  ArchiveReader& reader_;
};

class EntrySink : public InflateSink {
 public:
  explicit EntrySink(EntryExtractor& extractor) : extractor_(extractor) {}
  void WriteOutput(const std::uint8_t* bytes, std::size_t count) override { extractor_.WriteOutput(bytes, count); }
  void ShowProgress() override { extractor_.ShowProgress(); }
  void PumpOneMessage() override { extractor_.PumpOneMessage(); }
  bool Cancelled() const override { return extractor_.cancelled(); }

 private:
  EntryExtractor& extractor_;
};

}  // namespace

ReplaceDecision DecideReplace(const ExistingFile& existing, TimeValue entry_modified, const ReplacePolicy& policy) {
  if (!existing.exists) return policy.freshen ? ReplaceDecision::kSkip : ReplaceDecision::kExtract;
  if (policy.rule == ReplaceRule::kNever) return ReplaceDecision::kSkip;
  // An existing file as new as the entry or newer is kept by freshen and update.
  if (existing.modified >= entry_modified && (policy.update || policy.freshen)) return ReplaceDecision::kSkip;
  return policy.rule == ReplaceRule::kAsk ? ReplaceDecision::kAsk : ReplaceDecision::kExtract;
}

void EntryExtractor::ShowProgress() {
  const std::uint64_t done = progress_.passed + std::min(reader_.EntryBytesUsed(), progress_.entry);
  ui_.ShowProgress(std::int64_t(std::min<std::uint64_t>(done, INT64_MAX)), progress_.total);
}

bool EntryExtractor::PrepareReplace(const WideString& name, std::uint32_t attributes) {
  // A link is removed, not followed: the new file must land here, and
  // changing attributes through a link would change its target.
  if (attributes == kInvalidAttributes) return true;
  if (IsLinkAttr(attributes)) return RemoveLink(name);
  // A folder standing there is no file to replace: it stays as it is, and
  // the file cannot be made.
  if (IsFolderAttr(attributes)) return true;
  if (!IsPlainAttr(attributes)) ClearAttributes(name);
  return true;
}

bool EntryExtractor::ReachesThroughLink(const WideString& name, bool whole, bool& found) {
  // Folders of the destination that are links lead outside it: neither
  // files nor folder times go through them. Checked folders are remembered.
  found = false;
  const std::size_t end = name.size();
  for (std::size_t i = 1; i <= end; ++i) {
    if (i < end ? !IsSeparator(name[i]) : !whole) continue;
    if (IsSeparator(name[i - 1])) continue;
    const WideString folder = name.substr(0, i);
    found = plain_folders_.count(folder) != 0;
    if (found) continue;
    const std::uint32_t attributes = GetAttributes(folder);
    if (attributes == kInvalidAttributes) return false;  // nothing deeper exists yet
    if (IsLinkAttr(attributes)) return true;
    found = true;
    // A file standing where a folder entry goes is no folder.
    if (i < end || IsFolderAttr(attributes)) plain_folders_.insert(folder);
  }
  return false;
}

bool EntryExtractor::CreateOutput(std::uint32_t flags) {
  output_.reset(new DiskFile);
  if (output_->Create(file_name_, flags)) return true;
  std::uint32_t error = platform::LastError();
  if (error != platform::kErrorFileExists) {
    // The missing folders above it, made and remembered.
    for (std::size_t i = 1; i < file_name_.size(); ++i) {
      if (!IsSeparator(file_name_[i]) || IsSeparator(file_name_[i - 1])) continue;
      const WideString folder = file_name_.substr(0, i);
      if (plain_folders_.count(folder) == 0 && MakeFolder(folder, true, 0) == kMakeFolderCreated) {
        plain_folders_.insert(folder);
      }
    }
    if (output_->Create(file_name_, flags)) return true;
    error = platform::LastError();
  }
  output_.reset();
  platform::SetLastError(error);
  return false;
}

ReplaceAnswer EntryExtractor::AskOverwrite(WideString& name, std::uint64_t size, TimeValue modified) {
  for (;;) {
    if (policy_.rule == ReplaceRule::kNever) return ReplaceAnswer::kNo;
    ReplaceAnswer answer = ReplaceAnswer::kYes;
    WideString typed = name;
    if (policy_.rule != ReplaceRule::kReplaceAll) {
      answer = ui_.AskReplace(typed, size, modified);
      if (answer == ReplaceAnswer::kNo || answer == ReplaceAnswer::kCancel) return answer;
    }
    if (answer == ReplaceAnswer::kYes || answer == ReplaceAnswer::kAll) {
      if (answer == ReplaceAnswer::kAll) policy_.rule = ReplaceRule::kReplaceAll;
      return ReplaceAnswer::kYes;
    }
    if (answer == ReplaceAnswer::kNone) {
      policy_.rule = ReplaceRule::kNever;
      return ReplaceAnswer::kNo;
    }
    if (answer != ReplaceAnswer::kRenamed) return ReplaceAnswer::kNo;
    // A bare new name stays in the entry's folder.
    if (NameStart(typed) != 0) {
      name = typed;
    } else {
      SetName(name, typed);
    }
    // A renamed target that exists too is asked about again; what stands
    // there is what a replacement makes way for.
    standing_ = GetAttributes(name);
    if (standing_ == kInvalidAttributes) return ReplaceAnswer::kYes;
  }
}

void EntryExtractor::WriteOutput(const std::uint8_t* bytes, std::size_t count) {
  // Bytes beyond the entry's size are dropped; nothing is written once the
  // run is ending.
  if (count > write_left_) count = std::size_t(write_left_);
  if (count == 0 || RunEnding()) return;
  write_left_ -= count;
  crc_ = Crc32Update(crc_, bytes, count);
  output_->Write(bytes, std::uint32_t(count));
}

UnzipStatus EntryExtractor::CopyStored() {
  std::size_t filled = 0;
  for (;;) {
    const int first = reader_.NextByte();
    if (first < 0) break;
    window_[filled++] = std::uint8_t(first);
    // The rest of what the reader has made available goes in one copy.
    std::size_t available;
    const std::uint8_t* bytes = reader_.PeekEntry(available);
    const std::size_t take = std::min(available, window_.size() - filled);
    std::memcpy(window_.data() + filled, bytes, take);
    reader_.ConsumeEntry(take);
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
  return UnzipStatus::kOk;
}

UnzipStatus EntryExtractor::InflateEntry(bool deflate64) {
  EntrySource source(reader_);
  EntrySink sink(*this);
  const int result = inflater_.Inflate(deflate64, source, sink, window_.data());
  // A cancel stops the decoder as a data error would; the data is sound.
  if (result == kInflateOk || cancelled()) return UnzipStatus::kOk;
  return result == kInflateOutOfMemory ? UnzipStatus::kMemory : UnzipStatus::kError;
}

UnzipStatus EntryExtractor::ExtractData(const EntryRecord& record) {
  const WideString& archive = reader_.name();
  crc_ = 0xFFFFFFFFu;
  // Not made new yet: something stood there, or it was only looked at.
  if (!output_) {
    // A link that cannot be removed is never written through.
    if (!PrepareReplace(file_name_, standing_) || !CreateOutput(DF_WRITE | DF_SHARE_READERS)) {
      ErrorHandler().CreateError(archive, file_name_);
      return UnzipStatus::kCreate;
    }
  }
  const std::uint64_t packed = local_.packed_size;
  bool preallocated = false;
  // Large, poorly compressed data: reserve the final size up front, unless
  // the archive is too small to hold that much data anyway.
  if (unpacked_size_ > 1000000 && unpacked_size_ / 1024 < packed &&
      !(unpacked_size_ > 100000000 && std::uint64_t(reader_.size()) <= packed)) {
    output_->Seek(std::int64_t(unpacked_size_), 0);
    output_->Truncate();
    output_->Seek(0, 0);
    preallocated = true;
  }
  output_preallocated_ = preallocated;
  ++files_made_;
  write_left_ = unpacked_size_;
  // An encrypted entry's reader limit was set past its encryption header.
  if (!cipher_.keyed()) reader_.LimitToEntry(packed, TrailingBytes());

  UnzipStatus status = UnzipStatus::kOk;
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
      ErrorHandler().UnknownMethod(archive, file_name_);
      cipher_.Wipe();
      reader_.SkipRestOfEntry();
      output_->Close();
      output_->Delete();
      output_.reset();
      output_preallocated_ = false;
      return UnzipStatus::kWarning;
  }
  // A run ending here leaves the partial file as it is (closed at the end),
  // unless a volume it needed is missing: nothing of it is left then.
  if (RunEnding()) {
    if (reader_.missing_volume()) {
      output_->set_report_errors(false);
      output_->Close();
      output_->Delete();
      output_.reset();
      output_preallocated_ = false;
    }
    return UnzipStatus::kEnded;
  }
  if (cancelled()) remove = true;
  if (status == UnzipStatus::kMemory) ErrorHandler().MemoryError();

  const std::uint32_t expected = (local_.flags & 8) ? record.crc : local_.crc;
  bool check_crc = true, authentic = true;
  if (cipher_.keyed() && aes_.present && !remove && status != UnzipStatus::kMemory) {
    authentic = CheckAuthentication();
    // AE-2 stores no CRC: the code alone vouches for the data.
    check_crc = aes_.vendor_version == 1;
  }
  cipher_.Wipe();
  if (!remove && status != UnzipStatus::kMemory &&
      (!authentic || (check_crc && ~crc_ != expected) || status == UnzipStatus::kError)) {
    ErrorHandler().ReportMessage(record.encrypted ? kMsgEncryptedCrcFailed : kMsgCrcFailed, {archive, file_name_});
    remove = true;
    status = UnzipStatus::kError;
  }
  if (preallocated && (status != UnzipStatus::kOk || write_left_ != 0)) output_->Truncate();
  if (remove) {
    output_->Delete();
  } else {
    const TimeValue modified = options_.modified_mode != 0 ? modified_ : 0;
    const TimeValue created = options_.created_mode != 0 ? created_ : 0;
    const TimeValue accessed = options_.accessed_mode != 0 ? accessed_ : 0;
    const std::uint32_t attributes = entry_attributes_ & 0x7F;
    // Times and attributes on the handle that wrote the file, in one call;
    // where the system has none, the attributes by name once it is closed.
    if (!output_->SetTimes(modified, created, accessed, &attributes)) {
      output_->SetTimes(modified, created, accessed);
      output_->Close();
      SetAttributes(file_name_, attributes);
    }
    output_->Close();
  }
  output_.reset();
  output_preallocated_ = false;
  reader_.SkipRestOfEntry();
  return status;
}

UnzipStatus EntryExtractor::ReadLocalHeader(const EntryRecord& record, UnzipStatus& status) {
  const UnzipStatus found = reader_.FindLocalHeader(record.local_offset, status);
  if (found != UnzipStatus::kOk) return found;
  std::uint8_t h[kLocalHeaderSize];
  if (reader_.ReadBytes(h, sizeof h) != sizeof h) {
    reader_.ReportCorrupt();
    return UnzipStatus::kEof;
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
  // The directory's sizes are known before the local extra field: they tell
  // where a part of the entry cut off by a volume's end is found.
  const std::uint64_t descriptor = sizes_follow ? ((record.packed_size | record.unpacked_size) >> 32 ? 24 : 16) : 0;
  const std::uint64_t after_header = std::uint64_t(local_.name_length) + local_.extra_length;
  reader_.NoteEntryRest(record.packed_size > UINT64_MAX - after_header - descriptor
                            ? UINT64_MAX
                            : after_header + record.packed_size + descriptor);
  const bool packed_escaped = local_.packed_size == 0xFFFFFFFFu;
  const bool unpacked_escaped = local_.unpacked_size == 0xFFFFFFFFu;
  if (sizes_follow) {
    local_.crc = record.crc;
    local_.packed_size = record.packed_size;
    local_.unpacked_size = record.unpacked_size;
  }
  UnzipStatus result = ReadHeaderName(reader_, local_.name_length, local_.flags, kHostNone, 0, header_);
  if (AtMostWarning(result)) {
    status = MergeStatus(status, result);
    result = ReadHeaderExtra(reader_, local_.extra_length, header_);
  }
  if (!AtMostWarning(result)) {
    ErrorHandler().ReportMessage(kMsgFileHeaderCorrupt, {reader_.name(), record.name});
    return result;
  }
  status = MergeStatus(status, result);
  // The local sizes and CRC are the ones the data is read and checked by.
  // Only an empty entry passes that check whatever the bytes: a local
  // header claiming one where the directory has data (a blanked or damaged
  // header) would make an empty file and call it whole.
  if (!sizes_follow && local_.unpacked_size == 0 && local_.crc == 0 && record.unpacked_size != 0) {
    ErrorHandler().ReportMessage(kMsgFileHeaderCorrupt, {reader_.name(), record.name});
    return UnzipStatus::kBad;
  }
  const Array<std::uint8_t>& extra = header_.extra;
  // Sizes that follow the data are the directory's; the local ZIP64 field
  // of such an entry holds no sizes worth taking.
  if (!sizes_follow) {
    WalkExtraField(extra.data(), extra.size(), [&](unsigned id, const std::uint8_t* data, std::size_t size) {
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
  ApplyTimeExtras(extra.data(), extra.size(), modified_, accessed_, created_);
  aes_ = AesExtra();
  if (local_.method == 99) {
    aes_ = FindAesExtra(extra.data(), extra.size());
    if (!aes_.present && record.aes.present) aes_ = record.aes;
    if (aes_.present) local_.method = std::uint16_t(aes_.real_method);
  }
  return UnzipStatus::kOk;
}

UnzipStatus EntryExtractor::MakeFolderEntry(const EntryRecord& record, UnzipStatus status, bool exists) {
  if (policy_.freshen) return status;
  // A file standing where the folder goes keeps its times: the folder's
  // contents will say that it cannot be made. (An existing folder was
  // remembered when it was looked at.)
  if (exists && plain_folders_.count(file_name_) == 0) return status;
  const std::uint32_t folder_attributes = (record.host == 0 || record.host == 11) ? entry_attributes_ : 0;
  if (!exists) {
    bool made = MakeFolder(file_name_, folder_attributes != 0, folder_attributes) == kMakeFolderCreated;
    if (!made) {
      MakeFolderPath(file_name_, true);
      made = MakeFolder(file_name_, folder_attributes != 0, folder_attributes) == kMakeFolderCreated;
    }
    if (!made) {
      ErrorHandler().ReportWithSystemError(kMsgCannotMakeFolder, {reader_.name(), file_name_});
      return status;
    }
    ++files_made_;
    plain_folders_.insert(file_name_);
  }
  deferred_bytes_ += file_name_.size() + 48;
  if (deferred_bytes_ < kDeferredLimit) {
    deferred_folders_.push_back({file_name_, options_.modified_mode != 0 ? modified_ : 0,
                                 options_.created_mode != 0 ? created_ : 0,
                                 options_.accessed_mode != 0 ? accessed_ : 0});
  }
  return status;
}

UnzipStatus EntryExtractor::Extract(const EntryRecord& record) {
  UnzipStatus status = UnzipStatus::kOk;
  cipher_.Wipe();  // an entry that failed early may have left it keyed
  if (reader_.multi_volume() && reader_.current_volume() != std::int64_t(record.disk)) {
    // A disk past the last one belongs to no volume of the set.
    if (record.disk > reader_.this_disk()) {
      reader_.ReportCorrupt();
      return UnzipStatus::kBad;
    }
    if (!reader_.OpenVolume(record.disk)) return UnzipStatus::kNoArchive;
  }
  const UnzipStatus header = ReadLocalHeader(record, status);
  if (RunEnding()) return UnzipStatus::kEnded;
  if (header != UnzipStatus::kOk) return header;
  const WideString& archive = reader_.name();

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
  const std::uint32_t file_read = reader_.multi_volume() ? std::min(record.disk, reader_.this_disk()) : 0;
  if (!overlap_guard_.Add(file_read, record.local_offset, span)) {
    ErrorHandler().ReportMessage(kMsgFileHeaderCorrupt, {archive, file_name_});
    stop_run_ = true;
    return UnzipStatus::kBad;
  }
  // A name that comes down to the destination or its parent makes and
  // touches nothing. A folder entry ("./") is harmless; a file cannot be
  // created under such a name, and says so.
  if (!IsUsableName(file_name_)) {
    if (!ui_.ShowCurrentFile(record.name, is_folder)) stop_run_ = true;
    if (is_folder) return status;
    platform::SetLastError(0);  // no system reason to show
    ErrorHandler().CreateError(archive, record.name);
    return MergeStatus(status, UnzipStatus::kCreate);
  }
  if (!ui_.ShowCurrentFile(file_name_, false)) {
    stop_run_ = true;
    return status;
  }

  bool found;
  if (ReachesThroughLink(file_name_, is_folder, found)) {
    if (is_folder) return status;  // an existing link stands for the folder: nothing to make
    platform::SetLastError(0);  // no system call failed: no reason to show
    ErrorHandler().CreateError(archive, file_name_);
    return MergeStatus(status, UnzipStatus::kCreate);
  }
  if (is_folder) return MakeFolderEntry(record, status, found);

  // The output is made new at once: only when something stands under its
  // name (the very name, as the system resolves it for the creation) is
  // that looked at, to replace, keep or ask. Freshen touches existing files
  // only, and an encrypted entry asks for its password before anything is
  // made: both look first.
  ExistingFile existing;
  standing_ = kInvalidAttributes;
  const bool made_first = !policy_.freshen && !record.encrypted;
  if (!made_first || !CreateOutput(DF_WRITE | DF_SHARE_READERS | DF_NEW)) {
    const std::uint32_t error = platform::LastError();
    existing.exists = GetAttributesAndTime(file_name_, standing_, existing.modified);
    if (!existing.exists) standing_ = kInvalidAttributes;
    if (!existing.exists && made_first) {
      platform::SetLastError(error);
      ErrorHandler().CreateError(archive, file_name_);
      return MergeStatus(status, UnzipStatus::kCreate);
    }
  }
  ReplaceDecision decision = DecideReplace(existing, modified_, policy_);
  if (decision == ReplaceDecision::kAsk) {
    const ReplaceAnswer answer = AskOverwrite(file_name_, unpacked_size_, modified_);
    if (answer == ReplaceAnswer::kCancel) {
      stop_run_ = true;
      return status;
    }
    decision = answer == ReplaceAnswer::kNo ? ReplaceDecision::kSkip : ReplaceDecision::kExtract;
  }
  if (decision == ReplaceDecision::kSkip) {
    ui_.ShowCurrentFile(file_name_, true);
    return status;
  }

  if (record.encrypted) {
    // Method 99 without a usable AES field: no password could open it, and
    // the traditional check would keep asking for one.
    if (local_.method == 99) {
      ErrorHandler().UnknownMethod(archive, file_name_);
      return MergeStatus(status, UnzipStatus::kWarning);
    }
    const UnzipStatus set_up = SetUpDecryption(record);
    if (set_up == UnzipStatus::kEnded) return set_up;
    if (set_up == UnzipStatus::kPasswordCancelled && ui_.NoPasswordFailsEntry() && !ui_.CancelRequested()) {
      ErrorHandler().ReportMessage(kMsgWrongFilePassword, {archive, file_name_});
      ErrorHandler().SetExitCode(ExitDataError);
      return MergeStatus(status, UnzipStatus::kError);
    }
    if (set_up == UnzipStatus::kPasswordCancelled) {
      password_cancelled_ = true;
      stop_run_ = true;
      return status;
    }
    if (set_up != UnzipStatus::kOk) {
      ErrorHandler().ReportMessage(kMsgFileHeaderCorrupt, {archive, file_name_});
      return MergeStatus(status, set_up);
    }
  }
  return MergeStatus(status, ExtractData(record));
}

void EntryExtractor::ApplyDeferredFolderTimes() {
  for (std::size_t i = 0; i < deferred_folders_.size(); ++i) {
    if (i % 256 == 0) {
      ui_.PollUserBreak();
      if (RunEnding()) return;
    }
    const DeferredFolderTime& f = deferred_folders_[i];
    SetFolderTimes(f.name, f.modified, f.created, f.accessed);
  }
}

void EntryExtractor::Close() {
  if (output_) {
    // A partial file stays where it is when a run ends early.
    output_->set_report_errors(false);
    // Reserved space past the last written byte would read as data.
    if (output_preallocated_) output_->Truncate();
    output_->Close();
    output_.reset();
  }
  run_password_.Clear();
  cipher_.Wipe();
  WipeMemory(window_.data(), window_.size());
  header_.extra.clear();
}

}  // namespace zvx
