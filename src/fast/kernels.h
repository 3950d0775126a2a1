#pragma once

// The vector kernels of the fast event source, each beside its scalar twin,
// which every build compiles: the builds without SSE2 (and those with
// MARLIX_FORCE_FALLBACKS) run the twins, and the test binary runs its tables
// against both (kernel_choice.h). Every kernel reads sixteen bytes at a time
// from its start, past the line's end if need be: the window keeps kPad
// readable bytes after every line, and a mask drops the hits past the end.
//
// Each vector kernel shows its work on one row of sixteen bytes, byte 0 on
// the left; a mask's bit k stands for byte k, drawn as 1 or '.'.
//
// bench/kernel_perftest prints each kernel's instructions, vector and
// scalar, over the lines of the benchmark presets.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fast/kernel_choice.h"
#include "fast/line_window.h"
#include "fast/utf8.h"

#ifdef MARLIX_SSE2
#include <emmintrin.h>
#endif

namespace marlix::kernel {

using Line = LineWindow::Line;

// Where the first line of a plain scalar in the block context ends.
enum class PlainEnd { Eol, Colon, Comment };

// Printable ASCII, 0x20 to 0x7E: the bytes the line window needs no second
// look at.
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kLastPrintable = 0x7E;

// The index of the first byte at or after `i` that skipping printable ASCII
// and the most frequent characters of Chinese text leaves to
// utf8::sequenceAt (a line feed among them), at the start of a character;
// the n bytes read end the skip at n at the latest. One loop for every build:
// no vector form of it wins 2% of a run.
inline std::size_t skipText(const unsigned char* s, std::size_t i,
                            std::size_t n) {
  for (;;) {
    while (i < n && s[i] >= kFirstPrintable && s[i] <= kLastPrintable)
      ++i;
    // A run of CJK characters, which need no rule of sequenceAt's, in place
    // (bench/kernel_perftest: textSkip).
    std::size_t j = i;
    while (n - j >= 3 && s[j] >= utf8::kCjkFirstLead &&
           s[j] <= utf8::kCjkLastLead && utf8::isContinuation(s[j + 1]) &&
           utf8::isContinuation(s[j + 2]))
      j += 3;
    if (j == i)
      return i;
    i = j;
  }
}

namespace scalar {

// Bit k set for each byte p[k] of the 64 that is printable ASCII.
inline std::uint64_t printableBits(const char* p) {
  std::uint64_t good = 0;
  for (std::size_t k = 0; k < 64; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    good |= std::uint64_t{c >= kFirstPrintable && c <= kLastPrintable} << k;
  }
  return good;
}

// The spaces that p[0, size) starts with; the kPad bytes after it may be
// read.
inline std::size_t leadingSpaces(const char* p, std::size_t size) {
  std::size_t i = 0;
  while (i < size && p[i] == ' ')
    ++i;
  return i;
}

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
  *stop = n;
  *last = trimmed(n);
  return PlainEnd::Eol;
}

// Where a one-line quoted scalar that starts with the quote Q at ln.p[x]
// ends when nothing in it needs decoding (no escape, no doubled quote): the
// index of its closing quote; 0 when something does, or the line ends first.
template <char Q>
std::size_t undecodedQuoted(const Line& ln, std::size_t x) {
  const char* p = ln.p;
  const std::size_t n = ln.size;
  // A single-quoted scalar escapes its quote by doubling it, a double-quoted
  // one has backslash escapes.
  constexpr char kStop = Q == '\'' ? '\'' : '\\';
  for (std::size_t k = x + 1; k < n; ++k) {
    if (p[k] == Q || p[k] == kStop)
      return p[k] == Q && (Q == '"' || k + 1 == n || p[k + 1] != Q) ? k : 0;
  }
  return 0;
}

}  // namespace scalar

