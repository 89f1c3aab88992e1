// Both programs' tables of translatable items, checked against their string
// definitions, and a language file reaching LocalizedString through them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "common/language_file.h"
#include "common/localized_string.h"
#include "sfx/control/known_keys.h"
#include "sfx/control/string_ids.h"
#include "uninstall/known_keys.h"
#include "uninstall/string_ids.h"

namespace zvx {
namespace {

// CheckTable maps each defined string name to its id. It then requires every key to be unique and
// within kLanguageMaxKeyBytes. Each "s:IDS_" key must have a number used by no other such key, and
// that number must match the definition when one exists. Every other key must be "$dialog:item",
// numbered zero exactly for SIZE and CAPTION, and otherwise naming an IDC_ control, IDOK, IDCANCEL
// or IDHELP.
void CheckTable(const KnownKeys& keys, const platform::HostStringTable& strings, const char* program) {
  std::map<std::string, std::uint32_t> defined;
  for (std::size_t i = 0; i < strings.count; ++i) defined[strings.entries[i].name] = strings.entries[i].id;
  std::set<std::string> seen;
  std::set<std::uint32_t> string_ids;
  for (std::size_t i = 0; i < keys.count; ++i) {
    const std::string key = keys.records[i].key;
    const std::uint32_t number = keys.records[i].number;
    EXPECT_TRUE(seen.insert(key).second) << program << " twice: " << key;
    EXPECT_LE(key.size(), kLanguageMaxKeyBytes) << key;
    if (key.rfind("s:IDS_", 0) == 0) {
      EXPECT_TRUE(string_ids.insert(number).second) << program << " string id twice: " << number;
      // A string the program defines carries the same id in both places.
      const auto found = defined.find(key.substr(2));
      if (found != defined.end()) {
        EXPECT_EQ(found->second, number) << key;
      }
    } else {
      ASSERT_EQ(key[0], '$') << key;
      const std::size_t colon = key.find(':');
      ASSERT_NE(colon, std::string::npos) << key;
      const std::string item = key.substr(colon + 1);
      const bool whole_dialog = item == "SIZE" || item == "CAPTION";
      EXPECT_EQ(number == 0, whole_dialog) << key;
      EXPECT_TRUE(whole_dialog || item.rfind("IDC_", 0) == 0 || item == "IDOK" || item == "IDCANCEL" ||
                  item == "IDHELP")
          << key;
    }
  }
}

TEST(KnownKeys, SelfExtractorTable) {
  // The fixed count makes any added or removed entry show up here.
  EXPECT_EQ(kSfxKnownKeys.count, 106u);
  CheckTable(kSfxKnownKeys, kSfxStringTable, "zipstub");
  // KnownKeyIndex looks up a key by its section and number; one number can name different keys in
  // different sections, as 5101 does in the configurator's table.
  const KnownKeyIndex index(kSfxKnownKeys);
  EXPECT_STREQ(index.KeyOf("s", IDS_DONE), "s:IDS_DONE");
  EXPECT_STREQ(index.KeyOf("s", 263), "s:IDS_EXTRACTIONCANCELLED");
  EXPECT_STREQ(index.KeyOf("$STARTDLG", 103), "$STARTDLG:IDC_CHANGEDIR");
  EXPECT_STREQ(index.KeyOf("$ASKNEXTVOL", 104), "$ASKNEXTVOL:IDC_NEXTVOLINFO2");
  // 108 is a control id here, no string id.
  EXPECT_EQ(index.KeyOf("s", 108), nullptr);
}

TEST(KnownKeys, ConfiguratorTable) {
  EXPECT_EQ(kUninstallKnownKeys.count, 109u);
  CheckTable(kUninstallKnownKeys, kUninstallStringTable, "uninstall");
  const KnownKeyIndex index(kUninstallKnownKeys);
  EXPECT_STREQ(index.KeyOf("s", 5133), "s:IDS_INSTHELP4");
  EXPECT_STREQ(index.KeyOf("$SETUPCONTEXTITEMS", 9), "$SETUPCONTEXTITEMS:IDHELP");
  EXPECT_STREQ(index.KeyOf("$SETUPDLG", 5101), "$SETUPDLG:IDC_ASSOCZVX");
  EXPECT_STREQ(index.KeyOf("s", 5101), "s:IDS_UNINSTTITLE");
}

class LanguageFileStrings : public testing::Test {
 protected:
  // Localization starts from the self-extractor's built-in strings, with no first string module
  // and an empty cache.
  void SetUp() override {
    platform::SetHostOwnStringTable(&kSfxStringTable);
    SetFirstStringModule(nullptr);
    ResetLocalizedStringCache();
  }
  void TearDown() override {
    // Clearing the language table, the translation source and the cache keeps one test's
    // translations out of the next test.
    ProcessLanguageTable().Clear();
    SetTranslationSource(nullptr);
    ResetLocalizedStringCache();
  }
};

TEST_F(LanguageFileStrings, TranslatedTextsReplaceTheBuiltInOnes) {
  // Bytes before the marker are skipped. Under :STRINGS a quoted value loses its quotes and \n
  // becomes a line break. IDS_NOSUCHSTRING has no known key, and an IDS_ line under a :DIALOG
  // section is not taken as a string.
  const std::string file =
      "MZ\x90...module bytes...***messages**\r\n"
      ":STRINGS\r\n"
      "IDS_DONE,\"Fertig\"\r\n"
      "IDS_CMDEXTRACTING,Entpacke %s\\n\r\n"
      "IDS_NOSUCHSTRING,unknown\r\n"
      ":DIALOG STARTDLG\r\n"
      "IDS_ERROR,not a string in this section\r\n";
  ASSERT_TRUE(ProcessLanguageTable().Load(file.data(), file.size()));
  // InstallLanguageTable ties the loaded entries to numbers through kSfxKnownKeys; LocalizedString
  // then prefers a translation and falls back to the built-in text.
  InstallLanguageTable(kSfxKnownKeys);
  EXPECT_EQ(WideString(LocalizedString(IDS_DONE)), u"Fertig");
  EXPECT_EQ(WideString(LocalizedString(IDS_CMDEXTRACTING)), u"Entpacke %s\n");
  EXPECT_EQ(WideString(LocalizedString(IDS_ERROR)), u"Error");  // from the program
  // A number with neither a translation nor a built-in text gives an empty string.
  EXPECT_EQ(WideString(LocalizedString(516)), u"");
}

TEST_F(LanguageFileStrings, NoLanguageDataKeepsTheBuiltInTexts) {
  const std::string file = "MZ...no marker...IDS_DONE,Fertig\r\n";
  // Without the marker, Load reports false and the built-in "Close" stays.
  EXPECT_FALSE(ProcessLanguageTable().Load(file.data(), file.size()));
  InstallLanguageTable(kSfxKnownKeys);
  EXPECT_EQ(WideString(LocalizedString(IDS_DONE)), u"Close");
}

}  // namespace
}  // namespace zvx
