/*
 * Checks the script file of a self-extracting archive and returns its findings sorted by line.
 * CheckScript first decodes the bytes (UTF-16 or UTF-8 by byte-order mark, else UTF-8, else
 * Windows-1252) and cuts the text at its first NUL. It then splits the text into lines the way the
 * module does and checks the characters of every line. Next it walks the lines, matching each
 * against the kCommands table, checking values, noting repeats in a map and scanning { } blocks.
 * Decoding and NUL truncation must come before the line split, because line numbers count lines of
 * the decoded, truncated text.
 */
#include "tools/mksfx/script_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>

namespace mksfx {

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned bytes.
constexpr std::array<char32_t, 32> kCp1252High = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The module's passes, as bits, for the commands' "acts in" sets.
enum : unsigned {
  kContent = 1u << 0,
  kTempFolder = 1u << 1,
  kDelete = 1u << 2,
  kLicense = 1u << 3,
  kSetup = 1u << 4,
  kPresetup = 1u << 5,
  kShortcut = 1u << 6,
  kEarly = 1u << 7,
  // All eight pass bits set: a kAll command shares a pass with every other, so a kAll line inside
  // any block gets the block warning in CheckScript.
  kAll = 0xFF,
};

// One row of kCommands; CheckScript compares these rows by address, so a command is identified by
// its row, not by its name.
struct Command {
  const char* name;
  // Bits of the passes that act on a line of this command; a block line is flagged when its
  // command has a pass its block's owner lacks.
  unsigned passes;
  // What a second line of the command does; null where every line acts.
  const char* again;
  bool has_block;  // may be followed by a { } block
};

// Names are unique, so Match and CommandNamed find at most one row; each again text ends the
// message for a repeated line.
const Command kCommands[] = {
    {"Delete", kDelete, nullptr, false},
    {"Text", kContent, nullptr, true},
    {"Title", kContent, "the last line counts", false},
    {"Path", kContent, "the last line counts", false},
    {"Silent", kAll, "the last line counts, but once a line has set 1 nothing changes it", false},
    {"Overwrite", kAll, "the last line that sets a mode counts", false},
    {"Setup", kAll, nullptr, false},
    {"TempMode", kEarly | kTempFolder, "each line asks its question again, for the same folder", false},
    {"License", kLicense, "the last line and its block count", true},
    {"Presetup", kAll, nullptr, false},
    {"Shortcut", kShortcut, nullptr, false},
    {"SavePath", kEarly, "a second line only repeats it", false},
    {"Update", kAll, nullptr, false},
    {"SetupCode", kAll, "the last line with a value counts", false},
    {"TextDone", kContent, "the last line and its block count", true},
};

// Returns a reference into kCommands, so its address equals the pointer Match gives for the same
// command; an unknown name gives the first row.
const Command& CommandNamed(const char* name) {
  for (const Command& command : kCommands)
    if (std::string(command.name) == name) return command;
  return kCommands[0];
}

// Folds only A to Z, so letters outside ASCII must match exactly.
char32_t AsciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Compares ASCII-case-insensitively and without trimming: "title" matches Title, but " Title"
// matches nothing, which CheckScript uses to suggest the trimmed name.
const Command* Match(const std::u32string& name) {
  for (const Command& command : kCommands) {
    const std::string want = command.name;
    if (want.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = AsciiLower(name[i]) == AsciiLower(char32_t(std::uint8_t(want[i])));
    if (same) return &command;
  }
  return nullptr;
}

// The command name of a line: the text before the first '=', or all of it.
std::u32string NameOf(const std::u32string& line) { return line.substr(0, line.find(U'=')); }

// Trims only blanks and tabs; a line of blanks alone becomes empty.
std::u32string Trimmed(const std::u32string& s) {
  const std::size_t first = s.find_first_not_of(U" \t");
  if (first == std::u32string::npos) return {};
  return s.substr(first, s.find_last_not_of(U" \t") - first + 1);
}

// Used only for messages: every character from U+0080 up becomes '?'.
std::string Narrow(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// Lines as the module cuts them: a run of CRs and at most one LF end a line.
std::vector<std::u32string> Lines(const std::u32string& text) {
  // Example: "a\r\r\nb\n" gives "a" and "b", while "a\n\nb" gives "a", "" and "b"; a final LF adds
  // no empty line, and empty text gives no lines.
  std::vector<std::u32string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find_first_of(U"\r\n", at);
    lines.push_back(text.substr(at, end == std::u32string::npos ? std::u32string::npos : end - at));
    if (end == std::u32string::npos) break;
    at = end;
    while (at < text.size() && text[at] == U'\r') ++at;
    if (at < text.size() && text[at] == U'\n') ++at;
  }
  return lines;
}

// The characters of raw, or a finding for the whole file. Bytes that are not
// UTF-8 are taken as Windows-1252, as mksfx stores them unchanged.
bool Decode(const std::string& raw, std::u32string& text, std::vector<Finding>& findings) {
  // FF FE is the little-endian mark, FE FF the big-endian one, so a first byte of FE selects
  // big-endian.
  if (raw.size() >= 2 && (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0)) {
    if (DecodeUtf16(raw.substr(2), raw[0] == '\xFE', text)) return true;
    findings.push_back({0, true, "the file starts with a UTF-16 byte-order mark but is not valid UTF-16"});
    return false;
  }
  // A string shorter than three bytes compares unequal, so short files take the no-mark path.
  const bool bom = raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (DecodeUtf8(bom ? raw.substr(3) : raw, text)) return true;
  if (bom) {
    findings.push_back({0, true, "the file starts with a UTF-8 byte-order mark but is not valid UTF-8"});
    return false;
  }
  // This fallback never fails: bytes 0xA0 to 0xFF are the same code points, and the five
  // unassigned bytes 0x80 to 0x9F keep their own value.
  text.clear();
  for (char c : raw) {
    const auto b = std::uint8_t(c);
    text += b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : char32_t(b);
  }
  return true;
}

// A character from U+0080 up is either missing from Windows-1252 (error, counted) or present
// (warning, first one only); "€中文" gives an error for U+4E2D "and 1 more" and a warning for
// U+20AC.
void CheckCharacters(const std::u32string& line, std::size_t number, std::vector<Finding>& findings) {
  const char32_t* outside_ascii = nullptr;
  const char32_t* first_bad = nullptr;
  std::size_t bad = 0;
  for (const char32_t& c : line) {
    if (c >= 0x80 && Windows1252Byte(c) < 0) {
      if (first_bad == nullptr) first_bad = &c;
      ++bad;
    } else if (c >= 0x80 && outside_ascii == nullptr) {
      outside_ascii = &c;
    }
  }
  // One finding per line: a line of Chinese would otherwise give one per character.
  if (first_bad != nullptr)
    findings.push_back({number, true,
                        "character " + CodePointName(*first_bad) +
                            (bad > 1 ? " (and " + std::to_string(bad - 1) + " more on this line)" : "") +
                            " cannot be stored: the script is written in Windows-1252"});
  if (outside_ascii != nullptr)
    findings.push_back({number, false,
                        "character " + CodePointName(*outside_ascii) +
                            " is outside ASCII: the module reads the script in the end user's ANSI code page, "
                            "where it can show as another character"});
}

// The value split into parameters as the module does it: blanks and tabs
// before each are skipped, a comma inside double quotes does not split, a
// quote pair stands for one quote, and a trailing comma adds nothing.
std::vector<std::u32string> Parameters(const std::u32string& value) {
  // Example: the value "a,b", c gives a,b and c; a,,b keeps an empty middle parameter; a trailing
  // comma or an empty value adds none; trailing blanks stay in a field.
  std::vector<std::u32string> out;
  std::size_t at = 0;
  for (;;) {
    while (at < value.size() && (value[at] == U' ' || value[at] == U'\t')) ++at;
    if (at >= value.size()) break;
    std::u32string field;
    bool quoted = false;
    const std::size_t start = at;
    for (; at < value.size(); ++at) {
      const char32_t c = value[at];
      if (c == U',' && !quoted) {
        ++at;
        break;
      }
      if (c == U'"') {
        if (at + 1 < value.size() && value[at + 1] == U'"') {
          // A "" pair that makes up a whole parameter stands for an empty one, not for a quote:
          // "",x gives an empty parameter and x.
          const bool empty_pair = at == start && (at + 2 == value.size() || value[at + 2] == U',');
          if (!empty_pair) field += U'"';
          ++at;
          continue;
        }
        quoted = !quoted;
        continue;
      }
      field += c;
    }
    out.push_back(field);
  }
  return out;
}

// A path step of two or more dots (blanks aside): the module refuses it.
bool HasParentStep(const std::u32string& path) {
  std::size_t dots = 0;
  bool only_dots = true;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == U'\\' || path[i] == U'/') {
      if (only_dots && dots >= 2) return true;
      dots = 0;
      only_dots = true;
    } else if (path[i] == U'.') {
      ++dots;
    } else if (path[i] != U' ') {
      only_dots = false;
    }
  }
  return false;
}

