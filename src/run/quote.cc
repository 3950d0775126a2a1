#include "run/quote.h"

#include <utf8proc.h>

#include <cstddef>
#include <cstdint>

namespace marlix {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at the start of `s`. Returns its length, or 0
// when the first byte does not start a valid sequence (stray continuation
// bytes, overlong forms, surrogates, values beyond U+10FFFF, cut-off
// sequences); the caller then treats that one byte alone.
size_t decodeRune(std::string_view s, char32_t* rune) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) {
    *rune = b0;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  char32_t r;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    r = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    r = b0 & 0x0F;
    if (b0 == 0xE0)
      lo = 0xA0;  // overlong below U+0800
    if (b0 == 0xED)
      hi = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    r = b0 & 0x07;
    if (b0 == 0xF0)
      lo = 0x90;  // overlong below U+10000
    if (b0 == 0xF4)
      hi = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (s.size() < len)
    return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF))
      return 0;
    r = (r << 6) | (b & 0x3F);
  }
  *rune = r;
  return len;
}

// Letters, marks, numbers, punctuation and symbols, plus the ASCII space;
// every other separator, control, format, private-use and unassigned code
// point is escaped.
bool isPrintable(char32_t r) {
  if (r == U' ')
    return true;
  const utf8proc_category_t cat =
      utf8proc_category(static_cast<utf8proc_int32_t>(r));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_SO;
}

void appendHex(std::string* out, char prefix, uint32_t value, int digits) {
  out->push_back('\\');
  out->push_back(prefix);
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out->push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    char32_t r;
    const size_t len = decodeRune(text, &r);
    if (len == 0) {
      appendHex(&out, 'x', static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (r == U'"' || r == U'\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (isPrintable(r)) {
      out.append(text.substr(0, len));
    } else {
      switch (r) {
        case U'\a':
          out += "\\a";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\v':
          out += "\\v";
          break;
        default:
          if (r < 0x20 || r == 0x7F) {
            appendHex(&out, 'x', r, 2);
          } else if (r < 0x10000) {
            appendHex(&out, 'u', r, 4);
          } else {
            appendHex(&out, 'U', r, 8);
          }
      }
    }
    text.remove_prefix(len);
  }
  out.push_back('"');
  return out;
}

}  // namespace marlix