#ifdef MARLIX_SSE2
namespace sse2 {

// printableBits, sixteen bytes at a time. One more than a printable byte is
// 0x21 to 0x7F, the only bytes above 0x20 as signed bytes: a line feed
// (0x0B), a zero byte (0x01), DEL (0x80) and every byte of UTF-8 (0x81 to
// 0x00) come out at or below it.
//
//   bytes    20 20 6B 3A 20 E4 B8 AD 0A 2D 20 78 7E 7F 00 41
//            sp sp k  :  sp [U+4E2D] \n -  sp x  ~  ^? \0 A
//   v + 1    21 21 6C 3B 21 E5 B9 AE 0B 2E 21 79 7F 80 01 42
//   > 0x20   1  1  1  1  1  .  .  .  .  1  1  1  1  .  .  1    = 0x9E1F
inline std::uint64_t printableBits(const char* p) {
  std::uint64_t good = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    good |= std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(
                _mm_cmpgt_epi8(_mm_add_epi8(v, _mm_set1_epi8(1)),
                               _mm_set1_epi8(kFirstPrintable))))}
            << (16 * k);
  }
  return good;
}

// leadingSpaces: the first byte that is no space, sixteen at a time; a
// line of spaces ends at its size.
//
//   bytes    20 20 20 20 2D 20 6E 61 6D 65 3A 20 78 0A 00 00
//            sp sp sp sp -  sp n  a  m  e  :  sp x  \n
//   == ' '   1  1  1  1  .  1  .  .  .  .  .  1  .  .  .  .    = 0x082F
//   other    ~ that & 0xFFFF                                    = 0xF7D0
//   ctz      4: the line's indentation
inline std::size_t leadingSpaces(const char* p, std::size_t size) {
  std::size_t i = 0;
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
}

// plainLine: only ':' and '#' can end a plain scalar, so the sixteen bytes
// give the candidates, which are checked one by one, lowest bit first: a
// ':' ends it before a space or the line's end, a '#' after a space.
//
//   bytes    61 3A 62 20 23 63 3A 20 64 0A 00 00 00 00 00 00
//            a  :  b  sp #  c  :  sp d  \n
//   ':'|'#'  .  1  .  .  1  .  1  .  .  .  .  .  .  .  .  .    = 0x0052
//   n = 9    & (1 << 9) - 1                                     = 0x0052
//   bit 1    ':' before 'b': goes on
//   bit 4    '#' after a space: a comment; stop = 3, trimmed, Comment
inline PlainEnd plainLine(const Line& ln, std::size_t x, std::size_t* stop,
                          std::size_t* last) {
  const char* p = ln.p;
  const std::size_t n = ln.size;
  const auto trimmed = [&](std::size_t e) {
    while (e > x && p[e - 1] == ' ')
      --e;
    return e;
  };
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
  *stop = n;
  *last = trimmed(n);
  return PlainEnd::Eol;
}

// undecodedQuoted: the first quote or backslash after the opening quote
// decides, sixteen bytes at a time. A double quote closes the scalar, a
// backslash means an escape; a single quote closes it unless another
// follows (a doubled quote). Q = '"', x = 0:
//
//   line     "say \"hi\"" x   (n = 14)
//   bytes    73 61 79 20 5C 22 68 69 5C 22 22 20 78 0A 00 00   (1 to 16)
//            s  a  y  sp \  "  h  i  \  "  "  sp x  \n
//   Q | '\'  .  .  .  .  1  1  .  .  1  1  1  .  .  .  .  .    = 0x0730
//   n - i    13: & (1 << 13) - 1, the same
//   bit 4    byte 5, a backslash: 0, the scalar needs decoding
template <char Q>
std::size_t undecodedQuoted(const Line& ln, std::size_t x) {
  const char* p = ln.p;
  const std::size_t n = ln.size;
  constexpr char kStop = Q == '\'' ? '\'' : '\\';
  const auto closes = [&](std::size_t k) {
    return p[k] == Q && (Q == '"' || k + 1 == n || p[k + 1] != Q);
  };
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
  return 0;
}

}  // namespace sse2

using namespace sse2;
#else
using namespace scalar;
#endif

}  // namespace marlix::kernel
