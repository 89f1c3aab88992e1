/*
 * Wraps a platform file handle, or standard input and output, adding size workarounds and the
 * shared ErrorReporter's retry and failure policy. Open and Create try the name through
 * CallWithNameForms. Read and Write ask the reporter whether to retry, and Seek and Tell report
 * their failures to it. In standard-stream mode the handle is fetched from the platform on each
 * read or write, a byte counter gives the position, and seeking is done by reading forward. The
 * free functions read a whole text file through DiskFile, choose its encoding from a byte-order
 * mark, and split it into trimmed, non-empty lines.
 */
#include "common/disk_file.h"

#include <algorithm>

#include "common/error_reporter.h"
#include "common/folders.h"
#include "common/name_forms.h"
#include "common/paths.h"
#include "common/platform.h"
#include "common/strings.h"

namespace zvx {

namespace {

// A failed read above this size from a character device or pipe is retried at this size.
constexpr std::uint32_t kDeviceReadLimit = 20000;
// A read above this size that is refused with a lock violation is retried at this size.
constexpr std::uint32_t kLockedReadLimit = 32768;
// Standard output is written in pieces of at most this many bytes.
constexpr std::uint32_t kStreamWritePiece = 16384;

}  // namespace

// A file this object created and still holds open is removed here, so a caller that wants to keep
// a created file must Close it first.
DiskFile::~DiskFile() {
  if (handle_ == platform::kNoFile) return;
  if (created_here_) {
    Delete();
  } else {
    Close();
  }
}

// DF_WRITE opens write-only and anything else opens read-only; DF_UPDATE adds writing. Others may
// read unless DF_DENY_READERS is given, and may write only with DF_SHARE_WRITERS. On failure the
// object has no handle and keeps its old name.
bool DiskFile::Open(const WideString& name, std::uint32_t flags) {
  unsigned access = (flags & DF_WRITE) ? unsigned(platform::kAccessWrite) : unsigned(platform::kAccessRead);
  if (flags & DF_UPDATE) access |= platform::kAccessWrite;
  unsigned share = (flags & DF_DENY_READERS) ? 0u : unsigned(platform::kShareRead);
  if (flags & DF_SHARE_WRITERS) share |= platform::kShareWrite;
  // Reopening lets go of the old handle first: it could deny the new one.
  if (handle_ != platform::kNoFile && stream_ == Stream::kOrdinary) platform::CloseFile(handle_);
  handle_ = platform::kNoFile;
  // Tries the name in each form CallWithNameForms offers until one gives a handle; kNoFile marks a
  // failed try.
  const platform::FileHandle h = CallWithNameForms(
      name, [access, share](const WideString& n) { return platform::OpenExisting(n, access, share); },
      platform::kNoFile);
  if (h == platform::kNoFile) return false;
  handle_ = h;
  created_here_ = false;
  stream_ = Stream::kOrdinary;
  file_name_ = name;
  truncated_by_read_error_ = false;
  return true;
}

// Without DF_WRITE the new file is opened for both reading and writing. Others may read it only
// with DF_SHARE_READERS, and DF_NEW makes the call fail where a file already exists.
bool DiskFile::Create(const WideString& name, std::uint32_t flags) {
  create_flags_ = flags;
  const unsigned access =
      (flags & DF_WRITE) ? unsigned(platform::kAccessWrite) : unsigned(platform::kAccessRead | platform::kAccessWrite);
  const unsigned share = (flags & DF_SHARE_READERS) ? unsigned(platform::kShareRead) : 0u;
  if (handle_ != platform::kNoFile && stream_ == Stream::kOrdinary) platform::CloseFile(handle_);
  handle_ = platform::kNoFile;
  const bool only_new = (flags & DF_NEW) != 0;
  handle_ = CallWithNameForms(
      name,
      [access, share, only_new](const WideString& n) { return platform::CreateFileName(n, access, share, only_new); },
      platform::kNoFile,
      // Something found under the name is an answer, not a fault of its form.
      [] { return platform::LastError() != platform::kErrorFileExists; });
  // Marks the file as owned, so the destructor deletes it unless it is closed first.
  created_here_ = true;
  stream_ = Stream::kOrdinary;
  file_name_ = name;
  return handle_ != platform::kNoFile;
}

// A standard stream's handle belongs to the process and is not closed. Either way the object
// returns to ordinary mode.
bool DiskFile::Close() {
  bool ok = true;
  if (handle_ != platform::kNoFile) {
    if (stream_ == Stream::kOrdinary) ok = platform::CloseFile(handle_);
    handle_ = platform::kNoFile;
  }
  stream_ = Stream::kOrdinary;
  if (!ok && report_errors_) ErrorHandler().CloseError(file_name_);
  return ok;
}

// Also works on a closed file, removing it by the name last opened or created. Never removes
// anything while the object is on a standard stream.
bool DiskFile::Delete() {
  if (stream_ == Stream::kStandard) return false;
  if (handle_ != platform::kNoFile) Close();
  return RemoveFile(file_name_);
}

// Each workaround retries once with a smaller size and returns that shorter count. The recursion
// ends because the retried size no longer exceeds its limit.
std::int32_t DiskFile::RawRead(void* buffer, std::uint32_t size) {
  // The standard input handle is fetched again on every read rather than kept.
  if (stream_ == Stream::kStandard) handle_ = platform::StandardHandle(platform::StdStream::kInput);
  std::uint32_t got = 0;
  if (platform::ReadOnce(handle_, buffer, size, got)) return std::int32_t(got);
  const std::uint32_t error = platform::LastError();
  if (IsDevice() && size > kDeviceReadLimit) return RawRead(buffer, kDeviceReadLimit);
  // A closed pipe on standard input counts as the end of the data.
  if (stream_ == Stream::kStandard && error == platform::kErrorBrokenPipe) return 0;
  if (stream_ == Stream::kOrdinary && size > kLockedReadLimit && error == platform::kErrorLockViolation) {
    return RawRead(buffer, kLockedReadLimit);
  }
  return -1;
}

// When reporting is on, the reporter decides what a failure does. Retry loops, ignore ends the
// data for good, and any other answer reports the read error and returns -1. When reporting is
// off, a failure returns -1 at once.
std::int32_t DiskFile::Read(void* buffer, std::uint32_t size) {
  // After an ignored failure every read returns 0, as at the end of the file.
  if (truncated_by_read_error_) return 0;
  // Reads larger than a signed 32-bit count could report are split by callers.
  size = std::min<std::uint32_t>(size, 0x7FFFFFFF);
  std::int32_t total;
  for (;;) {
    total = RawRead(buffer, size);
    if (total != -1 || !report_errors_) break;
    if (stream_ == Stream::kOrdinary && handle_ != platform::kNoFile) {
      const RetryAnswer answer = ErrorHandler().AskRetryRead(file_name_);
      if (answer == RetryAnswer::kRetry) continue;
      if (answer == RetryAnswer::kIgnore) {
        // A damaged read ends the data as if the file were shorter.
        truncated_by_read_error_ = true;
        return 0;
      }
    }
    ErrorHandler().ReadError(WideString(), file_name_);
    return -1;
  }
  // A pipe can return less than was asked, so standard input is read again until the buffer is
  // full, the input ends, or a read fails.
  if (stream_ == Stream::kStandard) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (total > 0 && std::uint32_t(total) < size) {
      const std::int32_t more = RawRead(bytes + total, size - std::uint32_t(total));
      if (more <= 0) break;
      total += more;
    }
  }
  // Counted in every mode, but only standard-stream Tell and seeking use it.
  if (total > 0) stream_position_ += std::uint64_t(total);
  return total;
}

