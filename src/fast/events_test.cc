#include "fast/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "read/trickle_source_for_test.h"
#include "read/yaml_decode.h"
#include "read/yaml_events.h"

namespace marlix {
namespace {

// One event as text: type, line, style, anchor, text.
std::string show(const Event& e) {
  return std::to_string(static_cast<int>(e.type)) + "@" +
         std::to_string(e.line) + " s" + std::to_string(e.style) + " &" +
         std::string(e.anchor) + " !" + std::string(e.tag) + " '" +
         std::string(e.text) + "'";
}

// libyaml's events up to its end or failure.
std::vector<std::string> libyamlEvents(const std::string& doc, bool* ok) {
  StringSource src(doc);
  EventSource events(src);
  std::vector<std::string> out;
  Event ev;
  *ok = true;
  for (;;) {
    if (!events.next(&ev)) {
      *ok = false;
      return out;
    }
    out.push_back(show(ev));
    if (ev.type == EventType::StreamEnd)
      return out;
  }
}

enum class Outcome { Same, Declined };

// Runs FastEvents over `source` beside libyaml's events of `doc`: every
// event it gives must be libyaml's, except that where libyaml fails (its
// reader looks ahead) the events past its failure need only end in a
// decline. The outcome is whether FastEvents gave the whole stream.
Outcome compare(const std::string& doc, ByteSource& source) {
  bool ok = false;
  const std::vector<std::string> want = libyamlEvents(doc, &ok);
  FastEvents fast(source);
  Event ev;
  for (std::size_t k = 0;; ++k) {
    const FastEvents::Step st = fast.next(&ev);
    if (st == FastEvents::Step::Declined)
      return Outcome::Declined;
    EXPECT_EQ(st, FastEvents::Step::Event);
    if (st != FastEvents::Step::Event)
      return Outcome::Declined;
    if (k < want.size())
      EXPECT_EQ(show(ev), want[k]) << "event " << k;
    else
      EXPECT_FALSE(ok) << "events past libyaml's stream end";
    if (ev.type == EventType::StreamEnd) {
      EXPECT_TRUE(ok) << "a whole stream where libyaml fails";
      return Outcome::Same;
    }
  }
}

Outcome compare(const std::string& doc) {
  StringSource src(doc);
  return compare(doc, src);
}

// Documents inside the subset: libyaml's events exactly, with the last line
// break and without it.
TEST(FastEvents, GivesLibyamlsEventsForTheSubset) {
  const char* docs[] = {
      "a: b\n",
      "a: b\nc: d\n",
      "a:\n  b: c\n  d:\n    e: f\ng: h\n",
      "a:\nb: c\n",                        // an empty value before a key
      "a:\n  - x\n  - y\nb: z\n",          // an indented sequence
      "a:\n- x\n- y\nb: z\n",              // an indentless one, ended by a key
      "a:\n- x\n-\n- - y\n  - z\n",        // empty and compact entries
      "- a: b\n  c: d\n- e\n",             // a compact mapping in a sequence
      "a: one\n  two\n\n  three\nb: x\n",  // a plain scalar over lines
      "a: b  # c\n# d\ne: f#g\n",
      "a: x:y http://h/p\n",
      ("'a': 'it''s'\n\"b\": \"q \\\"x\\\" \\n\\t\\\\ \\/ \\u00e9 \\U0001F600 "
       "\\x41\"\n"),
      "a: 'x' #c\nb: \"y\"#c\n",
      ("a: |\n  l1\n\n   l2\n  l3  \n\nb: >-\n  f1\n  f2\n\n  f3\n   more\n  "
       "f4\n"),
      "a: |+\n  x\n\n\nb: >\n  y\n",
      "a: [x, 'y', \"z\", [1, 2], {k: v, 'l': [m]}, *q]\nb: []\nc: {}\n",
      "a: &x\n  b: c\nd: *x\ne: &y v\nf: &z\n- 1\n",
      "base: &b {k: v}\nm:\n  <<: [*b]\n  <<: *b\n",
      "k: 名前: no\n",  // not a key: declined, see below
      "键: 值\n列表:\n  - 项\n",
      "a:\n  b:\n    c: d\n  \n",  // spaces-only last lines
      "a: b\n   \n",
      // quoted scalars over lines: blanks around breaks, empty lines,
      // escaped breaks, a line at column 0
      ("a: 'x  \n\n   y\n\n\n z ''q'' '\nb: \"m \\\n\n  n \\t\n   \\  "
       "o\"\n"),
      "a:\n  'x\ny'  # c\nb: \"p\\\n\\ q\"\n",
      // explicit keys, one over two lines, and a mapping after their `:`
      "? a\n: b\nc: d\n",
      ("x:\n  ? long key\n    continued\n  : value\n  ? 'q'\n  : [1]\n  ? k\n"
       "  y: z\n"),
      "p:\n  ? very.long.key\n  : type: object\n    x: 1\n  q: 2\n",
      "- ? a\n  : b\n",
  };
  for (const char* d : docs) {
    const std::string doc = d;
    SCOPED_TRACE(doc);
    if (doc.find("名前: ") != std::string::npos) {
      EXPECT_EQ(compare(doc), Outcome::Declined);
      continue;
    }
    EXPECT_EQ(compare(doc), Outcome::Same);
    std::string cut = doc;
    while (!cut.empty() && cut.back() == '\n')
      cut.pop_back();
    SCOPED_TRACE("without the last line break");
    EXPECT_EQ(compare(cut), Outcome::Same);
  }
}

// One-line quoted keys and values, with what needs decoding (a doubled
// quote, an escape) or ends them at every offset across the sixteen-byte
// steps they are searched in, and the same scalars going on over the next
// line, whose quote lies within sixteen bytes of the line's end.
TEST(FastEvents, GivesQuotedScalarsAtEveryOffset) {
  struct Quote {
    char q;
    const char* inner;  // what sits at the offset
  };
  const Quote quotes[] = {
      {'\'', ""},       {'\'', "''"},    {'\'', "\\"}, {'\'', "\""},
      {'"', ""},        {'"', "\\\""},   {'"', "\\n"}, {'"', "'"},
      {'"', "\\\" # "}, {'"', "\\\": "},
  };
  for (const Quote& q : quotes) {
    for (std::size_t at = 0; at <= 36; ++at) {
      const std::string body = std::string(at, 'x') + q.inner + "yz";
      const std::string s = q.q + body + q.q;
      const std::string open = q.q + std::string(at, 'x');
      // Each after a first line, which the tokens take.
      const std::string docs[] = {
          "a: b\nk: " + s + "\n" + s + ": v\n",
          "- a\n- " + s + "\n- " + s + " # c\n",
          "a: b\nc:\n  " + s + ": " + s + "\n  b: c\n",
          "a: b\nk: " + open + "\n  " + q.inner + "y" + q.q + "\nz: 1\n",
          "a: b\nk: " + open + "\n  y" + q.q + "#c\nz: 1\n",
          "a: b\n" + s + ":\n  " + open + "\n  " + q.q + "\n",
      };
      for (const std::string& doc : docs) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(compare(doc), Outcome::Same);
        EXPECT_EQ(compare(doc.substr(0, doc.size() - 1)), Outcome::Same);
      }
      // A key over two lines, which libyaml refuses.
      const std::string twoLines = "a: b\n" + open + "\n" + q.q + ": v\n";
      SCOPED_TRACE(twoLines);
      EXPECT_EQ(compare(twoLines), Outcome::Declined);
    }
  }
}

// A less indented line closes every deeper mapping and sequence: up to
// twenty levels, nested mappings alone or with block, compact and
// indentless sequences between them, ended by a line of every shape the
// lane takes and of some it leaves to the tokens.
TEST(FastEvents, ClosesManyLevelsBeforeALine) {
  const std::string after[] = {
      "z: 1\n",        "z:\n  y: 2\n", "z: 'q'\n", "z: [ ]\n",   "z: []\n",
      "z: |\n  t\n",   "z: {a: b}\n",  "z: *x\n",  "? z\n: 1\n", "",
      "# c\n\nz: 1\n",
  };
  for (int depth = 1; depth <= 20; ++depth) {
    for (int style = 0; style < 3; ++style) {
      std::string doc = "a: &x b\n";
      std::string pad;
      for (int i = 0; i < depth; ++i) {
        // Not "k" + std::to_string(i): g++ 12 warns (-Wrestrict) about it.
        const std::string key = std::string("k").append(std::to_string(i));
        if (style == 1 && i % 2 == 1) {
          doc += pad + key + ":\n" + pad + "  - s: " + key + "\n";
          pad += "    ";
        } else if (style == 2 && i % 3 == 2) {
          doc += pad + key + ":\n" + pad + "- " + key + "\n" + pad + "- m:\n";
          pad += "    ";
        } else {
          doc += pad + key + ":\n";
          pad += "  ";
        }
      }
      doc += pad + "leaf: v\n";
      for (const std::string& end : after) {
        SCOPED_TRACE(doc + end);
        EXPECT_EQ(compare(doc + end), Outcome::Same);
      }
    }
  }
}

// The end of a stream without a line break closes the collections deeper
// than the last line's column on that line, the rest on the next.
TEST(FastEvents, ClosesAtTheEndOfTheStreamInTwoSteps) {
  for (const char* doc : {"a:\n  b:\n    c: d\n ", "a:\n  b:\n    c: d\n   ",
                          "a:\n  - b\n  # c", "a: |\n  x\n \n"}) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(compare(doc), Outcome::Same);
  }
}

