// The string tables as the programs see them: the self-extractor's through
// LocalizedString (its resources under Windows, the same definitions on the
// host), and both tables' definitions.
#include <gtest/gtest.h>

#include <set>

#include "common/localized_string.h"
#include "common/strings.h"
#include "sfx/control/string_ids.h"
#include "uninstall/string_ids.h"

namespace zvx {
namespace {

class LocalizedStringTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetHostOwnStringTable(&kSfxStringTable);
    SetTranslationSource(nullptr);
    SetFirstStringModule(nullptr);
    ResetLocalizedStringCache();
  }
  void TearDown() override {
    SetTranslationSource(nullptr);
    SetFirstStringModule(nullptr);
    ResetLocalizedStringCache();
  }
};

bool TranslateDone(std::uint32_t id, WideString& out) {
  if (id != IDS_DONE) return false;
  out = u"Schlie\u00dfen";
  return true;
}

TEST_F(LocalizedStringTest, EveryDefinedTextComesFromTheProgram) {
  // Under Windows this reads the compiled string-table resource, so it also
  // proves the resource compiler kept every text (Chinese included) intact.
  for (std::size_t i = 0; i < kSfxStringTable.count; ++i) {
    const auto& entry = kSfxStringTable.entries[i];
    EXPECT_EQ(WideString(LocalizedString(entry.id)), WideString(entry.text)) << entry.name;
  }
  EXPECT_EQ(WideString(LocalizedString(IDS_FILEHEADERBROKEN)), u"The file \"%s\" header is corrupt");
}

TEST_F(LocalizedStringTest, TranslationFirstThenResourcesThenEmpty) {
  SetTranslationSource(TranslateDone);
  EXPECT_EQ(WideString(LocalizedString(IDS_DONE)), u"Schlie\u00dfen");
  EXPECT_EQ(WideString(LocalizedString(IDS_ERROR)), u"Error");  // not translated
  EXPECT_EQ(WideString(LocalizedString(516)), u"");              // present nowhere
}

TEST_F(LocalizedStringTest, TextsAreCachedAndStable) {
  const char16_t* before = LocalizedString(IDS_DONE);
  EXPECT_EQ(WideString(before), u"Close");
  // A translation that arrives after the first look-up changes nothing.
  SetTranslationSource(TranslateDone);
  for (std::uint32_t id = 100; id < 300; ++id) LocalizedString(id);  // grow the cache
  EXPECT_EQ(LocalizedString(IDS_DONE), before);
  EXPECT_EQ(WideString(before), u"Close");
}

#ifndef _WIN32
TEST_F(LocalizedStringTest, FirstModuleIsSearchedBeforeTheProgram) {
  static const platform::HostString entries[] = {{IDS_ERROR, "IDS_ERROR", u"Fehler"}};
  static const platform::HostStringTable first = {entries, 1};
  SetFirstStringModule(&first);
  EXPECT_EQ(WideString(LocalizedString(IDS_ERROR)), u"Fehler");
  EXPECT_EQ(WideString(LocalizedString(IDS_DONE)), u"Close");  // falls through to the program
}
#endif

TEST(StringTables, IdsAndNamesAreUniqueAndTextsNonEmpty) {
  for (const platform::HostStringTable* table : {&kSfxStringTable, &kUninstallStringTable}) {
    std::set<std::uint32_t> ids;
    std::set<std::string> names;
    for (std::size_t i = 0; i < table->count; ++i) {
      const auto& e = table->entries[i];
      EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
      EXPECT_TRUE(names.insert(e.name).second) << "duplicate name " << e.name;
      EXPECT_NE(WideString(e.text), u"") << e.name;
      EXPECT_EQ(std::string(e.name).rfind("IDS_", 0), 0u) << e.name;
    }
  }
  EXPECT_EQ(WideString(kUninstallStringTable.entries[0].text), u"Zorvex archiver");
}

}  // namespace
}  // namespace zvx
