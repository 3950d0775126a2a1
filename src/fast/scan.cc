/*
 * Scans YAML text line by line into a batch of libyaml-style tokens, declining any line whose
 * shape falls outside the supported subset. Each fetch clears the batch; the first gives
 * STREAM-START, later ones go through fetchLine, which skips blank and comment lines, closes block
 * collections deeper than the next content line and hands that line to scanLine. scanLine peels `-
 * `, `? ` and `: ` indicators, then scanNode picks an anchor, alias, flow collection, block,
 * quoted or plain scalar. The block indent state in indent_ and indents_ lasts across fetches, so
 * rollIndent and unroll emit collection starts and BLOCK-END in libyaml's order. Declined leaves
 * the input to another parser; Failed passes on the source's error.
 */
#include "fast/scan.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "fast/line.h"

namespace marlix {

namespace {

using fastline::anchorChar;
using fastline::kMaxBlockDepth;
using fastline::kMaxKeyBytes;
using fastline::PlainEnd;
using fastline::plainLine;
using fastline::skipSpaces;

// Deepest flow nesting scanFlow accepts: the outermost collection is depth 0, and reaching this
// depth declines.
constexpr int kMaxFlowDepth = 32;

// Counts UTF-8 characters by not counting continuation bytes (10xxxxxx): a two-byte "é" counts 1.
// consumeLast uses it for the column at which the stream ends.
int charsOf(const char* p, std::size_t n) {
  int chars = 0;
  for (std::size_t i = 0; i < n; ++i)
    chars += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return chars;
}

// The value of one hex digit, or -1 when c is not one.
int hexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Writes code point v as one to four UTF-8 bytes; for v = 0xE9 it appends 0xC3 (0xC0 + 3) and 0xA9
// (0x80 + 0x29). decodeEscape keeps v at most 0x10FFFF and outside the surrogates.
void appendUtf8(std::string& s, std::uint32_t v) {
  if (v <= 0x7F) {
    s += static_cast<char>(v);
  } else if (v <= 0x7FF) {
    s += static_cast<char>(0xC0 + (v >> 6));
    s += static_cast<char>(0x80 + (v & 0x3F));
  } else if (v <= 0xFFFF) {
    s += static_cast<char>(0xE0 + (v >> 12));
    s += static_cast<char>(0x80 + ((v >> 6) & 0x3F));
    s += static_cast<char>(0x80 + (v & 0x3F));
  } else {
    s += static_cast<char>(0xF0 + (v >> 18));
    s += static_cast<char>(0x80 + ((v >> 12) & 0x3F));
    s += static_cast<char>(0x80 + ((v >> 6) & 0x3F));
    s += static_cast<char>(0x80 + (v & 0x3F));
  }
}

// Decodes the escape whose backslash is at p[k] (k + 1 < n) onto s: the
// index past it, or 0 for one that libyaml refuses.
std::size_t decodeEscape(const char* p, std::size_t n, std::size_t k,
                         std::string& s) {
  // The number of hex digits the escape takes, left 0 for the one-letter escapes that append fixed
  // bytes.
  std::size_t code = 0;
  switch (p[k + 1]) {
    case '0':
      s += '\0';
      break;
    case 'a':
      s += '\x07';
      break;
    case 'b':
      s += '\x08';
      break;
    case 't':
      s += '\x09';
      break;
    case 'n':
      s += '\x0A';
      break;
    case 'v':
      s += '\x0B';
      break;
    case 'f':
      s += '\x0C';
      break;
    case 'r':
      s += '\x0D';
      break;
    case 'e':
      s += '\x1B';
      break;
    case ' ':
      s += ' ';
      break;
    case '"':
      s += '"';
      break;
    case '/':
      s += '/';
      break;
    case '\\':
      s += '\\';
      break;
    case 'N':
      s += "\xC2\x85";
      break;
    case '_':
      s += "\xC2\xA0";
      break;
    case 'L':
      s += "\xE2\x80\xA8";
      break;
    case 'P':
      s += "\xE2\x80\xA9";
      break;
    case 'x':
      code = 2;
      break;
    case 'u':
      code = 4;
      break;
    case 'U':
      code = 8;
      break;
    default:
      return 0;  // libyaml refuses it
  }
  std::size_t i = k + 2;
  if (code == 0)
    return i;
  // Too few bytes left on the line for the digits: refused rather than read past n.
  if (n - i < code)
    return 0;
  std::uint32_t v = 0;
  for (std::size_t d = 0; d < code; ++d) {
    const int h = hexValue(p[i + d]);
    if (h < 0)
      return 0;
    v = (v << 4) | static_cast<std::uint32_t>(h);
  }
  // Surrogate halves and values beyond the Unicode range are refused.
  if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF)
    return 0;
  appendUtf8(s, v);
  return i + code;
}

}  // namespace

