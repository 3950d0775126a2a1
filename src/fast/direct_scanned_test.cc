// Values over several lines in every place the line path reads a value:
// libyaml's events exactly, every field, also in reads of a few bytes that
// move the window under the value's first line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_compare.h"
#include "read/trickle_source_for_test.h"

namespace marlix {
namespace {

using fastproof::Verdict;

// The places a value is read in, `V` standing for it. Each has a line
// before it that the line path reads, so that the value is the line path's.
const char* const kPlaces[] = {
    "0: 1\nk: V\nz: end\n",          // a pair
    "0: 1\nm:\n  k: V\n  z: end\n",  // the first key of a nested mapping
    "- 0\n- k: V\n  z: end\n",       // a compact mapping's first pair
    "0: 1\ns:\n  - V\n  - end\n",    // the first entry of a sequence
    "0: 1\ns:\n- x\n- V\nz: end\n",  // an indentless entry
    "- 0\n- V\n- end\n",             // a sequence entry
    "0: 1\nm:\n  k: V\nz: end\n",    // closing two levels after it
    "0: 1\nk: V",                    // the end of the stream
};

// Puts `value` in `place`: "\n@" starts a line two columns deeper than the
// value's collection, "\n!" one column deeper.
std::string placed(const std::string& place, const std::string& value) {
  const std::size_t v = place.find('V');
  const std::size_t lineStart = place.rfind('\n', v) + 1;
  std::size_t column = lineStart;
  while (place[column] == ' ')
    ++column;
  std::string deeper(column - lineStart + 2, ' ');
  if (place[column] == '-' && place.compare(column, 4, "- k:") == 0)
    deeper += "  ";  // the compact mapping's column is the key's
  std::string body;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '@' && i > 0 && value[i - 1] == '\n')
      body += deeper;
    else if (value[i] == '!' && i > 0 && value[i - 1] == '\n')
      body += deeper.substr(1);
    else
      body += value[i];
  }
  std::string doc = place;
  doc.replace(v, 1, body);
  // A value that ends the stream: without its last line break here, with it
  // in expectEverywhere's second try.
  if (v + 1 == place.size() && doc.back() == '\n')
    doc.pop_back();
  return doc;
}

Verdict verdictOf(const std::string& doc) {
  const fastproof::Comparison c = fastproof::compareDocument(doc);
  EXPECT_NE(c.verdict, Verdict::Difference) << c.detail;
  const fastproof::Reference ref = fastproof::libyamlEvents(doc);
  for (std::size_t step : {1, 3, 64}) {
    TrickleSource src(doc, step);
    const fastproof::Comparison t = fastproof::compareWith(ref, doc, src);
    EXPECT_EQ(t.verdict, c.verdict) << "reads of " << step << ": " << t.detail;
  }
  return c.verdict;
}

void expectEverywhere(const std::vector<std::string>& values, Verdict want) {
  for (const std::string& value : values) {
    for (const char* place : kPlaces) {
      for (const std::string& doc :
           {placed(place, value), placed(place, value) + "\n"}) {
        SCOPED_TRACE(doc);
        EXPECT_EQ(verdictOf(doc), want);
      }
    }
  }
}

TEST(FastSpan, BlockScalars) {
  expectEverywhere(
      {
          "|\n@l1\n\n@ l2\n@l3  \n",  // an empty line, a deeper one, blanks
          "|-\n@a\n@b\n\n",
          "|+\n@a\n\n \n",
          ">\n@f1\n@f2\n\n@f3\n@ more\n@f4\n",  // folding around a deeper line
          ">-\n@a\n\n\n@b\n",
          "| # a comment\n@x\n",
          ">\n\n@x\n",    // a leading empty line
          "|\n@\n@x\n",   // a leading line of spaces, not deeper
          "|\n@x\n  \n",  // spaces-only lines after it
          "|\n@# not a comment\n@x: y\n",
          "|\n!x\n! y\n",  // one column deeper than the collection
          ">-\n!a\n!b\n\n! c\n",
      },
      Verdict::Identical);
}

TEST(FastSpan, PlainScalarsOverLines) {
  expectEverywhere(
      {
          "one\n@two\n\n@three\n",
          "a b  \n@ c  d  \n",
          "x\n@y # a comment ends it\n",
          "x\n\n\n@y\n",
          "x:y\n@-z http://h/p\n",
          "x\n@y\n\n",  // an empty line after it
          "x\n!y\n!z\n",
      },
      Verdict::Identical);
}

TEST(FastSpan, QuotedScalarsOverLines) {
  expectEverywhere(
      {
          "'x  \n\n@  y\n\n\n@z ''q'' '",
          "\"m \\\n\n@  n \\t\n@ \\  o\"",
          "'a\n@b'  # c",
          "\"a\\\n@\\ b\"",
          "\"\\u00e9\n@\\x41 \\\"q\\\"\"",
          "'a\nb'",  // the next line at column 0: 0.2.5 takes it
          "'a\n!b'",
          "'\n@'",
      },
      Verdict::Identical);
}

// Flow collections on one line as values: those whose events fit in the
// line path's places are its own, the rest (nested, or with more entries than
// places left) the tokens'.
TEST(FastSpan, FlowCollectionsOnALine) {
  expectEverywhere(
      {
          "[a]",
          "[a, b]",
          "[ a ,b ]",
          "{a: b}",
          "{ 'k' : \"v\" }",
          "['q''s', \"d\\te\"]  # c",
          "[\"\\u00e9\"]",
          "[*a, *b]",
          "{k: *a}",
          "[x y, -z]",
          "[a, 'b,c']",  // a comma in quotes
          "[ ]",
          "[a, [b]]",
          "{a: {b: c}}",
          "[[a]]",
          "[a, b, c, d, e, f]",
          "{a: 1, b: 2, c: 3}",
      },
      Verdict::Identical);
  expectEverywhere(
      {
          "[a,]",
          "[a, , b]",
          "[a",
          "[a,\n@b]",
          "{a}",
          "{a:b}",
          "{a: }",
          "[&x a]",
          "[!t a]",
          "[a: b]",
          "[a] b",
          "[a]: b",
          "[a] &x",
          "[a #c]",
      },
      Verdict::Declined);
}

// What the line path reads ahead and gives up: the tokens read the lines again
// from the value's line and decline, every event before agreeing.
TEST(FastSpan, DeclinesWhatTheTokensDecline) {
  expectEverywhere(
      {
          "|\n@   \n@x\n",  // a leading line of spaces deeper than the text
          "|2\n@x\n",
          "|\n",
          "|\n@x\t\n",  // a tab inside
          "x\n@y: z\n",
          "x\n@y\tz\n",
          "|\n@x\n!y\n",  // less indented, yet deeper than the collection
          "'a\n@b': c\n",
          "'a\n@b' c\n",
          "\"a\n",
          "'x\n--- y'\n",
          "\"a\\q\n@b\"\n",
      },
      Verdict::Declined);
}

}  // namespace
}  // namespace marlix
