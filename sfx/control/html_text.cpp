/*
 * Decides whether a text is HTML and converts between the two forms the viewer needs. HtmlDocument
 * wraps a text into a complete page, passing plain text through PlainTextToHtml so its layout
 * survives. HtmlToPlainText reduces HTML to readable lines for the text control. It walks the text
 * once and hands each tag, line end, entity and character to PlainWriter, which owns the output
 * and keeps blanks and breaks tidy. Every character looked at is counted in one work counter,
 * shared with FindNoCase and with the function's own scans.
 */
#include "sfx/control/html_text.h"

#include <cstdint>
#include <utility>

namespace zvx {

namespace {

// How far after '&' a ';' is looked for; when the ';' is farther away, the '&' is kept as written.
constexpr std::size_t kEntitySearch = 20;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// ASCII only; other letters are left as they are.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Whether text at position i begins with word (ASCII, lower case), ignoring case.
bool StartsWithNoCase(const WideString& text, std::size_t i, const char* word) {
  for (; *word != 0; ++word, ++i) {
    if (i >= text.size() || Lower(text[i]) != char16_t(*word)) return false;
  }
  return true;
}

// Adds one to work for each start position tried, not for each unit compared.
std::size_t FindNoCase(const WideString& text, std::size_t from, const char* word, std::uint64_t& work) {
  for (std::size_t i = from; i < text.size(); ++i) {
    ++work;
    if (StartsWithNoCase(text, i, word)) return i;
  }
  return WideString::npos;
}

}  // namespace

namespace {

// Tags that start a new paragraph (a blank line) or a new line.
const char* const kParagraphTags[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "dl",
                                      "table", "blockquote", "pre", "address", "center"};
const char* const kLineTags[] = {"div", "tr", "dt", "dd", "hr", "caption", "form", "fieldset", "section",
                                 "article", "header", "footer", "nav", "main", "aside", "figure", "title"};

struct NamedEntity {
  const char* name;
  char16_t value;
};
const NamedEntity kEntities[] = {{"amp", u'&'},       {"lt", u'<'},         {"gt", u'>'},
                                 {"quot", u'"'},      {"apos", u'\''},      {"nbsp", u'\u00A0'},
                                 {"copy", u'\u00A9'}, {"reg", u'\u00AE'},   {"trade", u'\u2122'},
                                 {"hellip", u'\u2026'}, {"ndash", u'\u2013'}, {"mdash", u'\u2014'}};

// A case-sensitive match of the whole name. Tag names are lowered before they get here but entity
// names are not, so &AMP; stays as written.
bool NameIs(const WideString& name, const char* word) {
  std::size_t i = 0;
  for (; word[i] != 0; ++i) {
    if (i >= name.size() || name[i] != char16_t(word[i])) return false;
  }
  return i == name.size();
}

template <std::size_t N>
bool NameIn(const WideString& name, const char* const (&list)[N]) {
  for (const char* word : list) {
    if (NameIs(name, word)) return true;
  }
  return false;
}

// The character of the entity whose text lies between '&' and ';', or 0.
std::uint32_t EntityValue(const WideString& text, std::size_t from, std::size_t to) {
  // Nothing between '&' and ';', as in "&;", is no entity.
  if (to <= from) return 0;
  if (text[from] == u'#') {
    std::uint32_t value = 0;
    std::size_t i = from + 1;
    unsigned base = 10;
    if (i < to && (text[i] == u'x' || text[i] == u'X')) {
      base = 16;
      ++i;
    }
    if (i == to) return 0;
    for (; i < to; ++i) {
      const char16_t c = text[i];
      unsigned digit;
      if (c >= u'0' && c <= u'9') {
        digit = unsigned(c - u'0');
      } else if (base == 16 && Lower(c) >= u'a' && Lower(c) <= u'f') {
        digit = unsigned(Lower(c) - u'a' + 10);
      } else {
        return 0;
      }
      value = value * base + digit;
      // Checked after every digit, so the value never exceeds 0x10FFFF * 16 + 15 and cannot
      // overflow 32 bits.
      if (value > 0x10FFFF) return 0;
    }
    // Zero and lone surrogate halves are refused; 0 also tells the caller "not an entity".
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return value;
  }
  const WideString name = text.substr(from, to - from);
  for (const NamedEntity& entity : kEntities) {
    if (NameIs(name, entity.name)) return entity.value;
  }
  return 0;
}

// Builds the plain form line by line: blanks collapse, no line starts or
// ends with one, and breaks never pile up beyond one blank line.
class PlainWriter {
 public:
  WideString out;

