#include "fast/window.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) && !defined(MARLIX_FORCE_FALLBACKS)
#include <emmintrin.h>
#define MARLIX_SSE2 1
#endif

namespace marlix {

namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;
constexpr std::size_t kFirstCapacity = std::size_t{256} << 10;
// A longer line is left to libyaml, which holds it whole as well.
constexpr std::size_t kMaxLine = std::size_t{16} << 20;

inline bool cont(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence of a transcribed character at s
// (n bytes available, n >= 1), 0 for one that is not, -1 when it may be
// cut off by the end of the bytes.
inline int sequenceAt(const unsigned char* s, std::size_t n) {
  const unsigned char c = s[0];
  if (c < 0xC2 || c > 0xF4)
    return 0;  // controls, DEL, stray continuations, overlong starts
  const int len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (n < static_cast<std::size_t>(len)) {
    for (std::size_t k = 1; k < n; ++k)
      if (!cont(s[k]))
        return 0;
    return -1;
  }
  for (int k = 1; k < len; ++k)
    if (!cont(s[k]))
      return 0;
  if (len == 2)
    return c == 0xC2 && s[1] < 0xA0 ? 0 : 2;  // C1 controls, NEL
  if (len == 3) {
    if (c >= 0xE3 && c <= 0xEC)
      return 3;  // most of CJK: nothing to rule out
    if (c == 0xE0 && s[1] < 0xA0)
      return 0;  // overlong
    if (c == 0xED && s[1] >= 0xA0)
      return 0;  // surrogates
    if (c == 0xE2 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9))
      return 0;  // LS, PS
    if (c == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
      return 0;  // U+FEFF
    if (c == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF))
      return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c == 0xF0 && s[1] < 0x90)
    return 0;  // overlong
  if (c == 0xF4 && s[1] >= 0x90)
    return 0;  // past U+10FFFF
  return 4;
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

}  // namespace

// The kPad bytes after those read are kept zero, so that reading past a
// line's end reads defined bytes, and every line is ended in special_ at the
// latest by the first of them.
LineWindow::LineWindow(ByteSource& source)
    : source_(source),
      buf_(new char[kFirstCapacity + kPad]),
      cap_(kFirstCapacity),
      special_(new std::uint64_t[(kFirstCapacity + kPad) / 64]) {
  std::memset(buf_.get(), 0, kPad);
  mark(0);
}

void LineWindow::mark(std::size_t from) {
  // Through the word that holds the first zero byte after those read; its
  // 64 bytes are within the kPad after them.
  const std::size_t last = fill_ / 64;
  for (std::size_t w = from / 64; w <= last; ++w) {
    const char* p = buf_.get() + 64 * w;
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
    special_[w] = ~good;
  }
}

bool LineWindow::refill() {
  if (ended_)
    return false;
  lastAt_ = kNone;           // its bytes may move
  std::size_t from = fill_;  // what special_ does not hold yet
  const std::size_t keep = static_cast<std::size_t>(keep_ - base_);
  if (keep > 0) {
    std::memmove(buf_.get(), buf_.get() + keep, fill_ - keep);
    fill_ -= keep;
    base_ = keep_;
    from = 0;
  }
  if (cap_ - fill_ < kPiece) {
    const std::size_t cap = cap_ * 2;
    std::unique_ptr<char[]> bigger(new char[cap + kPad]);
    std::memcpy(bigger.get(), buf_.get(), fill_);
    buf_ = std::move(bigger);
    special_.reset(new std::uint64_t[(cap + kPad) / 64]);
    cap_ = cap;
    from = 0;
  }
  std::memset(buf_.get() + fill_, 0, kPad);  // in case nothing comes
  auto n = source_.read(buf_.get() + fill_, cap_ - fill_);
  bool more = true;
  if (!n) {
    readError_ = n.error();
    ended_ = true;
    more = false;
  } else if (*n == 0) {
    ended_ = true;
    more = false;
  } else {
    bytesRead_ += *n;
    fill_ += *n;
    std::memset(buf_.get() + fill_, 0, kPad);
  }
  mark(from);
  return more;
}

LineWindow::Got LineWindow::scanLine(std::uint64_t at, Line* out) {
  // A line of printable ASCII ended within the bytes read, the most of
  // them: its first special byte from special_, which each read marks in
  // one pass over its bytes. Event source (callgrind), 2 MB preset 38.35 M
  // instructions against 38.95 M with a sixteen-byte scan from each line's
  // start, real 1 MB 20.06 M against 20.55 M.
  const std::size_t pos = static_cast<std::size_t>(at - base_);
  const std::uint64_t* w = special_.get() + pos / 64;
  const unsigned bit = pos % 64;
  std::uint64_t m = *w >> bit;
  std::size_t i = 0;
  if (m != 0) {
    i = static_cast<std::size_t>(__builtin_ctzll(m));
  } else {
    i = 64 - bit;
    while ((m = *++w) == 0)
      i += 64;
    i += static_cast<std::size_t>(__builtin_ctzll(m));
  }
  const char* p = buf_.get() + pos;
  if (p[i] != '\n')  // a zero byte after those read is no line feed
    return scanAny(at, i, out);
  last_ = Line{p, i, spacesBefore(p), true};
  lastAt_ = at;
  *out = last_;
  return Got::Line;
}

LineWindow::Got LineWindow::scanAny(std::uint64_t at, std::size_t i,
                                    Line* out) {
  // i: bytes of the line checked so far
  for (;;) {
    const std::size_t pos = static_cast<std::size_t>(at - base_);
    const auto* start =
        reinterpret_cast<const unsigned char*>(buf_.get()) + pos;
    const std::size_t avail = fill_ - pos;
    bool more = false;  // the line goes on past the bytes read so far
    while (!more) {
      i = skipText(start, i, avail);
      if (i == avail) {
        more = true;
        break;
      }
      if (start[i] == '\n') {
        return found(at, i, true, out);
      }
      const int len = sequenceAt(start + i, avail - i);
      if (len == 0)
        return Got::Unsupported;
      if (len < 0) {
        more = true;
        break;
      }
      i += static_cast<std::size_t>(len);
    }
    if (ended_) {
      if (!readError_.empty())
        return Got::Failed;
      if (avail == 0)
        return Got::End;
      if (i < avail)
        return Got::Unsupported;  // a sequence cut off by the end
      return found(at, avail, false, out);
    }
    if (avail > kMaxLine)
      return Got::Unsupported;
    if (!refill() && !readError_.empty())
      return Got::Failed;
  }
}

LineWindow::Got LineWindow::found(std::uint64_t at, std::size_t size,
                                  bool newline, Line* out) {
  const char* p = buf_.get() + static_cast<std::size_t>(at - base_);
  last_ = Line{p, size, leadingSpaces(p, size), newline};
  lastAt_ = at;
  *out = last_;
  return Got::Line;
}

}  // namespace marlix