// What the subset leaves out, or what libyaml refuses: declined, with every
// event before the decline libyaml's.
TEST(FastEvents, DeclinesWhatItDoesNotTranscribe) {
  const std::string longKey(1001, 'k');
  const char* docs[] = {
      "",
      "# only a comment\n",
      "a:\tb\n",
      "a: b\r\n",
      ("\xEF\xBB\xBF"
       "a: b\n"),
      ("a: b\xC2\x85"
       "c\n"),
      "a: \xE2\x80\xA8\n",
      "a: \xC3\n",          // invalid UTF-8
      "a: \x01\n",          // a control character
      "a: \xED\xA0\x80\n",  // a surrogate
      "%YAML 1.1\n---\na: b\n",
      "---\na: b\n",
      "a: b\n...\n",
      "a: b\n---\nc: d\n",
      "a: !!str b\n",
      "a: [b,\n  c]\n",
      "a: [b, ]\n",
      "a: {b}\n",
      "&x a: b\n",
      "*x : b\n",
      "a: \"\\q\"\n",
      "a: 'x\n--- y'\n",   // a document marker inside a quoted scalar
      "a: \"x\n",          // the end of the stream inside one
      "a: 'x\n  y': z\n",  // a key over two lines
      "? a: b\n: c\n",
      "a: \"\\uD800\"\n",
      "a: |2\n   x\n",
      "a: |\n\n    \n  x\n",  // a leading empty line longer than the text
      "a: b: c\n",
      "a: - b\n",
      "a: b\n  c: d\n",
      "a: b\nc\n",
      "a: b\n- c\n",
      "a: *x#c\n",
      "- a\n  # c\n  b\n",
      "a\n",
      "[a, b]\n",
      "a: @b\n",
      " a: b\nc: d\n",  // more after the end of the first document
      " a: b\nc: \x01\n",
  };
  for (const char* d : docs) {
    SCOPED_TRACE(d);
    EXPECT_EQ(compare(d), Outcome::Declined);
  }
  const std::string doc = longKey + ": v\n";
  EXPECT_EQ(compare(doc), Outcome::Declined);
  const std::string nearLimit = std::string(1000, 'k') + ": v\n";
  EXPECT_EQ(compare(nearLimit), Outcome::Same);
}

