/*
 * Builds YAML test documents from an Rng, so each document depends only on the stream of draws it
 * is given. Gen writes into one buffer by recursive descent: document picks a root shape, mapping
 * and sequence call value for each entry, and value chooses a scalar style, a flow collection or a
 * nested block. The column n is passed down so that bodies are indented past their parent. While
 * one document is built, Gen shares its anchor names, a depth counter and a tame flag; tame
 * withholds refused constructs and caps size. mutateDocument applies line-aware random edits, and
 * excerpt cuts out a run of whole lines.
 */
#include "doc_gen.h"

#include <algorithm>
#include <cstddef>

namespace marlix::fastproof {

// Folds seed and index into one state and returns that generator's second output, so a document's
// seed depends only on these two values.
std::uint64_t documentSeed(std::uint64_t seed, std::uint64_t index) {
  Rng rng(seed * 0x100000001b3ULL ^ (index + 0x51ed27ULL));
  rng.next();
  return rng.next();
}

namespace {

// Words a plain scalar may hold in block context, at any place.
const char* const kWords[] = {
    "user",
    "order",
    "id",
    "name",
    "type",
    "string",
    "integer",
    "object",
    "200",
    "404",
    "-1",
    "0x1F",
    "1.5",
    "1e3",
    "true",
    "false",
    "null",
    "~",
    "yes",
    "2024-01-02",
    "v1.2.3",
    "a-b",
    "x.y",
    "/users/{id}",
    "a:b",
    "a#b",
    "it's",
    "say\"hi\"",
    "50%",
    "a,b",
    "[x]",
    "{y}",
    "key=value",
    "-x",
    "?y",
    "é",
    "订单",
    "用户不存在，请稍后重试",
    "😀",
    "ça",
    "日本語",
    "a\\b",
    "http://example.com/a?b=c#d",
    "*star",
    "&amp",
    "!bang",
    "|pipe",
    ">gt",
    "@at",
    "`tick`",
    "x--",
    "..",
    "a...b",
    "--x",
    "-",
    "?",
    ":x",
};
// Words that are safe inside flow collections too.
const char* const kFlowWords[] = {
    "a", "b",    "id", "user", "200", "-1",   "1.5",  "true", "null", "~",
    "é", "订单", "😀",  "x.y",  "a-b", "/p/x", "it's", "a#b",  "v:1",
};
// First words of a plain scalar.
const char* const kLeads[] = {
    "user", "Returns",    "200", "-5",  "0.5",  "true", "null",
    "é",    "订单",       "a:b", "x#y", "-x",   "?x",   ":x",
    "/p",   "http://x/y", "😀",   "a'b", "a\\b",
};
const char* const kEscapes[] = {
    "\\n",     "\\t",         "\\\"",    "\\\\",    "\\ ", "\\/", "\\u00e9",
    "\\u4e8c", "\\U0001F600", "\\x41",   "\\0",     "\\a", "\\b", "\\e",
    "\\f",     "\\r",         "\\v",     "\\N",     "\\_", "\\L", "\\P",
    "\\u2028", "\\x7f",       "\\uFFFF", "\\u0000",
};
// Escapes libyaml refuses, or whose character its reader would.
const char* const kBadEscapes[] = {"\\q", "\\x4", "\\u12", "\\uD800",
                                   "\\U00110000"};
// Fragments outside the served subset: tags, a tab, a carriage return, a directive sign, document
// markers and raw byte sequences. outside() puts one before a plain value in untamed documents
// only.
const char* const kOutside[] = {
    "!!str ", "!x ",  "\t",           "\r",       "%",
    "---",    "...",  "\xef\xbb\xbf", "\xc2\x85", "\xe2\x80\xa8",
    "\x01",   "\xff", "\xed\xa0\x80",
};

// Builds one document into out_. The Rng is held by reference, so the exact order of draws fixes
// the output.
class Gen {
 public:
  explicit Gen(Rng& rng) : rng_(rng) {}

