#include "common/language_file.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/localized_string.h"
#include "common/strings.h"

namespace zvx {

namespace {

constexpr std::size_t kBlockStep = kLanguageBlockSize - kLanguageBlockOverlap;
// The first 512 blocks: where the search may find anything at all.
constexpr std::uint64_t kSearchLimit = std::uint64_t(kLanguageMaxBlocks - 1) * kBlockStep + kLanguageBlockSize;
constexpr std::size_t kMarkerLength = 13;
constexpr std::size_t kSignatureLength = 6;
constexpr std::size_t kMaxKeyWordUnits = 100;
constexpr std::size_t kMaxSectionNameUnits = 99;
constexpr std::size_t kMaxStringUnits = 2047;

// The markers and the signature are kept shifted by one and put together at
// run time: written out whole they would sit in the self-extractor's own
// code, ahead of its appended language data, and be found there first.
volatile unsigned char g_shift = 1;
const unsigned char kShiftedMarker[kMarkerLength] = {'*' + 1, '*' + 1, '*' + 1, 'm' + 1, 'e' + 1, 's' + 1, 's' + 1,
                                                     'a' + 1, 'g' + 1, 'e' + 1, 's' + 1, '*' + 1, '*' + 1};
const unsigned char kShiftedSignature[kSignatureLength] = {'Z' + 1, 'v' + 1, 'x' + 1, '!' + 1, 0x1A + 1, 0x07 + 1};

struct Patterns {
  unsigned char narrow[kMarkerLength];
  unsigned char wide[2 * kMarkerLength];
  unsigned char signature[kSignatureLength];
};

Patterns MakePatterns() {
  Patterns p;
  const unsigned char shift = g_shift;
  for (std::size_t i = 0; i < kMarkerLength; ++i) {
    p.narrow[i] = static_cast<unsigned char>(kShiftedMarker[i] - shift);
    p.wide[2 * i] = p.narrow[i];
    p.wide[2 * i + 1] = 0;
  }
  for (std::size_t i = 0; i < kSignatureLength; ++i)
    p.signature[i] = static_cast<unsigned char>(kShiftedSignature[i] - shift);
  return p;
}

enum class Found { kNone, kNarrow, kWide, kStop };

// The file is searched in blocks of 8,192 bytes, each starting 16 bytes
// before the end of the previous one. Every position is examined once, and a
// marker counts wherever it lies wholly inside the first 512 blocks: a
// 16-bit marker is longer than the overlap, so it is matched against the
// bytes that follow the block as well.
Found Search(ByteSource& source, const LanguageLoadOptions& options, std::uint64_t& offset) {
  const Patterns p = MakePatterns();
  Array<unsigned char> block(kLanguageBlockSize + kLanguageBlockOverlap);
  for (std::size_t b = 0; b < kLanguageMaxBlocks; ++b) {
    const std::uint64_t start = std::uint64_t(b) * kBlockStep;
    const std::size_t want = std::size_t(std::min<std::uint64_t>(block.size(), kSearchLimit - start));
    std::size_t n = source.ReadAt(start, block.data(), want);
    if (n > want) n = want;
    const bool last = n < want || b + 1 == kLanguageMaxBlocks;
    const std::size_t scan_end = last ? n : kBlockStep;
    const unsigned char* data = block.data();
    for (std::size_t i = 0; i < scan_end; ++i) {
      const std::size_t rest = n - i;
      if (data[i] == '*') {
        if (rest >= kMarkerLength && std::memcmp(data + i, p.narrow, kMarkerLength) == 0) {
          offset = start + i;
          return Found::kNarrow;
        }
        if (rest >= sizeof p.wide && std::memcmp(data + i, p.wide, sizeof p.wide) == 0) {
          offset = start + i;
          return Found::kWide;
        }
      } else if (options.stop_at_archive_signature && data[i] == p.signature[0] && rest >= kSignatureLength &&
                 std::memcmp(data + i, p.signature, kSignatureLength) == 0) {
        return Found::kStop;
      }
    }
    if (last) break;
  }
  return Found::kNone;
}

bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }

// The line's text after ":" when it names this section and a unit of 0x20 or
// below (or the line's end) follows; null otherwise.
const char16_t* AfterSection(const char16_t* line, std::size_t length, const char* word) {
  const std::size_t n = std::strlen(word);
  if (length < 1 + n) return nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    if (line[1 + i] != char16_t(word[i])) return nullptr;
  }
  if (length > 1 + n && line[1 + n] > 0x20) return nullptr;
  return line + 1 + n;
}

