// The line path of FastScanner: the line shapes that make most of the
// bytes of API documents, read whole without the token queue.

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

using fastline::anchorChar;
using fastline::indicatorAt;
using fastline::kMaxBlockDepth;
using fastline::kMaxKeyBytes;
using fastline::plainStart;
using fastline::skipSpaces;
using kernel::PlainEnd;
using kernel::plainLine;
using kernel::undecodedQuoted;

// When the quoted scalar needs no decoding, the token points straight at the bytes between the
// quotes, stored as an absolute offset from cur_. For example, a key 'ab' at x=4 has its closing
// quote at e=7, giving at=cur_+5, size 2, and a return of 8. Otherwise the result is scanQuoted's,
// which callers test for 0 and kMultiLine.
std::size_t FastScanner::directQuoted(const Line& ln, std::size_t x, Token* t) {
  // Most quoted keys and values need no decoding (bench/kernel_perftest).
  const bool single = ln.p[x] == '\'';
  const std::size_t e =
      single ? undecodedQuoted<'\''>(ln, x) : undecodedQuoted<'"'>(ln, x);
  if (e != 0) {
    t->style = single ? YAML_SINGLE_QUOTED_SCALAR_STYLE
                      : YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    t->owned = false;
    t->at = cur_ + x + 1;
    t->size = e - x - 1;
    return e + 1;
  }
  return scanQuoted(ln, x, t);
}

// Emits the value's events starting at slot k and sets out->events one past the last; false
// declines the line. need is the column a following line must reach to continue a plain scalar.
inline bool FastScanner::directValue(const Line& ln, std::size_t x,
                                     std::size_t need, unsigned k,
                                     DirectLine* out) {
  const char c = ln.p[x];
  if (c == '[' || c == '{') {
    const char close = c == '[' ? ']' : '}';
    // Only an empty [] or {} with nothing but a comment after it is built here; any other flow
    // collection goes to directFlow.
    if (x + 1 == ln.size || ln.p[x + 1] != close || !endOfLine(ln, x + 2, true))
      return directFlow(ln, x, k, out);
    const bool seq = c == '[';
    Event* e = directEvent(
        k, seq ? EventType::SequenceStart : EventType::MappingStart);
    e->flow = true;
    e->style = 2;  // flow style
    directEvent(k + 1, seq ? EventType::SequenceEnd : EventType::MappingEnd);
    out->events = k + 2;
    consume(ln);
    return true;
  }
  if (c == '*') {
    std::size_t e = x + 1;
    while (e < ln.size && anchorChar(ln.p[e]))
      ++e;
    // An alias needs at least one anchor character, and only spaces and a comment may follow it.
    if (e == x + 1 || (e < ln.size && ln.p[e] != ' ') ||
        !endOfLine(ln, e, false))
      return false;
    directEvent(k, EventType::Alias)->anchor =
        std::string_view(ln.p + x + 1, e - x - 1);
    out->events = k + 1;
    consume(ln);
    return true;
  }
  if (c == '\'' || c == '"') {
    const std::size_t e = directQuoted(ln, x, &directValue_);
    if (e == 0)
      return false;
    // The quoted scalar runs past this line.
    if (e == kMultiLine)
      return directQuotedLines(ln, x, k, out);
    const std::size_t z = skipSpaces(ln, e);
    // A quoted scalar followed by a colon is a key, not a value, so the line is declined.
    if ((z < ln.size && ln.p[z] == ':') || !endOfLine(ln, e, true))
      return false;
    Event* v = directEvent(k, EventType::Scalar);
    v->text = text(directValue_);
    v->style = directValue_.style;
    out->events = k + 1;
    consume(ln);
    return true;
  }
  if (c == '|' || c == '>')
    return directBlock(ln, x, need, k, out);
  if (!plainStart(ln, x))
    return false;
  std::size_t stop = 0;
  std::size_t last = 0;
  const PlainEnd end = plainLine(ln, x, &stop, &last);
  // A colon inside the plain run makes it a key, which is not a value.
  if (end == PlainEnd::Colon)
    return false;
  // Kept as an absolute offset because the look-ahead below may move the window; the text is
  // rebuilt through window_.at(at) afterwards.
  const std::uint64_t at = cur_ + x;
  const std::size_t size = last - x;
  if (end == PlainEnd::Eol && ln.newline) {
    // The scalar ends here only if the next line is less indented, a
    // comment, or the end; it goes on over a deeper one and may over an
    // empty one.
    Line next;
    switch (window_.line(cur_ + ln.size + 1, &next)) {
      case LineWindow::Found::End:
        break;
      case LineWindow::Found::Line: {
        const std::size_t nsp = next.indent;
        if (nsp == next.size || (nsp >= need && next.p[nsp] != '#'))
          return directPlain(ln, x, last, need, k, out);
        break;
      }
      // A look-ahead that failed or is unsupported declines the line.
      default:
        return false;
    }
  }
  Event* v = directEvent(k, EventType::Scalar);
  v->text = std::string_view(window_.at(at), size);
  v->style = YAML_PLAIN_SCALAR_STYLE;
  v->plain = true;
  out->events = k + 1;
  // Only the size and the line feed are read: the window may have moved.
  consume(ln);
  return true;
}

