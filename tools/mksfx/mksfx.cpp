// mksfx [-m MODULE] [-c SCRIPTFILE] [-l LANGFILE] [--preload "a.dll b.dll"]
//       [--store] [--split SIZE] [--icon FILE.ico] [--picture FILE.png|FILE.bmp]
//       [--picture-hidpi FILE.png] -o OUT.exe (ARCHIVE.zip | FOLDER)
// mksfx --check SCRIPTFILE
//
// Builds a self-extracting archive. Output layout:
//   module copy (its "xlistpos" field holding the preload list's offset)
//   preload list: UTF-16LE names, ended by a 0 unit (only with --preload)
//   language file bytes (only with -l)
//   the archive, its recorded offsets shifted by everything in front of it,
//   the script as its comment (Windows-1252).
// A folder is zipped first (Deflate, or stored with --store). The output is
// written to a temporary file beside OUT and renamed into place at the end.
// With --split SIZE (bytes, or k, m, g), entries that do not fit SIZE bytes
// go to OUT.z01, OUT.z02, ... (each at most SIZE bytes) and OUT.exe is the
// last volume: the module, up to SIZE bytes of whole entries and the whole
// directory, its offsets counted from the module's start.
// With SOURCE_DATE_EPOCH set, times of a folder's entries later than it are
// clamped to it, so that the same sources give the same bytes.
#include <zlib.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "tools/mksfx/module_branding.h"
#include "tools/mksfx/pe_resources.h"
#include "tools/mksfx/script_check.h"

#ifndef ZVX_DEFAULT_MODULE
#define ZVX_DEFAULT_MODULE ""
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;  // raw bytes
using u64 = std::uint64_t;
using u32 = std::uint32_t;
using u16 = std::uint16_t;

constexpr u32 kLocalSig = 0x04034b50;
constexpr u32 kCentralSig = 0x02014b50;
constexpr u32 kEndSig = 0x06054b50;
constexpr u32 kZip64EndSig = 0x06064b50;
constexpr u32 kZip64LocatorSig = 0x07064b50;
constexpr u32 kSpanSig = 0x08074b50;
constexpr u32 kMax32 = 0xFFFFFFFFu;
constexpr u16 kMax16 = 0xFFFF;
// The module reads the last 65,536 bytes for the end record and its comment.
constexpr std::size_t kMaxScript = 65536 - 22;
constexpr std::size_t kMaxPreloadBytes = 0x7FFE;
// The module looks for language markers in 512 blocks of 8,192 bytes that overlap by 16.
constexpr u64 kLanguageSearchEnd = 512ull * (8192 - 16);

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& message) { throw Failure(message); }

std::string Show(const fs::path& p) { return p.u8string(); }

u16 Get16(const Bytes& b, std::size_t at) { return u16(u16(std::uint8_t(b[at])) | u16(std::uint8_t(b[at + 1]) << 8)); }
u32 Get32(const Bytes& b, std::size_t at) { return u32(Get16(b, at)) | (u32(Get16(b, at + 2)) << 16); }
u64 Get64(const Bytes& b, std::size_t at) { return u64(Get32(b, at)) | (u64(Get32(b, at + 4)) << 32); }
void Set16(Bytes& b, std::size_t at, u16 v) {
  b[at] = char(v & 0xFF);
  b[at + 1] = char(v >> 8);
}
void Set32(Bytes& b, std::size_t at, u32 v) {
  Set16(b, at, u16(v & 0xFFFF));
  Set16(b, at + 2, u16(v >> 16));
}
void Set64(Bytes& b, std::size_t at, u64 v) {
  Set32(b, at, u32(v & kMax32));
  Set32(b, at + 4, u32(v >> 32));
}
void Put16(Bytes& b, u16 v) {
  b.append(2, '\0');
  Set16(b, b.size() - 2, v);
}
void Put32(Bytes& b, u32 v) {
  b.append(4, '\0');
  Set32(b, b.size() - 4, v);
}
void Put64(Bytes& b, u64 v) {
  b.append(8, '\0');
  Set64(b, b.size() - 8, v);
}

Bytes ReadWholeFile(const fs::path& path, const char* what) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) Fail(std::string(what) + " not found or not a file: " + Show(path));
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot open ") + what + ": " + Show(path));
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Fail(std::string("cannot read ") + what + ": " + Show(path));
  return data;
}

// ---- text conversions ----

[[noreturn]] void FailNul(std::size_t line) {
  Fail("script line " + std::to_string(line) +
       ": a NUL character; the module stops reading the script there (a UTF-16 file without a byte-order mark?)");
}

// The script as the module reads it: Windows-1252 bytes, which it reads up to
// the first 0. UTF-8 (with or without a byte-order mark) and UTF-16 with a
// byte-order mark are converted; anything else is taken as ANSI.
Bytes ScriptToAnsi(const Bytes& raw) {
  Bytes text = raw;
  std::u32string cps;
  if (text.size() >= 2 && (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0)) {
    const bool big_endian = text[0] == '\xFE';
    if (!mksfx::DecodeUtf16(text.substr(2), big_endian, cps))
      Fail("script file starts with a UTF-16 byte-order mark but is not valid UTF-16");
  } else {
    const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (bom) text.erase(0, 3);
    if (!mksfx::DecodeUtf8(text, cps)) {
      if (bom) Fail("script file starts with a UTF-8 byte-order mark but is not valid UTF-8");
      // Already ANSI.
      const std::size_t nul = text.find('\0');
      if (nul != Bytes::npos)
        FailNul(1 + std::size_t(std::count(text.begin(), text.begin() + std::ptrdiff_t(nul), '\n')));
      return text;
    }
  }
  Bytes out;
  std::size_t line = 1;
  for (char32_t cp : cps) {
    if (cp == '\n') ++line;
    if (cp == 0) FailNul(line);
    const int byte = mksfx::Windows1252Byte(cp);
    if (byte < 0)
      Fail("script line " + std::to_string(line) + ": character " + mksfx::CodePointName(cp) +
           " cannot be written in the ANSI code page (Windows-1252)");
    out.push_back(char(byte));
  }
  return out;
}

