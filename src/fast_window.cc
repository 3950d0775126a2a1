#include "fast_window.h"

#include <cstring>

namespace marlix {

namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;
constexpr std::size_t kFirstCapacity = std::size_t{256} << 10;
// A longer line is left to libyaml, which holds it whole as well.
constexpr std::size_t kMaxLine = std::size_t{16} << 20;

inline bool cont(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

}  // namespace

bool supportedText(const char* p, std::size_t n) {
  const auto* s = reinterpret_cast<const unsigned char*>(p);
  const auto* e = s + n;
  while (s < e) {
    // Eight bytes at a time while they are all printable ASCII: a byte
    // below 0x20 borrows in the subtraction, one of 0x7F or above sets its
    // top bit in the sum or the byte itself. Carries only cause false
    // alarms, which the byte-wise check below settles.
    while (e - s >= 8) {
      std::uint64_t w;
      std::memcpy(&w, s, 8);
      const std::uint64_t low = (w - 0x2020202020202020ULL) & ~w;
      const std::uint64_t high = w | (w + 0x0101010101010101ULL);
      if (((low | high) & 0x8080808080808080ULL) != 0)
        break;
      s += 8;
    }
    if (s == e)
      break;
    const unsigned char c = *s;
    if (c >= 0x20 && c < 0x7F) {
      ++s;
      continue;
    }
    if (c < 0xC2 || c > 0xF4)
      return false;  // controls, DEL, stray continuations, overlong starts
    if (c < 0xE0) {
      if (e - s < 2 || !cont(s[1]))
        return false;
      // U+0080 to U+009F are C1 controls (U+0085 is a line break).
      if (c == 0xC2 && s[1] < 0xA0)
        return false;
      s += 2;
    } else if (c < 0xF0) {
      if (e - s < 3 || !cont(s[1]) || !cont(s[2]))
        return false;
      if (c == 0xE0 && s[1] < 0xA0)
        return false;  // overlong
      if (c == 0xED && s[1] >= 0xA0)
        return false;  // surrogates
      if (c == 0xE2 && s[1] == 0x80 && (s[2] == 0xA8 || s[2] == 0xA9))
        return false;  // LS, PS
      if (c == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return false;  // U+FEFF
      if (c == 0xEF && s[1] == 0xBF && (s[2] == 0xBE || s[2] == 0xBF))
        return false;  // U+FFFE, U+FFFF
      s += 3;
    } else {
      if (e - s < 4 || !cont(s[1]) || !cont(s[2]) || !cont(s[3]))
        return false;
      if (c == 0xF0 && s[1] < 0x90)
        return false;  // overlong
      if (c == 0xF4 && s[1] >= 0x90)
        return false;  // past U+10FFFF
      s += 4;
    }
  }
  return true;
}

LineWindow::LineWindow(ByteSource& source)
    : source_(source), buf_(new char[kFirstCapacity]), cap_(kFirstCapacity) {}

bool LineWindow::refill() {
  if (ended_)
    return false;
  const std::size_t keep = static_cast<std::size_t>(keep_ - base_);
  if (keep > 0) {
    std::memmove(buf_.get(), buf_.get() + keep, fill_ - keep);
    fill_ -= keep;
    base_ = keep_;
  }
  if (cap_ - fill_ < kPiece) {
    const std::size_t cap = cap_ * 2;
    std::unique_ptr<char[]> bigger(new char[cap]);
    std::memcpy(bigger.get(), buf_.get(), fill_);
    buf_ = std::move(bigger);
    cap_ = cap;
  }
  auto n = source_.read(buf_.get() + fill_, cap_ - fill_);
  if (!n) {
    readError_ = n.error();
    ended_ = true;
    return false;
  }
  if (*n == 0) {
    ended_ = true;
    return false;
  }
  bytesRead_ += *n;
  fill_ += *n;
  return true;
}

LineWindow::Got LineWindow::line(std::uint64_t at, Line* out) {
  std::size_t searched = 0;  // bytes of the line known to hold no line feed
  for (;;) {
    const std::size_t pos = static_cast<std::size_t>(at - base_);
    const char* start = buf_.get() + pos;
    const std::size_t avail = fill_ - pos;
    const void* nl = std::memchr(start + searched, '\n', avail - searched);
    if (nl != nullptr || ended_) {
      if (!readError_.empty())
        return Got::Failed;
      const std::size_t size =
          nl != nullptr
              ? static_cast<std::size_t>(static_cast<const char*>(nl) - start)
              : avail;
      if (nl == nullptr && size == 0)
        return Got::End;
      if (at >= checked_) {
        if (!supportedText(start, size))
          return Got::Unsupported;
        checked_ = at + size + 1;
      }
      out->p = start;
      out->size = size;
      out->newline = nl != nullptr;
      return Got::Line;
    }
    searched = avail;
    if (searched > kMaxLine)
      return Got::Unsupported;
    if (!refill() && !readError_.empty())
      return Got::Failed;
  }
}

}  // namespace marlix
