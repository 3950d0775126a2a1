// The line path's values that go on past their line: literal and folded
// block scalars, plain scalars continued on deeper lines, quoted scalars
// closed on a later line. Each is read with the token path's own scanning
// (blockScalar, plainRest, quotedLines) and given as the line's one Scalar
// event, so that the header line and the lines after it cost no tokens
// (bench/fast_path.sh).

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

bool FastScanner::directSpan(Outcome st, const ReadPosition& from, unsigned k,
                             DirectLine* out) {
  if (st != Outcome::Ok) {
    // Declined or failed: the tokens read the lines again and decide.
    pos_ = from.pos;
    lineNo_ = from.line;
    eofColumn_ = from.eofColumn;
    return false;
  }
  Event* v = directEvent(k, EventType::Scalar);
  v->text = text(directValue_);
  v->style = directValue_.style;
  v->plain = directValue_.style == YAML_PLAIN_SCALAR_STYLE;
  out->events = k + 1;
  return true;
}

bool FastScanner::directBlock(const Line& ln, std::size_t x, std::size_t need,
                              unsigned k, DirectLine* out) {
  const ReadPosition from{pos_, lineNo_, eofColumn_};
  const Outcome st =
      blockScalar(ln, x, static_cast<int>(need) - 1, &directValue_);
  return directSpan(st, from, k, out);
}

bool FastScanner::directQuotedLines(const Line& ln, std::size_t x, unsigned k,
                                    DirectLine* out) {
  const ReadPosition from{pos_, lineNo_, eofColumn_};
  Line last;
  std::size_t end = 0;
  Outcome st = quotedLines(ln, x, &directValue_, &last, &end);
  if (st == Outcome::Ok) {
    // Nothing but a comment after it (a key over two lines is libyaml's
    // error).
    if (!endOfLine(last, end, true))
      st = Outcome::Declined;
    else
      consume(last);
  }
  return directSpan(st, from, k, out);
}

bool FastScanner::directPlain(const Line& ln, std::size_t x, std::size_t last,
                              std::size_t need, unsigned k, DirectLine* out) {
  const ReadPosition from{pos_, lineNo_, eofColumn_};
  // ln.p may have moved with the look ahead: only offsets are used.
  directValue_.style = YAML_PLAIN_SCALAR_STYLE;
  setView(directValue_, x, last);
  consume(ln);
  const Outcome st = plainRest(&directValue_, static_cast<int>(need));
  return directSpan(st, from, k, out);
}

// A flow collection on one line, its events in the eight places of a line
// (bench/fast_path.sh).
bool FastScanner::directFlow(const Line& ln, std::size_t x, unsigned k,
                             DirectLine* out) {
  // The queue is empty here (directLine() asks it): scanFlow fills it from its
  // start, and the tokens' texts stay there until the events are handed on.
  // Each comma parts one entry (a pair in a mapping) from the next: a
  // collection with more of them than the places left is not scanned.
  // Commas in quotes or in a comment count too, which only declines more.
  const bool map = ln.p[x] == '{';
  std::size_t entries = 1;
  for (std::size_t i = x + 1; i < ln.size; ++i)
    entries += ln.p[i] == ',';
  if (k + 2 + (map ? 2 : 1) * entries > kDirectEvents)
    return false;
  head_ = 0;
  count_ = 0;
  const std::size_t e = scanFlow(ln, x, 0);
  const std::size_t n = count_;
  count_ = 0;
  if (e == 0 || !endOfLine(ln, e, true))
    return false;
  // The first token starts the collection, the last ends it, and a start
  // or an end between them is a nested one: the tokens take those.
  for (std::size_t i = 0; i < n; ++i) {
    const Token& t = tokens_[i];
    EventType type = EventType::Unknown;
    switch (t.type) {
      case TokenType::FlowSequenceStart:
      case TokenType::FlowMappingStart:
        if (i != 0)
          return false;
        type = t.type == TokenType::FlowSequenceStart ? EventType::SequenceStart
                                                      : EventType::MappingStart;
        break;
      case TokenType::FlowSequenceEnd:
      case TokenType::FlowMappingEnd:
        if (i + 1 != n)
          return false;
        type = t.type == TokenType::FlowSequenceEnd ? EventType::SequenceEnd
                                                    : EventType::MappingEnd;
        break;
      case TokenType::Scalar:
        type = EventType::Scalar;
        break;
      case TokenType::Alias:
        type = EventType::Alias;
        break;
      default:
        continue;  // the KEY, VALUE and FLOW-ENTRY make no event
    }
    if (k == kDirectEvents)
      return false;  // the tokens write as many as it takes
    Event* ev = directEvent(k++, type);
    if (type == EventType::Scalar) {
      ev->text = text(t);
      ev->style = t.style;
      ev->plain = t.style == YAML_PLAIN_SCALAR_STYLE;
    } else if (type == EventType::Alias) {
      ev->anchor = text(t);
    } else if (i == 0) {
      ev->flow = true;
      ev->style = 2;  // flow style
    }
  }
  out->events = k;
  consume(ln);
  return true;
}

}  // namespace marlix::inline MARLIX_FAST_NS