void AppendUtf16(Bytes& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    Put16(out, u16(0xD800 + (cp >> 10)));
    Put16(out, u16(0xDC00 + (cp & 0x3FF)));
  } else {
    Put16(out, u16(cp));
  }
}

// Prints the script's findings on stderr; false when one is an error.
bool CheckScriptFile(const fs::path& path, const Bytes& raw) {
  bool ok = true;
  for (const mksfx::Finding& finding : mksfx::CheckScript(raw)) {
    std::fprintf(stderr, "%s\n", mksfx::FormatFinding(Show(path), finding).c_str());
    ok = ok && !finding.error;
  }
  return ok;
}

// ---- the module and what goes with it ----

struct Options {
  fs::path module, script, language, output, input;
  std::string preload;
  bool has_script = false, has_language = false, has_preload = false, store = false;
  fs::path icon, picture, picture_hidpi;
  bool has_source_date = false;
  std::time_t source_date = 0;
  u64 split_size = 0;  // 0: one file
};

fs::path OwnExecutable() {
#ifdef _WIN32
  std::wstring buf(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
  buf.resize(n);
  return fs::path(buf);
#else
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec);
#endif
}

fs::path DefaultModule() {
  const fs::path relative = fs::u8path(ZVX_DEFAULT_MODULE);
  const fs::path exe = OwnExecutable();
  if (relative.empty() || exe.empty()) Fail("no default module known; name one with -m MODULE");
  const fs::path module = (exe.parent_path() / relative).lexically_normal();
  std::error_code ec;
  if (!fs::is_regular_file(module, ec))
    Fail("the default module " + Show(module) +
         " is missing: build it (cmake --preset win32 && cmake --build build/win32 --target zipstub) or name one "
         "with -m MODULE");
  return module;
}

const char kMarker8[] = "***messages**";  // 13 characters

std::size_t FindLanguageMarker(const Bytes& data) {
  Bytes wide;
  for (const char* p = kMarker8; *p; ++p) Put16(wide, u16(*p));
  const std::size_t narrow = data.find(kMarker8);
  const std::size_t utf16 = data.find(wide);
  return std::min(narrow, utf16);
}

// The module reads language text up to its first 0 unit: without one it would
// go on into the archive's bytes. 8-bit text gets a 0 byte; UTF-16 text a 0
// unit in step with the marker, whatever the file's byte count.
void EndLanguageText(Bytes& language) {
  Bytes wide;
  for (const char* p = kMarker8; *p; ++p) Put16(wide, u16(*p));
  const std::size_t marker = FindLanguageMarker(language);
  const bool utf16 = language.compare(marker, wide.size(), wide) == 0;
  if (utf16 && (language.size() - marker) % 2 != 0) language.push_back(0);
  language.push_back(0);
  if (utf16) language.push_back(0);
}

// Writes the preload offset into the module's only "xlistpos" field.
void PatchPreloadField(Bytes& module, u64 offset) {
  const std::size_t field = module.find("xlistpos");
  if (field == Bytes::npos) Fail("the module has no \"xlistpos\" field for the preload list");
  if (module.find("xlistpos", field + 1) != Bytes::npos)
    Fail("the module has more than one \"xlistpos\" field; which one it reads is unknown");
  const std::string digits = std::to_string(offset);
  if (digits.size() > 8) Fail("the preload list's offset " + digits + " does not fit the 8-digit field");
  module.replace(field, 8, std::string(8 - digits.size(), '0') + digits);
}

Bytes PreloadList(const std::string& names) {
  std::u32string cps;
  if (!mksfx::DecodeUtf8(names, cps)) Fail("the --preload list is not valid UTF-8 text");
  bool any = false;
  Bytes out;
  for (char32_t cp : cps) {
    if (cp == 0) Fail("the --preload list contains a NUL character");
    if (cp != ' ' && cp != '\t') any = true;
    AppendUtf16(out, cp);
  }
  if (!any) Fail("the --preload list is empty");
  Put16(out, 0);  // the module's tokenizer stops at a 0 unit, not at the list's end
  if (out.size() > kMaxPreloadBytes)
    Fail("the --preload list is " + std::to_string(out.size()) + " bytes as UTF-16; the module reads at most " +
         std::to_string(kMaxPreloadBytes));
  return out;
}

// ---- output file ----

class Output {
 public:
  explicit Output(const fs::path& final_path) : final_(final_path) {
    const fs::path dir = final_.parent_path().empty() ? fs::path(".") : final_.parent_path();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) Fail("the output folder does not exist: " + Show(dir));
    if (fs::is_directory(final_, ec)) Fail("the output names a folder: " + Show(final_));
    temp_ = final_;
    temp_ += ".mksfx-tmp";
    // Whatever stands under the temporary name (a link left there, say) is
    // removed, never written through.
    fs::remove(temp_, ec);
    out_.open(temp_, std::ios::binary | std::ios::trunc | std::ios::out);
    if (!out_) Fail("cannot create " + Show(temp_));
  }
  ~Output() {
    if (!committed_) {
      out_.close();
      std::error_code ec;
      fs::remove(temp_, ec);
    }
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(const char* data, std::size_t n) {
    out_.write(data, std::streamsize(n));
    if (!out_) Fail("cannot write " + Show(temp_));
    position_ += n;
    end_ = std::max(end_, position_);
  }
  void Write(const Bytes& b) { Write(b.data(), b.size()); }
  u64 Position() const { return position_; }
  void Seek(u64 at) {
    out_.seekp(std::streamoff(at));
    if (!out_) Fail("cannot seek in " + Show(temp_));
    position_ = at;
  }
  // Closes, cuts off what a rewritten entry left behind, and renames into place.
  // A rewritten module's checksum then covers the whole file.
  void Commit(std::size_t checksum_field = 0) {
    Finish(checksum_field);
    Place();
  }
  // Commit in two steps: the file complete under its temporary name, then
  // put in place (until then the temporary is removed with this object).
  void Finish(std::size_t checksum_field = 0) {
    out_.close();
    if (!out_) Fail("cannot write " + Show(temp_));
    std::error_code ec;
    if (end_ > position_) fs::resize_file(temp_, position_, ec);
    if (ec) Fail("cannot shorten " + Show(temp_) + ": " + ec.message());
    std::string error;
    if (checksum_field != 0 && !zvx::pe::UpdateFileChecksum(temp_, checksum_field, error)) Fail(error);
  }
  void Place() {
    std::error_code ec;
    fs::rename(temp_, final_, ec);
    if (ec) Fail("cannot rename " + Show(temp_) + " to " + Show(final_) + ": " + ec.message());
    committed_ = true;
  }

 private:
  fs::path final_, temp_;
  std::ofstream out_;
  u64 position_ = 0, end_ = 0;
  bool committed_ = false;
};