// NoKey means the line is not a key and colon pair, so the caller may read it some other way;
// Declined gives the line up entirely.
FastScanner::PairOutcome FastScanner::directPair(const Line& ln, std::size_t sp,
                                                 unsigned k, DirectLine* out) {
  std::size_t colon = 0;
  if (ln.p[sp] == '\'' || ln.p[sp] == '"') {
    const std::size_t e = directQuoted(ln, sp, &directKey_);
    if (e == 0 || e == kMultiLine)
      return PairOutcome::Declined;
    colon = skipSpaces(ln, e);
    if (colon == ln.size || ln.p[colon] != ':' || !indicatorAt(ln, colon))
      return PairOutcome::NoKey;
  } else {
    if (!plainStart(ln, sp))
      return PairOutcome::NoKey;
    std::size_t last = 0;
    if (plainLine(ln, sp, &colon, &last) != PlainEnd::Colon)
      return PairOutcome::NoKey;
    directKey_.owned = false;
    directKey_.at = cur_ + sp;
    directKey_.size = last - sp;
    directKey_.style = YAML_PLAIN_SCALAR_STYLE;
  }
  // colon - sp bounds the key, including any spaces before the colon.
  if (colon - sp > kMaxKeyBytes)
    return PairOutcome::Declined;
  const std::size_t x = skipSpaces(ln, colon + 1);
  // With nothing but a comment after the colon, the value opens on later lines and only the key
  // event is emitted.
  if (x == ln.size || ln.p[x] == '#') {
    out->kind = DirectLine::Kind::Open;
    out->events = k + 1;
    consume(ln);
  } else {
    out->kind = DirectLine::Kind::Pair;
    if (!directValue(ln, x, sp + 1, k + 1, out))
      return PairOutcome::Declined;
  }
  // After the value, which may have looked ahead and moved the window.
  Event* key = directEvent(k, EventType::Scalar);
  key->text = text(directKey_);
  key->style = directKey_.style;
  key->plain = directKey_.style == YAML_PLAIN_SCALAR_STYLE;
  return PairOutcome::Pair;
}

// Reads a '- value' entry at column sp; an entry with no value, or only a comment, is declined.
bool FastScanner::directItem(const Line& ln, std::size_t sp, unsigned k,
                             DirectLine* out) {
  if (ln.p[sp] != '-' || !indicatorAt(ln, sp))
    return false;
  const std::size_t x = skipSpaces(ln, sp + 1);
  if (x == ln.size || ln.p[x] == '#')
    return false;
  // A compact `- key: value` opens a mapping at the key's column.
  if (indents_.size() < kMaxBlockDepth) {
    switch (directPair(ln, x, k + 1, out)) {
      case PairOutcome::Pair:
        directEvent(k, EventType::MappingStart)->style = 1;  // block style
        out->opens = true;
        // The enclosing level is pushed and the key's column becomes the indent, so later keys of
        // this compact mapping must start there.
        indents_.push_back(indent_);
        indent_ = static_cast<int>(x);
        return true;
      case PairOutcome::Declined:
        return false;
      case PairOutcome::NoKey:
        break;
    }
  }
  out->kind = DirectLine::Kind::Item;
  return directValue(ln, x, sp + 1, k, out);
}

}  // namespace marlix::inline MARLIX_FAST_NS