  std::string document() {
    // Half the documents are tame: no byte or construct put in on purpose
    // to be refused or declined, and smaller, so that more of them are
    // transcribed whole.
    tame_ = rng_.chance(50);
    // What comes before the root: a document start, comments, empty lines.
    const char* const kHeads[] = {"---\n", "--- # c\n", "# head\n",
                                  "\n\n",  "  \n",      "#\n---\n"};
    if (rng_.chance(12))
      out_ += rng_.pick(kHeads);
    // The root mostly at column 0.
    const int root = rng_.chance(90) ? 0 : rng_.range(1, 3);
    // shape is uniform over 0..99. Below 80 gives a mapping, 80 to 91 a sequence, 92 to 95 one
    // plain line, and 96 to 99 a lone comment.
    const int shape = rng_.range(0, 99);
    if (shape < 80) {
      mapping(root, false);
    } else if (shape < 92) {
      sequence(root);
    } else if (shape < 96) {
      out_ += plainLine();
      out_ += '\n';
    } else {
      comment(0);
    }
    // What may follow it: a document end, a second document.
    const char* const kTails[] = {"...\n", "---\n", "--- x\n", "...\n# c\n"};
    if (!tame_ && rng_.chance(4))
      out_ += rng_.pick(kTails);
    // finish runs last because it may take away the final line break that every builder leaves.
    finish();
    return std::move(out_);
  }

 private:
  void indent(int n) { out_.append(static_cast<std::size_t>(n), ' '); }

  void trailingSpaces() {
    if (rng_.chance(8))
      out_.append(rng_.below(3) + 1, ' ');
  }

  // Each inline comment starts after a space, so YAML reads it as a comment and not as part of the
  // preceding plain scalar.
  void endLine() {
    if (rng_.chance(6)) {
      out_ += rng_.chance(50) ? " # note" : "  #c: d";
    }
    trailingSpaces();
    out_ += '\n';
  }

  void comment(int n) {
    // Three in ten comments go to a random column from 0 to 6 whatever n is, since a comment
    // line's indentation does not affect the structure.
    indent(rng_.chance(70) ? n : rng_.range(0, 6));
    out_ += rng_.chance(50) ? "# a comment: with - things" : "#";
    trailingSpaces();
    out_ += '\n';
  }

  void between(int n) {
    if (rng_.chance(8))
      comment(n);
    if (rng_.chance(6)) {
      // An empty line sometimes gets 1 to 8 spaces, which still reads as an empty line.
      if (rng_.chance(30))
        indent(rng_.range(1, 8));
      out_ += '\n';
    }
  }

  void outside() {
    if (!tame_ && rng_.chance(2))
      out_ += rng_.pick(kOutside);
  }

  std::string plainLine() {
    // A lead word, then 0 to 4 words, mostly single-spaced; a draw of 2 could give "Returns a:b
    // -1".
    std::string s = rng_.pick(kLeads);
    const int n = rng_.range(0, 4);
    for (int i = 0; i < n; ++i) {
      s += rng_.chance(90) ? " " : "  ";
      s += rng_.pick(kWords);
    }
    return s;
  }

  std::string anchorName() {
    static const char* const kNames[] = {"a", "base", "x-y", "p_1", "Z9", "a"};
    // Now and then a name libyaml refuses.
    std::string name = !tame_ && rng_.chance(2) ? "e.f" : rng_.pick(kNames);
    // The appended digit 0 to 3 makes names repeat, so anchors get redefined and aliases hit
    // existing names.
    name += std::to_string(rng_.below(4));
    return name;
  }

  // "&name " now and then; records the name for aliases.
  void maybeAnchor() {
    if (!rng_.chance(10))
      return;
    std::string name = anchorName();
    // Every name written is recorded, refused ones too, so later aliases may point at them.
    anchors_.push_back(name);
    out_ += '&' + name;
    // In untamed documents a '#' or ':' may follow the name directly, before its space.
    if (!tame_ && rng_.chance(3))
      out_ += rng_.chance(50) ? "#" : ":";
    out_ += ' ';
  }

  std::string alias() {
    // When no anchor exists yet, and in 5 percent of other cases, the alias uses a fresh name that
    // may never have been anchored.
    std::string a = anchors_.empty() || rng_.chance(5)
                        ? "*" + anchorName()
                        : "*" + anchors_[rng_.below(anchors_.size())];
    // Now and then a character right after the name.
    const char* const kAfter[] = {"#", ":", ",", "]", "}", " #c", "'", "x"};
    if (!tame_ && rng_.chance(3))
      a += rng_.pick(kAfter);
    return a;
  }

