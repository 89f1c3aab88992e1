/*
 * Tests the interpreter that reads setup commands from the archive comment, one pass at a time,
 * through RunScriptPass. FakeHost stands in for the dialog and the system: it answers from fields
 * each test sets and records every request, and events keeps folder, text and question actions in
 * order. Each pass acts on its own commands while a few act in every pass, and a block after a
 * command belongs to it only in that command's pass. Tests run passes in the dialog's order,
 * early, content, license, temp folder, when a later pass depends on what an earlier one left in
 * SfxSettings or SfxRunState.
 */
#include "sfx/control/script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zvx {
namespace {

// One recorded RunSetupCommand call: the command with any leading options removed, the show state
// those options chose, and whether it came from Presetup.
struct SetupCall {
  WideString program;
  ShowState show;
  bool is_presetup;
};

class FakeHost : public ScriptHost {
 public:
  void SetTitle(const WideString& title) override { titles.push_back(title); }
  void SetDestinationText(const WideString& path) override {
    destination_texts.push_back(path);
    events.push_back(u"show " + path);
  }
  void AddDestinationChoice(const WideString& path) override { choices.push_back(path); }
  bool AskYesNo(const WideString& question, const WideString& caption) override {
    questions.push_back({question, caption});
    events.push_back(u"ask");
    return answer_yes;
  }
  void EndDialog(int result) override { dialog_results.push_back(result); }
  WideString ProgramsFolder() override { return programs_folder; }
  WideString TempPath() override { return temp_path; }
  // A path already in existing gives kExists and no event. Otherwise refuse_folders fails every
  // new folder; if it is clear, the path is added and a make event is logged, marked when the
  // folder is user-only.
  NewFolder MakeNewFolder(const WideString& path, bool user_only) override {
    if (existing.count(path) != 0) return NewFolder::kExists;
    if (refuse_folders) return NewFolder::kFailed;
    existing.insert(path);
    events.push_back((user_only ? u"make user-only " : u"make ") + path);
    return NewFolder::kMade;
  }
  // Removing drops the path from existing, so a later search could take the same name again.
  void RemoveEmptyFolder(const WideString& path) override {
    existing.erase(path);
    events.push_back(u"remove " + path);
  }
  // Records every lookup, then answers from saved by the path the script gave; no entry means
  // nothing was remembered.
  bool LoadSavedDestination(const WideString& path, WideString& remembered) override {
    loaded_for.push_back(path);
    const auto found = saved.find(path);
    if (found == saved.end()) return false;
    remembered = found->second;
    return true;
  }
  void RunSetupCommand(const WideString& program, ShowState show, bool is_presetup) override {
    setups.push_back({program, show, is_presetup});
  }
  void DeleteMatching(const WideString& mask) override { deletes.push_back(mask); }
  void CreateShortcut(const Array<WideString>& parameters) override { shortcuts.push_back(parameters); }

  // What the fake answers.
  WideString programs_folder = u"C:\\Program Files";
  WideString temp_path = u"C:\\Temp\\";
  std::set<WideString> existing;
  std::map<WideString, WideString> saved;
  bool answer_yes = true;
  bool refuse_folders = false;  // every new folder fails as on a full disk

