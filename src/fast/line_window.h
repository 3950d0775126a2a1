#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fast/kernel_choice.h"
#include "read/yaml_events.h"

namespace marlix::inline MARLIX_FAST_NS {

// A window over a byte source, handed out a line at a time. Only the bytes
// from the oldest line still in use (see keepFrom) to the end of what was
// read are held, in a buffer of a fixed size: a line longer than kMaxLine
// is "unsupported", and so is the line that needs a read while the bytes
// held from the oldest line in use on are more than that.
// Every line is checked once as it is first seen: it must hold only
// printable ASCII or valid UTF-8 of the characters the fast event source
// transcribes (no tab, CR, other control character, NEL, LS, PS, U+FEFF,
// U+FFFE or U+FFFF); a line that does not is "unsupported".
class LineWindow {
 public:
  explicit LineWindow(ByteSource& source);

  enum class Found { Line, End, Unsupported, Failed };

  // The line that starts at absolute offset `at`: its bytes without the
  // line feed, whether a line feed ends it, and the spaces it starts with
  // (all of it for a line of spaces). The pointer stays valid until the
  // next call that reads past the buffered bytes; the kPad bytes after the
  // line's end may be read (their values are any).
  struct Line {
    const char* p = nullptr;
    std::size_t size = 0;
    std::size_t indent = 0;
    bool newline = false;
  };
  static constexpr std::size_t kPad = 64;
  // The longest line, and the most bytes held when more are read (the lines
  // of a value that goes on over several: up to one read more may be held
  // between reads). A longer one is left to libyaml, so that the buffer, this
  // and one read, never grows: the memory, and the time spent before a
  // decline, stay the same whatever the lines of the document.
  static constexpr std::size_t kMaxLine = std::size_t{192} << 10;
  Found line(std::uint64_t at, Line* out) {
    // The line asked for again after a look ahead, inline: about half of
    // the calls (bench/fast_path.sh).
    if (at == lastAt_) {
      *out = last_;
      return Found::Line;
    }
    return scanLine(at, out);
  }

  // Bytes before `at` are no longer needed.
  void keepFrom(std::uint64_t at) { keep_ = at; }

  const char* at(std::uint64_t offset) const {
    return buf_.get() + (offset - base_);
  }

  const std::string& readError() const { return readError_; }
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  // Reads more bytes after compacting the buffer; false at the end of the
  // source or on a read error.
  bool refill();
  Found scanLine(std::uint64_t at, Line* out);
  // From byte `i` of the line on; the bytes before it are printable ASCII.
  Found scanAny(std::uint64_t at, std::size_t i, Line* out);
  // Marks the bytes of buf_ from `from` on in special_.
  void mark(std::size_t from);
  Found found(std::uint64_t at, std::size_t size, bool newline, Line* out);

  static constexpr std::uint64_t kNone = ~std::uint64_t{0};

  ByteSource& source_;
  std::unique_ptr<char[]> buf_;
  std::size_t fill_ = 0;    // buf_[0, fill_) holds bytes from base_ on
  std::uint64_t base_ = 0;  // the absolute offset of buf_[0]
  std::uint64_t keep_ = 0;  // bytes from here on stay in the buffer
  // Bit k of special_[w] stands for buf_[64 * w + k]: set for a byte that
  // is not printable ASCII (a line feed, a byte of UTF-8, a zero byte of the
  // kPad after those read). Kept up to date with what each read brings.
  std::unique_ptr<std::uint64_t[]> special_;
  // The last line found, asked for again when a scalar looked ahead; none
  // after a read, which may move the bytes.
  std::uint64_t lastAt_ = kNone;
  Line last_;
  bool ended_ = false;
  std::string readError_;
  std::uint64_t bytesRead_ = 0;
};

}  // namespace marlix::inline MARLIX_FAST_NS
