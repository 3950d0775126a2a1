#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fast/line_window.h"
#include "fast/stack.h"
#include "read/yaml_events.h"

namespace marlix::inline MARLIX_FAST_NS {

// The tokens of libyaml's scanner that the fast event source produces.
enum class TokenType : std::uint8_t {
  StreamStart,
  StreamEnd,
  BlockSequenceStart,
  BlockMappingStart,
  BlockEnd,
  FlowSequenceStart,
  FlowSequenceEnd,
  FlowMappingStart,
  FlowMappingEnd,
  BlockEntry,
  FlowEntry,
  Key,
  Value,
  Alias,
  Anchor,
  Scalar,
};

struct Token {
  TokenType type = TokenType::StreamEnd;
  std::uint8_t style = 0;  // a scalar's libyaml style number
  bool owned = false;      // the text is in `own`, not in the window
  int line = 0;            // of the start mark, from 0
  std::uint64_t at = 0;    // the text in the window: offset and size
  std::size_t size = 0;
  std::string own;
};

// What the line path asks of the next line with content (directTake), by
// the parser state it is in (FastEvents::Impl::directMode, events.cc).
enum class DirectMode : std::uint8_t {
  MappingKey,       // a key of the block mapping at the current indentation
  NestedKey,        // after `key:` with nothing after it: the first key of a
                    // mapping nested deeper, or the first entry of a sequence
  SequenceEntry,    // an entry of the block sequence at the current column
  IndentlessEntry,  // an entry of an indentless sequence
};

// The shape of a line that the line path read whole, or the end of one
// collection; its events are written where directTake() was told.
struct DirectLine {
  enum class Kind : std::uint8_t {
    Close,  // a less indented line: the innermost collection ends
    Pair,   // `key: value` on one line
    Open,   // `key:` with nothing after it
    Item,   // `- value`
  };
  Kind kind = Kind::Close;
  // A Pair or Open that starts a block mapping at its key's column: the
  // first key after an Open, or a compact `- key: value` entry.
  bool opens = false;
  // An Item after an Open: the first entry of a block sequence (the line's
  // `-` deeper than the key) or of an indentless one (at the key's column).
  bool startsSequence = false;
  bool indentless = false;
  unsigned events = 0;  // how many were written
};

// Turns the lines of a LineWindow into libyaml 0.2.5's tokens, with their
// start lines, for the block-style subset that API documents use: block
// mappings with one-line plain or quoted keys and explicit `? key` entries,
// block sequences (indented, indentless, compact), plain and quoted scalars
// (also over several lines), literal and folded block scalars without an
// indentation indicator, flow collections on one line, anchors and aliases.
// Anything else, and anything libyaml's scanner would refuse, is declined.
// The tokens of one line (with the lines a scalar continues on) are made
// together. Its parts: the token queue and the lines up to their scalars
// (tokens.cc), quoted scalars (quoted.cc), block scalars (block_scalar.cc),
// flow collections (flow.cc), and the line path, which reads whole lines
// without tokens (direct.h, direct.cc, direct_scanned.cc).
class FastScanner {
 public:
  explicit FastScanner(ByteSource& source);

  enum class Outcome { Ok, Declined, Failed };

  // The next token, made if need be: its fields stay valid until the token
  // after it is asked for.
  Outcome peek(const Token** t) {
    if (head_ == count_) {
      if (Outcome st = fetch(); st != Outcome::Ok)
        return st;
    }
    *t = &tokens_[head_];
    return Outcome::Ok;
  }
  void skip() { ++head_; }

  std::string_view text(const Token& t) const {
    return t.owned ? std::string_view(t.own)
                   : std::string_view(window_.at(t.at), t.size);
  }

  // The line path, in two steps. directLine: when no token is waiting,
  // reads the next line with content into *ln (blank and comment lines
  // consumed), false if there is none or it is a document marker.
  // directTake: if that line has one of the shapes that make most of API
  // documents, as `mode` asks, and nothing on it or after it leaves the
  // outcome in doubt, takes it whole: its events into events[0],
  // events[1], ... (at most kDirectEvents), its shape into *out, the line
  // consumed (a Close consumes nothing but closes one indentation level, and
  // the line may be taken again; a line that opens a mapping or sequence opens
  // its level). false leaves everything as it was: the tokens then take the
  // line.
  inline bool directLine(LineWindow::Line* ln);
  inline bool directTake(DirectMode mode, const LineWindow::Line& ln,
                         Event* events, DirectLine* out);
  // The most events directTake() writes for one line: the start of the
  // mapping the line opens, its key, and a flow mapping of two pairs or a
  // flow sequence of four entries (`items: {type: string, format: uri}`
  // under a `key:`).
  static constexpr unsigned kDirectEvents = 8;
  // The line (from 0) of the last line directTake() took.
  int lineOfDirect() const { return curLine_; }
  // The VALUE token of a key that directTake() gave as Open, for the tokens to
  // go on from.
  void queueValue(int line) {
    head_ = 0;
    count_ = 0;
    addAt(TokenType::Value, line);
  }

  const std::string& readError() const { return window_.readError(); }
  std::uint64_t bytesRead() const { return window_.bytesRead(); }

 private:
  using Line = LineWindow::Line;

