// The texts the viewer shows: whether a script's text is HTML, the document
// it loads, and the plain-text form shown when there is no browser.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace zvx {

// HTML when some "</" has its '>' 2 to 19 units after the '<': a lone '<' in
// a plain text does not count.
bool IsHtmlText(const WideString& text);

// Blank lines become "<br>" (n line breaks, n - 1 of them) and repeated
// blanks "&nbsp;", so the browser shows the text as written.
WideString PlainTextToHtml(const WideString& text);

// The whole document for the browser, UTF-8 text without its byte-order mark.
WideString HtmlDocument(const WideString& text);

// What the text area shows instead: tags removed, paragraphs, headings and
// lists on lines of their own (items with a bullet), table cells apart,
// "<br>" a line break, styles and scripts dropped, blanks collapsed, the
// common entities decoded and any other left as written. steps, when
// given, receives the number of characters looked at.
WideString HtmlToPlainText(const WideString& text, std::uint64_t* steps = nullptr);

}  // namespace zvx
