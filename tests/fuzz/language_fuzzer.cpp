// libFuzzer target: language data. The first byte chooses whether the
// archive signature ends the search and how much filler goes in front, so
// that markers land on every side of the block boundaries. Checked:
// - no data, no table: nothing loaded leaves the table empty and not rtl;
// - every entry has a key of at most 49 bytes and a value of at most 65,536
//   units without 0 units, the entries are sorted, and each key finds the
//   first of its entries;
// - a string id's translation is its entry's value cut at 2,047 units;
// - every value, written back with escapes in quotes, reads back the same.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/language_file.h"
#include "sfx/control/known_keys.h"

namespace {

using zvx::LanguageEntry;
using zvx::LanguageTable;
using zvx::WideString;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "language_fuzzer: %s\n", what);
    std::abort();
  }
}

WideString Escaped(const WideString& value) {
  WideString out = u"\"";
  for (char16_t c : value) {
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'\t':
        out += u"\\t";
        break;
      default:
        out += c;
    }
  }
  return out + u"\"";
}

std::string ToBytes(const WideString& text) {
  std::string out;
  for (char16_t c : text) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

void CheckRoundTrip(const LanguageTable& table) {
  WideString file = u"***messages**\r\n";
  std::vector<const WideString*> values;
  for (const LanguageEntry& entry : table.entries()) {
    const WideString line = Escaped(entry.value);
    if (line.size() > zvx::kLanguageMaxValueUnits || file.size() + line.size() > 900000) continue;
    const std::string number = std::to_string(values.size());
    file += u"V" + WideString(number.begin(), number.end()) + u"," + line + u"\r\n";
    values.push_back(&entry.value);
  }
  const std::string bytes = ToBytes(file);
  LanguageTable again;
  Check(again.Load(bytes.data(), bytes.size()), "written-back data not found");
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string key = "s:V" + std::to_string(i);
    const LanguageEntry* entry = again.Find(key.c_str());
    Check(entry != nullptr && entry->value == *values[i], "value does not read back the same");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  zvx::LanguageLoadOptions options;
  options.stop_at_archive_signature = (data[0] & 1) != 0;
  std::string bytes(std::size_t(data[0] >> 1) * 127, '.');
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);

  LanguageTable table;
  const bool loaded = table.Load(bytes.data(), bytes.size(), options);
  if (!loaded) {
    Check(table.empty() && !table.rtl(), "a table without language data");
    return 0;
  }
  const auto& entries = table.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LanguageEntry& entry = entries[i];
    Check(!entry.key.empty() && entry.key.size() <= zvx::kLanguageMaxKeyBytes, "key length");
    Check(entry.value.size() <= zvx::kLanguageMaxValueUnits, "value length");
    Check(entry.value.find(u'\0') == WideString::npos, "0 unit in a value");
    if (i > 0) Check(entries[i - 1].key <= entry.key, "entries not sorted");
    const bool first = i == 0 || entries[i - 1].key != entry.key;
    if (first) {
      char16_t buffer[16];
      Check(table.FindTranslation(entry.key.c_str(), buffer, 16), "a key does not find its entry");
      Check(WideString(buffer) == entry.value.substr(0, 15), "a key finds another value");
      Check(table.Find(entry.key.c_str()) == &entry, "a key does not find its first entry");
    }
  }
  const zvx::KnownKeyIndex index(zvx::kSfxKnownKeys);
  for (std::size_t i = 0; i < zvx::kSfxKnownKeys.count; ++i) {
    const zvx::KnownKey& record = zvx::kSfxKnownKeys.records[i];
    if (record.key[0] != 's') continue;
    WideString text;
    const LanguageEntry* entry = table.Find(record.key);
    Check(zvx::TranslateStringId(table, index, record.number, text) == (entry != nullptr), "string id look-up");
    if (entry != nullptr) Check(text == entry->value.substr(0, 2047), "string id translation");
  }
  CheckRoundTrip(table);
  return 0;
}
