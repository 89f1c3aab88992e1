// printf-style formatting of UTF-16 text. Our own formatter rather than the C
// library's, so that it behaves the same on every platform and so that a
// format string from a language file can never read an argument it was not
// given.
#include <cstdio>

#include "common/strings.h"

namespace zvx {

namespace {

// Upper bound, in UTF-16 units, on a formatted result; FormatTextArgs cuts to it after formatting.
constexpr std::size_t kMaxFormatUnits = 262144 - 1;

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  // -1 means the width or precision was not given.
  int width = -1, precision = -1;
  int bits = 32;  // integer size from the length modifier
  bool wide_forced = false, narrow_forced = false;
  char16_t conversion = 0;
};

class Formatter {
 public:
  // The arguments are not copied, so they must outlive the formatter.
  Formatter(const FormatArg* args, std::size_t count) : args_(args), count_(count) {}

  // Each "%" specification takes its arguments in order through Next, including those for "*"
  // width and precision.
  void Run(const WideString& format) {
    std::size_t i = 0;
    while (i < format.size()) {
      const char16_t c = format[i];
      if (c != u'%') {
        out_.push_back(c);
        ++i;
        continue;
      }
      Spec spec;
      std::size_t j = ParseSpec(format, i + 1, spec);
      // ParseSpec leaves the conversion at 0 only when the specification runs to the end of the
      // format, so "50%" prints "50%".
      if (spec.conversion == 0) {  // a lone "%" at the end: printed as it is
        out_.append(format, i, WideString::npos);
        break;
      }
      Convert(spec);
      i = j;
    }
  }

  WideString& Result() { return out_; }

 private:
  // Returns null once every argument is used, so surplus specifications read nothing.
  const FormatArg* Next() { return next_ < count_ ? &args_[next_++] : nullptr; }

  // A "*" argument that is a string counts as 0 but is still used up. Values are clamped to
  // ±65536: an argument of 100000 gives a width of 65536.
  int NextIntArg() {
    const FormatArg* arg = Next();
    if (arg == nullptr || arg->kind() == FormatArg::Kind::kWide || arg->kind() == FormatArg::Kind::kNarrow) return 0;
    const std::int64_t v = arg->AsSigned();
    return v > 65536 ? 65536 : (v < -65536 ? -65536 : int(v));
  }

  std::size_t ParseSpec(const WideString& f, std::size_t j, Spec& spec) {
    for (; j < f.size(); ++j) {
      const char16_t c = f[j];
      if (c == u'-')
        spec.left = true;
      else if (c == u'+')
        spec.plus = true;
      else if (c == u' ')
        spec.space = true;
      else if (c == u'#')
        spec.alt = true;
      else if (c == u'0')
        spec.zero = true;
      else
        break;
    }
    if (j < f.size() && f[j] == u'*') {
      spec.width = NextIntArg();
      // A negative "*" width means left justification, as in printf.
      if (spec.width < 0) {
        spec.left = true;
        spec.width = -spec.width;
      }
      ++j;
    } else {
      j = ParseNumber(f, j, spec.width);
    }
    if (j < f.size() && f[j] == u'.') {
      ++j;
      if (j < f.size() && f[j] == u'*') {
        // A negative "*" precision is kept and later treated as no precision.
        spec.precision = NextIntArg();
        ++j;
      } else {
        // A "." without digits means a precision of 0.
        spec.precision = 0;
        j = ParseNumber(f, j, spec.precision);
      }
    }
    // Length modifiers, including the Microsoft ones (I64, I32, I, w).
    for (bool more = true; more && j < f.size();) {
      const char16_t c = f[j];
      if (c == u'h') {
        // "hh" selects 8 bits and uses up two units; a single "h" selects 16.
        spec.bits = (j + 1 < f.size() && f[j + 1] == u'h') ? 8 : 16;
        spec.narrow_forced = true;
        j += spec.bits == 8 ? 2 : 1;
      } else if (c == u'l') {
        if (j + 1 < f.size() && f[j + 1] == u'l') {
          spec.bits = 64;
          j += 2;
        } else {
          spec.bits = 32;  // long is 32 bits on Windows
          spec.wide_forced = true;
          ++j;
        }
      } else if (c == u'w') {
        spec.wide_forced = true;
        ++j;
      } else if (c == u'L' || c == u'q' || c == u'j') {
        spec.bits = 64;
        ++j;
      } else if (c == u'z' || c == u't') {
        spec.bits = int(sizeof(void*) * 8);
        ++j;
      } else if (c == u'I') {
        // compare clamps the length at the format's end, so a short tail such as a final "I" does
        // not match "I64".
        if (f.compare(j, 3, u"I64") == 0) {
          spec.bits = 64;
          j += 3;
        } else if (f.compare(j, 3, u"I32") == 0) {
          spec.bits = 32;
          j += 3;
        } else {
          spec.bits = int(sizeof(void*) * 8);
          ++j;
        }
      } else {
        more = false;
      }
    }
    if (j < f.size()) {
      spec.conversion = f[j];
      ++j;
    }
    return j;
  }

