// Part of FastScanner (scanner.h): the token queue, and a line's tokens up
// to its scalars: block entries, keys and values, indentation levels, plain
// scalars (also over several lines), the end of the stream.

#include <algorithm>
#include <cstring>
#include <utility>

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix::inline MARLIX_FAST_NS {

namespace {

using fastline::anchorChar;
using fastline::kMaxBlockDepth;
using fastline::kMaxKeyBytes;
using fastline::skipSpaces;
using kernel::PlainEnd;
using kernel::plainLine;

int charsOf(const char* p, std::size_t n) {
  int chars = 0;
  for (std::size_t i = 0; i < n; ++i)
    chars += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return chars;
}

}  // namespace

FastScanner::FastScanner(ByteSource& source) : window_(source) {}

Token& FastScanner::addAt(TokenType type, int line) {
  if (count_ == tokens_.size())
    tokens_.emplace_back();
  Token& t = tokens_[count_++];
  t.type = type;
  t.style = 0;
  t.owned = false;
  t.line = line;
  t.at = 0;
  t.size = 0;
  return t;
}

Token& FastScanner::add(TokenType type) {
  return addAt(type, curLine_);
}

void FastScanner::setView(Token& t, std::size_t from, std::size_t to) {
  t.owned = false;
  t.at = cur_ + from;
  t.size = to - from;
}

bool FastScanner::rollIndent(int column, TokenType type) {
  if (indent_ >= column)
    return true;
  if (indents_.size() >= kMaxBlockDepth)
    return false;
  indents_.push_back(indent_);
  indent_ = column;
  add(type);
  return true;
}

void FastScanner::unroll(int column, int line) {
  while (indent_ > column) {
    addAt(TokenType::BlockEnd, line);
    indent_ = indents_.back();
    indents_.pop_back();
  }
}

void FastScanner::consumeLast(const Line& ln) {
  pos_ += ln.size;
  eofColumn_ = charsOf(ln.p, ln.size);
}

bool FastScanner::endOfLine(const Line& ln, std::size_t x, bool commentOk) {
  const std::size_t z = skipSpaces(ln, x);
  if (z == ln.size)
    return true;
  return ln.p[z] == '#' && (commentOk || z > x);
}

FastScanner::Outcome FastScanner::fetch() {
  head_ = 0;
  count_ = 0;
  if (!started_) {
    started_ = true;
    addAt(TokenType::StreamStart, 0);
    return Outcome::Ok;
  }
  if (ended_)
    return Outcome::Declined;
  return fetchLine();
}

FastScanner::Outcome FastScanner::fetchLine() {
  for (;;) {
    Line ln;
    switch (window_.line(pos_, &ln)) {
      case LineWindow::Found::Failed:
        return Outcome::Failed;
      case LineWindow::Found::Unsupported:
        return Outcome::Declined;
      case LineWindow::Found::End:
        return streamEnd();
      case LineWindow::Found::Line:
        break;
    }
    const std::size_t sp = ln.indent;
    if (sp == ln.size || ln.p[sp] == '#') {
      consume(ln);
      // No token is waiting: nothing before the next line is used again.
      window_.keepFrom(pos_);
      continue;
    }
    // Directives and document markers are libyaml's.
    if (sp == 0 && fastline::markerLine(ln))
      return Outcome::Declined;
    window_.keepFrom(pos_);
    cur_ = pos_;
    curLine_ = lineNo_;
    unroll(static_cast<int>(sp), curLine_);
    return scanLine(ln, sp);
  }
}

// The end of the stream closes what is open in two steps, as libyaml does:
// first the collections deeper than the last line's column, on that line,
// then, once the missing line break is supplied, the rest on the next line.
FastScanner::Outcome FastScanner::streamEnd() {
  ended_ = true;
  int line = lineNo_;
  unroll(eofColumn_, line);
  if (eofColumn_ != 0)
    ++line;
  unroll(-1, line);
  addAt(TokenType::StreamEnd, line);
  return Outcome::Ok;
}

FastScanner::Outcome FastScanner::scanLine(const Line& ln, std::size_t x) {
  while (x < ln.size && ln.p[x] == '-' &&
         (x + 1 == ln.size || ln.p[x + 1] == ' ')) {
    if (!rollIndent(static_cast<int>(x), TokenType::BlockSequenceStart))
      return Outcome::Declined;
    add(TokenType::BlockEntry);
    x = skipSpaces(ln, x + 1);
    if (x == ln.size || ln.p[x] == '#') {
      consume(ln);
      return Outcome::Ok;
    }
  }
  const bool indicator = x + 1 == ln.size || ln.p[x + 1] == ' ';
  if (ln.p[x] == '?' && indicator) {
    // An explicit key: its node is on this line (never a key itself) or on
    // the next ones.
    if (!rollIndent(static_cast<int>(x), TokenType::BlockMappingStart))
      return Outcome::Declined;
    add(TokenType::Key);
    x = skipSpaces(ln, x + 1);
    if (x == ln.size || ln.p[x] == '#') {
      consume(ln);
      return Outcome::Ok;
    }
    return scanNode(ln, x, false, false);
  }
  if (ln.p[x] == ':' && indicator) {
    // The value of an explicit key.
    if (!rollIndent(static_cast<int>(x), TokenType::BlockMappingStart))
      return Outcome::Declined;
    add(TokenType::Value);
    // Simple keys are allowed after it: `: type: object` opens a mapping.
    x = skipSpaces(ln, x + 1);
    if (x == ln.size || ln.p[x] == '#') {
      consume(ln);
      return Outcome::Ok;
    }
    if (ln.p[x] == '-' && (x + 1 == ln.size || ln.p[x + 1] == ' '))
      return Outcome::Declined;
    return scanNode(ln, x, true, false);
  }
  // A possible key at the column of its mapping must be one.
  return scanNode(ln, x, true, static_cast<int>(x) == indent_);
}

FastScanner::Outcome FastScanner::scanValue(const Line& ln, std::size_t x) {
  x = skipSpaces(ln, x);
  if (x == ln.size || ln.p[x] == '#') {
    consume(ln);
    return Outcome::Ok;
  }
  if (ln.p[x] == '-' && (x + 1 == ln.size || ln.p[x + 1] == ' '))
    return Outcome::Declined;
  return scanNode(ln, x, false, false);
}

FastScanner::Outcome FastScanner::scanNode(const Line& ln, std::size_t x,
                                           bool keyAllowed, bool required) {
  bool anchored = false;
  if (ln.p[x] == '&') {
    std::size_t e = x + 1;
    while (e < ln.size && anchorChar(ln.p[e]))
      ++e;
    if (e == x + 1 || (e < ln.size && ln.p[e] != ' '))
      return Outcome::Declined;
    setView(add(TokenType::Anchor), x + 1, e);
    anchored = true;
    x = skipSpaces(ln, e);
    if (x == ln.size || ln.p[x] == '#') {
      if (required || indent_ < 0)
        return Outcome::Declined;
      consume(ln);
      return Outcome::Ok;
    }
  }
  switch (ln.p[x]) {
    case '*': {
      if (anchored || required || indent_ < 0)
        return Outcome::Declined;
      std::size_t e = x + 1;
      while (e < ln.size && anchorChar(ln.p[e]))
        ++e;
      if (e == x + 1 || (e < ln.size && ln.p[e] != ' '))
        return Outcome::Declined;
      setView(add(TokenType::Alias), x + 1, e);
      if (!endOfLine(ln, e, false))
        return Outcome::Declined;
      consume(ln);
      return Outcome::Ok;
    }
    case '[':
    case '{': {
      if (required || indent_ < 0)
        return Outcome::Declined;
      const std::size_t e = scanFlow(ln, x, 0);
      if (e == 0 || !endOfLine(ln, e, true))
        return Outcome::Declined;
      consume(ln);
      return Outcome::Ok;
    }
    case '|':
    case '>':
      if (required || indent_ < 0)
        return Outcome::Declined;
      return scanBlockScalar(ln, x);
    case '\'':
    case '"': {
      // Scanned aside: a key's mapping start and KEY go before it.
      const std::size_t e = scanQuoted(ln, x, &scratch_);
      if (e == 0)
        return Outcome::Declined;
      if (e == kMultiLine) {
        // Over several lines: never a key, and one at a key's place would
        // be libyaml's error.
        if (required || indent_ < 0)
          return Outcome::Declined;
        Line last;
        std::size_t end = 0;
        if (Outcome st = quotedLines(ln, x, &scratch_, &last, &end);
            st != Outcome::Ok)
          return st;
        const std::size_t z = skipSpaces(last, end);
        if ((z < last.size && last.p[z] == ':') || !endOfLine(last, end, true))
          return Outcome::Declined;
        takeScratch();
        consume(last);
        return Outcome::Ok;
      }
      const std::size_t z = skipSpaces(ln, e);
      if (z < ln.size && ln.p[z] == ':' &&
          (z + 1 == ln.size || ln.p[z + 1] == ' ')) {
        if (!keyAllowed || anchored || !addKeyStart(x, z - x))
          return Outcome::Declined;
        takeScratch();
        add(TokenType::Value);
        return scanValue(ln, z + 1);
      }
      if (required || indent_ < 0 || !endOfLine(ln, e, true))
        return Outcome::Declined;
      takeScratch();
      consume(ln);
      return Outcome::Ok;
    }
    default:
      return scanPlain(ln, x, keyAllowed, required, anchored);
  }
}

FastScanner::Outcome FastScanner::scanPlain(const Line& ln, std::size_t x,
                                            bool keyAllowed, bool required,
                                            bool anchored) {
  if (!fastline::plainStart(ln, x))
    return Outcome::Declined;
  std::size_t stop = 0;
  std::size_t last = 0;
  const PlainEnd end = plainLine(ln, x, &stop, &last);
  if (end == PlainEnd::Colon) {
    if (!keyAllowed || anchored || !addKeyStart(x, stop - x))
      return Outcome::Declined;
    Token& t = add(TokenType::Scalar);
    t.style = YAML_PLAIN_SCALAR_STYLE;
    setView(t, x, last);
    add(TokenType::Value);
    return scanValue(ln, stop + 1);
  }
  if (required || indent_ < 0)
    return Outcome::Declined;
  Token& t = add(TokenType::Scalar);
  t.style = YAML_PLAIN_SCALAR_STYLE;
  setView(t, x, last);
  consume(ln);
  if (end == PlainEnd::Comment)
    return Outcome::Ok;
  return plainRest(&t, indent_ + 1);
}

// The lines a plain scalar goes on over: those indented at least `need`
// (one deeper than its collection), up to a comment line or a less indented
// one. Line breaks fold as libyaml folds them: one into a space, n + 1 into
// n line feeds.
FastScanner::Outcome FastScanner::plainRest(Token* t, int need) {
  int empty = 0;
  for (;;) {
    Line ln;
    switch (window_.line(pos_, &ln)) {
      case LineWindow::Found::Failed:
        return Outcome::Failed;
      case LineWindow::Found::Unsupported:
        return Outcome::Declined;
      case LineWindow::Found::End:
        return Outcome::Ok;
      case LineWindow::Found::Line:
        break;
    }
    const std::size_t sp = ln.indent;
    if (sp == ln.size) {
      ++empty;
      consume(ln);
      continue;
    }
    if (static_cast<int>(sp) < need || ln.p[sp] == '#')
      return Outcome::Ok;
    std::size_t stop = 0;
    std::size_t last = 0;
    const PlainEnd end = plainLine(ln, sp, &stop, &last);
    if (end == PlainEnd::Colon)
      return Outcome::Declined;
    if (!t->owned) {
      t->own.assign(text(*t));
      t->owned = true;
    }
    if (empty == 0)
      t->own += ' ';
    else
      t->own.append(static_cast<std::size_t>(empty), '\n');
    t->own.append(ln.p + sp, last - sp);
    empty = 0;
    consume(ln);
    if (end == PlainEnd::Comment)
      return Outcome::Ok;
  }
}

bool FastScanner::addKeyStart(std::size_t keyCol, std::size_t keyBytes) {
  if (keyBytes > kMaxKeyBytes)
    return false;
  if (!rollIndent(static_cast<int>(keyCol), TokenType::BlockMappingStart))
    return false;
  add(TokenType::Key);
  return true;
}

void FastScanner::takeScratch() {
  Token& t = add(TokenType::Scalar);
  t.style = scratch_.style;
  t.owned = scratch_.owned;
  t.at = scratch_.at;
  t.size = scratch_.size;
  if (t.owned)
    t.own.swap(scratch_.own);
}

FastScanner::Outcome FastScanner::advanceLine(Line* ln) {
  consume(*ln);
  switch (window_.line(pos_, ln)) {
    case LineWindow::Found::Failed:
      return Outcome::Failed;
    case LineWindow::Found::Line:
      return Outcome::Ok;
    default:
      return Outcome::Declined;  // the end of the stream inside a scalar
  }
}

}  // namespace marlix::inline MARLIX_FAST_NS
