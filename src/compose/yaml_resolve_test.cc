/*
 * Table-driven tests pin down how resolvePlain classifies an untagged scalar as null, bool, int,
 * uint, float, date-time or text, how resolveTagged enforces or decodes an explicit tag, and how
 * shortTag abbreviates tags. Each plain case goes through expectResolves, which resolves into a
 * fresh Arena and Value. It then checks that the original text is kept, along with the kind and
 * the one payload field that kind carries. Tagged cases check either the resolved kind and text,
 * or the exact error string of the returned Status.
 */
#include "compose/yaml_resolve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace marlix {
namespace {

// Positive infinity, negated for the '-.inf' spellings.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Expected result of one plain scalar; only the field of `kind` is checked.
struct Case {
  // The scalar as written; the resolved Value must also keep it as its text.
  std::string in;
  Kind kind;
  // Payload fields default to zero so each helper sets only its own kind's field; expectResolves
  // compares only the field matching kind.
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  bool b = false;
};

// Text and Null carry no payload, so only the input and kind are given.
Case text(std::string in) {
  return {in, Kind::Text};
}
Case null(std::string in) {
  return {in, Kind::Null};
}
// Aggregate initialization goes in declaration order, so zeros fill i, u and f to reach b.
Case boolean(std::string in, bool b) {
  return {in, Kind::Bool, 0, 0, 0, b};
}
Case integer(std::string in, std::int64_t i) {
  return {in, Kind::Int, i};
}
Case uinteger(std::string in, std::uint64_t u) {
  return {in, Kind::Uint, 0, u};
}
Case real(std::string in, double f) {
  return {in, Kind::Float, 0, 0, f};
}

// An ASSERT failure here returns from this helper only, so a wrong kind skips the payload check of
// this case while the calling loop goes on to the next case.
void expectResolves(const Case& c) {
  // Labels each failure with its input, since every case of a table shares one call site.
  SCOPED_TRACE("input `" + c.in + "`");
  Arena arena;
  Value v;
  resolvePlain(c.in, arena, &v);
  EXPECT_EQ(v.text(), c.in);
  ASSERT_EQ(kindTag(v.kind()), kindTag(c.kind));
  ASSERT_EQ(v.kind(), c.kind);
  switch (c.kind) {
    case Kind::Bool:
      EXPECT_EQ(v.b(), c.b);
      break;
    case Kind::Int:
      EXPECT_EQ(v.i(), c.i);
      break;
    case Kind::Uint:
      EXPECT_EQ(v.u(), c.u);
      break;
    case Kind::Float:
      // NaN never compares equal to itself, so a NaN expectation is checked with isnan, and the
      // actual value is printed on failure.
      if (std::isnan(c.f)) {
        EXPECT_TRUE(std::isnan(v.f())) << v.f();
      } else {
        EXPECT_EQ(v.f(), c.f);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared separately; this is
        // what separates '-0.0' and '-1e-400' from their positive forms.
        EXPECT_EQ(std::signbit(v.f()), std::signbit(c.f));
      }
      break;
    // Null, Text and the other kinds have no payload to compare.
    default:
      break;
  }
}

// Null, bool, NaN and infinity resolve only from the listed case forms: all lower, first letter
// capital, or all upper. Mixed case, other words such as yes, on or nil, a signed NaN, a bare
// 'inf', and a trailing space all stay text, while the empty string resolves to null.
TEST(ResolvePlain, ExactSpellingsOnly) {
  const Case cases[] = {
      null(""),
      null("~"),
      null("null"),
      null("Null"),
      null("NULL"),
      text("nULL"),
      text("nil"),
      boolean("true", true),
      boolean("True", true),
      boolean("TRUE", true),
      boolean("false", false),
      boolean("False", false),
      boolean("FALSE", false),
      text("tRUE"),
      text("yes"),
      text("no"),
      text("on"),
      text("off"),
      text("y"),
      text("n"),
      real(".nan", NAN),
      real(".NaN", NAN),
      real(".NAN", NAN),
      text("NaN"),
      text(".nAn"),
      text("+.nan"),
      real(".inf", kInf),
      real(".Inf", kInf),
      real(".INF", kInf),
      real("+.inf", kInf),
      real("-.Inf", -kInf),
      real("-.INF", -kInf),
      text("Infinity"),
      text("-inf"),
      text("<<"),
      text("hello"),
      text("~~"),
      text("null "),
  };
  for (const Case& c : cases)
    expectResolves(c);
}

// A float may begin with its dot, but at least one digit must follow it, an exponent needs digits,
// and an underscore is refused here. A value overflowing to infinity ('.5e400') stays text, while
// one underflowing ('.1e-400') resolves to 0.
TEST(ResolvePlain, LeadingDotIsDecimalFloatOrText) {
  const Case cases[] = {
      real(".5", 0.5),  real(".5e1", 5),    real(".25E-2", 0.0025),
      real(".5e+1", 5), text("."),          text(".e1"),
      text(".5e"),      text(".5.5"),       text(".5_0"),
      text(".5e400"),   real(".1e-400", 0), text(".x"),
  };
  for (const Case& c : cases)
    expectResolves(c);
}

// Underscores may follow the first digit or a base prefix, even doubled or trailing. A sign may go
// before the prefix, or after it only for lower-case 0b and 0o. A leading 0 before octal digits
// reads as octal, so '0777' gives 511. Values within int64 are Int, and larger unsigned ones
// without a sign are Uint. For example, '-9223372036854775809' falls below INT64_MIN and, being
// signed, cannot be Uint, so it becomes a float; hex, octal or binary past 64 bits stays text.
TEST(ResolvePlain, IntegersInEveryBase) {
  const Case cases[] = {
      integer("0", 0),
      integer("-0", 0),
      integer("+5", 5),
      integer("1_000", 1000),
      integer("1_0", 10),
      integer("1__0_", 10),
      integer("0x1F", 31),
      integer("0X1f", 31),
      integer("-0x1F", -31),
      integer("0x_1F", 31),
      integer("0o17", 15),
      integer("0O17", 15),
      integer("0777", 511),
      integer("-0777", -511),
      integer("00", 0),
      integer("0b101", 5),
      integer("0B101", 5),
      integer("-0b101", -5),
      integer("0b-101", -5),
      integer("0b+101", 5),
      integer("0o-17", -15),
      integer("9223372036854775807", INT64_MAX),
      integer("-9223372036854775808", INT64_MIN),
      integer("0x7fffffffffffffff", INT64_MAX),
      integer("-0x8000000000000000", INT64_MIN),
      integer(
          "0b-1000000000000000000000000000000000000000000000000000000000000000",
          INT64_MIN),
      uinteger("9223372036854775808", 9223372036854775808u),
      uinteger("18446744073709551615", UINT64_MAX),
      uinteger("0xffffffffffffffff", UINT64_MAX),
      uinteger("0o1777777777777777777777", UINT64_MAX),
      uinteger(
          "0b1111111111111111111111111111111111111111111111111111111111111111",
          UINT64_MAX),
      // A sign rules out the unsigned reading; the value goes to a float.
      real("+9223372036854775808", 9223372036854775808.0),
      real("-9223372036854775809", -9223372036854775809.0),
      real("18446744073709551616", 18446744073709551616.0),
      text("0x10000000000000000"),
      text("-0x8000000000000001"),
      text("0b1000000000000000000000000000000000000000000000000000000000000000"
           "0"),
      text("0x"),
      text("0b"),
      text("0o"),
      text("0b2"),
      text("0o8"),
      text("0xg"),
      text("0B-101"),
      text("0O-17"),
      text("0x-1F"),
      text("+-5"),
      text("--5"),
  };
  for (const Case& c : cases)
    expectResolves(c);
}

// A leading zero followed by 8, 9 or a fraction is not octal, so '08' resolves as the float 8.
// Underflow gives a zero that keeps its sign. Overflow past the largest double, as with '1e400' or
// '1.7976931348623159e308', which rounds up to infinity, stays text. The whole value decides this,
// not the exponent alone: '0.00000000001e310' is 1e-11 times 1e310, which is 1e299. Hex floats,
// commas and '+inf' stay text.
TEST(ResolvePlain, FloatsAndWhatIsLeftAsText) {
  const Case cases[] = {
      real("08", 8),
      real("09.5", 9.5),
      real("1.50", 1.5),
      real("1.", 1),
      real("-1.", -1),
      real("+.5", 0.5),
      real("-.5", -0.5),
      real("1e6", 1e6),
      real("1E+6", 1e6),
      real("2.5e-3", 2.5e-3),
      real("1_000.5", 1000.5),
      real("-0.0", -0.0),
      real("0.1", 0.1),
      real("1e-400", 0),
      real("-1e-400", -0.0),
      real("4.9e-324", 4.9e-324),
      real("1.7976931348623157e308", 1.7976931348623157e308),
      real("0.00000000001e310", 1e299),
      text("1e400"),
      text("-1e400"),
      text("1.7976931348623159e308"),
      text("1000000000000000000000000000000000000000000000000000000000000000000"
           "000"
           "0000000000000000000000000000000000000000000000000000000000000000000"
           "000"
           "0000000000000000000000000000000000000000000000000000000000000000000"
           "000"
           "0000000000000000000000000000000000000000000000000000000000000000000"
           "000"
           "0000000000000000000000000000000000000000000000000000000000000000000"
           "000"
           "e-40"),
      text("12abc"),
      text("1_000x"),
      text("+"),
      text("-"),
      text("_"),
      text("_1"),
      text("1e"),
      text("1e+"),
      text("1.2.3"),
      text("1 2"),
      text("0x1p3"),
      text("1,5"),
      text("+inf"),
  };
  for (const Case& c : cases)
    expectResolves(c);
}

// sec is the UTC instant in seconds since 1970-01-01 and nsec its fraction. offset is the written
// zone in seconds east, and utc is true for a Z suffix or no zone at all, but false for an
// explicit +00:00.
struct TimeCase {
  std::string in;
  std::int64_t sec;
  std::int32_t nsec;
  std::int32_t offset;
  bool utc;
};

// 11045 is 3*3600 + 4*60 + 5 for 03:04:05. A +08:00 zone is 8 hours ahead of UTC, so 8*3600 is
// subtracted, and -05:30 adds 19800. A '+24:00' offset is accepted and moves the instant a full
// day back. '0000-02-29' is 59 days (31 + 28) after '0000-01-01', so year 0 counts as a leap year.
// Single-digit fields and a lower-case t are accepted.
TEST(ResolvePlain, DateTimes) {
  constexpr std::int64_t kJan2 = 1704153600;  // 2024-01-02 00:00:00 UTC
  const TimeCase cases[] = {
      {"2024-01-02", kJan2, 0, 0, true},
      {"2024-1-2", kJan2, 0, 0, true},
      {"2024-01-02T03:04:05Z", kJan2 + 11045, 0, 0, true},
      {"2024-01-02T3:4:5Z", kJan2 + 11045, 0, 0, true},
      {"2024-01-02t03:04:05.123456789+08:00", kJan2 + 11045 - 8 * 3600,
       123456789, 8 * 3600, false},
      {"2024-01-02T03:04:05.5-05:30", kJan2 + 11045 + 5 * 3600 + 30 * 60,
       500000000, -(5 * 3600 + 30 * 60), false},
      {"2024-01-02T03:04:05+00:00", kJan2 + 11045, 0, 0, false},
      {"2024-01-02 03:04:05", kJan2 + 11045, 0, 0, true},
      {"2024-01-02 03:04:05.000000001", kJan2 + 11045, 1, 0, true},
      {"2024-01-02T00:00:00+24:00", kJan2 - 86400, 0, 86400, false},
      {"2024-02-29", 1709164800, 0, 0, true},
      {"2000-02-29", 951782400, 0, 0, true},
      {"1970-01-01", 0, 0, 0, true},
      {"1969-12-31 23:59:59", -1, 0, 0, true},
      {"1970-01-01T00:00:00+01:00", -3600, 0, 3600, false},
      {"0000-01-01", -62167219200, 0, 0, true},
      {"0000-02-29", -62167219200 + 59 * 86400, 0, 0, true},
      {"9999-12-31T23:59:59.999999999Z", 253402300799, 999999999, 0, true},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE("input `" + c.in + "`");
    Arena arena;
    Value v;
    resolvePlain(c.in, arena, &v);
    // Stops the test before time() is read from a value of another kind.
    ASSERT_EQ(v.kind(), Kind::Time);
    EXPECT_EQ(v.text(), c.in);
    EXPECT_EQ(v.time().sec, c.sec);
    EXPECT_EQ(v.time().nsec, c.nsec);
    EXPECT_EQ(v.time().offset, c.offset);
    EXPECT_EQ(v.time().utc, c.utc);
  }
}

// A date-time that breaks any rule stays plain text instead of failing. The rules are: month and
// day in range, Feb 29 only in leap years (1900 is not one), a four-digit year, a T-form time with
// an upper-case Z or an offset, a space form with a single space and no Z, and seconds present.
// Hour 24 and second 60 are refused, and so are an empty or ten-digit fraction, an offset without
// a two-digit hour and colon, an offset above 24 hours, and any trailing character.
TEST(ResolvePlain, MalformedDateTimesFallThrough) {
  const Case cases[] = {
      text("2024-13-01"),
      text("2024-00-01"),
      text("2024-01-00"),
      text("2024-02-30"),
      text("2023-02-29"),
      text("1900-02-29"),
      text("2024-04-31"),
      text("2024-001-02"),
      text("12024-01-02"),
      text("224-01-02"),
      text("2024-01-02T03:04:05"),
      text("2024-01-02T03:04:05z"),
      text("2024-01-02 03:04:05Z"),
      text("2024-01-02  03:04:05"),
      text("2024-01-02 03:04"),
      text("2024-01-02 24:00:00"),
      text("2024-01-02 23:60:00"),
      text("2024-01-02 23:59:60"),
      text("2024-01-02 03:04:05."),
      text("2024-01-02 03:04:05.1234567891"),
      text("2024-01-02T03:04:05+8:00"),
      text("2024-01-02T03:04:05+0800"),
      text("2024-01-02T03:04:05+25:00"),
      text("2024-01-02T03:04:05+08:00 "),
      text("2024-01-02 "),
      text("2024-01-02x"),
      text("2024-01-0_2"),
      text("2024-01"),
      text("2024-"),
  };
  for (const Case& c : cases)
    expectResolves(c);
}

// Only the exact prefix tag:yaml.org,2002: becomes !!, whatever follows it, including nothing or
// another colon; any other tag and the empty string come back unchanged.
TEST(ShortTag, AbbreviatesOnlyTheStandardPrefix) {
  EXPECT_EQ(shortTag("tag:yaml.org,2002:int"), "!!int");
  EXPECT_EQ(shortTag("tag:yaml.org,2002:"), "!!");
  EXPECT_EQ(shortTag("tag:yaml.org,2002:x:y"), "!!x:y");
  EXPECT_EQ(shortTag("!!int"), "!!int");
  EXPECT_EQ(shortTag("!foo"), "!foo");
  EXPECT_EQ(shortTag("tag:yaml.org,2003:int"), "tag:yaml.org,2003:int");
  EXPECT_EQ(shortTag("tag:example.com,2000:app/foo"),
            "tag:example.com,2000:app/foo");
  EXPECT_EQ(shortTag(""), "");
}

struct TaggedCase {
  std::string tag;
  std::string in;
  Kind kind;
  std::string text;  // expected text, or the error when `error` is set
  // Defaults to false, so success rows can leave it out.
  bool error = false;
};

// A standard tag demands its own kind; on a mismatch the error names the kind the text resolves to
// as plain, with the text quoted in backquotes unescaped. For example, '1e400' reports !!str
// because it overflows to text, and '<<' reports !!merge. !!str keeps any text, and !!int also
// accepts a Uint. Other tags, including the long form and a miscapitalized !!Int, leave the text
// as Text.
TEST(ResolveTagged, RequiresTheTaggedKind) {
  const TaggedCase cases[] = {
      {"!!str", "123", Kind::Text, "123"},
      {"!!str", "true", Kind::Text, "true"},
      {"!!str", "~", Kind::Text, "~"},
      {"!!str", "", Kind::Text, ""},
      {"!!int", "0x1F", Kind::Int, "0x1F"},
      {"!!int", "18446744073709551615", Kind::Uint, "18446744073709551615"},
      {"!!float", "1.5", Kind::Float, "1.5"},
      {"!!float", ".inf", Kind::Float, ".inf"},
      {"!!bool", "False", Kind::Bool, "False"},
      {"!!null", "~", Kind::Null, "~"},
      {"!!null", "", Kind::Null, ""},
      {"!!timestamp", "2024-01-02", Kind::Time, "2024-01-02"},
      {"!!int", "abc", Kind::Null, "cannot decode !!str `abc` as a !!int",
       true},
      {"!!int", "1.5", Kind::Null, "cannot decode !!float `1.5` as a !!int",
       true},
      {"!!int", "~", Kind::Null, "cannot decode !!null `~` as a !!int", true},
      {"!!bool", "1", Kind::Null, "cannot decode !!int `1` as a !!bool", true},
      {"!!bool", "yes", Kind::Null, "cannot decode !!str `yes` as a !!bool",
       true},
      {"!!null", "0", Kind::Null, "cannot decode !!int `0` as a !!null", true},
      {"!!float", "true", Kind::Null,
       "cannot decode !!bool `true` as a !!float", true},
      {"!!float", "1e400", Kind::Null,
       "cannot decode !!str `1e400` as a !!float", true},
      {"!!timestamp", "12", Kind::Null,
       "cannot decode !!int `12` as a !!timestamp", true},
      {"!!timestamp", "2023-02-29", Kind::Null,
       "cannot decode !!str `2023-02-29` as a !!timestamp", true},
      // Date-times are looked for only under !!timestamp.
      {"!!int", "2024-01-02", Kind::Null,
       "cannot decode !!str `2024-01-02` as a !!int", true},
      {"!!int", "<<", Kind::Null, "cannot decode !!merge `<<` as a !!int",
       true},
      {"!!int", "a `b`", Kind::Null, "cannot decode !!str `a `b`` as a !!int",
       true},
      // Tags outside the resolved set keep the text as it is.
      {"!", "12", Kind::Text, "12"},
      {"!foo", "true", Kind::Text, "true"},
      {"!!map", "x", Kind::Text, "x"},
      {"!!seq", "x", Kind::Text, "x"},
      {"!!merge", "<<", Kind::Text, "<<"},
      {"!!Int", "12", Kind::Text, "12"},
      {"tag:yaml.org,2002:int", "x", Kind::Text, "x"},
  };
  for (const TaggedCase& c : cases) {
    SCOPED_TRACE(c.tag + " `" + c.in + "`");
    Arena arena;
    Value v;
    Status st = resolveTagged(c.tag, c.in, arena, &v);
    // On failure only the error string is checked; v is left unexamined.
    if (c.error) {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error(), c.text);
      continue;
    }
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(v.kind(), c.kind);
    EXPECT_EQ(v.text(), c.text);
  }
}

