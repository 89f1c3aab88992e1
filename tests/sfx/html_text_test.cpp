#include "sfx/control/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/strings.h"

namespace zvx {
namespace {

std::string U8(const WideString& text) { return WideToUtf8(text); }

TEST(HtmlText, ClosingTagsOfUpToSeventeenUnitsMakeHtml) {
  const struct {
    const char16_t* text;
    bool html;
  } cases[] = {
      {u"plain text", false},
      {u"a < b and c > d", false},                         // no "</"
      {u"x </ y", false},                                   // no '>' after it
      {u"<b>bold</b>", true},
      {u"</>", true},                                       // '>' 2 units after '<'
      {u"</a>", true},
      {u"</aaaaaaaaaaaaaaaaa>", true},                      // 19 units after
      {u"</aaaaaaaaaaaaaaaaaa>", false},                    // 20 units after
      {u"1 </ 2 is odd</p>", true},                         // a later "</" counts
      {u"</", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHtmlText(c.text), c.html) << U8(c.text);
}

TEST(HtmlText, PlainTextKeepsItsBlankLinesAndRepeatedBlanks) {
  const struct {
    const char16_t* plain;
    const char16_t* html;
  } cases[] = {
      {u"one\r\ntwo", u"one\r\ntwo"},                       // a single line break is left to the browser
      {u"one\r\n\r\ntwo", u"one<br>two"},                   // blank line: one break between the paragraphs
      {u"one\r\n\r\n\r\ntwo", u"one<br><br>two"},
      {u"a  b   c", u"a &nbsp;b &nbsp;&nbsp;c"},
      {u"\r\n\r\n", u"<br>"},
      {u"lone\r", u"lone\r"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(PlainTextToHtml(c.plain)), U8(c.html)) << U8(c.plain);
}

TEST(HtmlText, DocumentGetsTheArialStyleUnlessTheAuthorWroteWholeHtml) {
  const std::string head = "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
  const std::string style = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
  EXPECT_EQ(U8(HtmlDocument(u"<b>Hi</b>")), head + style + "<b>Hi</b></html>");
  EXPECT_EQ(U8(HtmlDocument(u" \r\n<HTML><body>Own</body></html>")), head + "<body>Own</body></html>");
  // Plain text: the whole document is converted, the text's blanks included.
  EXPECT_EQ(U8(HtmlDocument(u"a  b\r\n\r\nc")), head + style + "a &nbsp;b<br>c</html>");
}

TEST(HtmlText, PlainFormOfHtmlFollowsParagraphsAndBreaks) {
  const struct {
    const char16_t* html;
    const char16_t* plain;
  } cases[] = {
      {u"<p>One</p><p>Two</p>", u"One\r\n\r\nTwo\r\n\r\n"},
      {u"Line<br>next<BR>last</b>", u"Line\r\nnext\r\nlast"},
      {u"<style>p{color:red}</style>Text</i>", u"Text"},
      {u"<STYLE>never closed</i>", u""},
      {u"a   b\r\n\r\nc</b>", u"a b c"},                    // HTML: line ends are blanks, blanks collapse
      {u"Fish &amp; chips</b>", u"Fish chips"},             // entities are left out
      {u"R&D without semicolon</b>", u"R&D without semicolon"},
      {u"<a href=\"x\">link</a> text", u"link text"},
      // Plain text keeps its line ends and its '&', and a '<' that opens no
      // tag is text.
      {u"Tom & Jerry\r\nx < 5", u"Tom & Jerry\r\nx < 5"},
      {u"tab\tand  blanks", u"tab and blanks"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(HtmlToPlainText(c.html)), U8(c.plain)) << U8(c.html);
}

}  // namespace
}  // namespace zvx