// Standard output is written in pieces and gives up at the first failure without asking. An
// ordinary file asks the reporter whether to retry a failed write.
bool DiskFile::Write(const void* data, std::uint32_t size) {
  if (size == 0) return true;
  for (;;) {
    std::uint32_t written = 0;
    bool ok;
    if (stream_ == Stream::kStandard) {
      const platform::FileHandle out = platform::StandardHandle(platform::StdStream::kOutput);
      const auto* bytes = static_cast<const unsigned char*>(data);
      ok = true;
      for (std::uint32_t done = 0; ok && done < size;) {
        const std::uint32_t piece = std::min(size - done, kStreamWritePiece);
        std::uint32_t n = 0;
        ok = platform::WriteOnce(out, bytes + done, piece, n);
        done += n;
        written = done;
      }
      if (ok) stream_position_ += size;
      return ok;
    }
    ok = platform::WriteOnce(handle_, data, size, written);
    if (ok) return true;
    if (!report_errors_) return false;
    if (ErrorHandler().AskRetryWrite(file_name_)) {
      // Write the whole block again from where it started.
      if (written > 0 && written < size) Seek(Tell() - std::int64_t(written), 0);
      continue;
    }
    ErrorHandler().WriteError(WideString(), file_name_);
    return false;
  }
}