// Under !!float an integer in any base, or one above INT64_MAX, is converted to a double rather
// than refused. The same Arena and Value are reused, and each call overwrites v.
TEST(ResolveTagged, IntegerUnderFloatTagBecomesFloat) {
  Arena arena;
  Value v;
  ASSERT_TRUE(resolveTagged("!!float", "0x10", arena, &v));
  EXPECT_EQ(v.kind(), Kind::Float);
  EXPECT_EQ(v.f(), 16.0);
  EXPECT_EQ(v.text(), "0x10");
  ASSERT_TRUE(resolveTagged("!!float", "-7", arena, &v));
  EXPECT_EQ(v.f(), -7.0);
  ASSERT_TRUE(resolveTagged("!!float", "18446744073709551615", arena, &v));
  EXPECT_EQ(v.kind(), Kind::Float);
  EXPECT_EQ(v.f(), 18446744073709551615.0);
}

// !!binary yields Text holding the decoded bytes. LF or CRLF line breaks anywhere, even between
// padding characters, are skipped, empty input decodes to empty, and the result may hold NUL and
// bytes above 0x7f.
TEST(ResolveTagged, BinaryDecodesIntoTheArena) {
  const TaggedCase cases[] = {
      {"!!binary", "aGVsbG8=", Kind::Text, "hello"},
      {"!!binary", "aGVs\nbG8=", Kind::Text, "hello"},
      {"!!binary", "aGVs\r\nbG8=\n", Kind::Text, "hello"},
      {"!!binary", "aGVsbA==", Kind::Text, "hell"},
      {"!!binary", "aGVsbG8h", Kind::Text, "hello!"},
      {"!!binary", "aG\nVs\nbA=\n=", Kind::Text, "hell"},
      {"!!binary", "", Kind::Text, ""},
      {"!!binary", "AP8=", Kind::Text, std::string("\x00\xff", 2)},
      {"!!binary", "+/+/", Kind::Text, "\xfb\xff\xbf"},
  };
  for (const TaggedCase& c : cases) {
    SCOPED_TRACE("`" + c.in + "`");
    Arena arena;
    Value v;
    Status st = resolveTagged(c.tag, c.in, arena, &v);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(v.kind(), Kind::Text);
    EXPECT_EQ(v.text(), c.text);
  }

  // The bytes outlive the buffer they were decoded from.
  Arena arena;
  Value v;
  {
    std::string source = "d29ybGQ=";
    ASSERT_TRUE(resolveTagged("!!binary", source, arena, &v));
    // Overwrites the input in place at the same size, so any view still pointing into it would now
    // read x's.
    source.assign(source.size(), 'x');
  }
  EXPECT_EQ(v.text(), "world");
}

// Missing or extra padding, spaces or tabs, data after padding, padding inside a group, the
// URL-safe alphabet and control bytes all fail with the same message.
TEST(ResolveTagged, BinaryRefusesMalformedBase64) {
  const char* const cases[] = {
      "aGVsbG8",    "aGVsbG",       "aGVsbG8==",    "aGVs bG8=",
      "aGVs\tbG8=", "aGVsbG8=aGk=", "a===",         "====",
      "aG=s",       "aGVsbG-_",     "aGVsbG8=\x01",
  };
  for (const char* in : cases) {
    SCOPED_TRACE(std::string("`") + in + "`");
    Arena arena;
    Value v;
    Status st = resolveTagged("!!binary", in, arena, &v);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "!!binary value contains invalid base64 data");
  }
}

}  // namespace
}  // namespace marlix
