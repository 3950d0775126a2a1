#pragma once

#include <cstddef>
#include <cstring>

#include "fast/kernels.h"
#include "fast/line_window.h"

// What the token path and the line path of FastScanner both read lines
// with.
namespace marlix::fastline {

using Line = LineWindow::Line;

// libyaml drops a possible simple key more than 1024 characters long; a key
// has at least as many bytes as characters, so this bound keeps clear of it.
constexpr std::size_t kMaxKeyBytes = 1000;
constexpr std::size_t kMaxBlockDepth = 200;

inline bool anchorChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
         (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

inline std::size_t skipSpaces(const Line& ln, std::size_t x) {
  while (x < ln.size && ln.p[x] == ' ')
    ++x;
  return x;
}

// Whether ln.p[x] is an indicator followed by a space or the line's end.
inline bool indicatorAt(const Line& ln, std::size_t x) {
  return x + 1 == ln.size || ln.p[x + 1] == ' ';
}

// A directive or a document marker at the start of a line: libyaml's.
inline bool markerLine(const Line& ln) {
  if (ln.size == 0)
    return false;
  if (ln.p[0] == '%')
    return true;
  return ln.size >= 3 &&
         (std::memcmp(ln.p, "---", 3) == 0 ||
          std::memcmp(ln.p, "...", 3) == 0) &&
         (ln.size == 3 || ln.p[3] == ' ');
}

// Whether a plain scalar in the block context may start at ln.p[x] as the
// fast event source transcribes it (libyaml allows a few more starts, which
// are declined).
inline bool plainStart(const Line& ln, std::size_t x) {
  switch (ln.p[x]) {
    case '-':
      return !indicatorAt(ln, x);
    case '?':
    case ':':
    case ',':
    case '[':
    case ']':
    case '{':
    case '}':
    case '#':
    case '&':
    case '*':
    case '!':
    case '|':
    case '>':
    case '\'':
    case '"':
    case '%':
    case '@':
    case '`':
      return false;
    default:
      return true;
  }
}

}  // namespace marlix::fastline
