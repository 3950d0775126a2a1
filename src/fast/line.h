#pragma once

#include <cstddef>
#include <cstring>

#include "fast/window.h"

#if defined(__SSE2__) && !defined(MARLIX_FORCE_FALLBACKS)
#include <emmintrin.h>
#define MARLIX_SSE2 1
#endif

// What the token path and the direct lane of FastScanner both read lines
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

// Where the first line of a plain scalar in the block context ends.
enum class PlainEnd { Eol, Colon, Comment };

// Scans a plain scalar's line from x (ln.p[x] is no space and no '#'): the
// index where it stopped (the ':' or the spaces before '#'), and one past its
// last non-space byte.
inline PlainEnd plainLine(const Line& ln, std::size_t x, std::size_t* stop,
                          std::size_t* last) {
  const char* p = ln.p;
  const std::size_t n = ln.size;
  const auto trimmed = [&](std::size_t e) {
    while (e > x && p[e - 1] == ' ')
      --e;
    return e;
  };
#ifdef MARLIX_SSE2
  // Only ':' and '#' can end the scalar: sixteen bytes at a time, past the
  // line's end (the window lets that be read), the candidates checked one
  // by one. 2 MB preset, event source: 47.1 M instructions against 50.3 M
  // with the loop below.
  for (std::size_t i = x; i < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    unsigned m = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8('#')))));
    if (n - i < 16)
      m &= (1u << (n - i)) - 1;
    for (; m != 0; m &= m - 1) {
      const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(m));
      if (p[k] == ':') {
        if (k + 1 == n || p[k + 1] == ' ') {
          *stop = k;
          *last = trimmed(k);
          return PlainEnd::Colon;
        }
      } else if (k > x && p[k - 1] == ' ') {
        *stop = trimmed(k);
        *last = *stop;
        return PlainEnd::Comment;
      }
    }
  }
#else
  for (std::size_t i = x; i < n; ++i) {
    if (p[i] == ':' && (i + 1 == n || p[i + 1] == ' ')) {
      *stop = i;
      *last = trimmed(i);
      return PlainEnd::Colon;
    }
    if (p[i] == '#' && i > x && p[i - 1] == ' ') {
      *stop = trimmed(i);
      *last = *stop;
      return PlainEnd::Comment;
    }
  }
#endif
  *stop = n;
  *last = trimmed(n);
  return PlainEnd::Eol;
}

// Where a one-line quoted scalar that starts with the quote Q at ln.p[x]
// ends when nothing in it needs decoding (no escape, no doubled quote): the
// index of its closing quote; 0 when something does, or the line ends first.
template <char Q>
std::size_t plainQuoted(const Line& ln, std::size_t x) {
  const char* p = ln.p;
  const std::size_t n = ln.size;
  // A single-quoted scalar escapes its quote by doubling it, a double-quoted
  // one has backslash escapes.
  constexpr char kStop = Q == '\'' ? '\'' : '\\';
  const auto closes = [&](std::size_t k) {
    return p[k] == Q && (Q == '"' || k + 1 == n || p[k + 1] != Q);
  };
#ifdef MARLIX_SSE2
  // The first quote or backslash, sixteen bytes at a time (past the line's
  // end, as in plainLine).
  for (std::size_t i = x + 1; i < n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8(Q));
    if constexpr (kStop != Q)
      hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(kStop)));
    unsigned m = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (n - i < 16)
      m &= (1u << (n - i)) - 1;
    if (m != 0) {
      const std::size_t k = i + static_cast<std::size_t>(__builtin_ctz(m));
      return closes(k) ? k : 0;
    }
  }
#else
  for (std::size_t k = x + 1; k < n; ++k) {
    if (p[k] == Q || p[k] == kStop)
      return closes(k) ? k : 0;
  }
#endif
  return 0;
}

}  // namespace marlix::fastline