bool IsAbove(char16_t c, char16_t limit) { return c > limit; }

// The word after spaces and tabs, up to a unit of 0x20 or below.
WideString SectionWord(const char16_t* from, const char16_t* end, std::size_t max_units) {
  while (from < end && IsSpace(*from)) ++from;
  const char16_t* stop = from;
  while (stop < end && std::size_t(stop - from) < max_units && IsAbove(*stop, 0x20)) ++stop;
  return WideString(from, stop);
}

char16_t EscapedUnit(char16_t c) {
  switch (c) {
    case u'"':
      return u'"';
    case u'\\':
      return u'\\';
    case u'n':
      return u'\n';
    case u'r':
      return u'\r';
    case u't':
      return u'\t';
    default:
      return 0;
  }
}

// The value from its first unit to the end of the line. Quotes and blanks
// that an escape produced are text, never the value's quoting.
WideString ReadValue(const char16_t* from, const char16_t* end) {
  WideString value;
  if (from < end && *from == u'"') ++from;
  if (std::size_t(end - from) > kLanguageMaxValueUnits) end = from + kLanguageMaxValueUnits;
  std::size_t escaped_end = 0;
  for (const char16_t* p = from; p < end; ++p) {
    if (*p == u'\\' && p + 1 < end) {
      const char16_t unit = EscapedUnit(p[1]);
      if (unit != 0) {
        value.push_back(unit);
        escaped_end = value.size();
        ++p;
        continue;
      }
    }
    value.push_back(*p);
  }
  while (value.size() > escaped_end && IsSpace(value.back())) value.pop_back();
  if (value.size() > escaped_end && value.back() == u'"') value.pop_back();
  return value;
}

}  // namespace

KnownKeyIndex::KnownKeyIndex(const KnownKeys& keys) {
  items_.reserve(keys.count);
  for (std::size_t i = 0; i < keys.count; ++i) {
    const char* key = keys.records[i].key;
    const char* colon = std::strchr(key, ':');
    items_.push_back({colon != nullptr ? std::size_t(colon - key) : std::strlen(key), &keys.records[i]});
  }
  // The records' order breaks ties, so a plain sort keeps it (and costs the
  // self-extractor less code than a stable one).
  std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
    const std::string_view pa(a.record->key, a.part_length), pb(b.record->key, b.part_length);
    if (pa != pb) return pa < pb;
    if (a.record->number != b.record->number) return a.record->number < b.record->number;
    return a.record < b.record;
  });
}

const char* KnownKeyIndex::KeyOf(const char* part, std::uint32_t number) const {
  const std::string_view wanted(part);
  auto it = std::lower_bound(items_.begin(), items_.end(), 0, [&](const Item& item, int) {
    const std::string_view have(item.record->key, item.part_length);
    if (have != wanted) return have < wanted;
    return item.record->number < number;
  });
  if (it == items_.end() || std::string_view(it->record->key, it->part_length) != wanted ||
      it->record->number != number)
    return nullptr;
  return it->record->key;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) {
  if (offset >= size_) return 0;
  const std::size_t n = std::size_t(std::min<std::uint64_t>(size, size_ - offset));
  std::memcpy(buffer, data_ + offset, n);
  return n;
}

bool LocateLanguageText(ByteSource& source, const LanguageLoadOptions& options, WideString& text) {
  text.clear();
  std::uint64_t offset = 0;
  const Found found = Search(source, options, offset);
  if (found != Found::kNarrow && found != Found::kWide) return false;
  // Read in growing pieces, so that a small file never needs the whole 2 MiB.
  Array<unsigned char> bytes;
  std::size_t n = 0;
  while (n < kLanguageMaxBytes) {
    const std::size_t piece = std::min<std::size_t>(std::max<std::size_t>(n, 8192), kLanguageMaxBytes - n);
    bytes.resize(n + piece);
    std::size_t got = source.ReadAt(offset + n, bytes.data() + n, piece);
    if (got > piece) got = piece;
    n += got;
    if (got < piece) break;
  }
  bytes.resize(n);
  if (found == Found::kNarrow) {
    text = AnsiToWide(NarrowString(reinterpret_cast<const char*>(bytes.data()), n));
  } else {
    // An odd last byte is half a unit and is dropped.
    text.resize(n / 2);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    text = CutAtZero(text);
  }
  if (text.size() > kLanguageMaxUnits) text.resize(kLanguageMaxUnits);
  return true;
}

bool LanguageTable::Load(ByteSource& source, const LanguageLoadOptions& options) {
  Clear();
  WideString text;
  if (!LocateLanguageText(source, options, text)) return false;
  ParseText(text.data(), text.size());
  return true;
}

