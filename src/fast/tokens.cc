// Part of FastScanner (scanner.h): the token queue, and a line's tokens up
// to its scalars: block entries, keys and values, indentation levels, plain
// scalars (also over several lines), the end of the stream.

#include <algorithm>
#include <cstring>
#include <utility>

#include "fast/line.h"
#include "fast/scanner.h"

namespace marlix {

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

Token& FastScanner::addAt(Tok type, int line) {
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

Token& FastScanner::add(Tok type) {
  return addAt(type, curLine_);
}

void FastScanner::setView(Token& t, std::size_t from, std::size_t to) {
  t.owned = false;
  t.at = cur_ + from;
  t.size = to - from;
}

bool FastScanner::rollIndent(int column, Tok type) {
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
    addAt(Tok::BlockEnd, line);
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

FastScanner::St FastScanner::fetch() {
  head_ = 0;
  count_ = 0;
  if (!started_) {
    started_ = true;
    addAt(Tok::StreamStart, 0);
    return St::Ok;
  }
  if (ended_)
    return St::Declined;
  return fetchLine();
}

FastScanner::St FastScanner::fetchLine() {
  for (;;) {
    Line ln;
    switch (window_.line(pos_, &ln)) {
      case LineWindow::Got::Failed:
        return St::Failed;
      case LineWindow::Got::Unsupported:
        return St::Declined;
      case LineWindow::Got::End:
        return streamEnd();
      case LineWindow::Got::Line:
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
      return St::Declined;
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
FastScanner::St FastScanner::streamEnd() {
  ended_ = true;
  int line = lineNo_;
  unroll(eofColumn_, line);
  if (eofColumn_ != 0)
    ++line;
  unroll(-1, line);
  addAt(Tok::StreamEnd, line);
  return St::Ok;
}

FastScanner::St FastScanner::scanLine(const Line& ln, std::size_t x) {
  while (x < ln.size && ln.p[x] == '-' &&
         (x + 1 == ln.size || ln.p[x + 1] == ' ')) {
    if (!rollIndent(static_cast<int>(x), Tok::BlockSequenceStart))
      return St::Declined;
    add(Tok::BlockEntry);
    x = skipSpaces(ln, x + 1);
    if (x == ln.size || ln.p[x] == '#') {
      consume(ln);
      return St::Ok;
    }
  }
  const bool indicator = x + 1 == ln.size || ln.p[x + 1] == ' ';
  if (ln.p[x] == '?' && indicator) {
    // An explicit key: its node is on this line (never a key itself) or on
    // the next ones.
    if (!rollIndent(static_cast<int>(x), Tok::BlockMappingStart))
      return St::Declined;
    add(Tok::Key);
    x = skipSpaces(ln, x + 1);
    if (x == ln.size || ln.p[x] == '#') {
      consume(ln);
      return St::Ok;
    }
    return scanNode(ln, x, false, false);
  }
  if (ln.p[x] == ':' && indicator) {
    // The value of an explicit key.
    if (!rollIndent(static_cast<int>(x), Tok::BlockMappingStart))
      return St::Declined;
    add(Tok::Value);
    // Simple keys are allowed after it: `: type: object` opens a mapping.
    x = skipSpaces(ln, x + 1);
    if (x == ln.size || ln.p[x] == '#') {
      consume(ln);
      return St::Ok;
    }
    if (ln.p[x] == '-' && (x + 1 == ln.size || ln.p[x + 1] == ' '))
      return St::Declined;
    return scanNode(ln, x, true, false);
  }
  // A possible key at the column of its mapping must be one.
  return scanNode(ln, x, true, static_cast<int>(x) == indent_);
}

FastScanner::St FastScanner::scanValue(const Line& ln, std::size_t x) {
  x = skipSpaces(ln, x);
  if (x == ln.size || ln.p[x] == '#') {
    consume(ln);
    return St::Ok;
  }
  if (ln.p[x] == '-' && (x + 1 == ln.size || ln.p[x + 1] == ' '))
    return St::Declined;
  return scanNode(ln, x, false, false);
}

FastScanner::St FastScanner::scanNode(const Line& ln, std::size_t x,
                                      bool keyAllowed, bool required) {
  bool anchored = false;
  if (ln.p[x] == '&') {
    std::size_t e = x + 1;
    while (e < ln.size && anchorChar(ln.p[e]))
      ++e;
    if (e == x + 1 || (e < ln.size && ln.p[e] != ' '))
      return St::Declined;
    setView(add(Tok::Anchor), x + 1, e);
    anchored = true;
    x = skipSpaces(ln, e);
    if (x == ln.size || ln.p[x] == '#') {
      if (required || indent_ < 0)
        return St::Declined;
      consume(ln);
      return St::Ok;
    }
  }
  switch (ln.p[x]) {
    case '*': {
      if (anchored || required || indent_ < 0)
        return St::Declined;
      std::size_t e = x + 1;
      while (e < ln.size && anchorChar(ln.p[e]))
        ++e;
      if (e == x + 1 || (e < ln.size && ln.p[e] != ' '))
        return St::Declined;
      setView(add(Tok::Alias), x + 1, e);
      if (!endOfLine(ln, e, false))
        return St::Declined;
      consume(ln);
      return St::Ok;
    }
    case '[':
    case '{': {
      if (required || indent_ < 0)
        return St::Declined;
      const std::size_t e = scanFlow(ln, x, 0);
      if (e == 0 || !endOfLine(ln, e, true))
        return St::Declined;
      consume(ln);
      return St::Ok;
    }
    case '|':
    case '>':
      if (required || indent_ < 0)
        return St::Declined;
      return scanBlockScalar(ln, x);
    case '\'':
    case '"': {
      // Scanned aside: a key's mapping start and KEY go before it.
      const std::size_t e = scanQuoted(ln, x, &scratch_);
      if (e == 0)
        return St::Declined;
      if (e == kMultiLine) {
        // Over several lines: never a key, and one at a key's place would
        // be libyaml's error.
        if (required || indent_ < 0)
          return St::Declined;
        Line last;
        std::size_t end = 0;
        if (St st = quotedLines(ln, x, &scratch_, &last, &end); st != St::Ok)
          return st;
        const std::size_t z = skipSpaces(last, end);
        if ((z < last.size && last.p[z] == ':') || !endOfLine(last, end, true))
          return St::Declined;
        takeScratch();
        consume(last);
        return St::Ok;
      }
      const std::size_t z = skipSpaces(ln, e);
      if (z < ln.size && ln.p[z] == ':' &&
          (z + 1 == ln.size || ln.p[z + 1] == ' ')) {
        if (!keyAllowed || anchored || !addKeyStart(x, z - x))
          return St::Declined;
        takeScratch();
        add(Tok::Value);
        return scanValue(ln, z + 1);
      }
      if (required || indent_ < 0 || !endOfLine(ln, e, true))
        return St::Declined;
      takeScratch();
      consume(ln);
      return St::Ok;
    }
    default:
      return scanPlain(ln, x, keyAllowed, required, anchored);
  }
}

FastScanner::St FastScanner::scanPlain(const Line& ln, std::size_t x,
                                       bool keyAllowed, bool required,
                                       bool anchored) {
  if (!fastline::plainStart(ln, x))
    return St::Declined;
  std::size_t stop = 0;
  std::size_t last = 0;
  const PlainEnd end = plainLine(ln, x, &stop, &last);
  if (end == PlainEnd::Colon) {
    if (!keyAllowed || anchored || !addKeyStart(x, stop - x))
      return St::Declined;
    Token& t = add(Tok::Scalar);
    t.style = YAML_PLAIN_SCALAR_STYLE;
    setView(t, x, last);
    add(Tok::Value);
    return scanValue(ln, stop + 1);
  }
  if (required || indent_ < 0)
    return St::Declined;
  Token& t = add(Tok::Scalar);
  t.style = YAML_PLAIN_SCALAR_STYLE;
  setView(t, x, last);
  consume(ln);
  if (end == PlainEnd::Comment)
    return St::Ok;
  return plainRest(&t, indent_ + 1);
}

// The lines a plain scalar goes on over: those indented at least `need`
// (one deeper than its collection), up to a comment line or a less indented
// one. Line breaks fold as libyaml folds them: one into a space, n + 1 into
// n line feeds.
FastScanner::St FastScanner::plainRest(Token* t, int need) {
  int empty = 0;
  for (;;) {
    Line ln;
    switch (window_.line(pos_, &ln)) {
      case LineWindow::Got::Failed:
        return St::Failed;
      case LineWindow::Got::Unsupported:
        return St::Declined;
      case LineWindow::Got::End:
        return St::Ok;
      case LineWindow::Got::Line:
        break;
    }
    const std::size_t sp = ln.indent;
    if (sp == ln.size) {
      ++empty;
      consume(ln);
      continue;
    }
    if (static_cast<int>(sp) < need || ln.p[sp] == '#')
      return St::Ok;
    std::size_t stop = 0;
    std::size_t last = 0;
    const PlainEnd end = plainLine(ln, sp, &stop, &last);
    if (end == PlainEnd::Colon)
      return St::Declined;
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
      return St::Ok;
  }
}

bool FastScanner::addKeyStart(std::size_t keyCol, std::size_t keyBytes) {
  if (keyBytes > kMaxKeyBytes)
    return false;
  if (!rollIndent(static_cast<int>(keyCol), Tok::BlockMappingStart))
    return false;
  add(Tok::Key);
  return true;
}

void FastScanner::takeScratch() {
  Token& t = add(Tok::Scalar);
  t.style = scratch_.style;
  t.owned = scratch_.owned;
  t.at = scratch_.at;
  t.size = scratch_.size;
  if (t.owned)
    t.own.swap(scratch_.own);
}

FastScanner::St FastScanner::nextLine(Line* ln) {
  consume(*ln);
  switch (window_.line(pos_, ln)) {
    case LineWindow::Got::Failed:
      return St::Failed;
    case LineWindow::Got::Line:
      return St::Ok;
    default:
      return St::Declined;  // the end of the stream inside a scalar
  }
}

}  // namespace marlix
