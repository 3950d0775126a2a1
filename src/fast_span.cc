// The direct lane's values that go on past their line: literal and folded
// block scalars, plain scalars continued on deeper lines, quoted scalars
// closed on a later line. Each is read with the token path's own scanning
// (blockScalar, plainRest, quotedLines) and given as the line's one Scalar
// event, so that the header line and the lines after it cost no tokens.
// Event source (callgrind, the same build before and after): real 1 MB
// preset 19.59 M instructions against 20.55 M (4.7%), real 4 MB 77.91 M
// against 81.77 M (4.7%), 2 MB 37.98 M against 38.95 M (2.5%).

#include "fast_line.h"
#include "fast_scan.h"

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

}  // namespace marlix