// Reads and discards count bytes, because a standard stream cannot move its pointer. False when
// the input ends or fails first.
bool DiskFile::SkipStream(std::uint64_t count) {
  unsigned char scratch[4096];
  while (count > 0) {
    const std::uint32_t piece = std::uint32_t(std::min<std::uint64_t>(count, sizeof scratch));
    const std::int32_t n = RawRead(scratch, piece);
    if (n <= 0) return false;
    count -= std::uint64_t(n);
    stream_position_ += std::uint64_t(n);
  }
  return true;
}

// Without a handle nothing happens and the result is true. For ordinary files an origin outside 0
// to 2 fails.
bool DiskFile::RawSeek(std::int64_t offset, int origin) {
  if (handle_ == platform::kNoFile) return true;
  if (stream_ == Stream::kStandard) {
    switch (origin) {
      case 0:
        // A standard stream only moves forward, so a target behind the bytes already read fails.
        if (offset < 0 || std::uint64_t(offset) < stream_position_) return false;
        return SkipStream(std::uint64_t(offset) - stream_position_);
      case 1:
        return offset >= 0 && SkipStream(std::uint64_t(offset));
      // Seeking to the end of a standard stream reads and counts everything that is left.
      case 2: {
        unsigned char scratch[4096];
        for (;;) {
          const std::int32_t n = RawRead(scratch, sizeof scratch);
          if (n <= 0) return true;
          stream_position_ += std::uint64_t(n);
        }
      }
      default:
        return false;
    }
  }
  if (origin < 0 || origin > 2) return false;
  // A negative offset from the current position or from the end is first made absolute. Example:
  // 10 back from the end of a 100-byte file becomes position 90 from the start.
  if (offset < 0 && origin != 0) {
    std::int64_t base;
    if (origin == 1) {
      if (!platform::SetPointer(handle_, 0, 1, base)) return false;
    } else if (!platform::SetPointer(handle_, 0, 2, base)) {
      return false;
    }
    offset += base;
    origin = 0;
  }
  std::int64_t position;
  return platform::SetPointer(handle_, offset, origin, position);
}

void DiskFile::Seek(std::int64_t offset, int origin) {
  if (!RawSeek(offset, origin) && report_errors_) ErrorHandler().SeekError(file_name_);
}

std::int64_t DiskFile::Tell() {
  if (handle_ == platform::kNoFile) {
    if (report_errors_) ErrorHandler().SeekError(file_name_);
    return -1;
  }
  if (stream_ == Stream::kStandard) return std::int64_t(stream_position_);
  std::int64_t position;
  if (!platform::SetPointer(handle_, 0, 1, position)) {
    if (report_errors_) ErrorHandler().SeekError(file_name_);
    return -1;
  }
  return position;
}

// Measures by seeking to the end, then seeks back to the saved position so the caller's place is
// kept.
std::int64_t DiskFile::FileLength() {
  const std::int64_t saved = Tell();
  Seek(0, 2);
  const std::int64_t length = Tell();
  Seek(saved, 0);
  return length;
}

bool DiskFile::Truncate() { return handle_ != platform::kNoFile && platform::SetEnd(handle_); }

bool DiskFile::SetTimes(TimeValue modified, TimeValue created, TimeValue accessed, const std::uint32_t* attributes) {
  if (create_flags_ != 0x100 && (create_flags_ & DF_WRITE) == 0) platform::Flush(handle_);
  const std::uint64_t m = modified / 100, c = created / 100, a = accessed / 100;
  return platform::SetTimes(handle_, created != 0 ? &c : nullptr, accessed != 0 ? &a : nullptr,
                            modified != 0 ? &m : nullptr, attributes);
}

// Character devices and pipes both count as devices, which lets RawRead retry their large reads at
// the smaller size.
bool DiskFile::IsDevice() const {
  if (handle_ == platform::kNoFile) return false;
  const platform::FileType type = platform::TypeOf(handle_);
  return type == platform::FileType::kCharacterDevice || type == platform::FileType::kPipe;
}

// Position counting starts again at 0 for the new stream.
void DiskFile::UseStandardStream() {
  if (handle_ != platform::kNoFile && stream_ == Stream::kOrdinary) platform::CloseFile(handle_);
  handle_ = platform::StandardHandle(platform::StdStream::kInput);
  stream_ = Stream::kStandard;
  created_here_ = false;
  stream_position_ = 0;
}