  std::string key() {
    const int r = rng_.range(0, 99);
    if (r < 3)  // near libyaml's 1024-byte limit of an implicit key
      return longKey();
    std::string k;
    // r 3 to 74 gives a flow word, 75 to 85 a single-quoted key, 86 to 95 a double-quoted key with
    // an optional escape, and 96 to 99 a plain lead word.
    if (r < 75) {
      k = rng_.pick(kFlowWords);
      if (rng_.chance(20)) {
        k += ' ';
        k += rng_.pick(kWords);
      }
    } else if (r < 86) {
      k = rng_.chance(20) ? "'x''s'" : "'quoted key'";
    } else if (r < 96) {
      // One draw a statement where two would meet in one expression: the
      // order of their evaluation is the compiler's, and documents must be
      // the same in every build.
      k = "\"" + std::string(rng_.pick(kFlowWords));
      if (rng_.chance(30))
        k += rng_.pick(kEscapes);
      k += '"';
    } else {
      k = rng_.pick(kLeads);
    }
    return k;
  }

  // Appends until the target of 1012 to 1030 bytes is reached. "订" takes three bytes in UTF-8, so
  // a wide key can overshoot by up to two bytes: a target of 1013 stops at 1014. Quoting adds two
  // more bytes.
  std::string longKey() {
    std::string k;
    const bool wide = rng_.chance(40);
    const std::size_t target = static_cast<std::size_t>(rng_.range(1012, 1030));
    while (k.size() < target)
      k += wide ? "订" : "k";
    if (rng_.chance(30))
      k = "'" + k + "'";
    return k;
  }

  // Doubles each apostrophe, the one escape of single-quoted scalars, so "it's" is written as
  // it''s.
  void singleQuoted(std::string_view text) {
    for (char c : text) {
      out_ += c;
      if (c == '\'')
        out_ += '\'';
    }
  }

  void quotedSingle(int n) {
    out_ += '\'';
    // Three in four are one line. Continuation lines mostly sit 1 to 3 columns past n, but one in
    // five goes to a column from 0 to n. An extra break makes an empty line inside the scalar.
    const int lines = rng_.chance(75) ? 1 : rng_.range(2, 4);
    for (int i = 0; i < lines; ++i) {
      if (i > 0) {
        trailingSpaces();
        out_ += '\n';
        if (rng_.chance(20))
          out_ += '\n';
        indent(rng_.chance(80) ? n + rng_.range(1, 3) : rng_.range(0, n + 1));
      }
      singleQuoted(rng_.pick(kFlowWords));
      if (rng_.chance(30))
        out_ += "''";
      if (rng_.chance(40)) {
        out_ += rng_.chance(80) ? " " : "  ";
        singleQuoted(rng_.pick(kWords));
      }
    }
    out_ += '\'';
  }

  void quotedDouble(int n) {
    out_ += '"';
    const int lines = rng_.chance(75) ? 1 : rng_.range(2, 4);
    for (int i = 0; i < lines; ++i) {
      if (i > 0) {
        // A backslash before the break escapes it, so nothing is folded in there; otherwise
        // trailing spaces may come before the break.
        if (rng_.chance(30))
          out_ += '\\';
        else
          trailingSpaces();
        out_ += '\n';
        if (rng_.chance(20))
          out_ += '\n';
        indent(rng_.chance(80) ? n + rng_.range(1, 3) : rng_.range(0, n + 1));
      }
      out_ += rng_.pick(kFlowWords);
      // Each line gets 0 to 2 escapes. In untamed documents each escape has a 3 percent chance of
      // being one from kBadEscapes.
      for (int e = rng_.range(0, 2); e > 0; --e)
        out_ += !tame_ && rng_.chance(3) ? rng_.pick(kBadEscapes)
                                         : rng_.pick(kEscapes);
      if (rng_.chance(30)) {
        out_ += ' ';
        out_ += rng_.pick(kFlowWords);
      }
    }
    out_ += '"';
  }