  Outcome fetch();
  Outcome fetchLine();
  Outcome streamEnd();
  Outcome scanLine(const Line& ln, std::size_t x);
  Outcome scanNode(const Line& ln, std::size_t x, bool keyAllowed,
                   bool required);
  Outcome scanValue(const Line& ln, std::size_t x);
  Outcome scanPlain(const Line& ln, std::size_t x, bool keyAllowed,
                    bool required, bool anchored);
  // The lines after the first that a plain scalar *t goes on over, its
  // collection's column need - 1.
  Outcome plainRest(Token* t, int need);
  Outcome scanBlockScalar(const Line& ln, std::size_t x);
  // A literal or folded scalar whose header is at ln.p[x], in a collection
  // at column `indent`, into *t; consumes its lines.
  Outcome blockScalar(const Line& ln, std::size_t x, int indent, Token* t);
  // A one-line quoted scalar at ln.p[x] into *t; the index past its closing
  // quote, kMultiLine when it goes on over the next line, or 0 to decline.
  std::size_t scanQuoted(const Line& ln, std::size_t x, Token* t);
  static constexpr std::size_t kMultiLine = ~std::size_t{0};
  // The same for a quoted scalar over several lines, from the line it
  // starts on: *last is the line it ends on, *end the index past its quote.
  Outcome quotedLines(Line ln, std::size_t x, Token* t, Line* last,
                      std::size_t* end);
  // Consumes *ln and reads the line after it into *ln.
  Outcome advanceLine(Line* ln);
  std::size_t scanFlow(const Line& ln, std::size_t x, int depth);
  std::size_t scanFlowScalar(const Line& ln, std::size_t x, bool key);
  // Before a key's scalar: the mapping start if the key opens one, and the
  // KEY; false for a key too long to be certain of.
  bool addKeyStart(std::size_t keyCol, std::size_t keyBytes);
  // Adds the scalar scanned into scratch_.
  void takeScratch();
  bool endOfLine(const Line& ln, std::size_t x, bool commentOk);

  Token& add(TokenType type);
  Token& addAt(TokenType type, int line);
  // The text of the line being scanned from index `from` to `to`.
  void setView(Token& t, std::size_t from, std::size_t to);
  bool rollIndent(int column, TokenType type);
  void unroll(int column, int line);
  void consume(const Line& ln) {
    if (!ln.newline)
      return consumeLast(ln);
    pos_ += ln.size + 1;
    ++lineNo_;
  }
  // consume() of a last line, without a line feed.
  void consumeLast(const Line& ln);

  // The line path's parts (direct.cc). Each writes its events from
  // the k-th of the places directTake() was given on.
  enum class PairOutcome { Pair, NoKey, Declined };
  // A `key: value` or `key:` at ln.p[sp], the mapping's column.
  PairOutcome directPair(const Line& ln, std::size_t sp, unsigned k,
                         DirectLine* out);
  bool directItem(const Line& ln, std::size_t sp, unsigned k, DirectLine* out);
  // The value at ln.p[x] of a pair or item whose collection is at column
  // need - 1; a plain one may look ahead at the next line.
  inline bool directValue(const Line& ln, std::size_t x, std::size_t need,
                          unsigned k, DirectLine* out);
  // scanQuoted for the line path, with a shortcut for the scalars that
  // need no decoding.
  std::size_t directQuoted(const Line& ln, std::size_t x, Token* t);
  // The values that go on past their line (direct_scanned.cc), read with the
  // token path's rules into directValue_: a block scalar whose header is at
  // ln.p[x], a quoted scalar whose closing quote is on a later line, and a
  // plain scalar from x to last whose next line may continue it. false
  // leaves the lines where they were.
  bool directBlock(const Line& ln, std::size_t x, std::size_t need, unsigned k,
                   DirectLine* out);
  bool directQuotedLines(const Line& ln, std::size_t x, unsigned k,
                         DirectLine* out);
  bool directPlain(const Line& ln, std::size_t x, std::size_t last,
                   std::size_t need, unsigned k, DirectLine* out);
  // A flow collection at ln.p[x] that ends on its line, read with the token
  // path's scanFlow into the token queue and written as its events (the
  // collection's start, its scalars and aliases, its end) from the k-th on;
  // false for one nested, or whose events would not fit in the places left
  // (direct_scanned.cc).
  bool directFlow(const Line& ln, std::size_t x, unsigned k, DirectLine* out);
  // The first line not consumed, put back where such a value is declined.
  struct ReadPosition {
    std::uint64_t pos;
    int line;
    int eofColumn;
  };
  // Gives directValue_ as the k-th event once its lines were read with
  // outcome st, or puts the lines back at `from`.
  bool directSpan(Outcome st, const ReadPosition& from, unsigned k,
                  DirectLine* out);
  Event* directEvent(unsigned k, EventType type) {
    Event* e = directEvents_ + k;
    e->reset(type, curLine_ + 1);
    return e;
  }

  LineWindow window_;
  std::vector<Token> tokens_;  // tokens_[head_, count_) are not taken yet
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  Token scratch_;    // a quoted scalar that may turn out to be a key
  Token directKey_;  // the line path's quoted key and value
  Token directValue_;
  Event* directEvents_ = nullptr;  // where directTake() writes
  FastStack<int> indents_;
  int indent_ = -1;
  std::uint64_t pos_ = 0;  // offset of the next line not consumed
  int lineNo_ = 0;         // its line number, from 0
  std::uint64_t cur_ = 0;  // offset of the line being scanned
  int curLine_ = 0;        // its line number
  int eofColumn_ = 0;      // characters on a last line without a line feed
  bool started_ = false;
  bool ended_ = false;
};

}  // namespace marlix::inline MARLIX_FAST_NS
