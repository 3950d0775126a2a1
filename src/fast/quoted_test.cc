// Quoted scalars (quoted.cc), as FastEvents gives them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fast/events_for_test.h"

namespace marlix {
namespace {

using fasttest::compare;
using fasttest::Outcome;

// One-line quoted keys and values, with what needs decoding (a doubled
// quote, an escape) or ends them at every offset across the sixteen-byte
// steps they are searched in, and the same scalars going on over the next
// line, whose quote lies within sixteen bytes of the line's end.
TEST(KERNEL_SUITE(FastEvents), GivesQuotedScalarsAtEveryOffset) {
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

}  // namespace
}  // namespace marlix
