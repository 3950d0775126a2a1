/*
 * Checks quoteText against tables of inputs and expected outputs: ASCII escapes, which Unicode
 * characters stay as they are, byte-by-byte escaping of invalid UTF-8, and that a text viewed out
 * of a longer buffer ends at its own length. Each case runs under SCOPED_TRACE with its name, so a
 * failure names the case.
 */
#include "run/quote.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace marlix {
namespace {

// One table row: name labels a failure, in goes to quoteText, and want is the whole quoted result
// with its quotes.
struct Case {
  const char* name;
  std::string in, want;
};

TEST(QuoteText, EscapesQuotesBackslashesAndControls) {
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain ascii", "abc 123", R"("abc 123")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"single quote stays", "it's", R"("it's")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other controls in lower-case hex", std::string("\x00\x1b\x1f\x7f", 4),
       R"("\x00\x1b\x1f\x7f")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteText(c.in), c.want);
  }
}

// Whether a character stays is decided by its Unicode category, not its range. The no-break,
// ideographic and line separators, the soft hyphen and the tag character are all escaped. Escapes
// use four lower-case hex digits below U+10000 and eight above.
TEST(QuoteText, KeepsPrintableUnicodeAndEscapesTheRest) {
  const Case cases[] = {
      {"chinese", "不一致", "\"不一致\""},
      {"combining mark", "e\u0301", "\"e\u0301\""},
      {"symbol beyond BMP", "\U0001F600", "\"\U0001F600\""},
      {"replacement character itself", "\uFFFD", "\"\uFFFD\""},
      {"no-break space", "a\u00A0b", R"("a\u00a0b")"},
      {"ideographic space", "\u3000", R"("\u3000")"},
      {"line separator", "\u2028", R"("\u2028")"},
      {"soft hyphen (format)", "\u00AD", R"("\u00ad")"},
      {"C1 control", "\u0085", R"("\u0085")"},
      {"private use", "\uE000", R"("\ue000")"},
      {"unassigned", "\u0378", R"("\u0378")"},
      {"format beyond BMP", "\U000E0001", R"("\U000e0001")"},
      {"last code point", "\U0010FFFF", R"("\U0010ffff")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteText(c.in), c.want);
  }
}

// A rejected lead byte costs only that byte. Its would-be continuation bytes are then rejected in
// turn and escaped one by one, and a valid character after them is kept.
TEST(QuoteText, EscapesEachByteOfInvalidUtf8) {
  const Case cases[] = {
      {"lone high byte", "\xff", R"("\xff")"},
      {"stray continuation", "a\x80z", R"("a\x80z")"},
      {"overlong slash", "\xc0\xaf", R"("\xc0\xaf")"},
      {"overlong three bytes", "\xe0\x80\xaf", R"("\xe0\x80\xaf")"},
      {"surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},
      {"cut off at end", "\xe4\xb8", R"("\xe4\xb8")"},
      {"cut off before ascii", "\xe4\xb8\"", R"("\xe4\xb8\"")"},
      {"valid after invalid", "\xff\xe4\xb8\x80", "\"\\xff\u4e00\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteText(c.in), c.want);
  }
}

// A text that ends inside a multi-byte sequence ends there, though the bytes
// after it in memory would complete the sequence: a cut passed as a view into
// the whole character's bytes quotes as the same bytes alone do.
TEST(QuoteText, ACutSequenceEndsWithTheText) {
  for (const std::string whole :
       {"\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"}) {
    const std::string buf = "a" + whole + "b";
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE(std::to_string(whole.size()) + " bytes cut at " +
                   std::to_string(cut));
      // The view holds "a" and the first cut bytes. decodeRune sees fewer bytes than the lead byte
      // asks for and returns 0, so a three-byte character cut at 2 comes out as two \x escapes.
      const std::string_view view(buf.data(), 1 + cut);
      EXPECT_EQ(quoteText(view), quoteText(std::string(view)));
      EXPECT_NE(quoteText(view), quoteText("a" + whole));
    }
  }
}

}  // namespace
}  // namespace marlix