// ---- an existing archive, appended with its offsets shifted ----

struct ArchiveTail {
  u64 directory_offset = 0;  // where the archive's bytes are copied up to
  Bytes tail;                // central directory through the end record, comment dropped
  Bytes comment;
};

// Shifts a recorded offset; past 4 GiB it would need a ZIP64 field the archive lacks.
u32 Shift32(u32 value, u64 prefix, const char* what) {
  const u64 shifted = u64(value) + prefix;
  if (shifted >= kMax32)
    Fail(std::string("shifting the ") + what + " past 4 GiB would need ZIP64 fields; not supported");
  return u32(shifted);
}

ArchiveTail ReadArchive(const fs::path& path, u64 prefix) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot open archive " + Show(path));
  std::error_code ec;
  const u64 size = fs::file_size(path, ec);
  if (ec) Fail("cannot read archive " + Show(path));
  const u64 window = std::min<u64>(size, 22 + 65535 + 20);
  Bytes last(std::size_t(window), '\0');
  in.seekg(std::streamoff(size - window));
  in.read(last.data(), std::streamsize(window));
  if (!in) Fail("cannot read archive " + Show(path));

  // The end record nearest the end whose comment reaches exactly to the end.
  std::size_t end = Bytes::npos;
  for (std::size_t i = window >= 22 ? std::size_t(window - 22) + 1 : 0; i-- > 0;) {
    if (Get32(last, i) == kEndSig && i + 22 + Get16(last, i + 20) == window) {
      end = i;
      break;
    }
  }
  if (end == Bytes::npos) Fail(Show(path) + " is not a ZIP archive (no end of central directory record)");
  const u64 end_pos = size - window + end;
  u64 this_disk = Get16(last, end + 4), directory_disk = Get16(last, end + 6);
  u64 disk_entries = Get16(last, end + 8), entries = Get16(last, end + 10);
  u64 directory_size = Get32(last, end + 12), directory_offset = Get32(last, end + 16);

  ArchiveTail result;
  result.comment = last.substr(end + 22);

  // ZIP64: the locator sits right in front of the end record.
  u64 zip64_end_pos = 0;
  bool zip64 = false;
  if (end >= 20 && Get32(last, end - 20) == kZip64LocatorSig) {
    const std::size_t loc = end - 20;
    zip64_end_pos = Get64(last, loc + 8);
    if (Get32(last, loc + 4) != 0 || Get32(last, loc + 16) > 1) Fail(Show(path) + " is a split archive; not supported");
    if (zip64_end_pos + 56 > end_pos - 20) Fail(Show(path) + " has a damaged ZIP64 end record locator");
    Bytes rec(56, '\0');
    in.seekg(std::streamoff(zip64_end_pos));
    in.read(rec.data(), 56);
    if (!in || Get32(rec, 0) != kZip64EndSig)
      Fail(Show(path) + ": no ZIP64 end record where its locator points (data in front of the archive?)");
    zip64 = true;
    this_disk = Get32(rec, 16), directory_disk = Get32(rec, 20);
    disk_entries = Get64(rec, 24), entries = Get64(rec, 32);
    directory_size = Get64(rec, 40), directory_offset = Get64(rec, 48);
  }
  if (this_disk != 0 || directory_disk != 0 || disk_entries != entries)
    Fail(Show(path) + " is a split archive; not supported");
  const u64 records_end = zip64 ? zip64_end_pos : end_pos;
  if (directory_offset + directory_size != records_end)
    Fail(Show(path) +
         ": the central directory is not where the end record says (data in front of the archive, "
         "or a damaged archive); not supported");

  // The first bytes tell a spanned archive and confirm a local header.
  if (directory_offset > 0) {
    Bytes head(4, '\0');
    in.seekg(0);
    in.read(head.data(), 4);
    if (!in) Fail("cannot read archive " + Show(path));
    if (Get32(head, 0) == kSpanSig || head == "PK00") Fail(Show(path) + " is a split archive; not supported");
    if (Get32(head, 0) != kLocalSig) Fail(Show(path) + " does not start with a ZIP local header");
  }

  // Central directory and ZIP64 records, up to and including the end record.
  const u64 tail_size = end_pos + 22 - directory_offset;
  result.directory_offset = directory_offset;
  result.tail.assign(std::size_t(tail_size), '\0');
  in.seekg(std::streamoff(directory_offset));
  in.read(result.tail.data(), std::streamsize(tail_size));
  if (!in) Fail("cannot read the central directory of " + Show(path));
  Bytes& t = result.tail;

  std::size_t at = 0;
  for (u64 n = 0; n < entries; ++n) {
    if (at + 46 > directory_size || Get32(t, at) != kCentralSig)
      Fail(Show(path) + ": central directory entry " + std::to_string(n + 1) + " is damaged");
    const std::size_t name_len = Get16(t, at + 28), extra_len = Get16(t, at + 30), comment_len = Get16(t, at + 32);
    const std::size_t next = at + 46 + name_len + extra_len + comment_len;
    if (next > directory_size) Fail(Show(path) + ": central directory entry " + std::to_string(n + 1) + " is damaged");
    const u32 usize = Get32(t, at + 24), csize = Get32(t, at + 20), offset = Get32(t, at + 42);
    const u16 disk = Get16(t, at + 34);
    if (disk != 0 && disk != kMax16) Fail(Show(path) + " is a split archive; not supported");
    if (offset == kMax32) {
      // The real offset is in the ZIP64 extra field, after the sizes that are escaped.
      bool done = false;
      for (std::size_t x = at + 46 + name_len; x + 4 <= at + 46 + name_len + extra_len;) {
        const u16 id = Get16(t, x), len = Get16(t, x + 2);
        if (id == 1) {
          const std::size_t field = x + 4 + (usize == kMax32 ? 8 : 0) + (csize == kMax32 ? 8 : 0);
          if (field + 8 > x + 4 + len) break;
          Set64(t, field, Get64(t, field) + prefix);
          done = true;
          break;
        }
        x += 4 + std::size_t(len);
      }
      if (!done) Fail(Show(path) + ": an entry's ZIP64 offset field is missing");
    } else {
      Set32(t, at + 42, Shift32(offset, prefix, "local header offset"));
    }
    at = next;
  }
  if (at != directory_size) Fail(Show(path) + ": the central directory size does not match its entries");

  const std::size_t end_at = std::size_t(end_pos - directory_offset);
  if (zip64) {
    const std::size_t z = std::size_t(zip64_end_pos - directory_offset);
    Set64(t, z + 48, Get64(t, z + 48) + prefix);
    Set64(t, end_at - 20 + 8, zip64_end_pos + prefix);
  }
  const u32 recorded = Get32(t, end_at + 16);
  if (recorded != kMax32) Set32(t, end_at + 16, Shift32(recorded, prefix, "central directory offset"));
  t.resize(end_at + 20);  // the comment length and comment are written afresh
  return result;
}