std::string Quoted(const std::u32string& s) { return "\"" + Narrow(s) + "\""; }

// The first character of a one-character setting, with what the module
// makes of it; empty when the value is exactly one of the accepted ones.
std::string FirstCharacterValue(const char* command, const std::u32string& value, const std::u32string& accepted,
                                 const std::string& effect_if_other) {
  // Example for accepted "012": "1" gives nothing, "1x" the first-character note, "x1" or an empty
  // value the effect_if_other text.
  if (value.size() == 1 && accepted.find(value[0]) != std::u32string::npos) return {};
  if (!value.empty() && accepted.find(value[0]) != std::u32string::npos)
    return std::string(command) + "=" + Narrow(value) + ": the module reads only the first character, '" +
           Narrow(value.substr(0, 1)) + "'";
  return std::string(command) + "=" + Narrow(value) + ": " + effect_if_other;
}

// Warnings and errors about the value of one command line.
void CheckValue(const Command& command, const std::u32string& line, bool has_value, std::size_t number,
                std::vector<Finding>& findings) {
  // has_value guarantees the '=' exists, so find cannot return npos here.
  const std::u32string value = has_value ? line.substr(line.find(U'=') + 1) : std::u32string();
  // The module expands %NAME% first; what it gives is not known here.
  if (value.find(U'%') != std::u32string::npos) return;
  const std::string name = command.name;
  auto warn = [&](const std::string& message) { findings.push_back({number, false, message}); };
  // Only the Setup/Presetup branch reports an error; every other branch fills message, which ends
  // as one warning.
  auto error = [&](const std::string& message) { findings.push_back({number, true, message}); };
  std::string message;
  if (name == "Overwrite") {
    // Overwrite and Silent without a value or with an empty one get no finding, unlike Update,
    // whose empty value gets the "must be U or F" warning.
    if (!has_value || value.empty()) return;
    message = FirstCharacterValue("Overwrite", value, U"012",
                                  "the value must be 0 (ask), 1 (always replace) or 2 (never replace); this line "
                                  "leaves the mode as it was, which is ask unless another line set it");
  } else if (name == "Silent") {
    if (!has_value || value.empty()) return;
    // Digits 3 to 9 get their own message because FirstCharacterValue would call them "not
    // starting with a digit".
    if (value[0] >= U'3' && value[0] <= U'9')
      message = "Silent=" + Narrow(value) + ": only 0, 1 and 2 are silent modes; " + Narrow(value.substr(0, 1)) +
                " acts like 2 (the dialog is shown and starts by itself)";
    else
      message = FirstCharacterValue("Silent", value, U"012",
                                    "the value does not start with a digit, so the module takes silent mode 2 "
                                    "(the dialog is shown and starts by itself); write Silent=1 for no dialog");
  } else if (name == "Update") {
    message = FirstCharacterValue("Update", value, U"UuFf",
                                  "the value must be U or F; this line clears both update and freshen, so every "
                                  "file is extracted");
  } else if (name == "SetupCode") {
    if (value.empty()) return;
    // digits starts past an optional '-': "-" gives not a number, "12a" stops at 'a', and more
    // than nine digits gets the wrap warning, since nine digits stay below 2^31.
    std::size_t digits = value[0] == U'-' ? 1 : 0;
    const std::size_t sign = digits;
    while (digits < value.size() && value[digits] >= U'0' && value[digits] <= U'9') ++digits;
    if (digits == sign) {
      message = "SetupCode=" + Narrow(value) + ": not a number; the module takes the offset 0";
    } else if (digits < value.size()) {
      message = "SetupCode=" + Narrow(value) + ": the module reads the number up to '" +
                Narrow(value.substr(digits, 1)) + "' and ignores the rest";
    } else if (digits - sign > 9) {
      message = "SetupCode=" + Narrow(value) + ": the module keeps the number as 32 bits; it wraps";
    }
  } else if (name == "SavePath") {
    if (has_value)
      message = "SavePath takes no value: every SavePath line, whatever its value (also 0), makes the module "
                "remember the destination";
  } else if (name == "TempMode") {
    std::size_t texts = 0;
    for (const std::u32string& parameter : Parameters(value)) {
      // Any parameter starting with @set:user, in any case, is an option; other @set: parameters
      // get a warning and still count as text.
      std::u32string head = parameter.substr(0, 9);
      for (char32_t& c : head) c = AsciiLower(c);
      if (head == U"@set:user") continue;
      if (head.compare(0, 5, U"@set:") == 0)
        warn("TempMode option " + Quoted(parameter) + " is not @set:user: the module takes it as text");
      ++texts;
    }
    if (texts > 2)
      message = "TempMode takes a question and a caption; the module ignores the other " +
                std::to_string(texts - 2) + " parameter(s) (put a question with commas in double quotes)";
  } else if (name == "Shortcut") {
    const std::vector<std::u32string> parameters = Parameters(value);
    if (parameters.size() < 2) {
      message = "Shortcut needs at least a location and a target (Shortcut=D,hello.exe): the module ignores this line";
    } else if (parameters.size() >= 3 && HasParentStep(parameters[2])) {
      message = "the Shortcut subfolder " + Quoted(parameters[2]) + " has a \"..\" step: the module refuses it";
    }
  } else if (name == "Delete") {
    if (HasParentStep(value)) message = "Delete=" + Narrow(value) + " has a \"..\" step: the module refuses it";
  } else if (name == "Setup" || name == "Presetup") {
    std::u32string program = value;
    // Options in <...> are stripped before the blank check; with no '>' the whole value is
    // checked. "Setup=<x> a.exe" is an error.
    if (!program.empty() && program[0] == U'<') {
      const std::size_t close = program.find(U'>', 1);
      if (close != std::u32string::npos) program = program.substr(close + 1);
    }
    if (!program.empty() && program[0] == U' ') {
      error(name + "=" + Narrow(value) + ": the program name begins with a blank, so the module starts an empty " +
            "name and the program never runs (write no blank after '=' or after the options' '>')");
      return;
    }
  }
  if (!message.empty()) warn(message);
}