FastScanner::FastScanner(ByteSource& source) : window_(source) {}

// Reuses token slots up to count_ and grows tokens_ only when every slot is taken, so the strings
// in `own` keep their capacity across fetches. Every field but `own` is reset; `own` keeps
// whatever an earlier token left until its new owner writes it.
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

// A view holds byte offsets from cur_, the window position where the current line starts, and
// clears `owned` so the token's text is read from the window.
void FastScanner::setView(Token& t, std::size_t from, std::size_t to) {
  t.owned = false;
  t.at = cur_ + from;
  t.size = to - from;
}

// Opens a block collection only when column is deeper than the current indent, pushing the old
// indent and adding the start token; an equal or shallower column continues the open collection
// and returns true. False past kMaxBlockDepth makes the caller decline.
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

// One BLOCK-END per collection deeper than column, stamped on line. With indents [-1, 0, 2] and
// indent_ 4, column 0 pops 4 and 2 and adds two; column -1 closes everything open.
void FastScanner::unroll(int column, int line) {
  while (indent_ > column) {
    addAt(Tok::BlockEnd, line);
    indent_ = indents_.back();
    indents_.pop_back();
  }
}

// For the stream's last line, which has no line break: its width in characters tells streamEnd
// where the stream stops.
void FastScanner::consumeLast(const Line& ln) {
  pos_ += ln.size;
  eofColumn_ = charsOf(ln.p, ln.size);
}

// True when only spaces remain from x or a comment follows. A `#` right at x counts only with
// commentOk, the case after a closing quote or bracket, where the comment may touch it.
bool FastScanner::endOfLine(const Line& ln, std::size_t x, bool commentOk) {
  const std::size_t z = skipSpaces(ln, x);
  if (z == ln.size)
    return true;
  return ln.p[z] == '#' && (commentOk || z > x);
}

// Each call starts a new batch. The first gives only STREAM-START, and once STREAM-END has been
// given every call declines.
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
    // Empty, all-space and comment-only lines give no tokens; ln.indent is the count of leading
    // spaces.
    if (sp == ln.size || ln.p[sp] == '#') {
      consume(ln);
      continue;
    }
    // Directives and document markers are libyaml's.
    if (sp == 0 && fastline::markerLine(ln))
      return St::Declined;
    // Keeps the window's bytes from this line's start, which the views set by setView point into.
    window_.keepFrom(pos_);
    cur_ = pos_;
    curLine_ = lineNo_;
    // The line's indentation closes each deeper collection before the line's own tokens are added,
    // as libyaml unrolls at a line start.
    unroll(static_cast<int>(sp), curLine_);
    return scanLine(ln, sp);
  }
}

// The end of the stream closes what is open in two steps, as libyaml does:
// first the collections deeper than the last line's column, on that line,
// then, once the missing line break is supplied, the rest on the next line.
FastScanner::St FastScanner::streamEnd() {
  // For "a:\n  b: c" with no final break, eofColumn_ is 6: the first unroll closes nothing, and
  // both mappings close, followed by STREAM-END, one line after lineNo_. With eofColumn_ 0
  // everything closes on lineNo_.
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
  // Each `- ` on the line opens or continues a sequence at its column and adds BLOCK-ENTRY: "- -
  // a" opens sequences at columns 0 and 2, then scans `a` at column 4. An entry with nothing but a
  // comment after it ends the line, and its node comes on later lines.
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
  // The character at x is an indicator only when a space or the line's end follows it.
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
    // A block sequence started on the line of an explicit value is left to libyaml.
    if (ln.p[x] == '-' && (x + 1 == ln.size || ln.p[x + 1] == ' '))
      return St::Declined;
    return scanNode(ln, x, true, false);
  }
  // A possible key at the column of its mapping must be one.
  return scanNode(ln, x, true, static_cast<int>(x) == indent_);
}