void CopyFrom(std::ifstream& in, const fs::path& path, u64 from, u64 count, Output& out) {
  std::vector<char> buf(1 << 20);
  in.clear();
  in.seekg(std::streamoff(from));
  while (count > 0) {
    const std::size_t n = std::size_t(std::min<u64>(count, buf.size()));
    in.read(buf.data(), std::streamsize(n));
    if (!in) Fail("cannot read " + Show(path));
    out.Write(buf.data(), n);
    count -= n;
  }
}

void CopyRange(const fs::path& path, u64 count, Output& out) {
  std::ifstream in(path, std::ios::binary);
  CopyFrom(in, path, 0, count, out);
}

// ---- our own ZIP writer for a folder ----

struct Entry {
  std::string name;  // UTF-8, '/' separators, folders end with '/'
  fs::path path;
  bool folder = false;
  u64 size = 0;
  std::time_t mtime = 0;
  // Filled while writing.
  u64 offset = 0, packed = 0;
  u32 crc = 0;
  u16 method = 0;
};

std::time_t ModificationTime(const fs::path& p) {
#ifdef _WIN32
  struct _stat64 st;
  if (_wstat64(p.c_str(), &st) != 0) Fail("cannot read the time of " + Show(p));
#else
  struct stat st;
  if (stat(p.c_str(), &st) != 0) Fail("cannot read the time of " + Show(p));
#endif
  return std::time_t(st.st_mtime);
}

void DosTime(std::time_t t, u16& time, u16& date) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  if (tm.tm_year < 80) {  // DOS dates start in 1980
    time = 0, date = u16((0 << 9) | (1 << 5) | 1);
    return;
  }
  if (tm.tm_year > 207) {  // and end in 2107
    time = u16((23 << 11) | (59 << 5) | 29), date = u16((127 << 9) | (12 << 5) | 31);
    return;
  }
  time = u16((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  date = u16(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
}

// SOURCE_DATE_EPOCH, when set: no entry made from a folder is later.
const std::time_t* g_source_date = nullptr;

void Collect(const fs::path& dir, const std::string& prefix, std::vector<Entry>& out) {
  std::vector<fs::directory_entry> items;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), last; !ec && it != last; it.increment(ec)) items.push_back(*it);
  if (ec) Fail("cannot list folder " + Show(dir) + ": " + ec.message());
  std::sort(items.begin(), items.end(),
            [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
  for (const auto& item : items) {
    const fs::path p = item.path();
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec) Fail("cannot read " + Show(p) + ": " + ec.message());
    std::u32string cps;
    const std::string leaf = p.filename().u8string();
    if (!mksfx::DecodeUtf8(leaf, cps)) Fail("the name of " + Show(p) + " is not valid UTF-8");
    Entry e;
    e.path = p;
    e.mtime = ModificationTime(p);
    if (g_source_date != nullptr && e.mtime > *g_source_date) e.mtime = *g_source_date;
    if (fs::is_symlink(st)) Fail("symbolic links are not supported: " + Show(p));
    if (fs::is_directory(st)) {
      e.folder = true;
      e.name = prefix + leaf + "/";
      out.push_back(e);
      Collect(p, e.name, out);
    } else if (fs::is_regular_file(st)) {
      e.name = prefix + leaf;
      e.size = fs::file_size(p, ec);
      if (ec) Fail("cannot read the size of " + Show(p));
      out.push_back(e);
    } else {
      Fail("not a file or folder: " + Show(p));
    }
  }
}

bool NeedsUtf8Flag(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return std::uint8_t(c) >= 0x80; });
}

Bytes TimeExtra(std::time_t mtime) {
  Bytes x;
  if (mtime < 0 || u64(mtime) > kMax32) return x;
  Put16(x, 0x5455);
  Put16(x, 5);
  x.push_back(1);  // modification time present
  Put32(x, u32(mtime));
  return x;
}