// A Text, License or TextDone line that ends with '{' where the block should
// begin on the next line: the module then reads no block at all.
bool BraceOnCommandLine(const std::u32string& line, const Command*& command) {
  // Example: "Text {" strips to "Text ", whose trimmed name matches Text; "License=x {" matches
  // License through the text before '='. command is left unset when the line does not end with
  // '{'.
  std::u32string text = line;
  while (!text.empty() && (text.back() == U' ' || text.back() == U'\t')) text.pop_back();
  if (text.empty() || text.back() != U'{') return false;
  text.pop_back();
  command = Match(Trimmed(NameOf(text)));
  return command != nullptr && command->has_block;
}

}  // namespace

bool DecodeUtf8(const std::string& in, std::u32string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size();) {
    const auto c = std::uint8_t(in[i]);
    int extra = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07u;
    } else {
      return false;
    }
    // The extra continuation bytes must lie inside the input: a lead byte with too few bytes after
    // it makes the text invalid.
    if (i + std::size_t(extra) >= in.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto t = std::uint8_t(in[i + std::size_t(k)]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    out.push_back(cp);
    i += std::size_t(extra) + 1;
  }
  return true;
}

bool DecodeUtf16(const std::string& in, bool big_endian, std::u32string& out) {
  out.clear();
  // An odd byte count cannot be whole 16-bit units.
  if (in.size() % 2 != 0) return false;
  auto unit_at = [&](std::size_t i) {
    const auto b0 = std::uint8_t(in[i]), b1 = std::uint8_t(in[i + 1]);
    return big_endian ? char32_t(b0 << 8 | b1) : char32_t(b1 << 8 | b0);
  };
  for (std::size_t i = 0; i < in.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A high surrogate needs a low one in the next two bytes; example D83D DE00: 0x10000 + (0x3D
      // << 10) + 0x200 = U+1F600.
      if (i + 3 >= in.size()) return false;
      const char32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
    out.push_back(unit);
  }
  return true;
}

int Windows1252Byte(char32_t cp) {
  // ASCII and 0xA0 to 0xFF map to themselves; other code points need a table hit at index i,
  // giving byte 0x80 + i: U+20AC gives 0x80, U+0178 gives 0x9F. Code points 0x80 to 0x9F give -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  const auto hit = std::find(kCp1252High.begin(), kCp1252High.end(), cp);
  if (cp == 0 || hit == kCp1252High.end()) return -1;
  return 0x80 + int(hit - kCp1252High.begin());
}

std::string CodePointName(char32_t cp) {
  char buf[16];
  // At least four hex digits: U+00E9, U+1F600.
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
  return buf;
}

std::vector<Finding> CheckScript(const std::string& raw) {
  std::vector<Finding> findings;
  std::u32string text;
  // When the bytes cannot be decoded, the one whole-file finding is all that is returned.
  if (!Decode(raw, text, findings)) return findings;
  // The module reads the script up to its first NUL; what it reads is checked.
  const std::size_t nul = text.find(U'\0');
  if (nul != std::u32string::npos) {
    text.resize(nul);
    // Appending "x" makes a final empty line count: for text "a\n" before the NUL, Lines gives 2,
    // the line where the NUL stands.
    findings.push_back({Lines(text + U"x").size(), true,
                        "a NUL character: the module stops reading the script here (a UTF-16 file without a "
                        "byte-order mark?)"});
  }
  const std::vector<std::u32string> lines = Lines(text);
  // First line of each command that has an again text, keyed by its kCommands row.
  std::map<const Command*, std::size_t> first_line;
  // Characters are checked on every line, block lines included, before the command pass; the sort
  // at the end interleaves them.
  for (std::size_t i = 0; i < lines.size(); ++i) CheckCharacters(lines[i], i + 1, findings);

  for (std::size_t i = 0; i < lines.size();) {
    const std::u32string& line = lines[i];
    // number is the 1-based number of line; i now indexes the line after it, where a block's '{'
    // would be.
    const std::size_t number = ++i;
    if (Trimmed(line).empty()) continue;
    const bool has_value = line.find(U'=') != std::u32string::npos;
    const std::u32string name = NameOf(line);
    const Command* command = Match(name);
    const Command* block_command = nullptr;
    if ((i >= lines.size() || lines[i].empty() || lines[i][0] != U'{') && BraceOnCommandLine(line, block_command)) {
      findings.push_back({number, true,
                          "the '{' of the " + std::string(block_command->name) +
                              " block must begin the next line: the module reads no block here, and the "
                              "lines that follow are read as commands"});
      // "Text {" matches no command as a whole, so it stops here and does not also get the
      // unknown-command warning; "Text={" goes on.
      if (command == nullptr) continue;
    }
    if (command == nullptr) {
      std::string message = "unknown command \"" + Narrow(name) + "\": the module ignores this line";
      // Example: " Title =x" is unknown, but its trimmed name matches, so the message suggests
      // "Title=".
      if (Match(Trimmed(name)) != nullptr)
        message += " (blanks around the name make it another name; write \"" + Narrow(Trimmed(name)) +
                   (has_value ? "=" : "") + "\")";
      findings.push_back({number, false, message});
      continue;
    }
    CheckValue(*command, line, has_value, number, findings);
    if (command->again != nullptr) {
      const auto seen = first_line.find(command);
      if (seen != first_line.end()) {
        findings.push_back({number, false,
                            std::string(command->name) + " given again (first on line " + std::to_string(seen->second) +
                                "): " + command->again});
      } else {
        first_line[command] = number;
      }
    }
    // Text with a value takes no block; the module reads one only when the
    // next line starts with '{'.
    const bool text_with_value = command == &CommandNamed("Text") && has_value;
    if (!command->has_block || text_with_value) continue;
    // The '{' must be the first character of the next line; a leading blank means no block.
    if (i >= lines.size() || lines[i].empty() || lines[i][0] != U'{') continue;
    bool closed = false;
    // The scan starts on the '{' line and leaves i just past the closing '}', so the outer loop
    // never reads block lines as commands; an unclosed block leaves i at the end and stops the
    // walk.
    for (; i < lines.size(); ++i) {
      const std::u32string& inner = lines[i];
      if (!inner.empty() && inner[0] == U'}') {
        closed = true;
        ++i;
        break;
      }
      // In every pass but its own, the block's lines are read as commands.
      const Command* acting = Match(NameOf(inner));
      // Example: Setup=x.exe in a License block is flagged (kAll has bits License lacks), while
      // Title=x in a Text block is not, since both act only in kContent.
      if (acting != nullptr && (acting->passes & ~command->passes) != 0)
        findings.push_back({i + 1, false,
                            "this line of the " + std::string(command->name) + " block starts like the command " +
                                acting->name + ", and acts as that command when the module reads the other passes"});
    }
    if (!closed)
      findings.push_back({number, true,
                          "the " + std::string(command->name) +
                              " block is never closed by a line that starts with '}': the rest of the script "
                              "becomes its text"});
  }
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}

std::string FormatFinding(const std::string& file, const Finding& finding) {
  std::string out = file;
  if (finding.line != 0) out += ":" + std::to_string(finding.line);
  out += finding.error ? ": error: " : ": warning: ";
  return out + finding.message;
}

}  // namespace mksfx
