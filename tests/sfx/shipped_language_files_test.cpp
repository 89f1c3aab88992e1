// The ready language files in docs/languages, read by each program's own
// parser against its own table of translatable items: every key in a file is
// one the program knows, every key the program knows is in the file, and no
// message loses or gains a placeholder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "common/language_file.h"
#include "sfx/control/known_keys.h"
#include "sfx/control/string_ids.h"
#include "uninstall/known_keys.h"
#include "uninstall/string_ids.h"

namespace zvx {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The printf conversions of a text in order ("%s", "%u"); "%%" is no conversion.
std::string Conversions(const WideString& text) {
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'%') continue;
    if (text[i + 1] != u'%') out += char(text[i + 1]);
    ++i;
  }
  return out;
}

struct ShippedFile {
  const char* name;
  const KnownKeys* keys;
  const platform::HostStringTable* strings;
};

TEST(ShippedLanguageFiles, HoldExactlyTheKeysTheirProgramKnows) {
  const ShippedFile files[] = {
      {"zipstub.lng", &kSfxKnownKeys, &kSfxStringTable},
      {"uninstall.lng", &kUninstallKnownKeys, &kUninstallStringTable},
  };
  for (const ShippedFile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string data = ReadFile(std::string(ZVX_LANGUAGE_FILES_DIR) + "/" + file.name);
    ASSERT_FALSE(data.empty()) << "cannot read " << file.name;
    LanguageTable table;
    ASSERT_TRUE(table.Load(data.data(), data.size()));
    EXPECT_FALSE(table.rtl());

    std::multiset<std::string> in_file;
    for (const LanguageEntry& entry : table.entries()) in_file.insert(std::string(entry.key.data(), entry.key.size()));
    std::set<std::string> known;
    for (std::size_t i = 0; i < file.keys->count; ++i) known.insert(file.keys->records[i].key);

    for (const std::string& key : in_file) {
      EXPECT_EQ(known.count(key), 1u) << "the program does not know " << key;
      EXPECT_EQ(in_file.count(key), 1u) << "more than once: " << key;
    }
    for (const std::string& key : known) EXPECT_EQ(in_file.count(key), 1u) << "missing: " << key;

    for (std::size_t i = 0; i < file.strings->count; ++i) {
      const platform::HostString& built_in = file.strings->entries[i];
      const LanguageEntry* entry = table.Find(("s:" + std::string(built_in.name)).c_str());
      if (entry == nullptr) continue;  // reported above
      EXPECT_EQ(Conversions(entry->value), Conversions(built_in.text)) << built_in.name;
    }
  }
}

}  // namespace
}  // namespace zvx