// Streams one file into the output; Deflate falls back to stored when it does not shrink.
void WriteData(Entry& e, Output& out, bool store) {
  std::ifstream in(e.path, std::ios::binary);
  if (!in) Fail("cannot open " + Show(e.path));
  const u64 start = out.Position();
  std::vector<char> buf(1 << 16), zbuf(1 << 16);
  uLong crc = crc32(0L, Z_NULL, 0);
  u64 total = 0;
  z_stream z{};
  const bool deflating = !store && e.size > 0;
  if (deflating && deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Fail("zlib could not start Deflate");
  struct ZGuard {
    z_stream* z;
    bool on;
    ~ZGuard() {
      if (on) deflateEnd(z);
    }
  } guard{&z, deflating};
  for (;;) {
    in.read(buf.data(), std::streamsize(buf.size()));
    const std::size_t n = std::size_t(in.gcount());
    if (in.bad()) Fail("cannot read " + Show(e.path));
    const bool last = n < buf.size();
    total += n;
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), uInt(n));
    if (!deflating) {
      out.Write(buf.data(), n);
    } else {
      z.next_in = reinterpret_cast<Bytef*>(buf.data());
      z.avail_in = uInt(n);
      int rc = Z_OK;
      do {
        z.next_out = reinterpret_cast<Bytef*>(zbuf.data());
        z.avail_out = uInt(zbuf.size());
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) Fail("zlib failed while compressing " + Show(e.path));
        out.Write(zbuf.data(), zbuf.size() - z.avail_out);
      } while (z.avail_out == 0 || (last && rc != Z_STREAM_END));
    }
    if (last) break;
  }
  if (total != e.size) Fail(Show(e.path) + " changed while it was read");
  e.crc = u32(crc);
  e.packed = out.Position() - start;
  e.method = deflating ? 8 : 0;
  if (deflating && e.packed >= e.size) {
    out.Seek(start);
    e.method = 0;
    CopyRange(e.path, e.size, out);
    e.packed = e.size;
  }
}

void WriteFolder(const fs::path& folder, Output& out, const Bytes& comment, bool store) {
  std::vector<Entry> entries;
  Collect(folder, "", entries);
  for (Entry& e : entries) {
    if (e.name.size() > kMax16) Fail("name too long for ZIP: " + e.name);
    u16 time = 0, date = 0;
    DosTime(e.mtime, time, date);
    const bool big = e.size >= kMax32;
    e.offset = out.Position();
    Bytes h;
    Put32(h, kLocalSig);
    Put16(h, big ? 45 : 20);
    Put16(h, NeedsUtf8Flag(e.name) ? 0x0800 : 0);
    Put16(h, 0);  // method, CRC and sizes are set after the data
    Put16(h, time);
    Put16(h, date);
    Put32(h, 0);
    Put32(h, big ? kMax32 : 0);
    Put32(h, big ? kMax32 : 0);
    Bytes extra = TimeExtra(e.mtime);
    const std::size_t zip64_at = extra.size();
    if (big) {
      Put16(extra, 1);
      Put16(extra, 16);
      Put64(extra, e.size);
      Put64(extra, 0);
    }
    Put16(h, u16(e.name.size()));
    Put16(h, u16(extra.size()));
    const std::size_t extra_at = h.size() + e.name.size();
    h += e.name;
    h += extra;
    out.Write(h);
    if (!e.folder) WriteData(e, out, store);
    const u64 after = out.Position();
    if (!e.folder) {
      Set16(h, 8, e.method);
      Set32(h, 14, e.crc);
      if (big) {
        Set64(h, extra_at + zip64_at + 12, e.packed);
      } else {
        Set32(h, 18, u32(e.packed));
        Set32(h, 22, u32(e.size));
      }
      out.Seek(e.offset);
      out.Write(h);
      out.Seek(after);
    }
  }

  const u64 directory_start = out.Position();
  for (const Entry& e : entries) {
    u16 time = 0, date = 0;
    DosTime(e.mtime, time, date);
    Bytes z64;
    if (e.size >= kMax32) Put64(z64, e.size);
    if (e.packed >= kMax32) Put64(z64, e.packed);
    if (e.offset >= kMax32) Put64(z64, e.offset);
    Bytes extra = TimeExtra(e.mtime);
    if (!z64.empty()) {
      Put16(extra, 1);
      Put16(extra, u16(z64.size()));
      extra += z64;
    }
    const u16 version = z64.empty() && e.size < kMax32 ? 20 : 45;
    Bytes c;
    Put32(c, kCentralSig);
    Put16(c, version);  // made by: MS-DOS attributes
    Put16(c, version);
    Put16(c, NeedsUtf8Flag(e.name) ? 0x0800 : 0);
    Put16(c, e.method);
    Put16(c, time);
    Put16(c, date);
    Put32(c, e.crc);
    Put32(c, e.packed >= kMax32 ? kMax32 : u32(e.packed));
    Put32(c, e.size >= kMax32 ? kMax32 : u32(e.size));
    Put16(c, u16(e.name.size()));
    Put16(c, u16(extra.size()));
    Put16(c, 0);  // comment
    Put16(c, 0);  // disk
    Put16(c, 0);  // internal attributes
    Put32(c, e.folder ? 0x10 : 0x20);
    Put32(c, e.offset >= kMax32 ? kMax32 : u32(e.offset));
    c += e.name;
    c += extra;
    out.Write(c);
  }
  const u64 directory_size = out.Position() - directory_start;
  const u64 count = entries.size();
  const bool zip64 = count >= kMax16 || directory_size >= kMax32 || directory_start >= kMax32;
  Bytes end;
  if (zip64) {
    const u64 record = out.Position();
    Put32(end, kZip64EndSig);
    Put64(end, 44);
    Put16(end, 45);
    Put16(end, 45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, count);
    Put64(end, count);
    Put64(end, directory_size);
    Put64(end, directory_start);
    Put32(end, kZip64LocatorSig);
    Put32(end, 0);
    Put64(end, record);
    Put32(end, 1);
  }
  Put32(end, kEndSig);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, zip64 ? kMax16 : u16(count));
  Put16(end, zip64 ? kMax16 : u16(count));
  Put32(end, zip64 ? kMax32 : u32(directory_size));
  Put32(end, zip64 ? kMax32 : u32(directory_start));
  Put16(end, u16(comment.size()));
  end += comment;
  out.Write(end);
}

// ---- a split set: OUT.z01, OUT.z02, ... and OUT.exe as the last volume ----

constexpr u64 kMinSplit = 65536;

