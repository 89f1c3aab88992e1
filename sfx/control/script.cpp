#include "sfx/control/script.h"

#include <cstddef>
#include <cstdint>

#include "common/paths.h"
#include "common/strings.h"

namespace zvx {

namespace {

enum class Command {
  kDelete,
  kText,
  kTitle,
  kPath,
  kSilent,
  kOverwrite,
  kSetup,
  kTempMode,
  kLicense,
  kPresetup,
  kShortcut,
  kSavePath,
  kUpdate,
  kSetupCode,
  kTextDone,
};

constexpr unsigned PassBit(ScriptPass pass) { return 1u << static_cast<int>(pass); }
constexpr unsigned kAllPasses = 0xFF;

struct CommandEntry {
  const char16_t* name;
  Command command;
  unsigned passes;
};

// Matched in this order; the first equal name wins.
const CommandEntry kCommands[] = {
    {u"Delete", Command::kDelete, PassBit(ScriptPass::kDelete)},
    {u"Text", Command::kText, PassBit(ScriptPass::kContent)},
    {u"Title", Command::kTitle, PassBit(ScriptPass::kContent)},
    {u"Path", Command::kPath, PassBit(ScriptPass::kContent)},
    {u"Silent", Command::kSilent, kAllPasses},
    {u"Overwrite", Command::kOverwrite, kAllPasses},
    {u"Setup", Command::kSetup, kAllPasses},
    {u"TempMode", Command::kTempMode, PassBit(ScriptPass::kEarly) | PassBit(ScriptPass::kTempFolder)},
    {u"License", Command::kLicense, PassBit(ScriptPass::kLicense)},
    {u"Presetup", Command::kPresetup, kAllPasses},
    {u"Shortcut", Command::kShortcut, PassBit(ScriptPass::kShortcut)},
    {u"SavePath", Command::kSavePath, PassBit(ScriptPass::kEarly)},
    {u"Update", Command::kUpdate, kAllPasses},
    {u"SetupCode", Command::kSetupCode, kAllPasses},
    {u"TextDone", Command::kTextDone, PassBit(ScriptPass::kContent)},
};

constexpr std::size_t kMaxQuestion = 2048;

const CommandEntry* MatchCommand(const WideString& name) {
  if (name.empty()) return nullptr;
  for (const CommandEntry& entry : kCommands) {
    if (CompareNoCase(name.c_str(), entry.name) == 0) return &entry;
  }
  return nullptr;
}

// Lines end at CR or LF; any run of CRs and then at most one LF make one
// break, so CR CR LF is one break and LF LF leaves an empty line.
class LineReader {
 public:
  explicit LineReader(const WideString& text) : text_(text) {}

  bool AtEnd() const { return position_ >= text_.size(); }
  // The unit that starts the next line; 0 at the end.
  char16_t Peek() const { return AtEnd() ? u'\0' : text_[position_]; }

  WideString Next() {
    const std::size_t start = position_;
    while (!AtEnd() && text_[position_] != u'\r' && text_[position_] != u'\n') ++position_;
    WideString line = text_.substr(start, position_ - start);
    while (!AtEnd() && text_[position_] == u'\r') ++position_;
    if (!AtEnd() && text_[position_] == u'\n') ++position_;
    return line;
  }

