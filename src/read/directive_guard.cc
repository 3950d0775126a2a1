#include "read/directive_guard.h"

#include "read/yaml_error.h"
namespace marlix {

namespace {

// A character none of the rules looks for: it ends the prologue where a line
// would begin with it, and is skipped inside a directive or a comment.
constexpr std::uint32_t kOther = 0xFFFFFFFFu;

constexpr std::uint32_t kNel = 0x85, kLineSeparator = 0x2028,
                        kParagraphSeparator = 0x2029, kBom = 0xFEFF;

}  // namespace

Status DirectiveGuard::feed(std::string_view bytes) {
  if (!failure_.empty())
    return Error{failure_};
  if (phase_ == Phase::kEncoding)
    takeEncoding(bytes);
  if (phase_ == Phase::kUtf8)
    feedUtf8(bytes);
  else if (phase_ == Phase::kUtf16Le || phase_ == Phase::kUtf16Be)
    feedUtf16(bytes);
  if (!failure_.empty())
    return Error{failure_};
  return Ok{};
}

// Settles the encoding as libyaml does, from a byte order mark at the start,
// and passes on the bytes after the mark. Leaves in `bytes` what is left to
// decode; takes all of it while the first bytes do not yet tell.
void DirectiveGuard::takeEncoding(std::string_view& bytes) {
  struct Mark {
    Phase phase;
    std::string_view bytes;
  };
  static constexpr Mark kMarks[] = {{Phase::kUtf16Le, "\xff\xfe"},
                                    {Phase::kUtf16Be, "\xfe\xff"},
                                    {Phase::kUtf8, "\xef\xbb\xbf"}};
  while (phase_ == Phase::kEncoding && !bytes.empty()) {
    head_[headSize_++] = bytes.front();
    bytes.remove_prefix(1);
    const std::string_view head(head_, static_cast<std::size_t>(headSize_));
    Phase phase = Phase::kUtf8;  // no mark
    std::size_t skip = 0;
    for (const Mark& m : kMarks) {
      if (m.bytes.substr(0, head.size()) == head.substr(0, m.bytes.size())) {
        // This mark, or perhaps it once its next bytes come.
        phase = head.size() < m.bytes.size() ? Phase::kEncoding : m.phase;
        skip = m.bytes.size();
        break;
      }
    }
    phase_ = phase;
    if (phase_ == Phase::kUtf8)
      feedUtf8(head.substr(skip));
  }
}

void DirectiveGuard::feedUtf8(std::string_view bytes) {
  for (const char ch : bytes) {
    if (phase_ == Phase::kOver)
      return;
    const auto b = static_cast<unsigned char>(ch);
    if (pending_ > 0) {
      if ((b & 0xC0) == 0x80) {
        partial_ = partial_ << 6 | (b & 0x3Fu);
        if (--pending_ == 0)
          onChar(partial_ >= least_ ? partial_ : kOther);
        continue;
      }
      pending_ = 0;  // a broken sequence, then a new character
      onChar(kOther);
      if (phase_ == Phase::kOver)
        return;
    }
    if (b < 0x80) {
      onChar(b);
    } else if (b >= 0xC2 && b <= 0xDF) {
      partial_ = b & 0x1Fu;
      least_ = 0x80;
      pending_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      partial_ = b & 0x0Fu;
      least_ = 0x800;
      pending_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      partial_ = b & 0x07u;
      least_ = 0x10000;
      pending_ = 3;
    } else {
      onChar(kOther);
    }
  }
}

void DirectiveGuard::feedUtf16(std::string_view bytes) {
  const bool little = phase_ == Phase::kUtf16Le;
  for (const char ch : bytes) {
    if (phase_ == Phase::kOver)
      return;
    const auto b = static_cast<unsigned char>(ch);
    if (pending_ == 0) {
      partial_ = b;
      pending_ = 1;
      continue;
    }
    pending_ = 0;
    // A surrogate is a character of its own here: none of those looked for.
    onChar(little ? (partial_ | std::uint32_t{b} << 8) : (partial_ << 8 | b));
  }
}

void DirectiveGuard::onChar(std::uint32_t c) {
  if (afterCr_) {
    afterCr_ = false;
    if (c == '\n')
      return;  // CRLF is one line break
  }
  if (c == '\n' || c == '\r' || c == kNel || c == kLineSeparator ||
      c == kParagraphSeparator) {
    afterCr_ = c == '\r';
    ++lineNo_;
    line_ = Line::kStart;
    return;
  }
  switch (line_) {
    case Line::kRest:
      return;
    case Line::kStart:
      if (c == '%') {
        if (++directives_ > kMaxDirectives) {
          failure_ = yamlLineError(lineNo_, "found more than " +
                                                std::to_string(kMaxDirectives) +
                                                " directives");
          phase_ = Phase::kOver;
          return;
        }
        line_ = Line::kRest;
        return;
      }
      if (c == kBom) {  // libyaml lets a byte order mark start any line
        line_ = Line::kSpaces;
        return;
      }
      [[fallthrough]];
    case Line::kSpaces:
      if (c == ' ' || c == '\t') {
        line_ = Line::kSpaces;
      } else if (c == '#') {
        line_ = Line::kRest;
      } else {
        phase_ = Phase::kOver;
      }
      return;
  }
}

}  // namespace marlix
