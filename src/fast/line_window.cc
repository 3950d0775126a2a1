#include "fast/line_window.h"

#include <algorithm>
#include <cstring>

#include "fast/kernels.h"
#include "fast/utf8.h"

namespace marlix::inline MARLIX_FAST_NS {

namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;
// Room for the longest line and one more read.
constexpr std::size_t kCapacity = LineWindow::kMaxLine + kPiece;

}  // namespace

// The kPad bytes after those read are kept zero, so that reading past a
// line's end reads defined bytes, and every line is ended in special_ at the
// latest by the first of them.
LineWindow::LineWindow(ByteSource& source)
    : source_(source),
      buf_(new char[kCapacity + kPad]),
      special_(new std::uint64_t[(kCapacity + kPad) / 64]) {
  std::memset(buf_.get(), 0, kPad);
  mark(0);
}

void LineWindow::mark(std::size_t from) {
  // Through the word that holds the first zero byte after those read; its
  // 64 bytes are within the kPad after them.
  const std::size_t last = fill_ / 64;
  for (std::size_t w = from / 64; w <= last; ++w) {
    const char* p = buf_.get() + 64 * w;
    special_[w] = ~kernel::printableBits(p);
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
  // The caller declined what would hold more than kMaxLine: at least kPiece
  // is free.
  std::memset(buf_.get() + fill_, 0, kPad);  // in case nothing comes
  auto n = source_.read(buf_.get() + fill_, kCapacity - fill_);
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

LineWindow::Found LineWindow::scanLine(std::uint64_t at, Line* out) {
  // A line of printable ASCII ended within the bytes read, the most of
  // them: its first special byte from special_, which each read marks in
  // one pass over its bytes (bench/kernel_perftest: printableBits).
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
  if (i > kMaxLine)
    return Found::Unsupported;
  last_ = Line{p, i, kernel::leadingSpaces(p, i), true};
  lastAt_ = at;
  *out = last_;
  return Found::Line;
}

LineWindow::Found LineWindow::scanAny(std::uint64_t at, std::size_t i,
                                      Line* out) {
  // i: bytes of the line checked so far
  for (;;) {
    const std::size_t pos = static_cast<std::size_t>(at - base_);
    const auto* start =
        reinterpret_cast<const unsigned char*>(buf_.get()) + pos;
    const std::size_t avail = fill_ - pos;
    bool more = false;  // the line goes on past the bytes read so far
    while (!more) {
      i = kernel::skipText(start, i, avail);
      if (i == avail) {
        more = true;
        break;
      }
      if (start[i] == '\n') {
        return found(at, i, true, out);
      }
      const int len = utf8::sequenceAt(start + i, avail - i);
      if (len == 0)
        return Found::Unsupported;
      if (len < 0) {
        more = true;
        break;
      }
      i += static_cast<std::size_t>(len);
    }
    if (ended_) {
      if (!readError_.empty())
        return Found::Failed;
      if (avail == 0)
        return Found::End;
      if (i < avail)
        return Found::Unsupported;  // a sequence cut off by the end
      return found(at, avail, false, out);
    }
    // Bytes held from the oldest line in use on: a value over several lines.
    if (fill_ - static_cast<std::size_t>(keep_ - base_) > kMaxLine)
      return Found::Unsupported;
    if (!refill() && !readError_.empty())
      return Found::Failed;
  }
}

LineWindow::Found LineWindow::found(std::uint64_t at, std::size_t size,
                                    bool newline, Line* out) {
  if (size > kMaxLine)
    return Found::Unsupported;
  const char* p = buf_.get() + static_cast<std::size_t>(at - base_);
  last_ = Line{p, size, kernel::leadingSpaces(p, size), newline};
  lastAt_ = at;
  *out = last_;
  return Found::Line;
}

}  // namespace marlix::inline MARLIX_FAST_NS