 private:
  const WideString& text_;
  std::size_t position_ = 0;
};

// The braced block after a Text, License or TextDone line, each line with
// CR LF; empty when the next line does not start with '{'.
WideString ReadBlock(LineReader& reader) {
  WideString block;
  if (reader.Peek() != u'{') return block;
  while (!reader.AtEnd()) {
    WideString line = reader.Next();
    if (!line.empty() && line[0] == u'}') break;
    if (block.empty() && !line.empty() && line[0] == u'{') continue;
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == u' ') --end;
    block.append(line, 0, end);
    block += u"\r\n";
  }
  return block;
}

void ApplyPath(ScriptHost& host, SfxSettings& settings, WideString value) {
  if (value.size() > 2 && value.front() == u'"' && value.back() == u'"') value = value.substr(1, value.size() - 2);
  if (value == u".\\") return;
  WideString path;
  if (value.size() >= 2 && value[0] == u'.' && value[1] == u'\\') {
    path = value.substr(2);
  } else if ((!value.empty() && value[0] == u'\\') || IsDriveForm(value)) {
    path = value;
  } else {
    // AddSeparator leaves an empty folder empty, so a missing registry value
    // gives a path relative to the current folder rather than to the root.
    path = host.ProgramsFolder();
    AddSeparator(path);
    path += value;
  }
  settings.destination = path;
  WideString shown = path;
  WideString remembered;
  if (settings.save_path && host.LoadSavedDestination(path, remembered) && !remembered.empty()) shown = remembered;
  host.SetDestinationText(shown);
  host.AddDestinationChoice(path);
  if (shown != path) host.AddDestinationChoice(shown);
}

// Splits "<options>program" into the program part and its window state.
WideString SetupProgram(const WideString& value, ShowState& show) {
  show = ShowState::kNormal;
  if (value.empty() || value[0] != u'<') return value;
  const std::size_t close = value.find(u'>', 1);
  if (close == WideString::npos) return value;
  for (const WideString& option : SplitParameters(value.substr(1, close - 1))) {
    if (CompareNoCase(option.c_str(), u"HIDE") == 0) {
      show = ShowState::kHidden;
    } else if (CompareNoCase(option.c_str(), u"MAX") == 0) {
      show = ShowState::kMaximized;
    } else if (CompareNoCase(option.c_str(), u"MIN") == 0) {
      show = ShowState::kMinimized;
    }
  }
  return value.substr(close + 1);
}

// "\n" becomes a line break and "\\" one backslash; other backslashes stay.
WideString UnescapeQuestion(const WideString& text) {
  WideString out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\\' && i + 1 < text.size() && (text[i + 1] == u'n' || text[i + 1] == u'\\')) {
      out.push_back(text[i + 1] == u'n' ? u'\n' : u'\\');
      ++i;
      continue;
    }
    out.push_back(text[i]);
  }
  if (out.size() > kMaxQuestion) {
    std::size_t cut = kMaxQuestion;
    // Never leave half of a surrogate pair at the end.
    if (out[cut - 1] >= 0xD800 && out[cut - 1] <= 0xDBFF) --cut;
    out.resize(cut);
  }
  return out;
}

// Makes the first free "ZvxSFX" + n under the temporary path; an existing
// name, whoever made it, is never used. False when none could be made.
bool MakeTempFolder(ScriptHost& host, bool user_only, WideString& folder) {
  WideString base = host.TempPath();
  AddSeparator(base);
  base += u"ZvxSFX";
  for (std::uint32_t n = 0;; ++n) {
    folder = base + UIntToText(n);
    const ScriptHost::NewFolder made = host.MakeNewFolder(folder, user_only);
    if (made == ScriptHost::NewFolder::kMade) return true;
    if (made == ScriptHost::NewFolder::kFailed || n == UINT32_MAX) return false;
  }
}

// False when the user declined the question and the run is cancelled.
bool ApplyTempFolder(ScriptHost& host, const WideString& value, SfxSettings& settings, SfxRunState& state) {
  WideString question, caption;
  int texts = 0;
  for (const WideString& parameter : SplitParameters(value)) {
    if (CompareNoCaseN(parameter.c_str(), u"@set:user", 9) == 0) {
      settings.temp_folder_user_only = true;
    } else if (texts == 0) {
      question = parameter;
      ++texts;
    } else if (texts == 1) {
      caption = parameter;
      ++texts;
    }
  }
  // A second TempMode line uses the folder the first one made.
  if (!state.temp_folder_made) {
    state.temp_folder_made = MakeTempFolder(host, settings.temp_folder_user_only, settings.temp_folder);
  }
  host.SetDestinationText(settings.temp_folder);
  question = UnescapeQuestion(question);
  // Without a folder the operation reports the destination; nothing to ask.
  if (!state.temp_folder_made || settings.silent_from_command_line || (question.empty() && caption.empty())) {
    return true;
  }
  if (host.AskYesNo(question, caption)) return true;
  host.RemoveEmptyFolder(settings.temp_folder);
  state.temp_folder_made = false;
  settings.temp_folder.clear();
  state.cancel_requested = true;
  host.EndDialog(1);
  return false;
}

}  // namespace

Array<WideString> SplitParameters(const WideString& value) {
  Array<WideString> parameters;
  std::size_t position = 0;
  WideString field;
  while (NextCsvField(value, position, field)) parameters.push_back(field);
  return parameters;
}