  // Leaves value untouched when no digit follows, so a missing width stays -1. Growth stops once
  // value reaches 65536, and the clamp caps it: "999999" goes 9, 99, 999, 9999, 99999 and then
  // becomes 65536, without overflow.
  static std::size_t ParseNumber(const WideString& f, std::size_t j, int& value) {
    if (j >= f.size() || !IsDigit(f[j])) return j;
    value = 0;
    for (; j < f.size() && IsDigit(f[j]); ++j) {
      if (value < 65536) value = value * 10 + (f[j] - u'0');
    }
    if (value > 65536) value = 65536;
    return j;
  }

  void Pad(std::size_t length, const Spec& spec, char16_t fill = u' ') {
    if (spec.width > 0 && std::size_t(spec.width) > length) out_.append(std::size_t(spec.width) - length, fill);
  }

  void Emit(const WideString& text, const Spec& spec) {
    if (!spec.left) Pad(text.size(), spec);
    out_ += text;
    if (spec.left) Pad(text.size(), spec);
  }

  void Convert(const Spec& spec) {
    switch (spec.conversion) {
      case u'%':
        out_.push_back(u'%');
        return;
      case u'd':
      case u'i':
      case u'u':
      case u'x':
      case u'X':
      case u'o':
        return Integer(spec);
      case u'c':
      case u'C':
        return Character(spec);
      case u's':
      case u'S':
        return String(spec);
      case u'p': {
        // A pointer prints as uppercase hex with a full pointer's width of digits, padded with
        // zeros through the precision.
        Spec p = spec;
        p.bits = int(sizeof(void*) * 8);
        p.conversion = u'X';
        p.precision = int(sizeof(void*) * 2);
        return Integer(p);
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        return Float(spec);
      case u'n':  // never writes through an argument
        return;
      default:  // unknown conversion: shown as written
        out_.push_back(u'%');
        out_.push_back(spec.conversion);
        return;
    }
  }

  // A shift by 64 would be undefined, so 64 bits are returned whole.
  static std::uint64_t Truncate(std::uint64_t v, int bits) {
    return bits >= 64 ? v : (v & ((std::uint64_t(1) << bits) - 1));
  }

  void Integer(const Spec& spec) {
    const FormatArg* arg = Next();
    // An argument of the wrong kind is still used up but prints nothing.
    if (arg == nullptr || arg->kind() == FormatArg::Kind::kWide || arg->kind() == FormatArg::Kind::kNarrow ||
        arg->kind() == FormatArg::Kind::kFloat)
      return;
    const bool is_signed = spec.conversion == u'd' || spec.conversion == u'i';
    std::uint64_t magnitude = Truncate(arg->AsUnsigned(), spec.bits);
    bool negative = false;
    // Two's complement within the chosen width: with 8 bits, 0xFF has its top bit set and becomes
    // 256 - 255 = 1, printed "-1".
    if (is_signed && spec.bits < 64 && (magnitude >> (spec.bits - 1)) != 0) {
      negative = true;
      magnitude = (std::uint64_t(1) << spec.bits) - magnitude;
    } else if (is_signed && spec.bits == 64 && std::int64_t(magnitude) < 0) {
      negative = true;
      // Unsigned negation; the most negative 64-bit value keeps the magnitude 2^63.
      magnitude = 0 - magnitude;
    }
    const unsigned base =
        (spec.conversion == u'x' || spec.conversion == u'X') ? 16 : (spec.conversion == u'o' ? 8 : 10);
    const char16_t* digits_set = spec.conversion == u'X' ? u"0123456789ABCDEF" : u"0123456789abcdef";
    WideString digits;
    // Zero yields no digits here. The default minimum of one digit prints "0", while a precision
    // of 0 prints nothing for zero, as in printf.
    while (magnitude != 0) {
      digits.insert(digits.begin(), digits_set[magnitude % base]);
      magnitude /= base;
    }
    const std::size_t min_digits = spec.precision >= 0 ? std::size_t(spec.precision) : 1;
    if (digits.size() < min_digits) digits.insert(0, min_digits - digits.size(), u'0');
    WideString prefix;
    if (negative)
      prefix = u"-";
    else if (is_signed && spec.plus)
      prefix = u"+";
    else if (is_signed && spec.space)
      prefix = u" ";
    // The "0x" prefix is left out for zero.
    if (spec.alt && base == 16 && !digits.empty() && digits != u"0") prefix += spec.conversion == u'X' ? u"0X" : u"0x";
    if (spec.alt && base == 8 && digits[0] != u'0') prefix += u"0";
    // Zero padding applies only without "-" and without a precision, and goes between the prefix
    // and the digits: "%05d" of -42 gives "-0042".
    if (spec.zero && !spec.left && spec.precision < 0 && spec.width > 0 &&
        std::size_t(spec.width) > prefix.size() + digits.size())
      digits.insert(0, std::size_t(spec.width) - prefix.size() - digits.size(), u'0');
    Emit(prefix + digits, spec);
  }

  void Character(const Spec& spec) {
    const FormatArg* arg = Next();
    if (arg == nullptr || arg->kind() == FormatArg::Kind::kWide || arg->kind() == FormatArg::Kind::kNarrow ||
        arg->kind() == FormatArg::Kind::kFloat)
      return;
    // The argument is cut to a single UTF-16 unit.
    Emit(WideString(1, char16_t(arg->AsUnsigned())), spec);
  }

  void String(const Spec& spec) {
    const FormatArg* arg = Next();
    if (arg == nullptr) return;
    WideString text;
    // Wide and narrow strings are both accepted whatever the case of the conversion. A null
    // pointer prints "(null)".
    if (arg->kind() == FormatArg::Kind::kWide) {
      text = arg->AsWide() != nullptr ? WideString(arg->AsWide()) : WideString(u"(null)");
    } else if (arg->kind() == FormatArg::Kind::kNarrow) {
      text = arg->AsNarrow() != nullptr ? AnsiToWide(NarrowString(arg->AsNarrow())) : WideString(u"(null)");
    } else {
      return;
    }
    // The precision counts UTF-16 units.
    if (spec.precision >= 0 && text.size() > std::size_t(spec.precision)) text.resize(std::size_t(spec.precision));
    Emit(text, spec);
  }

  void Float(const Spec& spec) {
    const FormatArg* arg = Next();
    if (arg == nullptr || arg->kind() != FormatArg::Kind::kFloat) return;
    // Rebuilds a narrow C format from the flags, with "*" width and precision, so the library pads
    // and rounds; the precision defaults to 6.
    char format[32];
    char* f = format;
    *f++ = '%';
    if (spec.left) *f++ = '-';
    if (spec.plus) *f++ = '+';
    if (spec.space) *f++ = ' ';
    if (spec.alt) *f++ = '#';
    if (spec.zero) *f++ = '0';
    *f++ = '*';
    *f++ = '.';
    *f++ = '*';
    *f++ = char(spec.conversion);
    *f = 0;
    const int precision = spec.precision >= 0 ? spec.precision : 6;
    const int width = spec.width > 0 ? spec.width : 0;
#ifdef _WIN32
    // The system C library's formatter: linking the compiler's own C99 one
    // would add its whole floating-point conversion to every module.
    const int needed = _scprintf(format, width, precision, arg->AsFloat());
    // A zero or negative length adds nothing.
    if (needed <= 0) return;
    // One extra byte holds the terminator, which the resize below drops.
    NarrowString buffer(std::size_t(needed) + 1, '\0');
    _snprintf(&buffer[0], buffer.size(), format, width, precision, arg->AsFloat());
#else
    const int needed = std::snprintf(nullptr, 0, format, width, precision, arg->AsFloat());
    if (needed <= 0) return;
    NarrowString buffer(std::size_t(needed) + 1, '\0');
    std::snprintf(&buffer[0], buffer.size(), format, width, precision, arg->AsFloat());
#endif
    buffer.resize(std::size_t(needed));
    // Each byte is widened to one unit on its own.
    for (char c : buffer) out_.push_back(char16_t(static_cast<unsigned char>(c)));
  }

  const FormatArg* args_;
  std::size_t count_;
  std::size_t next_ = 0;
  WideString out_;
};

}  // namespace

// Adds "l" to every "%s", with digits or "-" allowed between: "%-10s" becomes "%-10ls". A "%"
// right after another "%" is left alone. A "\n" not preceded by "\r" gets one, so "a\nb" becomes
// "a\r\nb".
WideString RewriteFormat(const char16_t* format) {
  WideString out;
  const std::size_t n = TextLength(format);
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = format[i];
    if (c == u'%' && !(i > 0 && format[i - 1] == u'%')) {
      std::size_t j = i + 1;
      while (j < n && (IsDigit(format[j]) || format[j] == u'-')) ++j;
      if (j < n && format[j] == u's') {
        out.append(format + i, j - i);
        out += u"ls";
        i = j;
        continue;
      }
    }
    if (c == u'\n' && !(i > 0 && format[i - 1] == u'\r')) out.push_back(u'\r');
    out.push_back(c);
  }
  return out;
}

WideString FormatTextArgs(const char16_t* format, const FormatArg* args, std::size_t count) {
  Formatter formatter(args, count);
  formatter.Run(RewriteFormat(format));
  WideString& result = formatter.Result();
  // The result is cut at its first zero unit, for instance one printed by %c with 0, and then
  // capped at kMaxFormatUnits.
  const std::size_t zero = result.find(char16_t(0));
  if (zero != WideString::npos) result.resize(zero);
  if (result.size() > kMaxFormatUnits) result.resize(kMaxFormatUnits);
  return std::move(result);
}

}  // namespace zvx
