// The file object of both programs: a second attempt through the extended
// path form, workarounds for reads the system refuses for their size, and a
// fixed failure policy reported to the ErrorReporter.
#pragma once

#include <cstdint>
#include "common/array.h"

#include "common/platform_files.h"
#include "common/types.h"

namespace zvx {

enum DiskFileFlags : std::uint32_t {
  DF_UPDATE = 1,            // open: read and write
  DF_WRITE = 2,             // write only
  DF_SHARE_WRITERS = 4,     // open: others may write
  DF_DENY_READERS = 8,      // open: others may not read
  DF_SHARE_READERS = 0x10,  // create: others may read
  DF_NEW = 0x20,            // create: only where nothing stands (else fails with kErrorFileExists)
};

class DiskFile {
 public:
  DiskFile() = default;
  DiskFile(const DiskFile&) = delete;
  DiskFile& operator=(const DiskFile&) = delete;
  // A file created here and still open is deleted; any other is closed.
  virtual ~DiskFile();

  virtual bool Open(const WideString& name, std::uint32_t flags = 0);
  virtual bool Close();
  // Bytes read, 0 at the end; -1 only when a failure is not handled by policy.
  virtual std::int32_t Read(void* buffer, std::uint32_t size);
  // origin: 0 start, 1 current, 2 end. Failure is reported.
  virtual void Seek(std::int64_t offset, int origin);
  virtual std::int64_t Tell();
  virtual bool IsOpened() const { return handle_ != platform::kNoFile; }
  virtual std::int64_t FileLength();

  bool Create(const WideString& name, std::uint32_t flags);
  bool Delete();
  bool Write(const void* data, std::uint32_t size);
  bool RawSeek(std::int64_t offset, int origin);
  bool Truncate();
  // attributes, when given, are set in the same call (0: none); false then
  // also where the system has no such call.
  bool SetTimes(TimeValue modified, TimeValue created, TimeValue accessed, const std::uint32_t* attributes = nullptr);
  bool IsDevice() const;
  void UseStandardStream();

  const WideString& file_name() const { return file_name_; }
  void set_report_errors(bool report) { report_errors_ = report; }

 private:
  enum class Stream { kOrdinary, kStandard };
  // One read with the size workarounds; -1 on failure.
  std::int32_t RawRead(void* buffer, std::uint32_t size);
  bool SkipStream(std::uint64_t count);

  platform::FileHandle handle_ = platform::kNoFile;
  Stream stream_ = Stream::kOrdinary;
  WideString file_name_;
  bool created_here_ = false;
  bool report_errors_ = true;
  std::uint32_t create_flags_ = 0x100;  // never created
  std::uint64_t stream_position_ = 0;
  bool truncated_by_read_error_ = false;
};

// A whole text file as lines (ANSI, UTF-8 with BOM or UTF-16 with BOM);
// blank lines and trailing blanks dropped. An empty name reads standard input.
// complete, when given, tells whether the lines hold the whole file as it was
// written: false when a read failed, the file changed its length while it was
// read, the text ended early at a 0 byte, or the bytes were read as ANSI
// although they carry a byte-order mark or look like UTF-8.
bool ReadTextLines(const WideString& name, Array<WideString>& lines, bool* complete = nullptr);
// The encoding rules of ReadTextLines on bytes already read. whole, when
// given, is false when ANSI or UTF-8 text stopped before its last byte (at a
// 0 byte or a code point it cannot hold), and when the bytes were taken as
// ANSI although they begin with a byte-order mark or are UTF-8 with non-ASCII
// characters: such text is not what its writer meant, and saving it again
// would change it.
WideString DecodeTextFile(const Array<unsigned char>& bytes, bool* whole = nullptr);
// Splits text at CR and LF as ReadTextLines does: trailing spaces and tabs
// removed, empty pieces dropped.
void SplitTextLines(const WideString& text, Array<WideString>& lines);

}  // namespace zvx