std::int32_t ParseSetupCode(const WideString& value) {
  // Kept as 32 bits the way the exit-code arithmetic wraps.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(TextToInt64(value)));
}

void RunScriptPass(ScriptHost& host, const WideString& comment, ScriptPass pass, SfxSettings& settings,
                   SfxRunState& state) {
  // Only the -d switch can have set the destination before this pass, and
  // every Path line of the pass must see the same answer.
  const bool path_allowed = settings.destination.empty();
  const unsigned pass_bit = PassBit(pass);
  LineReader reader(comment);
  while (!reader.AtEnd()) {
    const WideString line = reader.Next();
    const std::size_t equals = line.find(u'=');
    const bool has_value = equals != WideString::npos;
    const CommandEntry* entry = MatchCommand(has_value ? line.substr(0, equals) : line);
    if (entry == nullptr || (entry->passes & pass_bit) == 0) continue;
    WideString value;
    if (has_value) {
      value = line.substr(equals + 1);
      ExpandEnvironment(value);  // left as written when it cannot be expanded
    }
    switch (entry->command) {
      case Command::kDelete:
        // An empty mask would name the destination itself.
        if (!value.empty()) host.DeleteMatching(value);
        break;
      case Command::kText:
        if (!settings.text.empty()) settings.text += u"<br>";
        settings.text += has_value ? value : ReadBlock(reader);
        break;
      case Command::kTitle:
        host.SetTitle(value);
        break;
      case Command::kPath:
        if (path_allowed) ApplyPath(host, settings, value);
        break;
      case Command::kSilent:
        // The elevated copy keeps the mode the first copy gave it: a script
        // that made it interactive would ask for a second press, or wait
        // for ever behind a silent first copy. Only the script's own fully
        // silent mode, which the first copy had too, is taken again.
        if (settings.silent_mode != 1) {
          const int mode = (!value.empty() && IsDigit(value[0])) ? value[0] - u'0' : 2;
          if (!settings.elevated_child || mode == 1) settings.silent_mode = mode;
        }
        break;
      case Command::kOverwrite:
        if (value.empty() || value[0] == u'1') {
          settings.overwrite_mode = OverwriteMode::kAlways;
        } else if (value[0] == u'0') {
          settings.overwrite_mode = OverwriteMode::kAsk;
        } else if (value[0] == u'2') {
          settings.overwrite_mode = OverwriteMode::kNever;
        }
        break;
      case Command::kSetup:
      case Command::kPresetup: {
        settings.has_setup_command = true;
        const bool presetup = entry->command == Command::kPresetup;
        if (pass == (presetup ? ScriptPass::kPresetup : ScriptPass::kSetup)) {
          ShowState show;
          const WideString program = SetupProgram(value, show);
          host.RunSetupCommand(program, show, presetup);
        }
        break;
      }
      case Command::kTempMode:
        if (pass == ScriptPass::kEarly) {
          settings.temp_mode = true;
          if (settings.silent_mode == 0 && !settings.elevated_child) settings.silent_mode = 2;
        } else if (!ApplyTempFolder(host, value, settings, state)) {
          return;  // the dialog is ending; a second question would be asked in vain
        }
        break;
      case Command::kLicense:
        settings.license_title = value;
        settings.license_text = ReadBlock(reader);
        break;
      case Command::kShortcut: {
        const Array<WideString> parameters = SplitParameters(value);
        if (parameters.size() >= 2) host.CreateShortcut(parameters);
        break;
      }
      case Command::kSavePath:
        settings.save_path = true;
        break;
      case Command::kUpdate: {
        const char16_t first = value.empty() ? u'\0' : AsciiUpper(value[0]);
        if (first == u'F') {
          settings.freshen = true;
        } else if (first == u'U') {
          settings.update = true;
        } else {
          settings.freshen = false;
          settings.update = false;
        }
        break;
      }
      case Command::kSetupCode:
        settings.setup_code_given = true;
        if (!value.empty()) settings.setup_code_offset = ParseSetupCode(value);
        break;
      case Command::kTextDone:
        settings.done_caption = value;
        settings.done_text = ReadBlock(reader);
        break;
    }
  }
}

}  // namespace zvx