// "65536", "64k", "10m", "2g" (powers of 1,024).
u64 ParseSplitSize(const std::string& text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  u64 unit = 1;
  const std::string suffix = text.substr(digits);
  if (suffix == "k" || suffix == "K")
    unit = 1024;
  else if (suffix == "m" || suffix == "M")
    unit = 1024 * 1024;
  else if (suffix == "g" || suffix == "G")
    unit = 1024 * 1024 * 1024;
  else if (!suffix.empty())
    digits = 0;
  if (digits == 0) Fail("--split takes a volume size in bytes, or with k, m or g: \"" + text + "\" is not one");
  std::size_t zeros = 0;
  while (zeros + 1 < digits && text[zeros] == '0') ++zeros;
  if (digits - zeros > 12) Fail("--split " + text + " is too large");
  const u64 count = std::stoull(text.substr(zeros, digits - zeros));
  if (count > ~u64(0) / unit) Fail("--split " + text + " is too large");
  const u64 size = count * unit;
  if (size < kMinSplit) Fail("--split " + text + " is below the smallest volume size, 64k (65536 bytes)");
  return size;
}

// The name of volume n (0-based) beside OUT.exe: OUT.z01, ..., OUT.z99,
// OUT.z100, as the module looks for them: the name's last dot starts its
// extension, and a .zipx or .zx* name takes OUT.zx01...
fs::path VolumePath(const fs::path& output, std::size_t n) {
  using Text = fs::path::string_type;
  Text name = output.filename().native();
  const std::size_t dot = name.rfind(Text::value_type('.'));
  Text ext = dot == Text::npos ? Text() : name.substr(dot);
  for (auto& c : ext) {
    if (c >= 'A' && c <= 'Z') c = Text::value_type(c - 'A' + 'a');
  }
  const Text zx = fs::path(".zx").native(), zipx = fs::path(".zipx").native();
  const bool x = ext == zipx || ext.compare(0, zx.size(), zx) == 0;
  if (dot != Text::npos) name.resize(dot);
  char number[24];
  std::snprintf(number, sizeof number, ".z%s%02u", x ? "x" : "", unsigned(n + 1));
  fs::path file(name);
  file += number;
  return output.parent_path() / file;
}

// Volumes of an earlier, longer set would be read as part of this one.
void RemoveVolumes(const fs::path& output, std::size_t from) {
  std::error_code ec;
  for (std::size_t n = from; fs::exists(VolumePath(output, n), ec); ++n) fs::remove(VolumePath(output, n), ec);
}

// One central header of an archive's directory: where its local offset is
// kept (in the ZIP64 field when the 32-bit field is escaped).
struct CentralRef {
  std::size_t at = 0;        // start of the central header in the tail
  std::size_t offset64 = 0;  // the ZIP64 offset's position, 0 when none
  u64 local = 0;
};

std::vector<CentralRef> CentralHeaders(const Bytes& t, u64 directory_size) {
  std::vector<CentralRef> refs;
  for (std::size_t at = 0; at < directory_size;) {
    CentralRef r;
    r.at = at;
    const std::size_t name_len = Get16(t, at + 28), extra_len = Get16(t, at + 30), comment_len = Get16(t, at + 32);
    r.local = Get32(t, at + 42);
    if (r.local == kMax32) {
      const u32 usize = Get32(t, at + 24), csize = Get32(t, at + 20);
      for (std::size_t x = at + 46 + name_len; x + 4 <= at + 46 + name_len + extra_len;) {
        if (Get16(t, x) == 1) {
          r.offset64 = x + 4 + (usize == kMax32 ? 8 : 0) + (csize == kMax32 ? 8 : 0);
          r.local = Get64(t, r.offset64);
          break;
        }
        x += 4 + std::size_t(Get16(t, x + 2));
      }
    }
    refs.push_back(r);
    at += 46 + name_len + extra_len + comment_len;
  }
  return refs;
}

