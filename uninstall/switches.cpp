/*
 * Reads one command line word by word into RunOptions and, for -wait and -warning, calls
 * SwitchActions at once. Each word starting with '-' or '/' is first tried as a silent switch by
 * SilentLevel, then matched by prefix against kKeywords by MatchKeyword.
 */
#include "uninstall/switches.h"

#include "common/strings.h"

namespace zvx {

namespace {

enum class Keyword { kExtAll, kSetup, kMsi, kInit, kWait, kNoExplorer, kWarning, kNone };

struct KeywordRule {
  const char16_t* text;
  // For example init compares 4 units, so -initXYZ matches and XYZ becomes its spec.
  std::size_t compared;  // leading units compared: longer words match too
  Keyword keyword;
};

// The first rule that matches wins.
const KeywordRule kKeywords[] = {
    {u"extall", 6, Keyword::kExtAll},   {u"setup", 5, Keyword::kSetup}, {u"msi", 3, Keyword::kMsi},
    {u"init", 4, Keyword::kInit},       {u"wait", 4, Keyword::kWait},   {u"noexplorer", 4, Keyword::kNoExplorer},
    {u"warning", 7, Keyword::kWarning},
};

Keyword MatchKeyword(const char16_t* name) {
  for (const KeywordRule& rule : kKeywords) {
    if (CompareNoCaseN(name, rule.text, rule.compared) == 0) return rule.keyword;
  }
  return Keyword::kNone;
}

// -s, -S, -s<digit>, -s<digit>i: 0 when the word is not a silent switch.
std::uint8_t SilentLevel(const WideString& name) {
  // Traced: "s" and "s5" give 1, "s5i" gives 2, "sx" and "setup" give 0 and go on to the keywords.
  if (name.empty() || UpperChar(name[0]) != u'S') return 0;
  if (name.size() == 1) return 1;
  if (!IsDigit(name[1])) return 0;
  return name.size() > 2 && UpperChar(name[2]) == u'I' ? 2 : 1;
}

}  // namespace

void ParseSwitches(const WideString& text, bool from_environment, RunOptions& options, SwitchActions& actions) {
  int switch_count = 0;
  std::size_t position = 0;
  WideString word;
  while (NextArgument(text, position, word)) {
    if (word.empty() || (word[0] != u'-' && word[0] != u'/')) continue;
    const WideString name = word.substr(1);
    // A later silent switch overwrites an earlier one, so the command line's pass, run second,
    // decides over the environment's.
    if (const std::uint8_t level = SilentLevel(name)) {
      options.silent = level;
      continue;  // does not count as a switch
    }
    // Every other word with a dash counts, an unknown one too, so -foo alone prevents uninstall.
    ++switch_count;
    const Keyword keyword = MatchKeyword(name.c_str());
    if (keyword == Keyword::kExtAll) {
      options.ext_all = true;
      continue;
    }
    // The environment's pass ends here for every word but -s and -extall.
    if (from_environment) continue;
    switch (keyword) {
      case Keyword::kSetup:
        options.setup = true;
        break;
      case Keyword::kMsi:
        options.msi = true;
        break;
      case Keyword::kInit:
        // A match compared 4 units, so name has at least 4 and substr cannot start past the end;
        // -init alone gives an empty spec.
        options.init_spec = name.substr(4, kInitSpecMaxUnits);
        break;
      case Keyword::kWait:
        actions.Pause(kWaitSwitchMs);
        break;
      case Keyword::kWarning:
        actions.ShowDeletionWarning();
        break;
      case Keyword::kNoExplorer:  // accepted, without effect
      case Keyword::kExtAll:
      case Keyword::kNone:
        break;
    }
  }
  // For example a command line holding only -s runs uninstall, silently.
  options.uninstall = !from_environment && switch_count == 0;
}

}  // namespace zvx
