#include "sfx/control/html_text.h"

namespace zvx {

namespace {

constexpr std::size_t kEntitySearch = 20;

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Whether text at position i begins with word (ASCII, lower case), ignoring case.
bool StartsWithNoCase(const WideString& text, std::size_t i, const char* word) {
  for (; *word != 0; ++word, ++i) {
    if (i >= text.size() || Lower(text[i]) != char16_t(*word)) return false;
  }
  return true;
}

std::size_t FindNoCase(const WideString& text, std::size_t from, const char* word) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (StartsWithNoCase(text, i, word)) return i;
  }
  return WideString::npos;
}

}  // namespace

bool IsHtmlText(const WideString& text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'<' || text[i + 1] != u'/') continue;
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
    while (i + 2 * pairs + 1 < text.size() && text[i + 2 * pairs] == u'\r' && text[i + 2 * pairs + 1] == u'\n') {
      ++pairs;
    }
    if (pairs >= 2) {
      for (std::size_t n = 1; n < pairs; ++n) out += u"<br>";
      i += 2 * pairs;
      continue;
    }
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
  if (StartsWithNoCase(text, start, "<html>")) {
    document.append(text, start + 6, WideString::npos);
  } else {
    document += u"<style>body{font-family:\"Arial\";font-size:12;}</style>";
    document += text;
    document += u"</html>";
  }
  return IsHtmlText(text) ? document : PlainTextToHtml(document);
}

WideString HtmlToPlainText(const WideString& text) {
  const bool html = IsHtmlText(text);
  WideString out;
  out.reserve(text.size());
  auto ends_blank = [&out] { return !out.empty() && out.back() == u' '; };
  for (std::size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c == u'<') {
      const std::size_t close = text.find(u'>', i);
      if (close == WideString::npos) {
        // No tag at all: the rest is text, not a tag to be dropped.
        out += c;
        ++i;
        continue;
      }
      if (StartsWithNoCase(text, i, "</p>")) {
        out += u"\r\n\r\n";
      } else if (StartsWithNoCase(text, i, "<br>")) {
        out += u"\r\n";
      } else if (StartsWithNoCase(text, i, "<style>")) {
        const std::size_t end = FindNoCase(text, i, "</style>");
        i = end == WideString::npos ? text.size() : end + 8;
        continue;
      }
      i = close + 1;
      continue;
    }
    if (html && (c == u'\r' || c == u'\n')) {
      if (!ends_blank()) out += u' ';
      ++i;
      continue;
    }
    if (html && c == u'&') {
      std::size_t semicolon = WideString::npos;
      for (std::size_t k = 1; k <= kEntitySearch && i + k < text.size(); ++k) {
        if (text[i + k] == u';') {
          semicolon = i + k;
          break;
        }
      }
      if (semicolon != WideString::npos) {
        i = semicolon + 1;
        continue;
      }
    }
    if (IsBlank(c)) {
      if (!ends_blank()) out += u' ';
      ++i;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace zvx