// archive: a plain ZIP (offsets from its first byte). Writes OUT.z01... with
// every entry that does not fit the last volume, and OUT.exe: the module,
// then up to split bytes of whole entries, the directory and the end record,
// their offsets counted from the module's start. A local header never
// straddles two volumes; an entry's data may run through several.
// False, writing nothing, when the whole archive fits one volume.
bool WriteSplit(const Options& o, const fs::path& archive_path, const Bytes& front, const Bytes& script,
                std::size_t checksum_field) {
  ArchiveTail archive = ReadArchive(archive_path, 0);
  Bytes& t = archive.tail;
  const u64 data_end = archive.directory_offset;
  const std::size_t end_at = t.size() - 20;
  const bool zip64 = end_at >= 20 && Get32(t, end_at - 20) == kZip64LocatorSig;
  const std::size_t zip64_at = zip64 ? std::size_t(Get64(t, end_at - 20 + 8) - data_end) : 0;
  const u64 directory_size = zip64 ? zip64_at : end_at;
  std::vector<CentralRef> refs = CentralHeaders(t, directory_size);

  // Entries in the order of their bytes, each spanning to the next one.
  std::vector<std::size_t> order(refs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return refs[a].local < refs[b].local; });
  std::ifstream in(archive_path, std::ios::binary);
  if (!in) Fail("cannot open archive " + Show(archive_path));
  std::vector<u64> header_len(refs.size()), span(refs.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const CentralRef& r = refs[order[k]];
    const u64 next = k + 1 < order.size() ? refs[order[k + 1]].local : data_end;
    Bytes h(30, '\0');
    in.seekg(std::streamoff(r.local));
    in.read(h.data(), 30);
    if (!in || Get32(h, 0) != kLocalSig || next < r.local)
      Fail(Show(archive_path) + ": no local header where the directory says");
    header_len[order[k]] = 30 + u64(Get16(h, 26)) + Get16(h, 28);
    span[order[k]] = next - r.local;
    if (header_len[order[k]] > span[order[k]]) Fail(Show(archive_path) + ": entries overlap");
    if (header_len[order[k]] > o.split_size)
      Fail("a local header of " + std::to_string(header_len[order[k]]) + " bytes does not fit a volume of " +
           std::to_string(o.split_size) + " bytes");
  }
  // The last volume takes whole entries from the end, up to the volume size.
  std::size_t first_last = order.size();
  u64 last_bytes = 0;
  while (first_last > 0 && last_bytes + span[order[first_last - 1]] <= o.split_size)
    last_bytes += span[order[--first_last]];
  const u64 lead = order.empty() ? data_end : refs[order[0]].local;  // bytes in front of the first entry
  if (lead > 0) Fail(Show(archive_path) + ": bytes in front of the first entry; not supported with --split");
  if (first_last == 0) return false;
  const u64 prefix = front.size();
  // Offsets on the last disk count from the module's start.
  auto offset32 = [&](u64 value, const char* what) {
    if (prefix + value >= kMax32)
      Fail(std::string("the ") + what + " on the last volume lies past 4 GiB; use a smaller --split size");
    return u32(prefix + value);
  };

  // A full volume is closed at once (a set may have more volumes than a
  // process may keep open) but keeps its temporary name until the whole set
  // is written: a failure on the way leaves an earlier set as it was.
  struct Volumes {
    std::vector<std::unique_ptr<Output>> done;  // removed with them unless placed
    std::unique_ptr<Output> current;
    std::size_t size() const { return done.size() + (current ? 1 : 0); }
    void Finish() {
      if (current) {
        current->Finish();
        done.push_back(std::move(current));
      }
    }
    void Place() {
      for (const auto& v : done) v->Place();
    }
  } volumes;
  u64 used = 0;  // bytes in the volume being written
  auto open_volume = [&] {
    if (volumes.size() >= kMax16 - 1) Fail("more than 65,534 volumes");
    volumes.Finish();
    volumes.current = std::make_unique<Output>(VolumePath(o.output, volumes.size()));
    used = 0;
  };
  open_volume();
  Bytes mark;
  Put32(mark, kSpanSig);
  volumes.current->Write(mark);
  used = 4;
  for (std::size_t k = 0; k < first_last; ++k) {
    const std::size_t i = order[k];
    if (used + header_len[i] > o.split_size) open_volume();
    Set16(t, refs[i].at + 34, u16(volumes.size() - 1));
    if (refs[i].offset64 != 0) {
      Set64(t, refs[i].offset64, used);
    } else {
      if (used >= kMax32) Fail("a local header offset past 4 GiB in a volume; use a smaller --split size");
      Set32(t, refs[i].at + 42, u32(used));
    }
    for (u64 from = refs[i].local, left = span[i]; left > 0;) {
      if (used == o.split_size) open_volume();
      const u64 piece = std::min(left, o.split_size - used);
      CopyFrom(in, archive_path, from, piece, *volumes.current);
      used += piece;
      from += piece;
      left -= piece;
    }
  }
  const u64 last_disk = volumes.size();
  volumes.Finish();

  Output out(o.output);
  out.Write(front);
  u64 at = 0;
  for (std::size_t k = first_last; k < order.size(); ++k) {
    const std::size_t i = order[k];
    Set16(t, refs[i].at + 34, u16(last_disk));
    if (refs[i].offset64 != 0) {
      Set64(t, refs[i].offset64, prefix + at);
    } else {
      Set32(t, refs[i].at + 42, offset32(at, "local header offset"));
    }
    CopyFrom(in, archive_path, refs[i].local, span[i], out);
    at += span[i];
  }
  // The directory and the end records, all on the last disk.
  const u64 directory = prefix + at;
  if (zip64) {
    Set32(t, zip64_at + 16, u32(last_disk));
    Set32(t, zip64_at + 20, u32(last_disk));
    Set64(t, zip64_at + 48, directory);
    Set32(t, end_at - 20 + 4, u32(last_disk));
    Set64(t, end_at - 20 + 8, directory + directory_size);
    Set32(t, end_at - 20 + 16, u32(last_disk + 1));
  }
  Set16(t, end_at + 4, u16(last_disk));
  Set16(t, end_at + 6, u16(last_disk));
  if (Get32(t, end_at + 16) != kMax32) Set32(t, end_at + 16, offset32(at, "central directory"));
  Put16(t, u16(script.size()));
  t += script;
  out.Write(t);
  out.Finish(checksum_field);
  volumes.Place();
  out.Place();
  // Volumes of an earlier, longer set would count as part of this one.
  RemoveVolumes(o.output, volumes.size());
  return true;
}

// Removes a file when it goes out of scope.
struct TempFile {
  fs::path path;
  ~TempFile() {
    std::error_code ec;
    if (!path.empty()) fs::remove(path, ec);
  }
};

// ---- the whole job ----

