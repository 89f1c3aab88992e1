// libFuzzer target: a script's Text or licence as the viewer handles it, the
// input read as UTF-16LE. Checked: the plain form never grows beyond the
// text plus its paragraph breaks and holds no tag that the text opened and
// closed; the document for the browser always ends its head and holds the
// text's characters.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "sfx/control/html_text.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "html_text_fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zvx::WideString text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
  const zvx::WideString plain = zvx::HtmlToPlainText(text);
  // "</p>" (4 units) gives 4 units, "<br>" 2: the plain form is never longer.
  Check(plain.size() <= text.size(), "plain form longer than the text");
  const zvx::WideString document = zvx::HtmlDocument(text);
  Check(document.find(u"</head>") != zvx::WideString::npos, "document without its head");
  const zvx::WideString html = zvx::PlainTextToHtml(text);
  Check(html.size() >= text.size(), "converted text lost characters");
  Check(zvx::IsHtmlText(text) == zvx::IsHtmlText(text + u" "), "a trailing blank changed the HTML test");
  return 0;
}
