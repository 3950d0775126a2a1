// The direct lane of FastScanner: the line shapes that make most of the
// bytes of API documents, read whole without the token queue.

#include "fast_line.h"
#include "fast_scan.h"

namespace marlix {

using fastline::anchorChar;
using fastline::indicatorAt;
using fastline::kMaxBlockDepth;
using fastline::kMaxKeyBytes;
using fastline::PlainEnd;
using fastline::plainLine;
using fastline::plainStart;
using fastline::skipSpaces;

// Reads one line whole only when scanning has started, has not ended and no tokens wait in the
// queue (head_ equals count_). Lines of spaces only and comment lines are consumed first. Any
// false return leaves the line unconsumed for the token path.
bool FastScanner::direct(DirectMode mode, DirectLine* out) {
  if (!started_ || ended_ || head_ != count_)
    return false;
  Line ln;
  std::size_t sp = 0;
  for (;;) {
    if (window_.line(pos_, &ln) != LineWindow::Got::Line)
      return false;
    sp = ln.indent;
    if (sp < ln.size && ln.p[sp] != '#')
      break;
    consume(ln);
  }
  if (sp == 0 && fastline::markerLine(ln))
    return false;
  // Keeps the bytes from this line on through any refill the look ahead below causes; they may
  // move, but they are not dropped.
  window_.keepFrom(pos_);
  cur_ = pos_;
  curLine_ = lineNo_;
  out->line = curLine_;
  out->opens = false;
  out->startsSequence = false;
  const int col = static_cast<int>(sp);
  switch (mode) {
    case DirectMode::MappingKey:
    case DirectMode::SequenceEntry:
      // A shallower line closes one level per call without consuming it. With indent_ 4 and
      // indents_ {0, 2}, a line at column 0 gives Close twice, then is read at level 0.
      if (col < indent_) {
        indent_ = indents_.back();
        indents_.pop_back();
        out->kind = DirectLine::Kind::Close;
        return true;
      }
      if (col != indent_)
        return false;
      if (mode == DirectMode::MappingKey)
        return directPair(ln, sp, out) == PairGot::Pair;
      return directItem(ln, sp, out);
    case DirectMode::NestedKey:
      // Room for two levels, since a compact entry pushes a level of its own as well as the
      // sequence's.
      if (col < indent_ || indents_.size() + 2 > kMaxBlockDepth)
        return false;
      if (ln.p[sp] == '-' && indicatorAt(ln, sp)) {
        const int outer = indent_;
        if (!directItem(ln, sp, out))
          return false;
        out->startsSequence = true;
        // A dash at the parent mapping's own column starts an indentless sequence, which pushes no
        // level.
        out->indentless = col == outer;
        if (!out->indentless) {
          // The sequence's level goes under the one a compact entry opened.
          indents_.push_back(out->opens ? col : indent_);
          if (!out->opens)
            indent_ = col;
        }
        return true;
      }
      // A nested key must sit deeper than the current level.
      if (col == indent_ || directPair(ln, sp, out) != PairGot::Pair)
        return false;
      out->opens = true;
      indents_.push_back(indent_);
      indent_ = col;
      return true;
    case DirectMode::IndentlessEntry:
      return col == indent_ && directItem(ln, sp, out);
  }
  return false;
}

FastScanner::PairGot FastScanner::directPair(const Line& ln, std::size_t sp,
                                             DirectLine* out) {
  std::size_t colon = 0;
  // A quoted key must fit on this line, with a colon indicator after optional spaces.
  if (ln.p[sp] == '\'' || ln.p[sp] == '"') {
    const std::size_t e = scanQuoted(ln, sp, &directKey_);
    if (e == 0 || e == kMultiLine)
      return PairGot::Declined;
    colon = skipSpaces(ln, e);
    if (colon == ln.size || ln.p[colon] != ':' || !indicatorAt(ln, colon))
      return PairGot::NoKey;
    out->keyStyle = directKey_.style;
  } else {
    if (!plainStart(ln, sp))
      return PairGot::NoKey;
    std::size_t last = 0;
    if (plainLine(ln, sp, &colon, &last) != PlainEnd::Colon)
      return PairGot::NoKey;
    directKey_.owned = false;
    directKey_.at = cur_ + sp;
    directKey_.size = last - sp;
    out->keyStyle = YAML_PLAIN_SCALAR_STYLE;
  }
  // Measured up to the colon, so quotes and spaces before it count toward kMaxKeyBytes.
  if (colon - sp > kMaxKeyBytes)
    return PairGot::Declined;
  const std::size_t x = skipSpaces(ln, colon + 1);
  // Nothing but a comment after the colon: the value is on later lines, so only the key is given
  // and the line is consumed.
  if (x == ln.size || ln.p[x] == '#') {
    out->kind = DirectLine::Kind::Open;
    out->key = text(directKey_);
    consume(ln);
    return PairGot::Pair;
  }
  out->kind = DirectLine::Kind::Pair;
  if (!directValue(ln, x, sp + 1, out))
    return PairGot::Declined;
  // The value may have looked ahead: the window may have moved.
  out->key = text(directKey_);
  return PairGot::Pair;
}

bool FastScanner::directItem(const Line& ln, std::size_t sp,
                             DirectLine* out) {
  // An entry with nothing or only a comment after its dash is declined and left to the tokens.
  if (ln.p[sp] != '-' || !indicatorAt(ln, sp))
    return false;
  const std::size_t x = skipSpaces(ln, sp + 1);
  if (x == ln.size || ln.p[x] == '#')
    return false;
  // A compact `- key: value` opens a mapping at the key's column.
  if (indents_.size() < kMaxBlockDepth) {
    // NoKey means the entry is no compact pair, so its text is read as a value. Declined stops at
    // once, because the pair was recognised but cannot be read here.
    switch (directPair(ln, x, out)) {
      case PairGot::Pair:
        out->opens = true;
        indents_.push_back(indent_);
        indent_ = static_cast<int>(x);
        return true;
      case PairGot::Declined:
        return false;
      case PairGot::NoKey:
        break;
    }
  }
  out->kind = DirectLine::Kind::Item;
  return directValue(ln, x, sp + 1, out);
}

// need is the column a continuation line must reach: one past the key's or dash's column.
bool FastScanner::directValue(const Line& ln, std::size_t x, std::size_t need,
                              DirectLine* out) {
  const char c = ln.p[x];
  if (c == '[' || c == '{') {
    const char close = c == '[' ? ']' : '}';
    if (x + 1 == ln.size || ln.p[x + 1] != close ||
        !endOfLine(ln, x + 2, true))
      return false;
    out->value = c == '[' ? DirectLine::Value::EmptySequence
                          : DirectLine::Value::EmptyMapping;
    consume(ln);
    return true;
  }
  if (c == '*') {
    std::size_t e = x + 1;
    while (e < ln.size && anchorChar(ln.p[e]))
      ++e;
    // An alias name must be nonempty and followed by a space or the line's end.
    if (e == x + 1 || (e < ln.size && ln.p[e] != ' ') ||
        !endOfLine(ln, e, false))
      return false;
    out->value = DirectLine::Value::Alias;
    out->text = std::string_view(ln.p + x + 1, e - x - 1);
    consume(ln);
    return true;
  }
  out->value = DirectLine::Value::Scalar;
  if (c == '\'' || c == '"') {
    const std::size_t e = scanQuoted(ln, x, &directValue_);
    if (e == 0 || e == kMultiLine)
      return false;
    const std::size_t z = skipSpaces(ln, e);
    // A quoted scalar followed by a colon is a key, not a value.
    if ((z < ln.size && ln.p[z] == ':') || !endOfLine(ln, e, true))
      return false;
    out->style = directValue_.style;
    out->text = text(directValue_);
    consume(ln);
    return true;
  }
  if (!plainStart(ln, x))
    return false;
  std::size_t stop = 0;
  std::size_t last = 0;
  const PlainEnd end = plainLine(ln, x, &stop, &last);
  // A plain value ending at a colon indicator would be a nested key.
  if (end == PlainEnd::Colon)
    return false;
  out->style = YAML_PLAIN_SCALAR_STYLE;
  const std::uint64_t at = cur_ + x;
  const std::size_t size = last - x;
  if (end == PlainEnd::Eol && ln.newline) {
    // The scalar ends here only if the next line is less indented, a
    // comment, or the end; it goes on over a deeper one and may over an
    // empty one.
    Line next;
    switch (window_.line(cur_ + ln.size + 1, &next)) {
      case LineWindow::Got::End:
        break;
      case LineWindow::Got::Line: {
        const std::size_t nsp = next.indent;
        // With need 3, a next line at column 5 continues the scalar, so it is declined. A line at
        // column 2 ends it. A line of spaces only might continue it, so it is declined too.
        if (nsp == next.size || (nsp >= need && next.p[nsp] != '#'))
          return false;
        break;
      }
      // Read failures and unsupported lines decline rather than guess where the scalar ends.
      default:
        return false;
    }
  }
  // Rebuilt from the absolute offset, since the look ahead may have moved the buffer.
  out->text = std::string_view(window_.at(at), size);
  // Only the size and the line feed are read: the window may have moved.
  consume(ln);
  return true;
}

}  // namespace marlix