// What follows a key's VALUE token: nothing (or a comment) leaves the value to later lines, and a
// `- ` is declined. Otherwise a node that may not be a key, so "a: b: c" reaches scanPlain without
// keyAllowed and is declined.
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
  // keyAllowed says a simple key may start here; required says the node must be a key because it
  // sits at its mapping's column. indent_ below 0 means no block collection is open, so the node
  // would be the root, and every root form here but a key is declined.
  bool anchored = false;
  if (ln.p[x] == '&') {
    std::size_t e = x + 1;
    while (e < ln.size && anchorChar(ln.p[e]))
      ++e;
    // An anchor needs at least one name character and must be followed by a space or the line's
    // end.
    if (e == x + 1 || (e < ln.size && ln.p[e] != ' '))
      return St::Declined;
    setView(add(Tok::Anchor), x + 1, e);
    anchored = true;
    x = skipSpaces(ln, e);
    // An anchor alone on its line: its node follows on later lines, which a key's place or the
    // root does not allow here.
    if (x == ln.size || ln.p[x] == '#') {
      if (required || indent_ < 0)
        return St::Declined;
      consume(ln);
      return St::Ok;
    }
  }
  switch (ln.p[x]) {
    case '*': {
      // An alias never carries an anchor, is never a key, and must end its line; a comment after
      // it needs a space.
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
      // scanFlow adds its tokens as it goes; a decline leaves them in the batch, but the whole
      // fetch declines with it.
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
        // Past the closing quote on the scalar's last line, a `:` would make a key over several
        // lines, which libyaml refuses; anything other than a comment also declines.
        const std::size_t z = skipSpaces(last, end);
        if ((z < last.size && last.p[z] == ':') || !endOfLine(last, end, true))
          return St::Declined;
        takeScratch();
        consume(last);
        return St::Ok;
      }
      const std::size_t z = skipSpaces(ln, e);
      // A one-line quoted key adds KEY, the scalar and VALUE in that order. Its size runs from the
      // opening quote to the colon: for `"ab" : v` at x = 0, z is 5, so the key counts 5 bytes.
      if (z < ln.size && ln.p[z] == ':' &&
          (z + 1 == ln.size || ln.p[z + 1] == ' ')) {
        if (!keyAllowed || anchored || !addKeyStart(x, z - x))
          return St::Declined;
        takeScratch();
        add(Tok::Value);
        return scanValue(ln, z + 1);
      }
      // A quoted value must end its line, and may not stand at a key's place or as the root.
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
  // PlainEnd::Colon gives stop at the key's colon; last, used below, is where the scalar's text
  // ends.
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
  // Not a key: such a scalar may not sit at its mapping's column nor be the root.
  if (required || indent_ < 0)
    return St::Declined;
  Token& t = add(Tok::Scalar);
  t.style = YAML_PLAIN_SCALAR_STYLE;
  setView(t, x, last);
  consume(ln);
  // A scalar ended by a comment cannot go on; otherwise lines deeper than indent_ may continue it.
  if (end == PlainEnd::Comment)
    return St::Ok;
  return plainRest(&t, indent_ + 1);
}

