// Language data: the text with sections and key/value lines that replaces a
// program's built-in texts, the table read from it, and the look-up of a
// string id's key through the program's table of translatable items.
#pragma once

#include <cstddef>
#include <cstdint>
#include "common/array.h"

#include "common/types.h"

namespace zvx {

// One translatable item of a program: "s:IDS_NAME" (number = string id),
// "$TEMPLATE:IDC_NAME" (number = control id) or "$TEMPLATE:SIZE" /
// "$TEMPLATE:CAPTION" (number 0).
struct KnownKey {
  std::uint32_t number;
  const char* key;
};

// A program's whole table, compiled into the program and handed to common code.
struct KnownKeys {
  const KnownKey* records;
  std::size_t count;
};

// The records sorted by the part of the key before its first ":" and then by
// number, so that a string id finds its key.
class KnownKeyIndex {
 public:
  KnownKeyIndex() = default;
  explicit KnownKeyIndex(const KnownKeys& keys);

  // The key of the record whose key part before its first ":" is exactly
  // part and whose number is number; null when there is none.
  const char* KeyOf(const char* part, std::uint32_t number) const;

 private:
  struct Item {
    std::size_t part_length;
    const KnownKey* record;
  };
  Array<Item> items_;
};

// Where language data is read from: a language file or a module file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to size bytes from offset; the count read, less than size only at the
  // end of the data or on an error.
  virtual std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) = 0;
};

// Bytes already in memory.
class MemorySource : public ByteSource {
 public:
  MemorySource(const void* data, std::size_t size) : data_(static_cast<const unsigned char*>(data)), size_(size) {}
  std::size_t ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;

 private:
  const unsigned char* data_;
  std::size_t size_;
};

struct LanguageLoadOptions {
  // The self-extractor's language data sits between the module and the
  // archive: the archiver's own archive signature ends the search.
  bool stop_at_archive_signature = false;
};

// Search and size limits of the language data.
constexpr std::size_t kLanguageBlockSize = 8192;
constexpr std::size_t kLanguageBlockOverlap = 16;
constexpr std::size_t kLanguageMaxBlocks = 512;
constexpr std::size_t kLanguageMaxBytes = 2097152;
constexpr std::size_t kLanguageMaxUnits = 1048576;
constexpr std::size_t kLanguageMaxKeyBytes = 49;
constexpr std::size_t kLanguageMaxValueUnits = 65536;

struct LanguageEntry {
  NarrowString key;  // at most 49 bytes, section prefix included
  WideString value;
};

class LanguageTable {
 public:
  // Replaces the content with the language data found in source. False, and
  // the table empty, when there is no marker or no data behind it.
  bool Load(ByteSource& source, const LanguageLoadOptions& options = {});
  bool Load(const void* data, std::size_t size, const LanguageLoadOptions& options = {});
  // Reads the text behind a marker (its own line included, which is skipped).
  void ParseText(const char16_t* text, std::size_t length);
  void Clear();

  // The value of the entry with exactly this key, copied with CopyBounded;
  // false when there is no such entry. Of several entries with one key the
  // first in the file is found.
  bool FindTranslation(const char* key, char16_t* buffer, std::size_t capacity) const;
  const LanguageEntry* Find(const char* key) const;

  bool empty() const { return entries_.empty(); }
  bool rtl() const { return rtl_; }
  // Set also when the program's resources ask for right-to-left layout.
  void set_rtl(bool rtl) { rtl_ = rtl; }
  // Sorted by key (exact byte comparison).
  const Array<LanguageEntry>& entries() const { return entries_; }

 private:
  Array<LanguageEntry> entries_;
  bool rtl_ = false;
};

// Finds the marker and returns the text behind it (as UTF-16, cut at 1,048,576
// units and at its first 0 unit); false when there is none.
bool LocateLanguageText(ByteSource& source, const LanguageLoadOptions& options, WideString& text);

// The translation of a string id: the entry whose key is "s:" followed by
// the id's name in the known keys, up to 2,047 units.
bool TranslateStringId(const LanguageTable& table, const KnownKeyIndex& keys, std::uint32_t id, WideString& out);

// The process-wide table and the program's known keys. InstallLanguageTable
// makes LocalizedString consult them; call it before the first text is shown.
LanguageTable& ProcessLanguageTable();
void InstallLanguageTable(const KnownKeys& keys);
// The keys last installed; empty before that.
const KnownKeys& ProcessKnownKeys();

}  // namespace zvx