// The window over the source: lines that cross reads of any size, and a
// line longer than the window's first capacity.
TEST(FastEvents, ReadsLinesAcrossPiecesOfAnySize) {
  std::string doc = "root:\n";
  for (int i = 0; i < 300; ++i)
    doc += "  k" + std::to_string(i) + ": |\n    text " + std::to_string(i) +
           "\n    more\n  p" + std::to_string(i) + ": a\n    b\n";
  doc += "long: '" + std::string(600 << 10, 'x') + "'\n";
  for (std::size_t step : {1, 3, 7, 4096, 65536}) {
    SCOPED_TRACE(step);
    TrickleSource src(doc, step);
    EXPECT_EQ(compare(doc, src), Outcome::Same);
  }
}

// The shapes of line that are read whole, beside those left to the tokens,
// in every order: each document also after a first pair (the first line of
// a mapping is the tokens'), and in pieces of a few bytes, so that the look
// ahead past a plain value moves the window under the line.
TEST(FastEvents, ReadsWholeLinesBesideTheTokens) {
  std::string deep;
  for (int i = 0; i < 150; ++i)
    deep += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
  deep += std::string(150, ' ') + "- x\n" + std::string(150, ' ') + "- y: z\n";
  const std::string docs[] = {
      "a: b\nc: d\ne: f\n",
      "a:\n  b: c\n  d:\n    e: f\n    g: h\ni: j\n",  // closing two levels
      "a:\n  b:\n    - c\n    - d: e\n      f: g\n    - h\nk: l\n",
      "a:\n- b\n- c: d\n  e: f\n- g\nh: i\n",  // indentless, compact
      "a:\n  - b: c\n  - d:\n      e: f\n  - - g\n  -\n",
      "a:\n  -   b:   c  \n  - 'd'\n  - \"e\"  # x\n  - []\n  - {} #x\n",
      "a: *x\nb: *y  # z\nc:\n  - *x\n  - k: *y\n",
      "'a b': c\n\"d\\te\": 'f''g'\nh: \"i\\u00e9\"\n",
      "a: b\n\n# c\n   \n  # d\ne: f\n",       // blank and comment lines
      "a: b\n  c\nd: e\n  # f\ng: h\n",        // a plain value going on, or not
      "a: b\n c\nd:\n  e: f\n   g\n  h: i\n",  // one column deeper
      "a: b\n\n  c\ne: f\n",                   // going on past an empty line
      "a: b # c\n  d: e\n",                    // a comment ends it: declined
      "a: *x y\n",                             // declined
      "a: b\n" + std::string(1000, 'k') + ": v\n",
      "a: b\n" + std::string(1001, 'k') + ": v\n",  // declined
      "a:\n  b: |\n    x\n  c: >-\n    y\n    z\n  d: e\n",
      "a:\n  b: &x\n    c: d\n  e: *x\nf: &y g\n",
      "a:\n  ? b\n  : c\n  d: e\n",
      "a:\n  b: [c, d]\n  e: {f: g}\n  h: i\n",
      "a:\n  b: 'c\n    d'\n  e: f\n",
      "- a\n- b: c\n  d:\n  - e\n  - f\n- g\n",
      "- - a\n  - b\n- c\n",
      "a: b\n c: d\n",  // deeper where a key is due: declined
      deep,
  };
  for (const std::string& d : docs) {
    const Outcome want =
        d.find("# c\n  d") != std::string::npos ||
                d.find("\n c: d") != std::string::npos ||
                d.find("*x y") != std::string::npos ||
                d.find(std::string(1001, 'k')) != std::string::npos
            ? Outcome::Declined
            : Outcome::Same;
    for (const std::string& doc : {d, (d[0] == '-' ? "- 0\n" : "0: 1\n") + d}) {
      SCOPED_TRACE(doc);
      EXPECT_EQ(compare(doc), want);
      for (std::size_t step : {1, 5}) {
        SCOPED_TRACE(step);
        TrickleSource src(doc, step);
        EXPECT_EQ(compare(doc, src), want);
      }
    }
  }
}

