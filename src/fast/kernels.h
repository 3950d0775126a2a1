#pragma once

// The vector kernels of the fast event source, each with its scalar twin:
// the builds without SSE2 (and those with MARLIX_FORCE_FALLBACKS) use the
// twin.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fast/line_window.h"
#include "fast/utf8.h"

#if defined(__SSE2__) && !defined(MARLIX_FORCE_FALLBACKS)
#include <emmintrin.h>
#define MARLIX_SSE2 1
#endif

namespace marlix::kernel {

using Line = LineWindow::Line;
using utf8::cont;

// Bit k set for each byte p[k] of the 64 that is printable ASCII, 0x20 to
// 0x7E.
inline std::uint64_t printableBits(const char* p) {
  std::uint64_t good = 0;
#ifdef MARLIX_SSE2
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Printable ASCII, 0x20 to 0x7E, is what one more than it leaves
    // above 0x20 as a signed byte.
    good |= std::uint64_t{static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_cmpgt_epi8(
                    _mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x20))))}
            << (16 * k);
  }
#else
  for (std::size_t k = 0; k < 64; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    good |= std::uint64_t{c >= 0x20 && c < 0x7F} << k;
  }
#endif
  return good;
}

// The spaces that p[0, size) starts with; the kPad bytes after it may be
// read.
inline std::size_t leadingSpaces(const char* p, std::size_t size) {
  std::size_t i = 0;
#ifdef MARLIX_SSE2
  // Sixteen bytes at a time, past the line's end if need be: 2 MB preset,
  // event source 57.4 M instructions against 59.6 M with the loop below.
  while (i < size) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(
                               _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) &
                           0xFFFFu;
    if (other != 0)
      return std::min(size, i + static_cast<std::size_t>(__builtin_ctz(other)));
    i += 16;
  }
  return size;
#else
  while (i < size && p[i] == ' ')
    ++i;
  return i;
#endif
}

// The index of the first byte at or after `i` that skipping printable ASCII
// and the most frequent characters of Chinese text leaves to sequenceAt (a
// line feed among them), at the start of a character; the kPad bytes after
// the n read may be read, and end the skip at n at the latest.
inline std::size_t skipText(const unsigned char* s, std::size_t i,
                            [[maybe_unused]] std::size_t n) {
#ifdef MARLIX_SSE2
  // Sixteen bytes at a time: printable ASCII, and three-byte sequences of
  // a lead byte from E3 to EC (nothing to rule out) or EF (but for
  // EF BB and EF BF, which may start U+FEFF, U+FFFE or U+FFFF) and two
  // continuation bytes. A sequence cut by the sixteen bytes' end leaves the
  // continuation bytes the next sixteen must start with in `carry`. Event
  // source (callgrind), 2 MB preset (5,000 lines of Chinese text) 37.39 M
  // instructions against 38.10 M with the loop below; real 1 MB 19.88 M
  // against 19.92 M.
  unsigned carry = 0;
  unsigned efCarry = 0;  // an EF was the last of the sixteen bytes
  for (;; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const auto good = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(
        _mm_add_epi8(v, _mm_set1_epi8(1)), _mm_set1_epi8(0x20))));
    if (good == 0xFFFFu && carry == 0)
      continue;
    const __m128i isEf = _mm_cmpeq_epi8(v, _mm_set1_epi8('\xEF'));
    const auto cont = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8('\xC0'))));
    const auto lead = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('\xE2')),
                                   _mm_cmplt_epi8(v, _mm_set1_epi8('\xED'))),
                     isEf)));
    const auto ef = static_cast<unsigned>(_mm_movemask_epi8(isEf));
    const auto bbbf = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\xBB')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\xBF')))));
    const unsigned expected = (lead << 1) | (lead << 2) | carry;
    const unsigned bad = (~(good | lead | cont) | (cont ^ expected) |
                          (((ef << 1) | efCarry) & bbbf)) &
                         0xFFFFu;
    if (bad == 0) {
      carry = expected >> 16;
      efCarry = ef >> 15;
      continue;
    }
    // Back to the start of the character that holds the first byte not
    // taken: here, or a lead byte among the last sixteen.
    const auto b = static_cast<unsigned>(__builtin_ctz(bad));
    const unsigned starts = ~expected & ((2u << b) - 1);
    if (starts == 0)
      return i - ((carry & 2) != 0 ? 1 : 2);
    return i + static_cast<unsigned>(31 - __builtin_clz(starts));
  }
#else
  for (;;) {
    while (i < n && s[i] >= 0x20 && s[i] < 0x7F)
      ++i;
    // The rest of a run of CJK characters (lead bytes E3 to EC, nothing
    // to rule out) in place: 2 MB preset, event source 51.9 M -> 50.3 M.
    std::size_t j = i;
    while (n - j >= 3 && s[j] >= 0xE3 && s[j] <= 0xEC && cont(s[j + 1]) &&
           cont(s[j + 2]))
      j += 3;
    if (j == i)
      return i;
    i = j;
  }
#endif
}

// The spaces that p starts with, where a byte other than a space follows
// them (a line feed at the latest); the kPad bytes after it may be read.
inline std::size_t spacesBefore(const char* p) {
#ifdef MARLIX_SSE2
  // One load for the indentation of most lines, without the line's size:
  // 2 MB preset, event source 38.04 M instructions against 38.35 M with
  // leadingSpaces.
  for (std::size_t i = 0;; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const unsigned k =
        static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))))));
    if (k < 16)
      return i + k;
  }
#else
  std::size_t i = 0;
  while (p[i] == ' ')
    ++i;
  return i;
#endif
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

}  // namespace marlix::kernel
