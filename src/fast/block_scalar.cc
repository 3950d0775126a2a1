// Part of FastScanner (scanner.h): literal and folded block scalars.

#include <string>

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

FastScanner::Outcome FastScanner::scanBlockScalar(const Line& ln,
                                                  std::size_t x) {
  return blockScalar(ln, x, indent_, &add(TokenType::Scalar));
}

FastScanner::Outcome FastScanner::blockScalar(const Line& ln, std::size_t x,
                                              int indent, Token* t) {
  const bool literal = ln.p[x] == '|';
  int chomp = 0;  // -1 strip, 0 clip, 1 keep
  std::size_t i = x + 1;
  if (i < ln.size && (ln.p[i] == '-' || ln.p[i] == '+')) {
    chomp = ln.p[i] == '-' ? -1 : 1;
    ++i;
  }
  // An indentation indicator, or anything but a comment after the header.
  if (i < ln.size && ln.p[i] != ' ')
    return Outcome::Declined;
  if (!endOfLine(ln, i, false))
    return Outcome::Declined;
  t->style = literal ? YAML_LITERAL_SCALAR_STYLE : YAML_FOLDED_SCALAR_STYLE;
  t->owned = true;
  t->own.clear();
  consume(ln);
  // The leading empty lines, and the indentation of the first line with
  // content: libyaml takes the deepest of them all.
  int maxIndent = 0;
  int breaks = 0;
  int first = -1;
  for (;;) {
    Line l;
    const LineWindow::Found g = window_.line(pos_, &l);
    if (g == LineWindow::Found::Failed)
      return Outcome::Failed;
    if (g == LineWindow::Found::Unsupported)
      return Outcome::Declined;
    if (g == LineWindow::Found::End)
      break;
    const std::size_t sp = l.indent;
    maxIndent = std::max(maxIndent, static_cast<int>(sp));
    if (sp < l.size) {
      first = static_cast<int>(sp);
      break;
    }
    consume(l);
    if (!l.newline)
      break;
    ++breaks;
  }
  const int want = std::max({maxIndent, indent + 1, 1});
  if (first != want)
    return Outcome::Declined;  // no content, or libyaml's guess ends it at once
  std::string& s = t->own;
  bool leadingBreak = false;
  bool leadingBlank = false;
  int trailing = breaks;
  const auto wantCol = static_cast<std::size_t>(want);
  for (;;) {
    Line l;
    const LineWindow::Found g = window_.line(pos_, &l);
    if (g == LineWindow::Found::Failed)
      return Outcome::Failed;
    if (g == LineWindow::Found::Unsupported)
      return Outcome::Declined;
    if (g == LineWindow::Found::End)
      break;
    const std::size_t col = std::min(l.indent, wantCol);
    if (col == l.size) {  // spaces only, no deeper than the scalar
      consume(l);
      if (!l.newline)
        break;
      ++trailing;
      continue;
    }
    if (col < wantCol)
      break;  // a less indented line ends the scalar
    const char* r = l.p + wantCol;
    const std::size_t rn = l.size - wantCol;
    const bool trailingBlank = r[0] == ' ';
    if (!literal && leadingBreak && !leadingBlank && !trailingBlank) {
      if (trailing == 0)
        s += ' ';
    } else if (leadingBreak) {
      s += '\n';
    }
    s.append(static_cast<std::size_t>(trailing), '\n');
    trailing = 0;
    leadingBlank = r[0] == ' ';
    s.append(r, rn);
    leadingBreak = l.newline;
    consume(l);
    if (!l.newline)
      break;
  }
  if (chomp != -1 && leadingBreak)
    s += '\n';
  if (chomp == 1)
    s.append(static_cast<std::size_t>(trailing), '\n');
  return Outcome::Ok;
}

}  // namespace marlix::inline MARLIX_FAST_NS
