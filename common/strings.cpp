/*
 * Converts and measures UTF-16 and narrow text: bounded copies, decimal numbers, case-insensitive
 * comparison, code-page and UTF-8 conversion, and two tokenizers that step a caller-held position
 * through a text. Code-page, case and environment work is handed to platform functions. UTF-8 is
 * handled here by DecodeUtf8, EncodeUtf8 and NextCodePoint, which the string and bounded forms
 * share. The bounded forms take a capacity that counts the terminator, and all but AppendBounded
 * write one whenever capacity is nonzero. The tokenizers are called again with the same position
 * until they answer false.
 */
#include "common/strings.h"

#include <algorithm>
#include "common/array.h"

#include "common/platform.h"

namespace zvx {

char16_t UpperChar(char16_t c) { return platform::UpperChar(c); }

// text must not be null: it is read before anything is checked.
std::size_t TextLength(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

std::size_t TextLength(const char* text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The platform conversions take explicit lengths, so 0 bytes inside the input can come back as 0
// units; the string-returning conversions below cut there.
WideString CutAtZero(const WideString& text) {
  const std::size_t zero = text.find(char16_t(0));
  return zero == WideString::npos ? text : text.substr(0, zero);
}

namespace {

template <typename Char>
void CopyBoundedImpl(Char* dest, const Char* src, std::size_t capacity) {
  // Without this return, capacity 0 would still write dest[0].
  if (capacity == 0) return;
  std::size_t i = 0;
  // i + 1 < capacity keeps the last slot for the terminator: capacity 4 with "hello" copies "hel"
  // and writes 0 at index 3.
  for (; i + 1 < capacity && src[i] != 0; ++i) dest[i] = src[i];
  dest[i] = 0;
}

}  // namespace

void CopyBounded(char* dest, const char* src, std::size_t capacity) { CopyBoundedImpl(dest, src, capacity); }
void CopyBounded(char16_t* dest, const char16_t* src, std::size_t capacity) { CopyBoundedImpl(dest, src, capacity); }

void AppendBounded(char* dest, const char* src, std::size_t capacity) {
  // The scan stops at capacity, so if dest holds no 0 within capacity nothing is appended. With
  // capacity 8 and "abc", used is 3 and at most 4 more units fit before the terminator.
  std::size_t used = 0;
  while (used < capacity && dest[used] != 0) ++used;
  if (used < capacity) CopyBounded(dest + used, src, capacity - used);
}

WideString UIntToText(std::uint32_t value) {
  // A 32-bit value has at most 10 digits.
  char16_t digits[16];
  std::size_t n = 0;
  // The do-while emits one digit even for 0, so 0 becomes "0"; digits come out least significant
  // first and are reversed below.
  do {
    digits[n++] = char16_t(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  WideString out;
  while (n > 0) out.push_back(digits[--n]);
  return out;
}

void Int64ToText(std::int64_t value, char16_t* dest, std::size_t capacity) {
  if (capacity == 0) return;
  // Magnitude as unsigned, so the most negative value works too.
  std::uint64_t magnitude = value < 0 ? 0 - std::uint64_t(value) : std::uint64_t(value);
  // The 19 digits of the most negative value plus its sign fit.
  char16_t reversed[24];
  std::size_t n = 0;
  do {
    reversed[n++] = char16_t(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) reversed[n++] = u'-';
  // With -1234 the reversed units are 4, 3, 2, 1, - so n is 5; at capacity 4, keep is 3 and the
  // loop writes reversed[2], [1], [0], giving "234": the sign and the leading 1 are lost.
  const std::size_t keep = std::min(n, capacity - 1);
  for (std::size_t i = 0; i < keep; ++i) dest[i] = reversed[keep - 1 - i];
  dest[keep] = 0;
}

std::int64_t TextToInt64(const char16_t* text) {
  bool negative = false;
  if (*text == u'-') {
    negative = true;
    ++text;
  }
  std::uint64_t value = 0;  // wraps silently: overflow is not detected
  for (; IsDigit(*text); ++text) value = value * 10 + std::uint64_t(*text - u'0');
  // Negation happens on the unsigned value: "-12" gives 12, 0 - 12 wraps to 2^64 - 12, and the
  // cast reads that as -12. A lone "-" gives 0.
  return std::int64_t(negative ? 0 - value : value);
}

int CompareNoCase(const char16_t* a, const char16_t* b) {
  // Subtracting 2 turns the platform's result into the negative, 0 or positive answer the header
  // promises, so 2 is what the platform returns for equal texts.
  return platform::CompareTextNoCase(a, TextLength(a), b, TextLength(b)) - 2;
}

int CompareNoCaseN(const char16_t* a, const char16_t* b, std::size_t n) {
  // Each length counts the terminator when n allows it. With "ab", "abd" and n = 3, both lengths
  // are 3, so "ab" plus its 0 is compared with "abd". With n = 2 both lengths are 2 and the texts
  // compare equal.
  const std::size_t a_len = std::min(TextLength(a) + 1, n);
  const std::size_t b_len = std::min(TextLength(b) + 1, n);
  return platform::CompareTextNoCase(a, a_len, b, b_len) - 2;
}

// ---- Code pages ----------------------------------------------------------

bool AnsiToWide(const char* src, char16_t* dest, std::size_t capacity) {
  if (capacity == 0) return false;
  dest[0] = 0;
  const WideString wide = platform::ToWide(platform::CodePage::kAnsi, src, TextLength(src));
  CopyBounded(dest, wide.c_str(), capacity);
  dest[capacity - 1] = 0;
  // True only when the whole conversion plus its terminator fit: a 5-unit result needs a capacity
  // of at least 6.
  return wide.size() < capacity;
}

bool WideToAnsi(const char16_t* src, char* dest, std::size_t capacity) {
  if (capacity == 0) return false;
  dest[0] = 0;
  NarrowString narrow = platform::FromWide(platform::CodePage::kAnsi, src, TextLength(src));
  CopyBounded(dest, narrow.c_str(), capacity);
  dest[capacity - 1] = 0;
  const bool fits = narrow.size() < capacity;
  // A password passes through here: the copy is not handed back to the heap as it is.
  volatile char* bytes = &narrow[0];
  for (std::size_t i = 0; i < narrow.size(); ++i) bytes[i] = 0;
  return fits;
}

WideString AnsiToWide(const NarrowString& src) {
  // The length is passed explicitly, so 0 bytes inside src are converted too; the result is then
  // cut at the first one.
  return CutAtZero(platform::ToWide(platform::CodePage::kAnsi, src.data(), src.size()));
}

NarrowString WideToAnsi(const WideString& src) {
  NarrowString out = platform::FromWide(platform::CodePage::kAnsi, src.data(), src.size());
  const std::size_t zero = out.find('\0');
  if (zero != NarrowString::npos) out.resize(zero);
  return out;
}

void OemToAnsi(NarrowString& text) {
  text = platform::OemToAnsiBytes(text.data(), text.size());
  const std::size_t zero = text.find('\0');
  if (zero != NarrowString::npos) text.resize(zero);
}

WideString NarrowToWide(const NarrowString& text, NarrowEncoding encoding) {
  WideString out;
  if (encoding == kEncodingUtf8) {
    Utf8ToWide(text.c_str(), out);  // stops at the first 0 byte
    return out;
  }
  if (encoding == kEncodingOem) {
    // A copy, because OemToAnsi works in place and text is the caller's.
    NarrowString ansi = text;
    OemToAnsi(ansi);
    return AnsiToWide(ansi);
  }
  return AnsiToWide(text);
}

// ---- UTF-8 ---------------------------------------------------------------

bool Utf8IsValid(const char* bytes, std::size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < n) {
    const unsigned lead = p[i];
    unsigned ones = 0;
    while (ones < 8 && (lead & (0x80u >> ones)) != 0) ++ones;
    // 0xFE and 0xFF have 7 and 8 leading ones.
    if (ones == 1 || ones > 6) return false;
    ++i;
    if (ones == 0) continue;
    for (unsigned k = 1; k < ones; ++k, ++i) {
      // i >= n catches a sequence cut off by the end of the given bytes. A 0 byte counts as plain
      // ASCII here, since n, not a terminator, bounds the scan.
      if (i >= n || (p[i] & 0xC0) != 0x80) return false;
    }
  }
  return true;
}

namespace {

// Decodes one character at p. Returns the number of bytes used, or 0 when the
// sequence is broken (decoding must stop).
std::size_t DecodeUtf8(const unsigned char* p, std::uint32_t& cp) {
  const unsigned b0 = p[0];
  std::size_t extra;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC0 && b0 <= 0xDF) {
    extra = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    extra = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF7) {
    extra = 3;
    cp = b0 & 0x07;
  } else {
    return 0;  // continuation byte in lead position, or 0xF8..0xFF
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;  // also stops at the terminating 0
    // Each continuation byte adds six bits: F0 9F 98 80 starts from 0, then builds 0x1F, 0x7D8 and
    // finally 0x1F600.
    cp = (cp << 6) | (p[k] & 0x3Fu);
  }
  return extra + 1;
}

}  // namespace

bool Utf8ToWide(const char* src, WideString& out) {
  out.clear();
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  bool ok = true;
  while (*p != 0) {
    std::uint32_t cp;
    const std::size_t used = DecodeUtf8(p, cp);
    if (used == 0) return false;
    p += used;
    if (cp < 0x10000) {
      out.push_back(char16_t(cp));
    } else if (cp <= 0x10FFFF) {
      // Above U+FFFF a surrogate pair is written: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits
      // 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
      out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      // Leads 0xF4 to 0xF7 can reach past U+10FFFF: F4 90 80 80 decodes to 0x110000.
      ok = false;
    }
  }
  return ok;
}

bool Utf8ToWide(const char* src, char16_t* dest, std::size_t capacity) {
  if (capacity == 0) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(src);
  std::size_t n = 0;
  bool ok = true;
  while (*p != 0) {
    std::uint32_t cp;
    const std::size_t used = DecodeUtf8(p, cp);
    if (used == 0) {
      ok = false;
      break;
    }
    p += used;
    if (cp < 0x10000) {
      // n + 1 must stay below capacity so that dest[n] is left for the terminator; a pair needs n
      // + 2. With capacity 3 and one unit written, a pair does not fit and decoding stops.
      if (n + 1 >= capacity) break;
      dest[n++] = char16_t(cp);
    } else if (cp <= 0x10FFFF) {
      if (n + 2 >= capacity) break;
      dest[n++] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
      dest[n++] = char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      ok = false;
    }
  }
  dest[n] = 0;
  return ok;
}

namespace {

// Next code point of UTF-16 text; pairs are combined, lone surrogates kept.
std::uint32_t NextCodePoint(const char16_t* src, std::size_t length, std::size_t& i) {
  const std::uint32_t u = src[i++];
  // A high surrogate is combined only when a low one follows within length: D83D DE00 gives (0x3D
  // << 10) + 0x200 + 0x10000 = 0x1F600. Any other unit, lone surrogates included, is returned as
  // it stands.
  if (u >= 0xD800 && u <= 0xDBFF && i < length && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
    const std::uint32_t low = src[i++];
    return ((u - 0xD800) << 10) + (low - 0xDC00) + 0x10000;
  }
  return u;
}

// Writes 1 to 4 bytes into out, which needs room for 4, and returns the count. U+00E9 is below
// 0x800, giving 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
std::size_t EncodeUtf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

NarrowString WideToUtf8(const char16_t* src, std::size_t length) {
  NarrowString out;
  std::size_t i = 0;
  // Stops at length or at an embedded 0, whichever comes first; NextCodePoint advances i by one or
  // two units.
  while (i < length && src[i] != 0) {
    char bytes[4];
    const std::size_t n = EncodeUtf8(NextCodePoint(src, length, i), bytes);
    out.append(bytes, n);
  }
  return out;
}

bool WideToUtf8(const char16_t* src, char* dest, std::size_t capacity) {
  if (capacity == 0) return false;
  const std::size_t length = TextLength(src);
  std::size_t i = 0, n = 0;
  bool ok = true;
  while (i < length) {
    char bytes[4];
    const std::size_t count = EncodeUtf8(NextCodePoint(src, length, i), bytes);
    // n + count must stay below capacity so the terminator still fits. With capacity 4, "aé" uses
    // 1 + 2 = 3 bytes, and any further character is refused.
    if (n + count >= capacity) {
      ok = false;
      break;
    }
    std::copy(bytes, bytes + count, dest + n);
    n += count;
  }
  dest[n] = 0;
  return ok;
}

bool IsPureAscii(const NarrowString& text) {
  // The cast matters where char is signed: byte 0xE9 would otherwise be negative and pass as
  // ASCII.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool IsPureAscii(const WideString& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c <= 0x7F; });
}

// ---- Tokenizers ----------------------------------------------------------

namespace {

// For the tokenizers, a 0 unit inside the string ends the text just as its end does.
bool AtEnd(const WideString& text, std::size_t pos) { return pos >= text.size() || text[pos] == 0; }

void SkipSpaces(const WideString& text, std::size_t& pos) {
  while (!AtEnd(text, pos) && IsSpace(text[pos])) ++pos;
}

}  // namespace

bool NextArgument(const WideString& text, std::size_t& position, WideString& out) {
  out.clear();
  SkipSpaces(text, position);
  // False only when nothing but spaces and tabs remain, so callers loop until false.
  if (AtEnd(text, position)) return false;
  bool quoted = false;
  while (!AtEnd(text, position)) {
    const char16_t c = text[position];
    // position is left on the space, which the next call skips.
    if (!quoted && IsSpace(c)) break;
    if (c == u'"') {
      // A quote pair gives a literal quote whether or not quoting is on, and it does not toggle
      // quoting: "x""y" yields x"y. Plain quotes only toggle, so a b"c d"e reads as a, then bc de.
      if (!AtEnd(text, position + 1) && text[position + 1] == u'"') {
        out.push_back(u'"');
        position += 2;
      } else {
        quoted = !quoted;
        ++position;
      }
      continue;
    }
    out.push_back(c);
    ++position;
  }
  return true;
}

bool NextCsvField(const WideString& text, std::size_t& position, WideString& out) {
  out.clear();
  SkipSpaces(text, position);
  if (AtEnd(text, position)) return false;
  const std::size_t start = position;
  bool quoted = false;
  bool ended_at_comma = false;
  while (!AtEnd(text, position)) {
    const char16_t c = text[position];
    if (!quoted && c == u',') {
      ended_at_comma = true;
      break;
    }
    if (c == u'"') {
      const bool pair = !AtEnd(text, position + 1) && text[position + 1] == u'"';
      // A field that is exactly "" (ending at the text's end or at a comma) is an empty value. In
      // "",b the pair at 0 adds nothing, position reaches the comma at 2, and the next call
      // returns b. Elsewhere a pair adds one quote: a""b gives a"b.
      const bool empty_value = pair && position == start && (AtEnd(text, position + 2) || text[position + 2] == u',');
      if (pair && !empty_value) {
        out.push_back(u'"');
      }
      // An empty quoted value toggles quoting twice, which leaves it as it was.
      position += pair ? 2 : 1;
      if (!pair) quoted = !quoted;
      continue;
    }
    out.push_back(c);
    ++position;
  }
  // Stepping past the comma makes the next call start on the following field. A field that ends at
  // the text's end leaves position there, and the next call answers false.
  if (ended_at_comma) ++position;
  return true;
}

bool ExpandEnvironment(WideString& text) { return platform::ExpandEnvironment(text); }

}  // namespace zvx