  void Char(char16_t c) {
    // A collapsed blank is written only between text on one line, so no line or cell starts with
    // one.
    if (pending_blank_ && !AtLineStart()) out += u' ';
    pending_blank_ = false;
    out += c;
  }
  void Blank() { pending_blank_ = true; }
  // As it stands: line ends of a plain text, the second half of a pair.
  void Raw(char16_t c) {
    pending_blank_ = false;
    out += c;
  }
  void LineBreak() {
    pending_blank_ = false;
    out += u"\r\n";
  }
  // A new line unless one has just begun.
  void EnsureLine() {
    pending_blank_ = false;
    if (!AtLineStart()) out += u"\r\n";
  }
  // A blank line unless the text is empty or ends with one already.
  void EnsureParagraph() {
    EnsureLine();
    if (out.empty()) return;
    // A text ending in a single line end gets one more; a text already ending in two gets none.
    if (out.size() >= 4 && out.compare(out.size() - 4, 4, u"\r\n\r\n") == 0) return;
    out += u"\r\n";
  }
  void Cell() {
    pending_blank_ = false;
    if (!AtLineStart()) out += u'\t';
  }

 private:
  // A tab counts as a line start, so a blank after a table cell is dropped and Cell adds no second
  // tab.
  bool AtLineStart() const { return out.empty() || out.back() == u'\n' || out.back() == u'\t'; }
  bool pending_blank_ = false;
};

}  // namespace

bool IsHtmlText(const WideString& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'<' || text[i + 1] != u'/') continue;
    // The '>' may be 2 to 19 units after the '<': "</b>" qualifies with k = 3.
    for (std::size_t k = 2; k <= 19 && i + k < text.size(); ++k) {
      if (text[i + k] == u'>') return true;
    }
  }
  return false;
}

WideString PlainTextToHtml(const WideString& text) {
  WideString out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    std::size_t pairs = 0;
    // Counts the consecutive CR LF pairs starting at i; a single pair falls through and is copied
    // unit by unit.
    while (i + 2 * pairs + 1 < text.size() && text[i + 2 * pairs] == u'\r' && text[i + 2 * pairs + 1] == u'\n') {
      ++pairs;
    }
    if (pairs >= 2) {
      // For example, a, three pairs, b becomes a<br><br>b.
      for (std::size_t n = 1; n < pairs; ++n) out += u"<br>";
      i += 2 * pairs;
      continue;
    }
    // Only the second and later spaces of a run become &nbsp;, so "a   b" becomes a, a space,
    // &nbsp;&nbsp;, b.
    if (text[i] == u' ' && i > 0 && text[i - 1] == u' ') {
      out += u"&nbsp;";
    } else {
      out += text[i];
    }
    ++i;
  }
  return out;
}

WideString HtmlDocument(const WideString& text) {
  WideString document = u"<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
  std::size_t start = 0;
  while (start < text.size() && (IsBlank(text[start]) || text[start] == u'\r' || text[start] == u'\n')) ++start;
  // A text that starts with <html> after leading blanks and line ends supplies its own head and
  // end. Its <html> tag is skipped because the document has already opened one.
  if (StartsWithNoCase(text, start, "<html>")) {
    document.append(text, start + 6, WideString::npos);
  } else {
    document += u"<style>body{font-family:\"Arial\";font-size:12;}</style>";
    document += text;
    document += u"</html>";
  }
  // The plain-text conversion runs over the whole document, head included, and only when the
  // original text is not HTML.
  return IsHtmlText(text) ? document : PlainTextToHtml(document);
}

