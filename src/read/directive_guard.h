#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/report.h"

namespace marlix {

// More directives than a real document has (it has a handful). libyaml
// compares each new directive, and each tag handle, with every directive
// before it, so tens of thousands of them cost it minutes.
inline constexpr int kMaxDirectives = 100;

// Watches the raw bytes of a document, before libyaml parses them, and
// refuses a first prologue with too many directives.
//
// The prologue is the run of lines from the start of the stream (after a
// byte order mark) that are directives (a '%' in the first column), empty,
// spaces only, or comments (optional spaces, then '#'); the first other line
// ends it for good. Line breaks and encodings are libyaml's: LF, CR, CRLF
// (one break), NEL, LS and PS; UTF-16 LE or BE after their byte order mark,
// else UTF-8.
class DirectiveGuard {
 public:
  // Takes the next raw bytes of the document in reading order, in pieces of
  // any size. Fails once the first prologue holds more than kMaxDirectives
  // directives, with "yaml: line N: found more than 100 directives" (N: the
  // 1-based line of the first directive past the limit), and again on every
  // later call. Once the prologue has ended, a call costs nothing.
  Status feed(std::string_view bytes);

 private:
  enum class Phase : std::uint8_t {
    kEncoding,
    kUtf8,
    kUtf16Le,
    kUtf16Be,
    kOver
  };
  enum class Line : std::uint8_t { kStart, kSpaces, kRest };

  void takeEncoding(std::string_view& bytes);
  void feedUtf8(std::string_view bytes);
  void feedUtf16(std::string_view bytes);
  void onChar(std::uint32_t c);

  Phase phase_ = Phase::kEncoding;
  Line line_ = Line::kStart;
  bool afterCr_ = false;  // the last character was a CR
  char head_[3] = {};     // the first bytes, until the encoding is known
  int headSize_ = 0;
  std::uint32_t partial_ = 0;  // UTF-8: the sequence so far; UTF-16: a byte
  std::uint32_t least_ = 0;    // UTF-8: the least character of its length
  int pending_ = 0;            // bytes still missing from partial_
  std::uint64_t lineNo_ = 1;
  int directives_ = 0;
  std::string failure_;
};

}  // namespace marlix
