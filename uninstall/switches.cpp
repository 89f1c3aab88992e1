#include "uninstall/switches.h"

#include "common/strings.h"

namespace zvx {

namespace {

enum class Keyword { ExtAll, Setup, Msi, Init, Wait, NoExplorer, Warning, None };

struct KeywordRule {
  const char16_t* text;
  std::size_t compared;  // leading units compared: longer words match too
  Keyword keyword;
};

// The first rule that matches wins.
const KeywordRule kKeywords[] = {
    {u"extall", 6, Keyword::ExtAll},   {u"setup", 5, Keyword::Setup}, {u"msi", 3, Keyword::Msi},
    {u"init", 4, Keyword::Init},       {u"wait", 4, Keyword::Wait},   {u"noexplorer", 4, Keyword::NoExplorer},
    {u"warning", 7, Keyword::Warning},
};

Keyword MatchKeyword(const char16_t* name) {
  for (const KeywordRule& rule : kKeywords) {
    if (CompareNoCaseN(name, rule.text, rule.compared) == 0) return rule.keyword;
  }
  return Keyword::None;
}

// -s, -S, -s<digit>, -s<digit>i: 0 when the word is not a silent switch.
std::uint8_t SilentLevel(const WideString& name) {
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
    if (const std::uint8_t level = SilentLevel(name)) {
      options.silent = level;
      continue;  // does not count as a switch
    }
    ++switch_count;
    const Keyword keyword = MatchKeyword(name.c_str());
    if (keyword == Keyword::ExtAll) {
      options.ext_all = true;
      continue;
    }
    if (from_environment) continue;
    switch (keyword) {
      case Keyword::Setup:
        options.setup = true;
        break;
      case Keyword::Msi:
        options.msi = true;
        break;
      case Keyword::Init:
        options.init_spec = name.substr(4, kInitSpecMaxUnits);
        break;
      case Keyword::Wait:
        actions.Pause(kWaitSwitchMs);
        break;
      case Keyword::Warning:
        actions.ShowDeletionWarning();
        break;
      case Keyword::NoExplorer:  // accepted, without effect
      case Keyword::ExtAll:
      case Keyword::None:
        break;
    }
  }
  options.uninstall = !from_environment && switch_count == 0;
}

}  // namespace zvx