  // After "key:" or "- ": the header line and the body below column n.
  void blockScalar(int n) {
    out_ += rng_.chance(50) ? '|' : '>';
    // "" is listed twice, so half the headers have no chomping indicator. The digit goes before or
    // after the chomping indicator, and both orders are accepted.
    const char* const kChomp[] = {"", "", "-", "+"};
    const std::string chomp = rng_.pick(kChomp);
    const int indicator = rng_.chance(20) ? rng_.range(1, 4) : 0;
    if (indicator != 0 && rng_.chance(50)) {
      out_ += std::to_string(indicator) + chomp;
    } else {
      out_ += chomp;
      if (indicator != 0)
        out_ += std::to_string(indicator);
    }
    if (rng_.chance(5))
      out_ += " # header";
    trailingSpaces();
    out_ += '\n';
    // body is the content column. With indicator 2 and n 4 it is 6; without an indicator, the
    // first content line sets the column.
    const int body = n + (indicator != 0 ? indicator : rng_.range(1, 4));
    if (rng_.chance(10)) {  // leading empty lines, some of spaces
      for (int i = rng_.range(1, 2); i > 0; --i) {
        // Now and then a leading empty line gets body + 1 spaces, wider than the content that
        // follows.
        indent(rng_.chance(90) ? rng_.range(0, body) : body + 1);
        out_ += '\n';
      }
    }
    const int lines = rng_.range(1, 5);
    bool content = false;
    for (int i = 0; i < lines; ++i) {
      const int r = rng_.range(0, 99);
      // From the second line on, r 0 to 9 writes an empty line and 10 to 14 a line of spaces only,
      // which may be deeper than body.
      if (r < 10 && i > 0) {
        out_ += '\n';
        continue;
      }
      if (r < 15 && i > 0) {
        indent(rng_.range(0, body + 3));
        out_ += '\n';
        continue;
      }
      // The first line sets the indentation where no indicator does.
      const bool first = !content;
      content = true;
      // Deeper lines come only after the first content line or with an indicator; without an
      // indicator, a deeper first line would itself set the indentation.
      indent(r < 30 && (!first || indicator != 0) ? body + rng_.range(1, 3)
                                                  : body);
      out_ += plainLine();
      if (rng_.chance(5))
        out_ += " # not a comment";
      trailingSpaces();
      out_ += '\n';
    }
    if (rng_.chance(15))
      out_ += '\n';
  }

  void flowNode(int depth) {
    const bool seq = rng_.chance(60);
    out_ += seq ? '[' : '{';
    const bool pad = rng_.chance(15);
    if (pad)
      out_ += ' ';
    const int items = rng_.chance(35) ? 0 : rng_.range(1, 4);
    for (int i = 0; i < items; ++i) {
      if (i > 0)
        out_ += rng_.chance(85) ? ", " : " , ";
      if (!seq) {
        out_ += rng_.pick(kFlowWords);
        out_ += ": ";
      }
      const int r = rng_.range(0, 99);
      // Past depth 3, every item is a plain word, which bounds the nesting of flow collections.
      if (r < 60 || depth > 3) {
        out_ += rng_.pick(kFlowWords);
        if (rng_.chance(10)) {
          out_ += ' ';
          out_ += rng_.pick(kFlowWords);
        }
      } else if (r < 70) {
        out_ += "'" + std::string(rng_.pick(kFlowWords)) + "'";
      } else if (r < 80) {
        out_ += "\"" + std::string(rng_.pick(kFlowWords)) + "\"";
      } else if (r < 87) {
        out_ += alias();
      } else {
        flowNode(depth + 1);
      }
    }
    if (pad)
      out_ += ' ';
    if (rng_.chance(2))
      out_ += ',';
    out_ += seq ? ']' : '}';
  }

  // A multi-line plain scalar after "key: " or "- " at column n.
  void plainMulti(int n) {
    // Continuation lines sit 1 to 4 columns past n, so they stay inside the scalar and never read
    // as a new key at column n.
    out_ += plainLine();
    for (int i = rng_.range(1, 3); i > 0; --i) {
      trailingSpaces();
      out_ += '\n';
      if (rng_.chance(20))
        out_ += '\n';
      indent(n + rng_.range(1, 4));
      out_ += rng_.pick(kWords);
      if (rng_.chance(50)) {
        out_ += ' ';
        out_ += rng_.pick(kWords);
      }
    }
    endLine();
  }