// An indentless sequence ends on the first line after its entries that is
// not one at its column: the sequence's end on that line, then the line in
// the mapping the sequence is a value of (or in the ones it closes too), with
// entries of every shape the lane reads before it and lines of every shape
// after it, some of them the tokens'.
TEST(FastEvents, EndsAnIndentlessSequenceOnTheLineAfterIt) {
  const std::string lastEntry[] = {
      "- x\n",
      "- k: v\n",
      "- k: v\n  l: w\n",
      "- k:\n    n: v\n",
      "- 'q'\n",
      "- []\n",
      "- *x\n",
      "- x # c\n",
      "- k:\n  - y\n",
      "- k: |\n    t\n",
  };
  const std::string after[] = {
      "b: c\n",
      "b:\n  c: d\n",
      "b:\n- e\n",
      "b:\n  - e\n",
      "'b': c\n",
      "\"b\": c\n",
      "-b: c\n",
      "? b\n: c\n",
      ": c\n",
      "b: |\n  t\n",
      "# c\n\nb: c\n",
      "b: [c, d]\n",
      "b: c\n  d\n",
      "b: &y c\n",
      "&y b: c\n",
      "- y\nb: c\n",
      "",
  };
  // Each line of `text` after `by`.
  auto indented = [](const std::string& text, const std::string& by) {
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t nl = text.find('\n', at);
      out += by + text.substr(at, nl - at + 1);
      at = nl + 1;
    }
    return out;
  };
  for (const std::string pad : {"", "  ", "      "}) {
    // The mappings the sequence's own mapping is nested in.
    std::string outer = "a: &x b\n";
    for (std::size_t col = 0; col < pad.size(); col += 2)
      outer += std::string(col, ' ') + "m" + std::to_string(col) + ":\n";
    for (const std::string& entry : lastEntry) {
      const std::string seq = indented("s:\n- a\n" + entry, pad);
      // Each line after the entries at the sequence's column, and at the
      // column of the outermost mapping, which it closes too.
      for (const std::string& line : after) {
        for (const std::string& tail : {indented(line, pad), line}) {
          const std::string doc = outer + seq + tail;
          SCOPED_TRACE(doc);
          // An anchored key and an empty one are the tokens' to decline;
          // an entry less indented than the sequence is libyaml's error.
          const bool declined = line[0] == '&' || line[0] == ':' ||
                                (line[0] == '-' && line[1] == ' ' &&
                                 tail == line && !pad.empty());
          const Outcome want = declined ? Outcome::Declined : Outcome::Same;
          EXPECT_EQ(compare(doc), want);
          EXPECT_EQ(compare(doc.substr(0, doc.size() - 1)), want);
          TrickleSource src(doc, 3);
          EXPECT_EQ(compare(doc, src), want);
        }
      }
    }
  }
}

