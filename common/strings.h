// Text handling shared by both programs: UTF-16 inside, conversions at the
// edges, bounded copies, numbers, printf-style formatting, comparison,
// tokenizers for command lines and comma-separated script values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "common/types.h"

namespace zvx {

// Character classes on one UTF-16 unit.
inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool IsSpace(char16_t c) { return c == u' ' || c == u'\t'; }
inline bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
inline char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
// The system's upper-case mapping of one unit.
char16_t UpperChar(char16_t c);

// Length up to the first 0 unit (or byte).
std::size_t TextLength(const char16_t* text);
std::size_t TextLength(const char* text);
// The text up to its first 0 unit.
WideString CutAtZero(const WideString& text);

// Copies at most capacity - 1 units, stops at the source's 0 and always
// terminates; a capacity of 0 writes nothing.
void CopyBounded(char* dest, const char* src, std::size_t capacity);
void CopyBounded(char16_t* dest, const char16_t* src, std::size_t capacity);
// Appends src behind the text in dest when that text is shorter than capacity.
void AppendBounded(char* dest, const char* src, std::size_t capacity);

WideString UIntToText(std::uint32_t value);
// Decimal with a leading "-"; at most capacity - 1 units. The least significant
// digits are produced first, so a value that does not fit loses its leading digits.
void Int64ToText(std::int64_t value, char16_t* dest, std::size_t capacity);
// Optional "-", then digits up to the first non-digit. No white space is
// skipped and overflow is not detected; empty or non-numeric text gives 0.
std::int64_t TextToInt64(const char16_t* text);
inline std::int64_t TextToInt64(const WideString& text) { return TextToInt64(text.c_str()); }

// One argument of FormatText. Arguments are typed, so a format string that
// does not match them (a translated text, say) can never read past them:
// a missing or mismatched argument formats as nothing.
class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kFloat, kWide, kNarrow };
  FormatArg(int v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(long v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(long long v) : kind_(Kind::kSigned), i_(v) {}
  FormatArg(unsigned v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(char16_t v) : kind_(Kind::kUnsigned), u_(v) {}
  FormatArg(double v) : kind_(Kind::kFloat), f_(v) {}
  FormatArg(const char16_t* v) : kind_(Kind::kWide), w_(v) {}
  FormatArg(const WideString& v) : kind_(Kind::kWide), w_(v.c_str()) {}
  FormatArg(const char* v) : kind_(Kind::kNarrow), n_(v) {}

  Kind kind() const { return kind_; }
  std::int64_t AsSigned() const { return kind_ == Kind::kSigned ? i_ : std::int64_t(u_); }
  std::uint64_t AsUnsigned() const { return kind_ == Kind::kSigned ? std::uint64_t(i_) : u_; }
  double AsFloat() const { return f_; }
  const char16_t* AsWide() const { return w_; }
  const char* AsNarrow() const { return n_; }

 private:
  Kind kind_;
  union {
    std::int64_t i_;
    std::uint64_t u_;
    double f_;
    const char16_t* w_;
    const char* n_;
  };
};

// The format as it is actually used: "%s" (and "%-20s" and the like) become
// "%ls", and a lone LF becomes CR LF.
WideString RewriteFormat(const char16_t* format);
// printf-style formatting after RewriteFormat. %s always takes a wide string.
// The result is cut at its first 0 unit and at 262,143 units.
WideString FormatTextArgs(const char16_t* format, const FormatArg* args, std::size_t count);
inline WideString FormatText(const char16_t* format) { return FormatTextArgs(format, nullptr, 0); }
template <typename... Args>
WideString FormatText(const char16_t* format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)...};
  return FormatTextArgs(format, list, sizeof...(Args));
}

// The system's locale-aware comparison ignoring case, in string-sort order:
// negative, 0 or positive.
int CompareNoCase(const char16_t* a, const char16_t* b);
inline int CompareNoCase(const WideString& a, const WideString& b) { return CompareNoCase(a.c_str(), b.c_str()); }
// The same on at most n units of each text.
int CompareNoCaseN(const char16_t* a, const char16_t* b, std::size_t n);

// Code-page conversion (ANSI = the system's active code page). The bounded
// forms empty dest first and always terminate it; an over-long text is cut.
// They answer false when the text did not convert completely.
bool AnsiToWide(const char* src, char16_t* dest, std::size_t capacity);
bool WideToAnsi(const char16_t* src, char* dest, std::size_t capacity);
WideString AnsiToWide(const NarrowString& src);
NarrowString WideToAnsi(const WideString& src);
// OEM to ANSI in place over the whole length, then cut at the first 0 byte.
void OemToAnsi(NarrowString& text);
// Archive names and the like: UTF-8, OEM (through ANSI) or ANSI; cut at the first 0.
WideString NarrowToWide(const NarrowString& text, NarrowEncoding encoding);

// UTF-8 as archives and text files use it: 5- and 6-byte forms pass the
// validity check; over-long forms and encoded surrogates are not rejected.
bool Utf8IsValid(const char* bytes, std::size_t n);
// Decodes up to the first 0 byte. False on a broken sequence (decoding stops,
// the prefix is kept) or a code point beyond U+10FFFF (dropped, decoding goes on).
bool Utf8ToWide(const char* src, WideString& out);
// Bounded form: capacity in units including the terminator; stops where the
// next character would not leave room for it.
bool Utf8ToWide(const char* src, char16_t* dest, std::size_t capacity);
// Encodes up to the first 0 unit or length units. Unpaired surrogates are
// encoded as they stand, in three bytes.
NarrowString WideToUtf8(const char16_t* src, std::size_t length);
inline NarrowString WideToUtf8(const WideString& src) { return WideToUtf8(src.c_str(), src.size()); }
// Bounded form: capacity in bytes including the terminator; a character
// whose bytes do not all fit is not written and encoding stops (false).
bool WideToUtf8(const char16_t* src, char* dest, std::size_t capacity);

bool IsPureAscii(const NarrowString& text);
bool IsPureAscii(const WideString& text);

// One white-space separated command-line argument; "" inside or outside
// quotes gives a literal quote. Leaves position on what ended the argument.
bool NextArgument(const WideString& text, std::size_t& position, WideString& out);
// One comma-separated field; spaces inside and after a value are kept.
bool NextCsvField(const WideString& text, std::size_t& position, WideString& out);

// Replaces text with its environment-variable expansion; false (text
// unchanged) when the system cannot expand it.
bool ExpandEnvironment(WideString& text);

}  // namespace zvx