  // The value after "key:" of a mapping at column n (or after "- " of a
  // sequence at column n): ends with its last line's break.
  void value(int n, bool item) {
    // A tame document past depth 5 or 1500 bytes, or an untamed one past depth 12 or 6000 bytes,
    // gets a single plain word here. This bounds both recursion and size.
    if (depth_ > (tame_ ? 5 : 12) || out_.size() > (tame_ ? 1500 : 6000)) {
      out_ += ' ';
      out_ += rng_.pick(kWords);
      out_ += '\n';
      return;
    }
    // r 0 to 29 plain, 30 to 34 multi-line plain, 35 to 41 single-quoted, 42 to 49 double-quoted,
    // 50 to 57 block scalar, 58 to 64 flow collection, 65 to 68 alias, 69 to 71 empty, 72 to 86
    // nested mapping, 87 to 99 nested sequence.
    const int r = rng_.range(0, 99);
    if (r < 30) {
      out_ += ' ';
      maybeAnchor();
      outside();
      out_ += plainLine();
      endLine();
    } else if (r < 35) {
      out_ += ' ';
      plainMulti(n);
    } else if (r < 42) {
      out_ += ' ';
      maybeAnchor();
      quotedSingle(n);
      endLine();
    } else if (r < 50) {
      out_ += ' ';
      maybeAnchor();
      quotedDouble(n);
      endLine();
    } else if (r < 58) {
      out_ += ' ';
      maybeAnchor();
      blockScalar(n);
    } else if (r < 65) {
      out_ += ' ';
      maybeAnchor();
      flowNode(0);
      endLine();
    } else if (r < 69) {
      out_ += ' ' + alias();
      endLine();
    } else if (r < 72) {
      trailingSpaces();
      out_ += '\n';  // an empty value
    } else if (r < 87) {
      if (rng_.chance(15)) {
        out_ += ' ';
        maybeAnchor();
        // maybeAnchor either wrote nothing, leaving the space added just before, or ended its
        // output with a space. Either way that last space is dropped, so the line ends right after
        // the colon or the anchor.
        if (out_.back() == ' ')
          out_.pop_back();
      }
      endLine();
      ++depth_;
      mapping(n + (rng_.chance(70) ? 2 : rng_.range(1, 4)), false);
      --depth_;
    } else {
      if (rng_.chance(10)) {
        out_ += ' ';
        maybeAnchor();
        if (out_.back() == ' ')
          out_.pop_back();
      }
      endLine();
      ++depth_;
      // Indentless under a key, now and then.
      sequence(!item && rng_.chance(40) ? n : n + rng_.range(1, 4));
      --depth_;
    }
  }

  // A block mapping at column n; `compact` when its first key follows "- ".
  void mapping(int n, bool compact) {
    // The root mapping gets 1 to 8 entries, nested ones 1 to 4.
    const int entries = rng_.range(1, depth_ == 0 ? 8 : 4);
    for (int i = 0; i < entries; ++i) {
      // The first key of a compact mapping follows "- " on the same line, so it gets no
      // indentation and no comment before it.
      if (!(compact && i == 0)) {
        between(n);
        indent(n);
      }
      const int r = rng_.range(0, 99);
      // A merge key is written only once an anchor exists. Its value is one alias or a flow
      // sequence of two.
      if (r < 4 && !anchors_.empty()) {
        out_ += "<<: ";
        if (rng_.chance(50)) {
          out_ += alias();
        } else {
          // The first alias is drawn in its own statement, so the two alias() calls run in a fixed
          // order.
          const std::string first = alias();
          out_ += '[' + first + ", " + alias() + ']';
        }
        endLine();
        continue;
      }
      // r 4 to 7, or 0 to 7 while no anchor exists, gives an explicit key: "? " and the key on one
      // line, then ':' alone at column n on the next.
      if (r < 8) {  // an explicit key
        out_ += "? ";
        if (rng_.chance(70))
          out_ += plainLine();
        else
          out_ += longKey();
        endLine();
        indent(n);
        out_ += ':';
        value(n, false);
        continue;
      }
      out_ += key();
      if (rng_.chance(3))
        out_ += ' ';
      out_ += ':';
      value(n, false);
    }
  }

