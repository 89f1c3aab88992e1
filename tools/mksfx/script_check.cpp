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
  kAll = 0xFF,
};

struct Command {
  const char* name;
  unsigned passes;
  bool single;     // a later line replaces an earlier one (or a second one only repeats it)
  bool has_block;  // may be followed by a { } block
};

const Command kCommands[] = {
    {"Delete", kDelete, false, false},     {"Text", kContent, false, true},
    {"Title", kContent, true, false},      {"Path", kContent, true, false},
    {"Silent", kAll, true, false},         {"Overwrite", kAll, true, false},
    {"Setup", kAll, false, false},         {"TempMode", kEarly | kTempFolder, true, false},
    {"License", kLicense, true, true},     {"Presetup", kAll, false, false},
    {"Shortcut", kShortcut, false, false}, {"SavePath", kEarly, true, false},
    {"Update", kAll, false, false},        {"SetupCode", kAll, true, false},
    {"TextDone", kContent, true, true},
};

char32_t AsciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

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

std::u32string Trimmed(const std::u32string& s) {
  const std::size_t first = s.find_first_not_of(U" \t");
  if (first == std::u32string::npos) return {};
  return s.substr(first, s.find_last_not_of(U" \t") - first + 1);
}

std::string Narrow(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// Lines as the module cuts them: a run of CRs and at most one LF end a line.
std::vector<std::u32string> Lines(const std::u32string& text) {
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
  if (raw.size() >= 2 && (raw.compare(0, 2, "\xFF\xFE") == 0 || raw.compare(0, 2, "\xFE\xFF") == 0)) {
    if (DecodeUtf16(raw.substr(2), raw[0] == '\xFE', text)) return true;
    findings.push_back({0, true, "the file starts with a UTF-16 byte-order mark but is not valid UTF-16"});
    return false;
  }
  const bool bom = raw.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (DecodeUtf8(bom ? raw.substr(3) : raw, text)) return true;
  if (bom) {
    findings.push_back({0, true, "the file starts with a UTF-8 byte-order mark but is not valid UTF-8"});
    return false;
  }
  text.clear();
  for (char c : raw) {
    const auto b = std::uint8_t(c);
    text += b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80] != 0 ? kCp1252High[b - 0x80] : char32_t(b);
  }
  return true;
}

void CheckCharacters(const std::u32string& line, std::size_t number, std::vector<Finding>& findings) {
  const char32_t* outside_ascii = nullptr;
  for (const char32_t& c : line) {
    if (c >= 0x80 && Windows1252Byte(c) < 0) {
      findings.push_back(
          {number, true, "character " + CodePointName(c) + " cannot be stored: the script is written in Windows-1252"});
    } else if (c >= 0x80 && outside_ascii == nullptr) {
      outside_ascii = &c;
    }
  }
  if (outside_ascii != nullptr)
    findings.push_back({number, false,
                        "character " + CodePointName(*outside_ascii) +
                            " is outside ASCII: the module reads the script in the end user's ANSI code page, "
                            "where it can show as another character"});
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
  if (in.size() % 2 != 0) return false;
  auto unit_at = [&](std::size_t i) {
    const auto b0 = std::uint8_t(in[i]), b1 = std::uint8_t(in[i + 1]);
    return big_endian ? char32_t(b0 << 8 | b1) : char32_t(b1 << 8 | b0);
  };
  for (std::size_t i = 0; i < in.size(); i += 2) {
    char32_t unit = unit_at(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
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
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return int(cp);
  const auto hit = std::find(kCp1252High.begin(), kCp1252High.end(), cp);
  if (cp == 0 || hit == kCp1252High.end()) return -1;
  return 0x80 + int(hit - kCp1252High.begin());
}

std::string CodePointName(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(cp));
  return buf;
}

std::vector<Finding> CheckScript(const std::string& raw) {
  std::vector<Finding> findings;
  std::u32string text;
  if (!Decode(raw, text, findings)) return findings;
  // The module reads the script up to its first NUL; what it reads is checked.
  const std::size_t nul = text.find(U'\0');
  if (nul != std::u32string::npos) {
    text.resize(nul);
    findings.push_back({Lines(text + U"x").size(), true,
                        "a NUL character: the module stops reading the script here (a UTF-16 file without a "
                        "byte-order mark?)"});
  }
  const std::vector<std::u32string> lines = Lines(text);
  std::map<const Command*, std::size_t> first_line;
  for (std::size_t i = 0; i < lines.size(); ++i) CheckCharacters(lines[i], i + 1, findings);

  for (std::size_t i = 0; i < lines.size();) {
    const std::u32string& line = lines[i];
    const std::size_t number = ++i;
    if (Trimmed(line).empty()) continue;
    const bool has_value = line.find(U'=') != std::u32string::npos;
    const std::u32string name = NameOf(line);
    const Command* command = Match(name);
    if (command == nullptr) {
      std::string message = "unknown command \"" + Narrow(name) + "\": the module ignores this line";
      if (Match(Trimmed(name)) != nullptr)
        message += " (blanks around the name make it another name; write \"" + Narrow(Trimmed(name)) +
                   (has_value ? "=" : "") + "\")";
      findings.push_back({number, false, message});
      continue;
    }
    if (command->single) {
      const auto seen = first_line.find(command);
      if (seen != first_line.end()) {
        findings.push_back({number, false,
                            std::string(command->name) + " given again (first on line " + std::to_string(seen->second) +
                                "): only one line counts"});
      } else {
        first_line[command] = number;
      }
    }
    // Text with a value takes no block; the module reads one only when the
    // next line starts with '{'.
    const bool text_with_value = command == &kCommands[1] && has_value;
    if (!command->has_block || text_with_value) continue;
    if (i >= lines.size() || lines[i].empty() || lines[i][0] != U'{') continue;
    bool closed = false;
    for (; i < lines.size(); ++i) {
      const std::u32string& inner = lines[i];
      if (!inner.empty() && inner[0] == U'}') {
        closed = true;
        ++i;
        break;
      }
      // In every pass but its own, the block's lines are read as commands.
      const Command* acting = Match(NameOf(inner));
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
