// The line path (direct.h, direct.cc): the lines it reads whole, beside
// those it leaves to the tokens.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast/events_for_test.h"
#include "fast/line_moves.h"
#include "read/trickle_source_for_test.h"

namespace marlix {
namespace {

using fasttest::compare;
using fasttest::Outcome;

// A less indented line closes every deeper mapping and sequence: up to
// twenty levels, nested mappings alone or with block, compact and
// indentless sequences between them, ended by a line of every shape the
// line path takes and of some it leaves to the tokens.
TEST(KERNEL_SUITE(FastEvents), ClosesManyLevelsBeforeALine) {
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

// The shapes of line that are read whole, beside those left to the tokens,
// in every order: each document also after a first pair (the first line of
// a mapping is the tokens'), and in pieces of a few bytes, so that the look
// ahead past a plain value moves the window under the line.
TEST(KERNEL_SUITE(FastEvents), ReadsWholeLinesBesideTheTokens) {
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
// entries of every shape the line path reads before it and lines of every shape
// after it, some of them the tokens'.
TEST(KERNEL_SUITE(FastEvents), EndsAnIndentlessSequenceOnTheLineAfterIt) {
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

// A document for each row of the line path's moves (line_moves.h), its
// last lines of the row's shape in the row's state: each gives libyaml's
// events, with its last line break and without.
TEST(KERNEL_SUITE(FastEvents), TakesEveryRowOfTheLineMoves) {
  using K = DirectLine::Kind;
  using M = DirectMode;
  struct Example {
    M mode;
    K kind;
    Opens opens;
    Starts starts;
    const char* doc;
  };
  const Example examples[] = {
      {M::MappingKey, K::Close, Opens::No, Starts::No, "a:\n  b: 1\nc: 2\n"},
      {M::MappingKey, K::Pair, Opens::No, Starts::No, "a: 1\nb: 2\n"},
      {M::MappingKey, K::Open, Opens::No, Starts::No, "a: 1\nb:\n  c: 1\n"},
      {M::NestedKey, K::Pair, Opens::Mapping, Starts::No, "a: 1\nb:\n  c: 1\n"},
      {M::NestedKey, K::Open, Opens::Mapping, Starts::No,
       "a: 1\nb:\n  c:\n    d: 1\n"},
      {M::NestedKey, K::Item, Opens::No, Starts::Sequence, "a: 1\nb:\n  - x\n"},
      {M::NestedKey, K::Item, Opens::No, Starts::IndentlessSequence,
       "a: 1\nb:\n- x\n"},
      {M::NestedKey, K::Pair, Opens::Mapping, Starts::Sequence,
       "a: 1\nb:\n  - c: 1\n"},
      {M::NestedKey, K::Pair, Opens::Mapping, Starts::IndentlessSequence,
       "a: 1\nb:\n- c: 1\n"},
      {M::NestedKey, K::Open, Opens::Mapping, Starts::Sequence,
       "a: 1\nb:\n  - c:\n      d: 1\n"},
      {M::NestedKey, K::Open, Opens::Mapping, Starts::IndentlessSequence,
       "a: 1\nb:\n- c:\n    d: 1\n"},
      {M::SequenceEntry, K::Close, Opens::No, Starts::No,
       "a: 1\nb:\n  - x\n  - y\nc: 1\n"},
      {M::SequenceEntry, K::Item, Opens::No, Starts::No,
       "a: 1\nb:\n  - x\n  - y\n"},
      {M::SequenceEntry, K::Pair, Opens::Mapping, Starts::No, "- 0\n- k: v\n"},
      {M::SequenceEntry, K::Open, Opens::Mapping, Starts::No,
       "- 0\n- k:\n    j: 1\n"},
      {M::IndentlessEntry, K::Close, Opens::No, Starts::No,
       "a: 1\nb:\n- x\nc: 1\n"},
      {M::IndentlessEntry, K::Item, Opens::No, Starts::No,
       "a: 1\nb:\n- x\n- y\n"},
      {M::IndentlessEntry, K::Pair, Opens::Mapping, Starts::No,
       "a: 1\nb:\n- x\n- k: v\n"},
      {M::IndentlessEntry, K::Open, Opens::Mapping, Starts::No,
       "a: 1\nb:\n- x\n- k:\n    j: 1\n"},
  };
  for (const LineMoveRow& r : line_moves::kRows) {
    const Example* found = nullptr;
    for (const Example& e : examples) {
      if (e.mode == r.mode && e.kind == r.kind && e.opens == r.opens &&
          e.starts == r.starts)
        found = &e;
    }
    ASSERT_NE(found, nullptr) << "a row without an example";
    std::string doc = found->doc;
    SCOPED_TRACE(doc);
    EXPECT_EQ(compare(doc), Outcome::Same);
    doc.pop_back();
    EXPECT_EQ(compare(doc), Outcome::Same);
  }
}

}  // namespace
}  // namespace marlix