  void sequence(int n) {
    const int items = rng_.range(1, 4);
    for (int i = 0; i < items; ++i) {
      between(n);
      indent(n);
      out_ += '-';
      const int r = rng_.range(0, 99);
      // Compact forms stop at depth 10. The inner mapping starts at n + 2, the column just after
      // "- ".
      if (r < 20 && depth_ < 10) {  // compact mapping
        out_ += ' ';
        ++depth_;
        mapping(n + 2, true);
        --depth_;
      } else if (r < 25 && depth_ < 10) {  // compact sequence
        out_ += ' ';
        ++depth_;
        // inner is the column of the inner "- ", so a second item lines up under the first.
        const int inner = n + 2;
        out_ += "- ";
        out_ += plainLine();
        endLine();
        if (rng_.chance(50)) {
          indent(inner);
          out_ += "- ";
          out_ += rng_.pick(kWords);
          endLine();
        }
        --depth_;
      } else {
        value(n, true);
      }
    }
  }

  void finish() {
    const int r = rng_.range(0, 99);
    // r 0 to 14 drops the final break, sometimes leaving two spaces instead. If r is below 15 but
    // the text does not end in a break, the r < 18 test still holds and "# last" is appended. r 18
    // to 19 appends three spaces.
    if (r < 15 && !out_.empty() && out_.back() == '\n') {
      out_.pop_back();  // no final line break
      if (rng_.chance(20))
        out_ += "  ";
    } else if (r < 18) {
      out_ += "# last";
    } else if (r < 20) {
      out_ += "   ";
    }
  }