  // What the interpreter asked for.
  Array<WideString> titles, destination_texts, choices, loaded_for, deletes;
  Array<WideString> events;  // folders made and removed, texts shown, questions, in order
  std::vector<std::pair<WideString, WideString>> questions;
  std::vector<int> dialog_results;
  std::vector<SetupCall> setups;
  std::vector<Array<WideString>> shortcuts;
};

class ScriptTest : public testing::Test {
 protected:
  // The fixture's host, settings and state last for the whole test, so successive Run calls build
  // on one another as passes of one run do.
  void Run(const WideString& comment, ScriptPass pass) { RunScriptPass(host, comment, pass, settings, state); }
  // The passes of the dialog's initialisation, in the run's order.
  void Initialise(const WideString& comment) {
    for (ScriptPass pass : {ScriptPass::kEarly, ScriptPass::kContent, ScriptPass::kLicense, ScriptPass::kTempFolder}) {
      Run(comment, pass);
    }
  }
  FakeHost host;
  SfxSettings settings;
  SfxRunState state;
};

// Every pass, used to run one script through each of them and compare what each pass did.
const ScriptPass kAllPasses[] = {ScriptPass::kContent,  ScriptPass::kTempFolder, ScriptPass::kDelete,
                                 ScriptPass::kLicense,  ScriptPass::kSetup,      ScriptPass::kPresetup,
                                 ScriptPass::kShortcut, ScriptPass::kEarly};

TEST_F(ScriptTest, LineBreaks) {
  struct Case {
    const char* label;
    WideString comment;
    Array<WideString> deletes;
  };
  const Case cases[] = {
      {"empty comment", u"", {}},
      {"CR", u"Delete=a\rDelete=b", {u"a", u"b"}},
      {"CR LF", u"Delete=a\r\nDelete=b\r\n", {u"a", u"b"}},
      {"CR CR LF", u"Delete=a\r\r\nDelete=b", {u"a", u"b"}},
      {"LF LF", u"Delete=a\n\nDelete=b", {u"a", u"b"}},
      {"LF CR", u"Delete=a\n\rDelete=b", {u"a", u"b"}},
      {"leading breaks", u"\n\r\n\rDelete=a", {u"a"}},
      {"no final break", u"Delete=a", {u"a"}},
      {"in script order", u"Delete=z\nDelete=a\nDelete=m", {u"z", u"a", u"m"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeHost fresh;
    // A fresh host per case. CR, LF and each of their pairings separate the two Delete lines,
    // empty lines outside a block act on nothing, and masks arrive in script order.
    RunScriptPass(fresh, c.comment, ScriptPass::kDelete, settings, state);
    EXPECT_EQ(fresh.deletes, c.deletes);
  }
}

// Empty lines only show inside a block, so the line rule is checked there too.
TEST_F(ScriptTest, TextAndBlocks) {
  struct Case {
    const char* label;
    WideString comment;
    WideString text;
  };
  // In a block LF LF keeps an empty line but CR CR LF is one break, text beside a brace is
  // dropped, trailing spaces go while tabs stay, and a block without a closing brace runs to the
  // end. Every block line gains CR LF. Text values are joined by <br>, and a bare Text with no
  // block still adds <br> after existing text. A brace indented by a blank starts no block, and
  // brace lines before any text are skipped.
  const Case cases[] = {
      {"LF LF keeps an empty line", u"Text\n{\nx\n\ny\n}", u"x\r\n\r\ny\r\n"},
      {"CR CR LF ends one line", u"Text\r\n{\r\r\nx\r\r\ny\r\r\n}", u"x\r\ny\r\n"},
      {"CR alone", u"Text\r{\rx\ry\r}", u"x\r\ny\r\n"},
      {"text beside the braces is dropped", u"Text\n{ dropped\nx\n} dropped\nafter", u"x\r\n"},
      {"trailing spaces go, tabs stay", u"Text\n{\n  x \t  \n}", u"  x \t\r\n"},
      {"brace lines before any text are skipped", u"Text\n{\n{\nx\n{\n}", u"x\r\n{\r\n"},
      {"unclosed block runs to the end", u"Text\n{\nx", u"x\r\n"},
      {"empty block", u"Text\n{\n}", u""},
      {"two values joined", u"Text=a\nText=b", u"a<br>b"},
      {"value then block", u"Text=a\nText\n{\nb\n}", u"a<br>b\r\n"},
      {"no block still adds the break", u"Text=a\nText\nx", u"a<br>"},
      {"no block and no text adds nothing", u"Text\nx", u""},
      {"empty value", u"Text=\nText=b", u"b"},
      {"block must start the next line", u"Text\n {\nx\n}", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SfxSettings fresh;
    // Fresh settings per case, since Text adds to what earlier lines left in settings.text.
    RunScriptPass(host, c.comment, ScriptPass::kContent, fresh, state);
    EXPECT_EQ(fresh.text, c.text);
  }
}

TEST_F(ScriptTest, LicenseAndTextDone) {
  // In the license pass License reads its title and block, with trailing spaces cut but empty
  // lines kept, while TextDone is left for the content pass.
  Run(u"License=Agreement\n{\nTerms  \n\n}\nTextDone=Finished\n{\nAll done\n}", ScriptPass::kLicense);
  EXPECT_EQ(settings.license_title, u"Agreement");
  EXPECT_EQ(settings.license_text, u"Terms\r\n\r\n");
  EXPECT_EQ(settings.done_caption, u"");

  Run(u"License=Agreement\n{\nTerms\n}\nTextDone=Finished\n{\nAll done\n}", ScriptPass::kContent);
  EXPECT_EQ(settings.done_caption, u"Finished");
  EXPECT_EQ(settings.done_text, u"All done\r\n");

  // A licence without a block has a title but no text, so no agreement is shown.
  SfxSettings fresh;
  RunScriptPass(host, u"License=Agreement\nTitle=x", ScriptPass::kLicense, fresh, state);
  EXPECT_EQ(fresh.license_title, u"Agreement");
  EXPECT_EQ(fresh.license_text, u"");
}

// A block belongs to its command only in that command's pass; in every other
// pass its lines are ordinary lines and may act as commands.
TEST_F(ScriptTest, BlockLinesAreCommandsOutsideTheirPass) {
  const WideString comment =
      u"License=Agreement\n{\nTitle=From the licence\nSilent\n}\n"
      u"Text\n{\nDelete=from-text\n}\n"
      u"Title=Main";

  // In the license pass the License block is plain text, so the Silent and Title lines inside it
  // do nothing.
  Run(comment, ScriptPass::kLicense);
  EXPECT_EQ(settings.license_text, u"Title=From the licence\r\nSilent\r\n");
  EXPECT_EQ(settings.silent_mode, 0);
  EXPECT_TRUE(host.deletes.empty());

  // In the content pass the License block's lines are commands, giving the first title and silent
  // mode 2, while the Text block is text.
  Run(comment, ScriptPass::kContent);
  EXPECT_EQ(host.titles, (Array<WideString>{u"From the licence", u"Main"}));
  EXPECT_EQ(settings.silent_mode, 2);
  EXPECT_EQ(settings.text, u"Delete=from-text\r\n");

  // In the delete pass the Delete line inside the Text block acts as a command.
  Run(comment, ScriptPass::kDelete);
  EXPECT_EQ(host.deletes, Array<WideString>{u"from-text"});

  // Text with a value takes no block: the braced lines are commands in pass 0 too.
  SfxSettings fresh;
  FakeHost other;
  RunScriptPass(other, u"Text=a\n{\nTitle=T\n}", ScriptPass::kContent, fresh, state);
  EXPECT_EQ(fresh.text, u"a");
  EXPECT_EQ(other.titles, Array<WideString>{u"T"});
}

TEST_F(ScriptTest, NamesAndValues) {
  struct Case {
    const char* label;
    WideString comment;
    Array<WideString> titles;
  };
  const Case cases[] = {
      {"plain", u"Title=Setup", {u"Setup"}},
      {"any case", u"tITLE=Setup", {u"Setup"}},
      {"blank before the name", u" Title=Setup", {}},
      {"blank before '='", u"Title =Setup", {}},
      {"blank after '=' is kept", u"Title= Setup ", {u" Setup "}},
      {"only the first '=' splits", u"Title=a=b", {u"a=b"}},
      {"empty value still sets", u"Title=", {u""}},
      {"no '=' gives an empty value", u"Title", {u""}},
      {"longer name", u"Titles=x", {}},
      {"prefix of a name", u"Titl=x", {}},
      {"unknown lines are ignored", u"Foo=1\n=x\nTitle=y", {u"y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeHost fresh;
    // A name matches in any case only when the whole name starts the line and is followed by '='
    // or the line's end; the value is everything after the first '=', blanks included, and lines
    // that match no name are skipped.
    RunScriptPass(fresh, c.comment, ScriptPass::kContent, settings, state);
    EXPECT_EQ(fresh.titles, c.titles);
  }
}

TEST_F(ScriptTest, ValuesAreExpandedButBlockLinesAreNot) {
#ifdef _WIN32
  _wputenv(L"ZVX_SCRIPT_TEST_VAR=Expanded");
#else
  setenv("ZVX_SCRIPT_TEST_VAR", "Expanded", 1);
#endif
  // Values have environment variables expanded, with unset ones left as written, while block lines
  // are kept as written; Path values are expanded too.
  Run(u"Title=%ZVX_SCRIPT_TEST_VAR% and %ZVX_SURELY_UNSET_VAR%\nText\n{\n%ZVX_SCRIPT_TEST_VAR%\n}\n"
      u"Path=C:\\%ZVX_SCRIPT_TEST_VAR%",
      ScriptPass::kContent);
  EXPECT_EQ(host.titles, Array<WideString>{u"Expanded and %ZVX_SURELY_UNSET_VAR%"});
  EXPECT_EQ(settings.text, u"%ZVX_SCRIPT_TEST_VAR%\r\n");
  EXPECT_EQ(settings.destination, u"C:\\Expanded");
}

TEST(ScriptParameters, Split) {
  struct Case {
    WideString value;
    Array<WideString> parameters;
  };
  const Case cases[] = {
      {u"", {}},
      {u"  \t", {}},
      {u"a,b", {u"a", u"b"}},
      {u" a , \tb ", {u"a ", u"b "}},
      {u"a,", {u"a"}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"\"x,y\" , z", {u"x,y ", u"z"}},
      {u"\"\",x", {u"", u"x"}},
      {u"\"\"", {u""}},
      {u"\"\"x", {u"\"x"}},
      {u"a\"\"b", {u"a\"b"}},
      {u"\"a\"\"b,c\"", {u"a\"b,c"}},
      {u"C:\\\"My Apps\"\\x.exe,y", {u"C:\\My Apps\\x.exe", u"y"}},
      {u"\"unclosed,rest", {u"unclosed,rest"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    // Commas outside quotes split. Blanks before a parameter go but blanks after it stay, and a
    // trailing comma adds no empty last parameter though an empty one between commas stays. Two
    // quotes in a row give one quote character, quotes can start in the middle of a parameter, and
    // an unclosed quote runs to the end.
    EXPECT_EQ(SplitParameters(c.value), c.parameters);
  }
}

TEST_F(ScriptTest, Shortcuts) {
  Run(u"Shortcut=D,\"C:\\My Apps\\app.exe\" -x,Sub,Desc,Name,icon.ico,extra\n"
      u"Shortcut=P\n"
      u"Shortcut=P,\n"
      u"Shortcut\n"
      u"Shortcut=,target",
      ScriptPass::kShortcut);
  // Only a Shortcut with at least two parameters reaches the host, with every parameter passed on;
  // P alone, P with a trailing comma and a bare Shortcut are skipped, while an empty first
  // parameter is allowed.
  const std::vector<Array<WideString>> expected = {
      {u"D", u"C:\\My Apps\\app.exe -x", u"Sub", u"Desc", u"Name", u"icon.ico", u"extra"},
      {u"", u"target"},
  };
  EXPECT_EQ(host.shortcuts, expected);
}

TEST_F(ScriptTest, DeleteWithoutMaskDoesNothing) {
  // An empty or missing mask never reaches DeleteMatching; only the third line does.
  Run(u"Delete=\nDelete\nDelete=*.tmp", ScriptPass::kDelete);
  EXPECT_EQ(host.deletes, Array<WideString>{u"*.tmp"});
}

// Every command is looked at in every pass; only the right ones may act.
TEST_F(ScriptTest, EachCommandActsOnlyInItsPasses) {
  const WideString comment =
      u"Delete=old\nText=t\nTitle=T\nPath=C:\\Dest\nSilent\nOverwrite=2\nSetup=setup.exe\n"
      u"TempMode\nLicense=L\n{\nterms\n}\nPresetup=pre.exe\nShortcut=D,app.exe\nSavePath\nUpdate=F\n"
      u"SetupCode=5\nTextDone=Done";
  // Silent, Overwrite, Update, SetupCode and the flag that a Setup command exists take effect in
  // whichever pass runs; each other command shows up only in the pass that own lists for it.
  const std::set<std::string> every_pass = {"silent", "overwrite", "has_setup", "freshen", "setup_code"};
  const std::map<ScriptPass, std::set<std::string>> own = {
      {ScriptPass::kContent, {"text", "title", "destination", "done"}},
      {ScriptPass::kTempFolder, {"temp_folder"}},
      {ScriptPass::kDelete, {"delete"}},
      {ScriptPass::kLicense, {"license"}},
      {ScriptPass::kSetup, {"setup"}},
      {ScriptPass::kPresetup, {"presetup"}},
      {ScriptPass::kShortcut, {"shortcut"}},
      {ScriptPass::kEarly, {"temp_mode", "save_path"}},
  };
  for (ScriptPass pass : kAllPasses) {
    SCOPED_TRACE(static_cast<int>(pass));
    FakeHost h;
    SfxSettings s;
    SfxRunState r;
    // Fresh host, settings and state per pass, so what is seen comes from that one pass alone.
    RunScriptPass(h, comment, pass, s, r);
    std::set<std::string> seen;
    if (s.silent_mode == 2) seen.insert("silent");
    if (s.overwrite_mode == OverwriteMode::kNever) seen.insert("overwrite");
    if (s.has_setup_command) seen.insert("has_setup");
    if (s.freshen) seen.insert("freshen");
    if (s.setup_code_given && s.setup_code_offset == 5) seen.insert("setup_code");
    if (s.text == u"t") seen.insert("text");
    if (h.titles == Array<WideString>{u"T"}) seen.insert("title");
    if (s.destination == u"C:\\Dest") seen.insert("destination");
    if (s.done_caption == u"Done") seen.insert("done");
    if (s.temp_folder == u"C:\\Temp\\ZvxSFX0") seen.insert("temp_folder");
    if (h.deletes == Array<WideString>{u"old"}) seen.insert("delete");
    if (s.license_title == u"L" && s.license_text == u"terms\r\n") seen.insert("license");
    if (h.setups.size() == 1 && h.setups[0].program == u"setup.exe" && !h.setups[0].is_presetup) seen.insert("setup");
    if (h.setups.size() == 1 && h.setups[0].program == u"pre.exe" && h.setups[0].is_presetup) seen.insert("presetup");
    if (h.shortcuts.size() == 1) seen.insert("shortcut");
    if (s.temp_mode) seen.insert("temp_mode");
    if (s.save_path) seen.insert("save_path");
    std::set<std::string> expected = every_pass;
    expected.insert(own.at(pass).begin(), own.at(pass).end());
    EXPECT_EQ(seen, expected);
  }
}

TEST_F(ScriptTest, SilentRules) {
  struct Case {
    const char* label;
    std::int32_t initial;  // as the switches left it
    WideString comment;
    std::int32_t expected;
  };
  // Silent without a digit, or with a blank or other character first, sets 2; a digit sets that
  // mode and 0 turns it off. Once the mode is 1, from a switch or from the script, nothing changes
  // it. TempMode makes 0 into 2 in the early pass, but Silent acts in every pass, so a Silent=0
  // line turns it back.
  const Case cases[] = {
      {"no value", 0, u"Silent", 2},
      {"digit", 0, u"Silent=1", 1},
      {"other digit", 0, u"Silent=7", 7},
      {"not a digit", 0, u"Silent=yes", 2},
      {"blank before the digit", 0, u"Silent= 1", 2},
      {"zero turns it off", 2, u"Silent=0", 0},
      {"1 after -s2", 2, u"Silent=1", 1},
      {"nothing changes 1 (switch)", 1, u"Silent=2\nSilent=0", 1},
      {"nothing changes 1 (script)", 0, u"Silent=1\nSilent=2\nSilent=0", 1},
      {"later line wins below 1", 0, u"Silent=3\nSilent=2", 2},
      {"TempMode makes 0 into 2", 0, u"TempMode", 2},
      {"Silent=0 acts again after the early pass", 0, u"Silent=0\nTempMode", 0},
      {"TempMode keeps other modes", 0, u"Silent=3\nTempMode", 3},
      {"TempMode keeps -s", 1, u"TempMode", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SfxSettings fresh;
    fresh.silent_mode = c.initial;
    FakeHost h;
    SfxRunState r;
    for (ScriptPass pass : {ScriptPass::kEarly, ScriptPass::kContent, ScriptPass::kLicense, ScriptPass::kTempFolder}) {
      RunScriptPass(h, c.comment, pass, fresh, r);
    }
    EXPECT_EQ(fresh.silent_mode, c.expected);
  }
}

TEST_F(ScriptTest, OverwriteAndUpdate) {
  struct Case {
    const char* label;
    WideString comment;
    OverwriteMode overwrite;
    bool freshen, update;
  };
  // Overwrite without a value, empty, or starting with 1 gives kAlways, 2 gives kNever and 0 gives
  // kAsk; only the first character counts, and any other character, a blank included, leaves the
  // mode as it was. Update reads its first letter in either case: F sets freshen, U sets update,
  // and any other letter or no value clears both.
  const Case cases[] = {
      {"defaults", u"", OverwriteMode::kAsk, false, false},
      {"no value", u"Overwrite", OverwriteMode::kAlways, false, false},
      {"empty value", u"Overwrite=", OverwriteMode::kAlways, false, false},
      {"1", u"Overwrite=1", OverwriteMode::kAlways, false, false},
      {"2", u"Overwrite=2", OverwriteMode::kNever, false, false},
      {"first character counts", u"Overwrite=2x", OverwriteMode::kNever, false, false},
      {"0 after 2", u"Overwrite=2\nOverwrite=0", OverwriteMode::kAsk, false, false},
      {"3 changes nothing", u"Overwrite=2\nOverwrite=3", OverwriteMode::kNever, false, false},
      {"blank changes nothing", u"Overwrite=2\nOverwrite= 1", OverwriteMode::kNever, false, false},
      {"freshen", u"Update=F", OverwriteMode::kAsk, true, false},
      {"update, lower case", u"Update=u", OverwriteMode::kAsk, false, true},
      {"both", u"Update=F\nUpdate=U", OverwriteMode::kAsk, true, true},
      {"other letter clears both", u"Update=F\nUpdate=U\nUpdate=x", OverwriteMode::kAsk, false, false},
      {"no value clears both", u"Update=F\nUpdate", OverwriteMode::kAsk, false, false},
      {"word", u"Update=fresh", OverwriteMode::kAsk, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SfxSettings fresh;
    FakeHost h;
    SfxRunState r;
    RunScriptPass(h, c.comment, ScriptPass::kEarly, fresh, r);
    EXPECT_EQ(fresh.overwrite_mode, c.overwrite);
    EXPECT_EQ(fresh.freshen, c.freshen);
    EXPECT_EQ(fresh.update, c.update);
  }
}

TEST_F(ScriptTest, SetupCode) {
  struct Case {
    WideString comment;
    bool given;
    std::int32_t offset;
  };
  // A bare SetupCode sets given and keeps the offset, 1000 when nothing set it before. A value is
  // read as an optional minus and the digits up to the first non-digit, so -12a gives -12, while
  // no digits, a leading blank or a plus give 0. The number wraps in 32 bits: 4294967295 gives -1.
  const Case cases[] = {
      {u"", false, 1000},
      {u"SetupCode", true, 1000},
      {u"SetupCode=", true, 1000},
      {u"SetupCode=0", true, 0},
      {u"SetupCode=-3", true, -3},
      {u"SetupCode=-12a", true, -12},
      {u"SetupCode=abc", true, 0},
      {u"SetupCode=-", true, 0},
      {u"SetupCode= 5", true, 0},
      {u"SetupCode=+5", true, 0},
      {u"SetupCode=2147483647", true, INT32_MAX},
      {u"SetupCode=-2147483648", true, INT32_MIN},
      {u"SetupCode=4294967295", true, -1},
      {u"SetupCode=99999999999999999999999", true, -159383553},  // wraps like the exit-code arithmetic
      {u"SetupCode=5\nSetupCode", true, 5},
      {u"setupcode=7", true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.comment));
    SfxSettings fresh;
    FakeHost h;
    SfxRunState r;
    RunScriptPass(h, c.comment, ScriptPass::kSetup, fresh, r);
    EXPECT_EQ(fresh.setup_code_given, c.given);
    EXPECT_EQ(fresh.setup_code_offset, c.offset);
  }
}

TEST_F(ScriptTest, PathForms) {
  struct Case {
    const char* label;
    WideString programs_folder;
    WideString comment;
    WideString destination;  // empty: unset and the box left alone
  };
  const Case cases[] = {
      {"drive path", u"C:\\Program Files", u"Path=C:\\Apps", u"C:\\Apps"},
      {"drive-relative", u"C:\\Program Files", u"Path=d:Apps", u"d:Apps"},
      {"rooted", u"C:\\Program Files", u"Path=\\Apps", u"\\Apps"},
      {"network", u"C:\\Program Files", u"Path=\\\\server\\share", u"\\\\server\\share"},
      {"relative to the current folder", u"C:\\Program Files", u"Path=.\\sub\\dir", u"sub\\dir"},
      {"current folder itself is ignored", u"C:\\Program Files", u"Path=.\\", u""},
      {"quoted current folder", u"C:\\Program Files", u"Path=\".\\\"", u""},
      {"quoted", u"C:\\Program Files", u"Path=\"C:\\My Apps\"", u"C:\\My Apps"},
      {"one quote stays", u"C:\\Program Files", u"Path=\"C:\\Apps", u"C:\\Program Files\\\"C:\\Apps"},
      {"under the programs folder", u"C:\\Program Files", u"Path=Zorvex", u"C:\\Program Files\\Zorvex"},
      {"programs folder with separator", u"C:\\Program Files\\", u"Path=Zorvex", u"C:\\Program Files\\Zorvex"},
      {"no programs folder", u"", u"Path=Zorvex", u"Zorvex"},
      {"slash is not a root", u"C:\\Program Files", u"Path=/Apps", u"C:\\Program Files\\/Apps"},
      {"blank after '='", u"C:\\Program Files", u"Path= C:\\Apps", u"C:\\Program Files\\ C:\\Apps"},
      {"blank before '='", u"C:\\Program Files", u"Path =C:\\Apps", u""},
      {"last line wins", u"C:\\Program Files", u"Path=C:\\a\nPath=D:\\b", u"D:\\b"},
      {"ignored line keeps the earlier one", u"C:\\Program Files", u"Path=.\\a\nPath=.\\", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SfxSettings fresh;
    FakeHost h;
    h.programs_folder = c.programs_folder;
    RunScriptPass(h, c.comment, ScriptPass::kContent, fresh, state);
    EXPECT_EQ(fresh.destination, c.destination);
    if (c.destination.empty()) {
      EXPECT_TRUE(h.destination_texts.empty());
    } else {
      ASSERT_FALSE(h.destination_texts.empty());
      EXPECT_EQ(h.destination_texts.back(), c.destination);
      EXPECT_EQ(h.choices.back(), c.destination);
    }
    EXPECT_TRUE(h.loaded_for.empty());  // only with SavePath
  }
}

TEST_F(ScriptTest, PathGivenBySwitchWins) {
  settings.destination = u"E:\\FromSwitch";
  // A destination set before the script, as a switch does, is kept, and the dialog's box and
  // choices are left untouched.
  Initialise(u"Path=C:\\Apps");
  EXPECT_EQ(settings.destination, u"E:\\FromSwitch");
  EXPECT_TRUE(host.destination_texts.empty());
  EXPECT_TRUE(host.choices.empty());
}

TEST_F(ScriptTest, PathWithSavePath) {
  struct Case {
    const char* label;
    std::map<WideString, WideString> saved;
    WideString shown;
    Array<WideString> choices;
  };
  // With SavePath the host is asked once for a choice remembered under the script's path. A
  // remembered path that is non-empty and different is shown and added as a second choice, while
  // destination keeps the script's path.
  const Case cases[] = {
      {"nothing remembered", {}, u"C:\\Apps", {u"C:\\Apps"}},
      {"remembered", {{u"C:\\Apps", u"D:\\Chosen"}}, u"D:\\Chosen", {u"C:\\Apps", u"D:\\Chosen"}},
      {"remembered the same", {{u"C:\\Apps", u"C:\\Apps"}}, u"C:\\Apps", {u"C:\\Apps"}},
      {"remembered empty", {{u"C:\\Apps", u""}}, u"C:\\Apps", {u"C:\\Apps"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SfxSettings fresh;
    FakeHost h;
    h.saved = c.saved;
    // SavePath acts in the early pass, so its place in the script does not matter.
    for (ScriptPass pass : {ScriptPass::kEarly, ScriptPass::kContent}) {
      RunScriptPass(h, u"Path=C:\\Apps\nSavePath", pass, fresh, state);
    }
    EXPECT_TRUE(fresh.save_path);
    EXPECT_EQ(fresh.destination, u"C:\\Apps");  // the name the choice is remembered under
    EXPECT_EQ(h.loaded_for, Array<WideString>{u"C:\\Apps"});
    EXPECT_EQ(h.destination_texts, Array<WideString>{c.shown});
    EXPECT_EQ(h.choices, c.choices);
  }
}

TEST_F(ScriptTest, SetupOptions) {
  struct Case {
    WideString value;
    WideString program;
    ShowState show;
  };
  // A leading <...> holds comma-separated options in any case, with blanks allowed after commas;
  // the last known option wins and unknown ones are ignored. Without the closing '>', or with a
  // blank before '<', the whole value is the program as written.
  const Case cases[] = {
      {u"setup.exe /q", u"setup.exe /q", ShowState::kNormal},
      {u"<HIDE>setup.exe", u"setup.exe", ShowState::kHidden},
      {u"<hide,min>setup.exe", u"setup.exe", ShowState::kMinimized},
      {u"<MIN,Max>\"a b.exe\" x", u"\"a b.exe\" x", ShowState::kMaximized},
      {u"<max, bogus>x", u"x", ShowState::kMaximized},
      {u"<MAX,bogus,hidden>x", u"x", ShowState::kMaximized},
      {u"<>x", u"x", ShowState::kNormal},
      {u"<HIDE x", u"<HIDE x", ShowState::kNormal},
      {u" <HIDE>x", u" <HIDE>x", ShowState::kNormal},
      {u"", u"", ShowState::kNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    // Setup and Presetup share the option syntax; each runs only in its own pass and sets
    // has_setup_command.
    for (const bool presetup : {false, true}) {
      FakeHost h;
      SfxSettings fresh;
      const WideString comment = WideString(presetup ? u"Presetup=" : u"Setup=") + c.value;
      RunScriptPass(h, comment, presetup ? ScriptPass::kPresetup : ScriptPass::kSetup, fresh, state);
      ASSERT_EQ(h.setups.size(), 1u);
      EXPECT_EQ(h.setups[0].program, c.program);
      EXPECT_EQ(h.setups[0].show, c.show);
      EXPECT_EQ(h.setups[0].is_presetup, presetup);
      EXPECT_TRUE(fresh.has_setup_command);
    }
  }
}

TEST_F(ScriptTest, SetupProgramsRunInScriptOrderInTheirPass) {
  const WideString comment = u"Setup=one.exe\nPresetup=<MIN>pre.exe\nSetup=<HIDE>two.exe";
  // Presetup commands run in the presetup pass and Setup commands in the setup pass, each group in
  // script order; calling the presetup pass first puts pre.exe first.
  Run(comment, ScriptPass::kPresetup);
  Run(comment, ScriptPass::kSetup);
  ASSERT_EQ(host.setups.size(), 3u);
  EXPECT_EQ(host.setups[0].program, u"pre.exe");
  EXPECT_TRUE(host.setups[0].is_presetup);
  EXPECT_EQ(host.setups[1].program, u"one.exe");
  EXPECT_EQ(host.setups[1].show, ShowState::kNormal);
  EXPECT_EQ(host.setups[2].program, u"two.exe");
  EXPECT_EQ(host.setups[2].show, ShowState::kHidden);
}

TEST_F(ScriptTest, TempFolderChoice) {
  struct Case {
    const char* label;
    WideString temp_path;
    std::set<WideString> existing;
    WideString folder;
  };
  // The folder is the temp path, with a separator added when it is missing, followed by ZvxSFX and
  // the smallest number whose folder does not exist yet.
  const Case cases[] = {
      {"first free", u"C:\\Temp\\", {}, u"C:\\Temp\\ZvxSFX0"},
      {"separator added", u"C:\\Temp", {}, u"C:\\Temp\\ZvxSFX0"},
      {"taken names skipped", u"C:\\Temp\\", {u"C:\\Temp\\ZvxSFX0", u"C:\\Temp\\ZvxSFX1"}, u"C:\\Temp\\ZvxSFX2"},
      {"smallest free number", u"C:\\Temp\\", {u"C:\\Temp\\ZvxSFX1"}, u"C:\\Temp\\ZvxSFX0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeHost h;
    h.temp_path = c.temp_path;
    h.existing = c.existing;
    SfxSettings fresh;
    SfxRunState r;
    for (ScriptPass pass : {ScriptPass::kEarly, ScriptPass::kContent, ScriptPass::kLicense, ScriptPass::kTempFolder}) {
      // All four initialisation passes run because TempMode is read in the early pass and the
      // folder is chosen in the temp-folder pass.
      RunScriptPass(h, u"TempMode", pass, fresh, r);
    }
    EXPECT_TRUE(fresh.temp_mode);
    EXPECT_EQ(fresh.temp_folder, c.folder);
    // Made by this run before it is shown: a name that exists, whoever made
    // it, is never taken.
    EXPECT_TRUE(r.temp_folder_made);
    EXPECT_EQ(h.events, (Array<WideString>{u"make " + c.folder, u"show " + c.folder}));
    EXPECT_TRUE(h.questions.empty());
    EXPECT_FALSE(r.cancel_requested);
    EXPECT_FALSE(fresh.temp_folder_user_only);
  }
}

TEST_F(ScriptTest, TempModeQuestion) {
  struct Case {
    const char* label;
    WideString value;
    bool silent_from_command_line;
    bool asked;
    WideString question, caption;
    bool user_only;
  };
  // The value splits like other parameters into question and caption. A backslash followed by n
  // becomes a line break, but a doubled backslash is first made single and starts none, and other
  // backslashes stay. An @set:user parameter, in any case and even with more text after it, makes
  // the folder user-only and is left out of the question. With only that parameter, or after -s on
  // the command line, nothing is asked.
  const Case cases[] = {
      {"question only", u"Continue?", false, true, u"Continue?", u"", false},
      {"question and caption", u"Line 1\\nLine 2,Caption", false, true, u"Line 1\nLine 2", u"Caption", false},
      {"double backslash first", u"a\\\\nb", false, true, u"a\\nb", u"", false},
      {"other backslashes stay", u"C:\\dir\\x\\", false, true, u"C:\\dir\\x\\", u"", false},
      {"caption only", u",Caption", false, true, u"", u"Caption", false},
      {"user only first", u"@set:user,Q,C", false, true, u"Q", u"C", true},
      {"user only anywhere, any case", u"Q,@SET:USERxyz,C,extra", false, true, u"Q", u"C", true},
      {"user only alone asks nothing", u"@set:user", false, false, u"", u"", true},
      {"quoted comma", u"\"Yes, or no?\",C", false, true, u"Yes, or no?", u"C", false},
      {"not asked after -s", u"Q,C", true, false, u"", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeHost h;
    SfxSettings fresh;
    fresh.silent_from_command_line = c.silent_from_command_line;
    SfxRunState r;
    const WideString comment = u"TempMode=" + c.value;
    RunScriptPass(h, comment, ScriptPass::kEarly, fresh, r);
    RunScriptPass(h, comment, ScriptPass::kTempFolder, fresh, r);
    if (c.asked) {
      ASSERT_EQ(h.questions.size(), 1u);
      EXPECT_EQ(h.questions[0].first, c.question);
      EXPECT_EQ(h.questions[0].second, c.caption);
    } else {
      EXPECT_TRUE(h.questions.empty());
    }
    EXPECT_EQ(fresh.temp_folder_user_only, c.user_only);
    EXPECT_EQ(fresh.temp_folder, u"C:\\Temp\\ZvxSFX0");
    EXPECT_FALSE(r.cancel_requested);
    // The folder exists, with its access list, before the question shows its name.
    ASSERT_FALSE(h.events.empty());
    EXPECT_EQ(h.events[0], (c.user_only ? u"make user-only " : u"make ") + fresh.temp_folder);
    if (c.asked) {
      EXPECT_EQ(h.events.back(), u"ask");
    }
  }
}

TEST_F(ScriptTest, TempModeQuestionIsCut) {
  // The question is cut to 2048 units.
  Run(u"TempMode=" + WideString(3000, u'q'), ScriptPass::kTempFolder);
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].first, WideString(2048, u'q'));

  // A pair that the cut would split goes whole.
  FakeHost h;
  const WideString pair = u"\U0001F600";
  // Here the cut would keep only the first half of a surrogate pair, so that half goes too and
  // 2047 units remain.
  RunScriptPass(h, u"TempMode=" + WideString(2047, u'q') + pair + u"tail", ScriptPass::kTempFolder, settings, state);
  ASSERT_EQ(h.questions.size(), 1u);
  EXPECT_EQ(h.questions[0].first, WideString(2047, u'q'));
}

TEST_F(ScriptTest, TempModeQuestionDeclined) {
  host.answer_yes = false;
  // Declining cancels: the dialog ends with result 1, no temp folder is kept, and the second
  // TempMode line asks nothing more.
  Run(u"TempMode=Extract?\nTempMode=Again?", ScriptPass::kTempFolder);
  EXPECT_EQ(host.questions.size(), 1u);
  EXPECT_TRUE(settings.temp_folder.empty());
  EXPECT_TRUE(state.cancel_requested);
  EXPECT_EQ(host.dialog_results, std::vector<int>{1});
  // The folder made for the question goes again.
  EXPECT_EQ(host.events.back(), u"remove C:\\Temp\\ZvxSFX0");
  EXPECT_FALSE(state.temp_folder_made);
}

TEST_F(ScriptTest, TempFolderThatCannotBeMade) {
  host.refuse_folders = true;
  // When the folder cannot be made there is no question and no cancel request.
  Run(u"TempMode=Extract?", ScriptPass::kTempFolder);
  // Nothing to ask about; the operation reports the destination instead.
  EXPECT_FALSE(state.temp_folder_made);
  EXPECT_TRUE(host.questions.empty());
  EXPECT_FALSE(state.cancel_requested);
}

TEST_F(ScriptTest, ElevatedCopyKeepsItsSilentMode) {
  // But for the script's own fully silent mode: the first copy ran that way
  // too, with somebody there (the copy's -s stands for nobody there).
  for (int mode : {1, 2}) {
    for (const char16_t* script : {u"Silent=0", u"Silent", u"Silent=1", u"TempMode\nSilent=3"}) {
      SCOPED_TRACE(testing::PrintToString(WideString(script)));
      FakeHost h;
      SfxSettings child;
      child.elevated_child = true;
      child.silent_mode = mode;
      SfxRunState r;
      // Early, content and temp-folder passes cover every place where Silent and TempMode act;
      // each script must leave mode 1 or 2 as given, except Silent=1, which sets 1.
      for (ScriptPass pass : {ScriptPass::kEarly, ScriptPass::kContent, ScriptPass::kTempFolder}) {
        RunScriptPass(h, script, pass, child, r);
      }
      EXPECT_EQ(child.silent_mode, WideString(script) == u"Silent=1" ? 1 : mode);
    }
  }
}

}  // namespace
}  // namespace zvx