void Build(const Options& o) {
  std::error_code ec;
  const bool folder = fs::is_directory(o.input, ec);
  if (!folder && !fs::is_regular_file(o.input, ec)) Fail("input not found: " + Show(o.input));
  if (folder) {
    // The temporary output would be zipped into itself.
    const fs::path in = fs::weakly_canonical(o.input, ec);
    const fs::path out = fs::weakly_canonical(fs::absolute(o.output, ec).parent_path(), ec);
    const auto mismatch = std::mismatch(in.begin(), in.end(), out.begin(), out.end());
    if (!ec && mismatch.first == in.end()) Fail("the output lies inside the input folder: " + Show(o.output));
  }

  Bytes module = ReadWholeFile(o.module, "module");
  if (module.empty()) Fail("the module is empty: " + Show(o.module));
  if (zvx::pe::IsSigned(module)) Fail(zvx::pe::kSignedModuleError);
  zvx::branding::Request looks;
  if ((looks.has_icon = !o.icon.empty())) looks.icon = ReadWholeFile(o.icon, "icon file");
  if ((looks.has_picture = !o.picture.empty())) looks.picture = ReadWholeFile(o.picture, "picture");
  if ((looks.has_picture_hidpi = !o.picture_hidpi.empty()))
    looks.picture_hidpi = ReadWholeFile(o.picture_hidpi, "high-resolution picture");
  std::string looks_error;
  if (!zvx::branding::Apply(module, looks, looks_error)) Fail(looks_error);
  zvx::pe::Headers headers;
  const bool rewritten = looks.has_icon || looks.has_picture;
  if (rewritten && !zvx::pe::ParseHeaders(module, headers, looks_error)) Fail(looks_error);
  if (o.has_source_date) g_source_date = &o.source_date;

  Bytes script;
  if (o.has_script) {
    const Bytes raw = ReadWholeFile(o.script, "script file");
    if (!CheckScriptFile(o.script, raw)) Fail("the script has errors; nothing was built");
    script = ScriptToAnsi(raw);
    if (script.size() > kMaxScript)
      Fail("the script is " + std::to_string(script.size()) + " bytes; the module reads at most " +
           std::to_string(kMaxScript));
    if (script.find("PK\x05\x06") != Bytes::npos)
      Fail("the script contains the bytes of a ZIP end record signature (PK 05 06), which would mislead the reader");
  }

  Bytes language;
  if (o.has_language) {
    language = ReadWholeFile(o.language, "language file");
    if (FindLanguageMarker(language) == Bytes::npos)
      Fail("the language file has no ***messages** marker (8-bit or UTF-16LE): " + Show(o.language));
    if (FindLanguageMarker(module) != Bytes::npos)
      Fail("the module already holds a language marker; the embedded language data would never be read");
    EndLanguageText(language);
  }

  Bytes preload;
  if (o.has_preload) {
    preload = PreloadList(o.preload);
    PatchPreloadField(module, module.size());
  }

  const u64 prefix = module.size() + preload.size() + language.size();
  if (o.has_language && module.size() + preload.size() + FindLanguageMarker(language) >= kLanguageSearchEnd)
    Fail("the language marker would lie past the first " + std::to_string(kLanguageSearchEnd) +
         " bytes, where the module stops looking for it");

  fs::path input = o.input;
  bool zip_input = !folder;
  TempFile plain_zip;
  if (o.split_size != 0) {
    if (folder) {
      // Zipped first, then cut into volumes.
      plain_zip.path = o.output;
      plain_zip.path += ".mksfx-zip";
      Output zipped(plain_zip.path);
      WriteFolder(o.input, zipped, Bytes(), o.store);
      zipped.Commit();
      input = plain_zip.path;
      zip_input = true;
    }
    if (!o.has_script) script = ReadArchive(input, 0).comment;
    Bytes front = module + preload + language;
    if (WriteSplit(o, input, front, script, rewritten ? headers.ChecksumField() : 0)) return;
    RemoveVolumes(o.output, 0);  // one file; no volumes of an earlier set beside it
  }

  ArchiveTail archive;
  if (zip_input) {
    archive = ReadArchive(input, prefix);
    if (!o.has_script) script = archive.comment;
  }

  Output out(o.output);
  out.Write(module);
  out.Write(preload);
  out.Write(language);
  if (!zip_input) {
    WriteFolder(o.input, out, script, o.store);
  } else {
    CopyRange(input, archive.directory_offset, out);
    Put16(archive.tail, u16(script.size()));
    archive.tail += script;
    out.Write(archive.tail);
  }
  out.Commit(rewritten ? headers.ChecksumField() : 0);
}

const char kUsage[] =
    "usage: mksfx [-m MODULE] [-c SCRIPTFILE] [-l LANGFILE] [--preload \"a.dll b.dll\"] [--store] [--split SIZE]\n"
    "             [--icon FILE.ico] [--picture FILE.png|FILE.bmp] [--picture-hidpi FILE.png]\n"
    "             -o OUT.exe (ARCHIVE.zip | FOLDER)\n"
    "       mksfx --check SCRIPTFILE\n";

int Run(const std::vector<std::string>& args) {
  Options o;
  bool has_module = false, has_output = false, has_input = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) Fail("option " + a + " needs a value");
      return args[++i];
    };
    // An empty name would otherwise read as the option not given.
    auto file_value = [&]() -> const std::string& {
      const std::string& v = value();
      if (v.empty()) Fail("option " + a + " needs a file name, not an empty value");
      return v;
    };
    if (a == "-m") {
      o.module = fs::u8path(value()), has_module = true;
    } else if (a == "-c") {
      o.script = fs::u8path(value()), o.has_script = true;
    } else if (a == "-l") {
      o.language = fs::u8path(value()), o.has_language = true;
    } else if (a == "--preload") {
      o.preload = value(), o.has_preload = true;
    } else if (a == "-o") {
      o.output = fs::u8path(value()), has_output = true;
    } else if (a == "--check") {
      const fs::path script = fs::u8path(value());
      if (i + 1 != args.size() || args.size() != 2) Fail("--check takes the script file alone");
      return CheckScriptFile(script, ReadWholeFile(script, "script file")) ? 0 : 1;
    } else if (a == "--icon") {
      o.icon = fs::u8path(file_value());
    } else if (a == "--picture") {
      o.picture = fs::u8path(file_value());
    } else if (a == "--picture-hidpi") {
      o.picture_hidpi = fs::u8path(file_value());
    } else if (a == "--split") {
      o.split_size = ParseSplitSize(value());
    } else if (a == "--store") {
      o.store = true;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      Fail("unknown option " + a);
    } else if (has_input) {
      Fail("more than one input: " + a);
    } else {
      o.input = fs::u8path(a), has_input = true;
    }
  }
  if (!has_output || !has_input) {
    std::string missing = !has_output && !has_input ? "the output (-o OUT.exe) and the input (ARCHIVE.zip or FOLDER)"
                          : !has_output             ? "the output: -o OUT.exe"
                                                    : "the input: ARCHIVE.zip or FOLDER";
    std::fprintf(stderr, "mksfx: missing %s\n", missing.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!has_module) o.module = DefaultModule();
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    // Plain decimal digits only: no sign, no spaces, nothing that overflows.
    const std::time_t most = std::numeric_limits<std::time_t>::max();
    std::time_t seconds = 0;
    for (const char* c = epoch; *c != '\0'; ++c) {
      if (*c < '0' || *c > '9' || seconds > (most - (*c - '0')) / 10)
        Fail(std::string("SOURCE_DATE_EPOCH is not a count of seconds: ") + epoch);
      seconds = seconds * 10 + (*c - '0');
    }
    o.source_date = seconds, o.has_source_date = true;
  }
  Build(o);
  return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(fs::path(argv[i]).u8string());
#else
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
#endif
  try {
    return Run(args);
  } catch (const Failure& f) {
    std::fprintf(stderr, "mksfx: %s\n", f.what());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mksfx: %s\n", e.what());
  }
  return 1;
}