bool LanguageTable::Load(const void* data, std::size_t size, const LanguageLoadOptions& options) {
  MemorySource source(data, size);
  return Load(source, options);
}

void LanguageTable::Clear() {
  entries_.clear();
  rtl_ = false;
}

void LanguageTable::ParseText(const char16_t* text, std::size_t length) {
  Clear();
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == 0) {
      length = i;
      break;
    }
  }
  const char16_t* const text_end = text + length;
  NarrowString prefix = "s:";
  // The marker's own line is never examined.
  const char16_t* p = text;
  while (p < text_end && !IsLineEnd(*p)) ++p;
  while (p < text_end) {
    const char16_t* line = p + 1;
    const char16_t* end = line;
    while (end < text_end && !IsLineEnd(*end)) ++end;
    p = end;
    const std::size_t n = std::size_t(end - line);
    if (n == 0) continue;

    if (line[0] == u':') {
      const char16_t* rest = nullptr;
      if (AfterSection(line, n, "STRINGS") != nullptr) {
        prefix = "s:";
      } else if ((rest = AfterSection(line, n, "DIALOG")) != nullptr) {
        prefix = "$" + WideToAnsi(SectionWord(rest, end, kMaxSectionNameUnits)) + ":";
      } else if ((rest = AfterSection(line, n, "MENU")) != nullptr) {
        prefix = "@" + WideToAnsi(SectionWord(rest, end, kMaxSectionNameUnits)) + ":";
      } else if ((rest = AfterSection(line, n, "DIRECTION")) != nullptr) {
        rtl_ = SectionWord(rest, end, n) == u"RTL";
      }
      continue;
    }

    if (!IsAsciiLetter(line[0])) continue;
    std::size_t separator = 0;
    const std::size_t examined = std::min(n, kMaxKeyWordUnits);
    while (separator < examined && line[separator] != u' ' && line[separator] != u'\t' && line[separator] != u',')
      ++separator;
    if (separator == examined) continue;
    NarrowString key = prefix + WideToAnsi(WideString(line, separator));
    // Cut to the limit, an over-long key could pass for a different item
    // whose key is exactly that long; it is left out instead.
    if (key.size() > kLanguageMaxKeyBytes) continue;
    const char16_t* value = line + separator + 1;
    while (value < end && IsSpace(*value)) ++value;
    entries_.push_back({std::move(key), ReadValue(value, end)});
  }
  // Sorted by key, entries with one key in file order: positions sorted and
  // the entries moved once.
  Array<std::uint32_t> order(entries_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i);
  std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
    const int c = entries_[a].key.compare(entries_[b].key);
    return c != 0 ? c < 0 : a < b;
  });
  Array<LanguageEntry> sorted;
  sorted.reserve(entries_.size());
  for (std::uint32_t i : order) sorted.push_back(std::move(entries_[i]));
  entries_.swap(sorted);
}

const LanguageEntry* LanguageTable::Find(const char* key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const LanguageEntry& entry, const char* k) { return entry.key.compare(k) < 0; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

bool LanguageTable::FindTranslation(const char* key, char16_t* buffer, std::size_t capacity) const {
  const LanguageEntry* entry = Find(key);
  if (entry == nullptr) return false;
  CopyBounded(buffer, entry->value.c_str(), capacity);
  return true;
}

bool TranslateStringId(const LanguageTable& table, const KnownKeyIndex& keys, std::uint32_t id, WideString& out) {
  if (table.empty()) return false;
  const char* key = keys.KeyOf("s", id);
  if (key == nullptr) return false;
  const LanguageEntry* entry = table.Find(key);
  if (entry == nullptr) return false;
  out = entry->value.substr(0, kMaxStringUnits);
  return true;
}

namespace {

KnownKeys g_process_keys = {nullptr, 0};

KnownKeyIndex& ProcessKeyIndex() {
  static KnownKeyIndex index;
  return index;
}

bool ProcessTranslation(std::uint32_t id, WideString& out) {
  return TranslateStringId(ProcessLanguageTable(), ProcessKeyIndex(), id, out);
}

}  // namespace

LanguageTable& ProcessLanguageTable() {
  static LanguageTable table;
  return table;
}

void InstallLanguageTable(const KnownKeys& keys) {
  g_process_keys = keys;
  ProcessKeyIndex() = KnownKeyIndex(keys);
  SetTranslationSource(&ProcessTranslation);
}

const KnownKeys& ProcessKnownKeys() { return g_process_keys; }

}  // namespace zvx