  // Every draw advances the caller's generator.
  Rng& rng_;
  std::string out_;
  // Every anchor name written so far, duplicates included, for alias() to pick from.
  std::vector<std::string> anchors_;
  // Nesting of block collections, raised around each nested mapping or sequence and lowered after
  // it.
  int depth_ = 0;
  bool tame_ = false;
};

// Bytes for mutations. Space is listed twice, so it is drawn twice as often.
const char kInteresting[] = {' ', ' ', ':', '-',  '#',  '\'', '"', '\n', '\t',
                             '|', '>', '[', ']',  '{',  '}',  ',', '&',  '*',
                             '!', '?', '%', '\\', '\r', 'a',  '0', '.'};

// Returns the byte after the last break before pos, or 0. For "ab\ncd", pos 3 gives 3, and pos 2
// (the break) gives 0, so a break belongs to the line it ends.
std::size_t lineStart(const std::string& s, std::size_t pos) {
  const std::size_t nl = pos == 0 ? std::string::npos : s.rfind('\n', pos - 1);
  return nl == std::string::npos ? 0 : nl + 1;
}

// A pos on a break gives the byte after that break. With no break at or after pos, the result is
// the document's size.
std::size_t lineEnd(const std::string& s, std::size_t pos) {  // past its '\n'
  const std::size_t nl = s.find('\n', pos);
  return nl == std::string::npos ? s.size() : nl + 1;
}

}  // namespace

// A fresh Gen per call, so anchors, depth and the tame flag are never carried from one document to
// the next.
std::string generateDocument(Rng& rng) {
  return Gen(rng).document();
}

std::string mutateDocument(Rng& rng, std::string doc) {
  // Six in ten mutants get one edit, the rest 2 to 4. Each edit draws its place again on the
  // document as already edited.
  const int edits = rng.chance(60) ? 1 : rng.range(2, 4);
  for (int e = 0; e < edits; ++e) {
    // pos may equal the size, so an insert can go at the very end.
    const std::size_t pos = rng.below(doc.size() + 1);
    const std::size_t a = lineStart(doc, pos);
    const std::size_t b = lineEnd(doc, pos);
    switch (rng.below(12)) {
      case 0:  // change a byte
        if (!doc.empty())
          doc[std::min(pos, doc.size() - 1)] =
              rng.chance(70) ? rng.pick(kInteresting)
                             : static_cast<char>(rng.below(256));
        break;
      case 1:  // insert a byte
        doc.insert(pos, 1, rng.pick(kInteresting));
        break;
      case 2:  // remove a byte
        if (pos < doc.size())
          doc.erase(pos, 1);
        break;
      case 3:  // delete a line
        // On a document ending in a break with pos at its end, a equals b and nothing is removed.
        doc.erase(a, b - a);
        break;
      case 4:  // duplicate a line
        doc.insert(a, doc.substr(a, b - a));
        break;
      case 5: {  // re-indent a line, or a run of lines
        const std::size_t count = rng.chance(70) ? 1 : rng.range(2, 8);
        const bool deeper = rng.chance(50);
        const std::size_t by = rng.range(1, 2);
        std::size_t at = a;
        for (std::size_t i = 0; i < count && at < doc.size(); ++i) {
          if (deeper) {
            doc.insert(at, by, ' ');
          } else {
            // Dedenting removes only leading spaces, at most by of them, so a line with fewer
            // spaces loses only the ones it has.
            std::size_t k = 0;
            while (k < by && at + k < doc.size() && doc[at + k] == ' ')
              ++k;
            doc.erase(at, k);
          }
          // Moves on to the next line of the edited text; the loop ends early at the document's
          // end.
          at = lineEnd(doc, at);
        }
        break;
      }
      case 6: {  // trailing spaces
        std::size_t end = b;
        // The spaces go before the line's break, not after it.
        if (end > a && doc[end - 1] == '\n')
          --end;
        doc.insert(end, rng.below(3) + 1, ' ');
        break;
      }
      case 7: {  // a tab in the line's indentation or after its text
        std::size_t at = a;
        while (at < doc.size() && doc[at] == ' ')
          ++at;
        // With leading spaces present, the last one may become a tab. Otherwise a tab, or " \t#
        // t", goes just before the line's break.
        if (rng.chance(50) && at > a)
          doc[at - 1] = '\t';
        else
          doc.insert(b > a && b <= doc.size() && doc[b - 1] == '\n' ? b - 1 : b,
                     rng.chance(50) ? "\t" : " \t# t");
        break;
      }
      case 8:  // the final line break goes, or comes
        if (!doc.empty() && doc.back() == '\n')
          doc.pop_back();
        else
          doc += '\n';
        break;
      case 9:  // cut short
        doc.erase(pos);
        break;
      case 10: {  // swap a line with the next
        // c ends the following line. If that line is the last one and has no break, the break
        // moves over so the two stay separated: "a\nb" becomes "b\na".
        const std::size_t c = lineEnd(doc, b);
        std::string first = doc.substr(a, b - a);
        std::string second = doc.substr(b, c - b);
        if (!second.empty() && second.back() != '\n' && !first.empty() &&
            first.back() == '\n') {
          first.pop_back();
          second += '\n';
        }
        doc.replace(a, c - a, second + first);
        break;
      }
      default: {  // a space or a colon-space into the line's text
        doc.insert(pos, rng.chance(50) ? ": " : " ");
        break;
      }
    }
  }
  return doc;
}

std::string excerpt(Rng& rng, std::string_view doc) {
  // Now and then a whole large one, for reads and lines across the fast
  // source's window.
  if ((doc.size() <= 3000 && rng.chance(50)) || rng.chance(3))
    return std::string(doc);
  // Whole lines from a random one on.
  std::vector<std::size_t> starts{0};
  // Records each line start. A break that ends the document adds none, so every recorded start has
  // text after it.
  for (std::size_t i = 0; i < doc.size(); ++i)
    if (doc[i] == '\n' && i + 1 < doc.size())
      starts.push_back(i + 1);
  const std::size_t first = rng.chance(20) ? 0 : rng.below(starts.size());
  const std::size_t count = static_cast<std::size_t>(rng.range(3, 120));
  // last is one past the final line taken. With 10 starts, first 8 and count 5, last is 10, and to
  // becomes the document's end.
  const std::size_t last = std::min(starts.size(), first + count);
  const std::size_t from = starts[first];
  const std::size_t to = last < starts.size() ? starts[last] : doc.size();
  // cut is the first line's indentation, stripped from each later line that has at least that
  // much.
  std::size_t cut = 0;
  while (from + cut < to && doc[from + cut] == ' ')
    ++cut;
  const bool pastTree = rng.chance(20);
  std::string out;
  out.reserve(to - from);
  std::size_t at = from;
  while (at < to) {
    std::size_t end = doc.find('\n', at);
    end = end == std::string_view::npos || end >= to ? to : end + 1;
    std::size_t k = 0;
    while (k < cut && at + k < end && doc[at + k] == ' ')
      ++k;
    // Mostly a whole subtree: up to the first line less indented.
    if (k < cut && at + k + 1 < end && doc[at + k] != '#' && !pastTree)
      break;
    // Strips at most cut spaces; a less indented line kept under pastTree loses only the spaces it
    // has.
    out.append(doc.substr(at + k, end - at - k));
    at = end;
  }
  return out;
}

}  // namespace marlix::fastproof