// Tries UTF-8 with its mark, then UTF-16 with a mark in either byte order. Everything else is
// decoded as ANSI, including a marked file that fails its check.
WideString DecodeTextFile(const Array<unsigned char>& bytes, bool* whole) {
  const std::size_t n = bytes.size();
  // ANSI and UTF-8 text ends at a 0 byte; UTF-16 keeps every unit.
  auto has_zero_byte = [&](std::size_t from) {
    return std::find(bytes.begin() + std::ptrdiff_t(from), bytes.end(), 0) != bytes.end();
  };
  if (whole != nullptr) *whole = true;
  if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF &&
      Utf8IsValid(reinterpret_cast<const char*>(bytes.data()) + 3, n - 3)) {
    NarrowString text(bytes.begin() + 3, bytes.end());
    WideString out;
    const bool decoded = Utf8ToWide(text.c_str(), out);
    if (whole != nullptr) *whole = decoded && !has_zero_byte(3);
    return out;
  }
  if (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    const bool little = bytes[0] == 0xFF;
    // Real UTF-16 text has some unit whose high byte is a control value; a
    // mark alone is an empty UTF-16 file.
    bool control_high = n == 2;
    // Checks the high byte of each unit: odd offsets from 3 in little-endian, even offsets from 2
    // in big-endian. Example: "A" stored as 41 00 has a high byte of 0, below 0x20, so the text
    // counts as UTF-16.
    for (std::size_t i = little ? 3 : 2; i < n; i += 2) {
      if (bytes[i] < 0x20 && bytes[i] != 0x0A && bytes[i] != 0x0D) {
        control_high = true;
        break;
      }
    }
    if (control_high) {
      WideString out;
      // An odd last byte belongs to no unit and is left out.
      for (std::size_t i = 2; i + 1 < n; i += 2) {
        out.push_back(little ? char16_t(bytes[i] | (bytes[i + 1] << 8)) : char16_t((bytes[i] << 8) | bytes[i + 1]));
      }
      return out;
    }
  }
  if (whole != nullptr) {
    const bool marked = (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) ||
                        (n >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF)));
    // A byte of 0x80 or more that forms valid UTF-8 points to text written as UTF-8, which ANSI
    // decoding would change.
    const bool high = std::any_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b >= 0x80; });
    const bool looks_utf8 = high && Utf8IsValid(reinterpret_cast<const char*>(bytes.data()), n);
    *whole = !has_zero_byte(0) && !marked && !looks_utf8;
  }
  return AnsiToWide(NarrowString(bytes.begin(), bytes.end()));
}

// A CR LF pair leaves an empty piece between the two characters, and flush drops it.
void SplitTextLines(const WideString& text, Array<WideString>& lines) {
  WideString line;
  auto flush = [&]() {
    while (!line.empty() && IsSpace(line.back())) line.pop_back();
    if (!line.empty()) lines.push_back(line);
    line.clear();
  };
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') {
      flush();
    } else {
      line.push_back(c);
    }
  }
  flush();
}

// Reads in 4096-byte steps, growing the buffer before each read and shrinking it to what arrived,
// until a read returns 0 or -1.
bool ReadTextLines(const WideString& name, Array<WideString>& lines, bool* complete) {
  DiskFile file;
  if (name.empty()) {
    file.UseStandardStream();
  } else if (!file.Open(name, 0)) {
    return false;
  }
  Array<unsigned char> bytes;
  std::int32_t n = 0;
  for (;;) {
    const std::size_t used = bytes.size();
    bytes.resize(used + 4096);
    n = file.Read(bytes.data() + used, 4096);
    bytes.resize(used + (n > 0 ? std::size_t(n) : 0));
    if (n <= 0) break;
  }
  bool whole = true;
  const WideString text = DecodeTextFile(bytes, &whole);
  SplitTextLines(text, lines);
  if (complete != nullptr) {
    // A read error that was ignored ends the data early, like the end of the
    // file; only the length tells them apart.
    bool read_all = n == 0;
    // Standard input has no length to compare, so only named files are checked against the number
    // of bytes read.
    if (read_all && !name.empty()) read_all = file.FileLength() == std::int64_t(bytes.size());
    *complete = read_all && whole;
  }
  return true;
}

}  // namespace zvx
