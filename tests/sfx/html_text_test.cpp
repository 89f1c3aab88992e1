#include "sfx/control/html_text.h"

#include <gtest/gtest.h>

#include <string>

#include "common/strings.h"

namespace zvx {
namespace {

std::string U8(const WideString& text) {
  const NarrowString bytes = WideToUtf8(text);
  return std::string(bytes.data(), bytes.size());
}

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
      {u"<script>if (a<b) x();</script>Text</i>", u"Text"},
      {u"<STYLE>never closed</i>", u""},
      {u"a   b\r\n\r\nc</b>", u"a b c"},                    // HTML: line ends are blanks, blanks collapse
      {u"<a href=\"x\">link</a> text", u"link text"},
      // Plain text keeps its line ends and its '&', and a '<' that opens no
      // tag is text.
      {u"Tom & Jerry\r\nx < 5", u"Tom & Jerry\r\nx < 5"},
      {u"tab\tand  blanks", u"tab and blanks"},
      // Blocks begin lines of their own, with no blank in front.
      {u"<h1>Title</h1>\r\n  <p>Body text</p>", u"Title\r\n\r\nBody text\r\n\r\n"},
      {u"Intro<ul>\r\n <li>one</li>\r\n <li>two\r\n</ul>After</p>",
       u"Intro\r\n\r\n\u2022 one\r\n\u2022 two\r\n\r\nAfter\r\n\r\n"},
      {u"<ol><li><b>bold</b> item</li></ol>", u"\u2022 bold item\r\n\r\n"},
      {u"<table><tr><td>Name</td> <td>Size</td></tr>\r\n<tr><th>a.txt</th><td>12</td></tr></table>",
       u"Name\tSize\r\na.txt\t12\r\n\r\n"},
      {u"<div>first</div><div> second </div>", u"first\r\nsecond\r\n"},
      {u"Text<br> <br>  next</b>", u"Text\r\n\r\nnext"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(HtmlToPlainText(c.html)), U8(c.plain)) << U8(c.html);
}

TEST(HtmlText, PlainFormDecodesTheCommonEntitiesAndKeepsTheRest) {
  const struct {
    const char16_t* html;
    const char16_t* plain;
  } cases[] = {
      {u"Fish &amp; chips</b>", u"Fish & chips"},
      {u"&lt;tag&gt; &quot;q&quot; &apos;a&apos;</b>", u"<tag> \"q\" 'a'"},
      {u"a&nbsp;&nbsp;b</b>", u"a\u00A0\u00A0b"},
      {u"&copy; 2024 Zorvex&reg; Tools&trade;</b>", u"\u00A9 2024 Zorvex\u00AE Tools\u2122"},
      {u"Wait&hellip; 1&ndash;2 &mdash; done</b>", u"Wait\u2026 1\u20132 \u2014 done"},
      {u"&#65;&#x42;&#X63;&#128512;</b>", u"ABc\U0001F600"},
      // Unknown or invalid references stay as written.
      {u"&euro; &foo; &#; &#xZZ; &#0; &#xD800; &#1114112;</b>",
       u"&euro; &foo; &#; &#xZZ; &#0; &#xD800; &#1114112;"},
      {u"R&D without semicolon</b>", u"R&D without semicolon"},
      {u"AT&T &amp; more</b>", u"AT&T & more"},
      {u"&AMP; is not &amp;</b>", u"&AMP; is not &"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(HtmlToPlainText(c.html)), U8(c.plain)) << U8(c.html);
}

TEST(HtmlText, PlainFormLooksAtEachCharacterABoundedNumberOfTimes) {
  // Looking for a '>' again at every '<' of a text without one made the
  // work grow with the square of the length: at 16,384 units that is some
  // 130 million looks, where a bounded number per character is half a million.
  const std::size_t n = 1 << 14;
  WideString entities;
  while (entities.size() < n) entities += u"&xxxxxxxxxxxxxxxxxxxx";
  const struct {
    const char* what;
    WideString text;
  } cases[] = {
      {"unmatched '<'", WideString(n, u'<') + u"</b"},
      {"'<' then one '>' at the end", WideString(n, u'<') + u">"},
      {"unknown entities", entities + u"</b>"},
      {"unclosed style", u"<style>" + WideString(n, u'<') + u"</b>"},
      {"unclosed tags", [n] {
         WideString t;
         while (t.size() < n) t += u"<p <br <li ";
         return t + u"</b";
       }()},
      // A megabyte, converted in one pass.
      {"a megabyte of unmatched '<'", WideString(1 << 20, u'<') + u"</b"},
  };
  for (const auto& c : cases) {
    std::uint64_t steps = 0;
    const WideString plain = HtmlToPlainText(c.text, &steps);
    ASSERT_LE(steps, 32 * std::uint64_t(c.text.size())) << c.what;
    EXPECT_GE(steps, std::uint64_t(c.text.size())) << c.what;
  }
  EXPECT_EQ(HtmlToPlainText(WideString(n, u'<') + u"</b"), WideString(n, u'<') + u"</b");
}

}  // namespace
}  // namespace zvx