class FailingSource : public ByteSource {
 public:
  Result<std::size_t> read(char* buf, std::size_t size) override {
    if (served_)
      return Error{"read x: input/output error"};
    served_ = true;
    const std::string_view head = "a: b\nc: d\n";
    std::copy_n(head.data(), std::min(size, head.size()), buf);
    return std::min(size, head.size());
  }

 private:
  bool served_ = false;
};

TEST(FastEvents, ReportsTheSourcesFailure) {
  FailingSource src;
  FastEvents fast(src);
  Event ev;
  FastEvents::Step st;
  while ((st = fast.next(&ev)) == FastEvents::Step::Event) {
  }
  EXPECT_EQ(st, FastEvents::Step::Failed);
  EXPECT_EQ(fast.readError(), "read x: input/output error");
}

// A decode keeps only what the fast path decoded whole; libyaml decides the
// rest, also where the first document is complete before a byte it refuses.
TEST(FastEvents, LeavesEveryFailingDecodeToLibyaml) {
  struct Case {
    const char* doc;
    const char* error;
  } cases[] = {
      {" a: b\nc: \x01\n", "yaml: control characters are not allowed"},
      {"a: b\n\xC3\n", "yaml: invalid trailing UTF-8 octet"},
      {"x-yav-dict:\n  a: 1\n  a: 2\n",
       "yaml: unmarshal errors:\n  line 3: mapping key \"a\" already defined "
       "at line 2"},
      {"a: *nowhere\n", "yaml: line 1: unknown anchor 'nowhere' referenced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    Arena arena;
    auto doc = decodeDocument(c.doc, "x-yav-dict", arena);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
  }
}

}  // namespace
}  // namespace marlix
