// The direct lane's values that go on past their line: literal and folded
// block scalars, plain scalars continued on deeper lines, quoted scalars
// closed on a later line. Each is read with the token path's own scanning
// (blockScalar, plainRest, quotedLines) and given as the line's one Scalar
// event, so that the header line and the lines after it cost no tokens.
// Event source (callgrind, the same build before and after): real 1 MB
// preset 19.59 M instructions against 20.55 M (4.7%), real 4 MB 77.91 M
// against 81.77 M (4.7%), 2 MB 37.98 M against 38.95 M (2.5%).

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix {

bool FastScanner::directSpan(St st, const Place& from, unsigned k,
                             DirectLine* out) {
  if (st != St::Ok) {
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
  const Place from{pos_, lineNo_, eofColumn_};
  const St st = blockScalar(ln, x, static_cast<int>(need) - 1, &directValue_);
  return directSpan(st, from, k, out);
}

bool FastScanner::directQuotedLines(const Line& ln, std::size_t x, unsigned k,
                                    DirectLine* out) {
  const Place from{pos_, lineNo_, eofColumn_};
  Line last;
  std::size_t end = 0;
  St st = quotedLines(ln, x, &directValue_, &last, &end);
  if (st == St::Ok) {
    // Nothing but a comment after it (a key over two lines is libyaml's
    // error).
    if (!endOfLine(last, end, true))
      st = St::Declined;
    else
      consume(last);
  }
  return directSpan(st, from, k, out);
}

bool FastScanner::directPlain(const Line& ln, std::size_t x, std::size_t last,
                              std::size_t need, unsigned k, DirectLine* out) {
  const Place from{pos_, lineNo_, eofColumn_};
  // ln.p may have moved with the look ahead: only offsets are used.
  directValue_.style = YAML_PLAIN_SCALAR_STYLE;
  setView(directValue_, x, last);
  consume(ln);
  const St st = plainRest(&directValue_, static_cast<int>(need));
  return directSpan(st, from, k, out);
}

// A flow collection on one line, in eight places a line: event source
// (callgrind, the same build before and after) real 1 MB preset 16.47 M
// instructions against 17.12 M (3.8%), real 4 MB 65.59 M against 68.16 M
// (3.8%), 2 MB unchanged (31.09 M: it holds one flow collection with
// entries). With five places it took only the `[data]` ones: 0.9% on the
// real presets.
bool FastScanner::directFlow(const Line& ln, std::size_t x, unsigned k,
                             DirectLine* out) {
  // The queue is empty here (direct() asks it): scanFlow fills it from its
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
      case Tok::FlowSequenceStart:
      case Tok::FlowMappingStart:
        if (i != 0)
          return false;
        type = t.type == Tok::FlowSequenceStart ? EventType::SequenceStart
                                                : EventType::MappingStart;
        break;
      case Tok::FlowSequenceEnd:
      case Tok::FlowMappingEnd:
        if (i + 1 != n)
          return false;
        type = t.type == Tok::FlowSequenceEnd ? EventType::SequenceEnd
                                              : EventType::MappingEnd;
        break;
      case Tok::Scalar:
        type = EventType::Scalar;
        break;
      case Tok::Alias:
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

}  // namespace marlix
