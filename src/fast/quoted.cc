// Part of FastScanner (scanner.h): single- and double-quoted scalars, on
// one line and over several, with libyaml's escapes and folding.

#include <string>

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& s, std::uint32_t v) {
  if (v <= 0x7F) {
    s += static_cast<char>(v);
  } else if (v <= 0x7FF) {
    s += static_cast<char>(0xC0 + (v >> 6));
    s += static_cast<char>(0x80 + (v & 0x3F));
  } else if (v <= 0xFFFF) {
    s += static_cast<char>(0xE0 + (v >> 12));
    s += static_cast<char>(0x80 + ((v >> 6) & 0x3F));
    s += static_cast<char>(0x80 + (v & 0x3F));
  } else {
    s += static_cast<char>(0xF0 + (v >> 18));
    s += static_cast<char>(0x80 + ((v >> 12) & 0x3F));
    s += static_cast<char>(0x80 + ((v >> 6) & 0x3F));
    s += static_cast<char>(0x80 + (v & 0x3F));
  }
}

// Decodes the escape whose backslash is at p[k] (k + 1 < n) onto s: the
// index past it, or 0 for one that libyaml refuses.
std::size_t decodeEscape(const char* p, std::size_t n, std::size_t k,
                         std::string& s) {
  std::size_t code = 0;
  switch (p[k + 1]) {
    case '0':
      s += '\0';
      break;
    case 'a':
      s += '\x07';
      break;
    case 'b':
      s += '\x08';
      break;
    case 't':
      s += '\x09';
      break;
    case 'n':
      s += '\x0A';
      break;
    case 'v':
      s += '\x0B';
      break;
    case 'f':
      s += '\x0C';
      break;
    case 'r':
      s += '\x0D';
      break;
    case 'e':
      s += '\x1B';
      break;
    case ' ':
      s += ' ';
      break;
    case '"':
      s += '"';
      break;
    case '/':
      s += '/';
      break;
    case '\\':
      s += '\\';
      break;
    case 'N':
      s += "\xC2\x85";
      break;
    case '_':
      s += "\xC2\xA0";
      break;
    case 'L':
      s += "\xE2\x80\xA8";
      break;
    case 'P':
      s += "\xE2\x80\xA9";
      break;
    case 'x':
      code = 2;
      break;
    case 'u':
      code = 4;
      break;
    case 'U':
      code = 8;
      break;
    default:
      return 0;  // libyaml refuses it
  }
  std::size_t i = k + 2;
  if (code == 0)
    return i;
  if (n - i < code)
    return 0;
  std::uint32_t v = 0;
  for (std::size_t d = 0; d < code; ++d) {
    const int h = hexValue(p[i + d]);
    if (h < 0)
      return 0;
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
    return 0;
  appendUtf8(s, v);
  return i + code;
}

}  // namespace

std::size_t FastScanner::scanQuoted(const Line& ln, std::size_t x, Token* t) {
  const char* p = ln.p;
  const std::size_t n = ln.size;
  const std::size_t start = x + 1;
  std::size_t i = start;
  bool copied = false;
  if (p[x] == '\'') {
    t->style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
    for (;;) {
      const void* f = std::memchr(p + i, '\'', n - i);
      if (f == nullptr)
        return kMultiLine;
      const std::size_t k =
          static_cast<std::size_t>(static_cast<const char*>(f) - p);
      if (k + 1 < n && p[k + 1] == '\'') {
        if (!copied) {
          t->own.assign(p + start, k - start);
          copied = true;
        } else {
          t->own.append(p + i, k - i);
        }
        t->own += '\'';
        i = k + 2;
        continue;
      }
      if (!copied) {
        setView(*t, start, k);
      } else {
        t->own.append(p + i, k - i);
        t->owned = true;
      }
      return k + 1;
    }
  }
  t->style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  for (;;) {
    std::size_t k = i;
    while (k < n && p[k] != '"' && p[k] != '\\')
      ++k;
    if (k == n)
      return kMultiLine;
    if (p[k] == '"') {
      if (!copied) {
        setView(*t, start, k);
      } else {
        t->own.append(p + i, k - i);
        t->owned = true;
      }
      return k + 1;
    }
    if (!copied) {
      t->own.assign(p + start, k - start);
      copied = true;
    } else {
      t->own.append(p + i, k - i);
    }
    if (k + 1 == n)
      return kMultiLine;  // an escaped line break
    i = decodeEscape(p, n, k, t->own);
    if (i == 0)
      return 0;
  }
}

// A quoted scalar over several lines, scanned again from its opening quote
// the way libyaml scans it: trailing blanks of a line dropped, the leading
// ones of the next skipped, one line break folded into a space and n + 1
// into n line feeds, an escaped line break joined without one. 0.2.5 does
// not check the indentation of the lines; a document marker at the start of
// one is its error.
FastScanner::Outcome FastScanner::quotedLines(Line ln, std::size_t x, Token* t,
                                              Line* last, std::size_t* end) {
  const bool single = ln.p[x] == '\'';
  const char quote = ln.p[x];
  std::string& s = t->own;
  s.clear();
  t->owned = true;
  t->style = single ? YAML_SINGLE_QUOTED_SCALAR_STYLE
                    : YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  std::string blanks;
  bool leadingBreak = false;
  std::size_t trailing = 0;
  std::size_t i = x + 1;
  for (;;) {
    if (i == 0 && ln.size >= 3 &&
        (std::memcmp(ln.p, "---", 3) == 0 ||
         std::memcmp(ln.p, "...", 3) == 0) &&
        (ln.size == 3 || ln.p[3] == ' '))
      return Outcome::Declined;
    bool leadingBlanks = false;
    while (i < ln.size && ln.p[i] != ' ') {
      const char c = ln.p[i];
      if (single && c == '\'' && i + 1 < ln.size && ln.p[i + 1] == '\'') {
        s += '\'';
        i += 2;
        continue;
      }
      if (c == quote) {
        *end = i + 1;
        *last = ln;
        return Outcome::Ok;
      }
      if (!single && c == '\\' && i + 1 == ln.size) {
        if (!ln.newline)
          return Outcome::Declined;
        if (Outcome st = advanceLine(&ln); st != Outcome::Ok)
          return st;
        i = 0;
        leadingBlanks = true;
        break;
      }
      if (!single && c == '\\') {
        i = decodeEscape(ln.p, ln.size, i, s);
        if (i == 0)
          return Outcome::Declined;
        continue;
      }
      s += c;
      ++i;
    }
    for (;;) {
      if (i < ln.size && ln.p[i] == ' ') {
        if (!leadingBlanks)
          blanks += ' ';
        ++i;
        continue;
      }
      if (i < ln.size)
        break;
      if (!ln.newline)
        return Outcome::Declined;  // the end of the stream inside the scalar
      if (!leadingBlanks) {
        blanks.clear();
        leadingBreak = true;
        leadingBlanks = true;
      } else {
        ++trailing;
      }
      if (Outcome st = advanceLine(&ln); st != Outcome::Ok)
        return st;
      i = 0;
    }
    if (leadingBlanks) {
      if (leadingBreak && trailing == 0)
        s += ' ';
      else
        s.append(trailing, '\n');
      trailing = 0;
      leadingBreak = false;
    } else {
      s += blanks;
      blanks.clear();
    }
  }
}

}  // namespace marlix::inline MARLIX_FAST_NS