// The lines a plain scalar goes on over: those indented at least `need`
// (one deeper than its collection), up to a comment line or a less indented
// one. Line breaks fold as libyaml folds them: one into a space, n + 1 into
// n line feeds.
FastScanner::St FastScanner::plainRest(Token* t, int need) {
  // Counts empty lines between pieces. For "a: b\n  c\n\n  d" the text becomes "b", then "b c" (no
  // empty line, a space), then "b c\nd" (one empty line, one line feed). The text stays a view
  // until the first continuation copies it into `own`.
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
    // A less indented or comment line ends the scalar unconsumed, so the next fetch scans it.
    if (static_cast<int>(sp) < need || ln.p[sp] == '#')
      return St::Ok;
    std::size_t stop = 0;
    std::size_t last = 0;
    const PlainEnd end = plainLine(ln, sp, &stop, &last);
    // A continuation line that holds `key:` is declined.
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

// Declines keys longer than kMaxKeyBytes, then opens a mapping at the key's column if it is deeper
// and adds KEY. It must run before the key's scalar token is added.
bool FastScanner::addKeyStart(std::size_t keyCol, std::size_t keyBytes) {
  if (keyBytes > kMaxKeyBytes)
    return false;
  if (!rollIndent(static_cast<int>(keyCol), Tok::BlockMappingStart))
    return false;
  add(Tok::Key);
  return true;
}

// Copies scratch_ into a new slot. `own` is swapped, not copied, so scratch_ gets the slot's old
// string, which the next scanQuoted overwrites by assign or quotedLines clears.
void FastScanner::takeScratch() {
  Token& t = add(Tok::Scalar);
  t.style = scratch_.style;
  t.owned = scratch_.owned;
  t.at = scratch_.at;
  t.size = scratch_.size;
  if (t.owned)
    t.own.swap(scratch_.own);
}

// Returns the index past the closing quote, kMultiLine when the scalar goes on past the line, or 0
// to decline. The text stays a view into the line until a doubled quote or an escape forces a copy
// into `own`. For 'it''s' the doubled quote at 3 copies "it" and adds a quote, i moves to 5, the
// closing quote at 6 appends "s" and 7 is returned.
std::size_t FastScanner::scanQuoted(const Line& ln, std::size_t x, Token* t) {
  const char* p = ln.p;
  const std::size_t n = ln.size;
  const std::size_t start = x + 1;
  std::size_t i = start;
  bool copied = false;
  if (p[x] == '\'') {
    t->style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
    for (;;) {
      const void* f = std::memchr(p + i, '\'', n - i);
      if (f == nullptr)
        return kMultiLine;
      const std::size_t k =
          static_cast<std::size_t>(static_cast<const char*>(f) - p);
      if (k + 1 < n && p[k + 1] == '\'') {
        if (!copied) {
          t->own.assign(p + start, k - start);
          copied = true;
        } else {
          t->own.append(p + i, k - i);
        }
        t->own += '\'';
        i = k + 2;
        continue;
      }
      if (!copied) {
        setView(*t, start, k);
      } else {
        t->own.append(p + i, k - i);
        t->owned = true;
      }
      return k + 1;
    }
  }
  t->style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  for (;;) {
    std::size_t k = i;
    while (k < n && p[k] != '"' && p[k] != '\\')
      ++k;
    // A double-quoted scalar with no closing quote on this line goes on over the next lines.
    if (k == n)
      return kMultiLine;
    if (p[k] == '"') {
      if (!copied) {
        setView(*t, start, k);
      } else {
        t->own.append(p + i, k - i);
        t->owned = true;
      }
      return k + 1;
    }
    if (!copied) {
      t->own.assign(p + start, k - start);
      copied = true;
    } else {
      t->own.append(p + i, k - i);
    }
    if (k + 1 == n)
      return kMultiLine;  // an escaped line break
    i = decodeEscape(p, n, k, t->own);
    if (i == 0)
      return 0;
  }
}

// Consumes the line and reads the next; the stream's end or an unsupported line inside a scalar
// declines.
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

// A quoted scalar over several lines, scanned again from its opening quote
// the way libyaml scans it: trailing blanks of a line dropped, the leading
// ones of the next skipped, one line break folded into a space and n + 1
// into n line feeds, an escaped line break joined without one. 0.2.5 does
// not check the indentation of the lines; a document marker at the start of
// one is its error.
FastScanner::St FastScanner::quotedLines(Line ln, std::size_t x, Token* t,
                                         Line* last, std::size_t* end) {
  const bool single = ln.p[x] == '\'';
  const char quote = ln.p[x];
  std::string& s = t->own;
  s.clear();
  t->owned = true;
  t->style = single ? YAML_SINGLE_QUOTED_SCALAR_STYLE
                    : YAML_DOUBLE_QUOTED_SCALAR_STYLE;
  std::string blanks;
  bool leadingBreak = false;
  std::size_t trailing = 0;
  std::size_t i = x + 1;
  // Each pass copies a run of non-blank characters, then gathers blanks and line breaks. For "'a
  // \n  b'" the blanks after a are dropped at the break, the next line's leading spaces are
  // skipped, and the single break becomes a space: "a b". With an empty line between, trailing is
  // 1 and the text is "a\nb".
  for (;;) {
    // Only a line that starts with no blanks can begin a document marker here: a marker line
    // inside the scalar declines.
    if (i == 0 && ln.size >= 3 &&
        (std::memcmp(ln.p, "---", 3) == 0 ||
         std::memcmp(ln.p, "...", 3) == 0) &&
        (ln.size == 3 || ln.p[3] == ' '))
      return St::Declined;
    bool leadingBlanks = false;
    while (i < ln.size && ln.p[i] != ' ') {
      const char c = ln.p[i];
      if (single && c == '\'' && i + 1 < ln.size && ln.p[i + 1] == '\'') {
        s += '\'';
        i += 2;
        continue;
      }
      if (c == quote) {
        *end = i + 1;
        *last = ln;
        return St::Ok;
      }
      // A backslash that ends the line joins it to the next: leadingBreak stays false, so no space
      // is added, and only empty lines after it add line feeds.
      if (!single && c == '\\' && i + 1 == ln.size) {
        if (!ln.newline)
          return St::Declined;
        if (St st = nextLine(&ln); st != St::Ok)
          return st;
        i = 0;
        leadingBlanks = true;
        break;
      }
      if (!single && c == '\\') {
        i = decodeEscape(ln.p, ln.size, i, s);
        if (i == 0)
          return St::Declined;
        continue;
      }
      s += c;
      ++i;
    }
    for (;;) {
      if (i < ln.size && ln.p[i] == ' ') {
        if (!leadingBlanks)
          blanks += ' ';
        ++i;
        continue;
      }
      if (i < ln.size)
        break;
      if (!ln.newline)
        return St::Declined;  // the end of the stream inside the scalar
      if (!leadingBlanks) {
        blanks.clear();
        leadingBreak = true;
        leadingBlanks = true;
      } else {
        ++trailing;
      }
      if (St st = nextLine(&ln); st != St::Ok)
        return st;
      i = 0;
    }
    if (leadingBlanks) {
      if (leadingBreak && trailing == 0)
        s += ' ';
      else
        s.append(trailing, '\n');
      trailing = 0;
      leadingBreak = false;
    } else {
      // Blanks between words on one line are kept as they were.
      s += blanks;
      blanks.clear();
    }
  }
}

// The enclosing collection's indent sets how deep the scalar's content must be.
FastScanner::St FastScanner::scanBlockScalar(const Line& ln, std::size_t x) {
  return blockScalar(ln, x, indent_, &add(Tok::Scalar));
}

// Accepts only a chomping indicator in the header; an indentation indicator or any other text
// declines. Leading empty lines are counted in breaks, and maxIndent takes the deepest of them and
// of the first content line.
FastScanner::St FastScanner::blockScalar(const Line& ln, std::size_t x,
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
    return St::Declined;
  if (!endOfLine(ln, i, false))
    return St::Declined;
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
    const LineWindow::Got g = window_.line(pos_, &l);
    if (g == LineWindow::Got::Failed)
      return St::Failed;
    if (g == LineWindow::Got::Unsupported)
      return St::Declined;
    if (g == LineWindow::Got::End)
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
  // For "k: |\n  a\n" under a mapping at column 0, want is max(2, 1, 1) = 2, which the first
  // content line matches.
  const int want = std::max({maxIndent, indent + 1, 1});
  if (first != want)
    return St::Declined;  // no content, or libyaml's guess ends it at once
  std::string& s = t->own;
  bool leadingBreak = false;
  bool leadingBlank = false;
  int trailing = breaks;
  const auto wantCol = static_cast<std::size_t>(want);
  for (;;) {
    Line l;
    const LineWindow::Got g = window_.line(pos_, &l);
    if (g == LineWindow::Got::Failed)
      return St::Failed;
    if (g == LineWindow::Got::Unsupported)
      return St::Declined;
    if (g == LineWindow::Got::End)
      break;
    // The indent capped at want: a line of at most want spaces is empty, while a longer all-space
    // line is content that keeps its spaces past want.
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
    // Folded style turns the break between two lines that neither start with a blank into a space,
    // or into nothing when empty lines follow, since those give the line feeds. Folded "a\n\nb"
    // gives "a\nb"; literal keeps "a\n\nb".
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
  // Clip and keep add the last line's break when it had one; keep also adds the empty lines after
  // it, so "|+\n  a\n\n" gives "a\n\n", and strip adds neither.
  if (chomp != -1 && leadingBreak)
    s += '\n';
  if (chomp == 1)
    s.append(static_cast<std::size_t>(trailing), '\n');
  return St::Ok;
}

// A plain scalar inside a flow collection. It may not start with an indicator, except a `-`
// followed by a character that cannot end it. A `: ` ends a key; any other `:` or `#` declines.
std::size_t FastScanner::scanFlowScalar(const Line& ln, std::size_t x,
                                        bool key) {
  const char c = ln.p[x];
  if (std::strchr("-?:,[]{}#&*!|>'\"%@`", c) != nullptr) {
    if (c != '-' || x + 1 == ln.size ||
        std::strchr(" ,[]{}:#", ln.p[x + 1]) != nullptr)
      return 0;
  }
  std::size_t i = x;
  std::size_t last = x;
  while (i < ln.size) {
    const char ch = ln.p[i];
    if (ch == ',' || ch == '[' || ch == ']' || ch == '{' || ch == '}')
      break;
    if (ch == ':' && key && i + 1 < ln.size && ln.p[i + 1] == ' ')
      break;  // the key's value indicator
    if (ch == ':' || ch == '#')
      return 0;
    // Spaces are skipped without moving last, so the scalar ends before any trailing spaces: in
    // "[a b , c]" it is "a b" and 4 is returned.
    if (ch == ' ') {
      i = skipSpaces(ln, i);
      continue;
    }
    ++i;
    last = i;
  }
  // Reaching the line's end declines, since the collection must close on this line.
  if (i == ln.size)
    return 0;
  Token& t = add(Tok::Scalar);
  t.style = YAML_PLAIN_SCALAR_STYLE;
  setView(t, x, last);
  return last;
}

// A flow collection that ends on its line: the index past its end, or 0 to
// decline. Mappings hold `key: value` pairs with scalar keys and values.
std::size_t FastScanner::scanFlow(const Line& ln, std::size_t x, int depth) {
  // Recursive: each nested collection scans one depth deeper. "{a: [1, 2]}" adds
  // FLOW-MAPPING-START, KEY, SCALAR, VALUE, FLOW-SEQUENCE-START, SCALAR, FLOW-ENTRY, SCALAR,
  // FLOW-SEQUENCE-END and FLOW-MAPPING-END, and returns 11.
  if (depth >= kMaxFlowDepth)
    return 0;
  const bool map = ln.p[x] == '{';
  const char close = map ? '}' : ']';
  const Tok endTok = map ? Tok::FlowMappingEnd : Tok::FlowSequenceEnd;
  add(map ? Tok::FlowMappingStart : Tok::FlowSequenceStart);
  std::size_t i = skipSpaces(ln, x + 1);
  // An opening bracket with nothing after it on the line declines.
  if (i == ln.size)
    return 0;
  if (ln.p[i] == close) {
    add(endTok);
    return i + 1;
  }
  for (;;) {
    if (map) {
      // A mapping entry must be a scalar key, then a `:` and a space, then a value that is not
      // empty.
      const std::size_t keyStart = i;
      add(Tok::Key);
      std::size_t e = 0;
      if (ln.p[i] == '\'' || ln.p[i] == '"')
        e = scanQuoted(ln, i, &add(Tok::Scalar));
      else
        e = scanFlowScalar(ln, i, true);
      if (e == 0 || e == kMultiLine)
        return 0;
      const std::size_t z = skipSpaces(ln, e);
      // The key is measured from its first byte to its colon, against the same limit as block
      // keys.
      if (z + 1 >= ln.size || ln.p[z] != ':' || ln.p[z + 1] != ' ' ||
          z - keyStart > kMaxKeyBytes)
        return 0;
      add(Tok::Value);
      i = skipSpaces(ln, z + 1);
      if (i == ln.size || ln.p[i] == ',' || ln.p[i] == close)
        return 0;
    }
    std::size_t e = 0;
    switch (ln.p[i]) {
      case '[':
      case '{':
        e = scanFlow(ln, i, depth + 1);
        break;
      case '\'':
      case '"':
        e = scanQuoted(ln, i, &add(Tok::Scalar));
        break;
      case '*': {
        e = i + 1;
        while (e < ln.size && anchorChar(ln.p[e]))
          ++e;
        // An alias must be followed by a space, a comma or a closing bracket.
        if (e == i + 1 || e == ln.size ||
            std::strchr(" ,]}", ln.p[e]) == nullptr)
          return 0;
        setView(add(Tok::Alias), i + 1, e);
        break;
      }
      default:
        e = scanFlowScalar(ln, i, false);
        break;
    }
    // A quoted scalar that does not close on this line declines the collection.
    if (e == 0 || e == kMultiLine)
      return 0;
    i = skipSpaces(ln, e);
    if (i == ln.size)
      return 0;
    if (ln.p[i] == ',') {
      add(Tok::FlowEntry);
      i = skipSpaces(ln, i + 1);
      if (i == ln.size || std::strchr(",]}", ln.p[i]) != nullptr)
        return 0;  // a trailing or doubled comma
      continue;
    }
    // After an entry only a comma or this collection's own closing bracket may follow.
    if (ln.p[i] != close)
      return 0;
    add(endTok);
    return i + 1;
  }
}

}  // namespace marlix
