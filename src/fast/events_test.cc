#include "fast/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fast/events_for_test.h"
#include "fast/line_window.h"
#include "read/trickle_source_for_test.h"
#include "read/yaml_decode.h"
#include "read/yaml_events.h"

namespace marlix {
namespace {

using fasttest::compare;
using fasttest::Outcome;

// Documents inside the subset: libyaml's events exactly, with the last line
// break and without it.
TEST(KERNEL_SUITE(FastEvents), GivesLibyamlsEventsForTheSubset) {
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

// The end of a stream without a line break closes the collections deeper
// than the last line's column on that line, the rest on the next.
TEST(KERNEL_SUITE(FastEvents), ClosesAtTheEndOfTheStreamInTwoSteps) {
  for (const char* doc : {"a:\n  b:\n    c: d\n ", "a:\n  b:\n    c: d\n   ",
                          "a:\n  - b\n  # c", "a: |\n  x\n \n"}) {
    SCOPED_TRACE(doc);
    EXPECT_EQ(compare(doc), Outcome::Same);
  }
}

// What the subset leaves out, or what libyaml refuses: declined, with every
// event before the decline libyaml's.
TEST(KERNEL_SUITE(FastEvents), DeclinesWhatItDoesNotTranscribe) {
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
// line as long as the window holds; a longer line, a value over lines that
// together are longer, and a flow collection of more tokens than a line may
// keep are declined, after the events before them.
TEST(KERNEL_SUITE(FastEvents), ReadsLinesAcrossPiecesOfAnySize) {
  std::string head = "root:\n";
  for (int i = 0; i < 300; ++i)
    head += "  k" + std::to_string(i) + ": |\n    text " + std::to_string(i) +
            "\n    more\n  p" + std::to_string(i) + ": a\n    b\n";
  const std::size_t kMax = LineWindow::kMaxLine;
  // Longer than the window with one more read: declined at a read.
  std::string block = "long: |\n";
  while (block.size() < kMax + (std::size_t{64} << 10) + 100)
    block += "  a line of a long literal block\n";
  std::string flow = "flow: [a";
  for (int i = 0; i < 400; ++i)
    flow += ", a";
  std::string longer = flow;
  for (int i = 0; i < 200; ++i)
    longer += ", a";
  const struct {
    std::string tail;
    Outcome outcome;
  } cases[] = {
      // The bytes held include the lines before it still in use.
      {"long: '" + std::string(kMax - 100, 'x') + "'\n", Outcome::Same},
      {"long: '" + std::string(kMax - 7, 'x') + "'\n", Outcome::Declined},
      {"long: '" + std::string(600 << 10, 'x') + "'\n", Outcome::Declined},
      {block, Outcome::Declined},
      {flow + "]\n", Outcome::Same},
      {longer + "]\n", Outcome::Declined},
  };
  for (const auto& c : cases) {
    const std::string doc = head + c.tail;
    for (std::size_t step : {1, 3, 7, 4096, 65536}) {
      SCOPED_TRACE(std::to_string(c.tail.size()) + " bytes, step " +
                   std::to_string(step));
      TrickleSource src(doc, step);
      EXPECT_EQ(compare(doc, src), c.outcome);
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

TEST(KERNEL_SUITE(FastEvents), ReportsTheSourcesFailure) {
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
TEST(KERNEL_SUITE(FastEvents), LeavesEveryFailingDecodeToLibyaml) {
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
    auto doc = decodeBytes(c.doc, "x-yav-dict", arena);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error(), c.error);
  }
}

}  // namespace
}  // namespace marlix