WideString HtmlToPlainText(const WideString& text, std::uint64_t* steps) {
  const bool html = IsHtmlText(text);
  PlainWriter writer;
  writer.out.reserve(text.size());
  std::uint64_t work = 0;
  // The next '>' at or after the last place asked about: looked for again
  // only once passed, so a text of unmatched '<' is scanned once, not once
  // per '<'.
  std::size_t next_close = 0;
  bool close_known = false;
  auto find_close = [&](std::size_t from) {
    // A cached npos stays valid for any later start, since no '>' exists past it.
    if (!close_known || (next_close != WideString::npos && next_close < from)) {
      next_close = WideString::npos;
      for (std::size_t k = from; k < text.size(); ++k) {
        ++work;
        if (text[k] == u'>') {
          next_close = k;
          break;
        }
      }
      close_known = true;
    }
    return next_close;
  };
  for (std::size_t i = 0; i < text.size();) {
    ++work;
    const char16_t c = text[i];
    if (c == u'<') {
      const std::size_t close = find_close(i + 1);
      if (close == WideString::npos) {
        // No tag at all: the rest is text, not a tag to be dropped.
        writer.Char(c);
        ++i;
        continue;
      }
      std::size_t j = i + 1;
      // For "</b>", closing is true and name becomes b. Attributes, and anything after the first
      // non-alphanumeric unit, are ignored.
      const bool closing = j < close && text[j] == u'/';
      if (closing) ++j;
      WideString name;
      for (; j < close && ((text[j] >= u'0' && text[j] <= u'9') || (Lower(text[j]) >= u'a' && Lower(text[j]) <= u'z'));
           ++j) {
        ++work;
        name += Lower(text[j]);
      }
      i = close + 1;
      if (!closing && (NameIs(name, "style") || NameIs(name, "script"))) {
        const std::size_t end = FindNoCase(text, i, NameIs(name, "style") ? "</style>" : "</script>", work);
        // Skips past the end tag, which is the name plus 3 units long (</style> is 5 + 3 = 8).
        // Without an end tag, the rest of the text is dropped.
        i = end == WideString::npos ? text.size() : end + name.size() + 3;
        continue;
      }
      if (NameIs(name, "br")) {
        writer.LineBreak();
      } else if (NameIs(name, "li")) {
        writer.EnsureLine();
        if (!closing) {
          // Only an opening <li> gets a bullet; both the opening and the closing tag start a new
          // line.
          writer.Char(u'\u2022');
          writer.Blank();
        }
      } else if (NameIs(name, "td") || NameIs(name, "th")) {
        if (!closing) writer.Cell();
      } else if (NameIn(name, kParagraphTags)) {
        writer.EnsureParagraph();
      } else if (NameIn(name, kLineTags)) {
        writer.EnsureLine();
      }
      continue;
    }
    if (c == u'\r' || c == u'\n') {
      if (html) {
        // In HTML a line end is only white space; in plain text it is kept as written.
        writer.Blank();
      } else {
        writer.Raw(c);
      }
      ++i;
      continue;
    }
    if (html && c == u'&') {
      std::size_t semicolon = WideString::npos;
      for (std::size_t k = 1; k <= kEntitySearch && i + k < text.size(); ++k) {
        ++work;
        if (text[i + k] == u';') {
          semicolon = i + k;
          break;
        }
      }
      const std::uint32_t value = semicolon == WideString::npos ? 0 : EntityValue(text, i + 1, semicolon);
      if (value != 0) {
        if (value > 0xFFFF) {
          writer.Char(char16_t(0xD800 + ((value - 0x10000) >> 10)));
          // The low half goes through Raw so that no pending blank lands inside the pair:
          // &#x1F600; gives 0xD83D, then 0xDE00.
          writer.Raw(char16_t(0xDC00 + ((value - 0x10000) & 0x3FF)));
        } else {
          writer.Char(char16_t(value));
        }
        i = semicolon + 1;
        continue;
      }
      // Not one we know: left as written.
    }
    if (IsBlank(c)) {
      writer.Blank();
      ++i;
      continue;
    }
    writer.Char(c);
    ++i;
  }
  if (steps != nullptr) *steps = work;
  return std::move(writer.out);
}

}  // namespace zvx
