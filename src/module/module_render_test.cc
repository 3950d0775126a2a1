#include "module/module_render.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "compose/anchor_table.h"
#include "compose/values_for_test.h"
#include "files/file_reader.h"

namespace marlix {
namespace {

// The module whole, after checking that its pieces make the same bytes.
std::string rendered(const Dict& dict) {
  const auto module = renderModule(dict);
  EXPECT_TRUE(module) << module.error();
  std::string joined;
  EXPECT_TRUE(renderModulePieces(
      dict, [&joined](std::string_view piece) { joined += piece; }));
  EXPECT_TRUE(joined == *module);
  return *module;
}

std::string display(const Value* v) {
  std::string out;
  appendDisplayText(*v, &out);
  return out;
}

std::string literal(std::string_view text) {
  std::string out;
  appendTsLiteralBody(text, &out);
  return out;
}

TEST(DisplayText, Scalars) {
  Values vs;
  struct Case {
    const Value* value;
    std::string_view want;
  };
  const Case cases[] = {
      {vs.null(), "<nil>"},
      {vs.boolean(true), "true"},
      {vs.boolean(false), "false"},
      {vs.integer(0), "0"},
      {vs.integer(-42), "-42"},
      {vs.integer(1000), "1000"},
      {vs.integer(std::numeric_limits<std::int64_t>::min()),
       "-9223372036854775808"},
      {vs.integer(std::numeric_limits<std::int64_t>::max()),
       "9223372036854775807"},
      {vs.uinteger(std::numeric_limits<std::uint64_t>::max()),
       "18446744073709551615"},
      {vs.text("yes"), "yes"},
      {vs.text(""), ""},
      {vs.text("it's \\ \"q\"\t\n\r 错误"), "it's \\ \"q\"\t\n\r 错误"},
      {vs.text(std::string_view("a\0b\xff", 4)),
       std::string_view("a\0b\xff", 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(display(c.value), c.want);
  }
}

TEST(DisplayText, FloatsUseShortestDigitsAndSwitchToExponentOutsideRange) {
  struct Case {
    double f;
    std::string_view want;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {2.5, "2.5"},
      {1.5, "1.5"},
      {0.0001, "0.0001"},
      {0.00012, "0.00012"},
      {0.00001, "1e-05"},
      {123456.0, "123456"},
      {999999.0, "999999"},
      {100000.0, "100000"},
      {123456.5, "123456.5"},
      {1e6, "1e+06"},
      {1234567.0, "1.234567e+06"},
      {-1234567.0, "-1.234567e+06"},
      {1.5e-7, "1.5e-07"},
      {1e100, "1e+100"},
      {1e21, "1e+21"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {0.1 + 0.2, "0.30000000000000004"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
  };
  Values vs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(display(vs.real(c.f)), c.want);
  }
}

// Sets TZ for one test and puts the previous zone back afterwards.
class DisplayTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ"))
      saved_ = tz;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

  Values vs;

 private:
  std::optional<std::string> saved_;
};

// 2024-01-02 00:00:00 UTC and 2024-07-01 12:00:00 UTC.
constexpr std::int64_t kJan2 = 1704153600;
constexpr std::int64_t kJul1 = 1719835200;

TEST_F(DisplayTime, UtcValuesAndFractions) {
  useZone("Asia/Shanghai");  // the local zone plays no part for UTC values
  struct Case {
    const Value* value;
    std::string_view want;
  };
  const Case cases[] = {
      {vs.time(kJan2, 0, 0, true), "2024-01-02 00:00:00 +0000 UTC"},
      {vs.time(kJan2 + 3723, 500000000, 0, true),
       "2024-01-02 01:02:03.5 +0000 UTC"},
      {vs.time(kJan2, 1, 0, true), "2024-01-02 00:00:00.000000001 +0000 UTC"},
      {vs.time(kJan2, 123456780, 0, true),
       "2024-01-02 00:00:00.12345678 +0000 UTC"},
      {vs.time(-1, 0, 0, true), "1969-12-31 23:59:59 +0000 UTC"},
      {vs.time(951782400, 0, 0, true), "2000-02-29 00:00:00 +0000 UTC"},
      {vs.time(-62167219200, 0, 0, true), "0000-01-01 00:00:00 +0000 UTC"},
      {vs.time(253402300799, 999999999, 0, true),
       "9999-12-31 23:59:59.999999999 +0000 UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(display(c.value), c.want);
  }
}

TEST_F(DisplayTime, OffsetsShowTheLocalAbbreviationOnlyWhenTheyMatch) {
  struct Case {
    const char* tz;
    const Value* value;
    std::string_view want;
  };
  const Case cases[] = {
      {"Asia/Shanghai", vs.time(kJan2, 0, 8 * 3600, false),
       "2024-01-02 08:00:00 +0800 CST"},
      {"Asia/Shanghai", vs.time(kJan2, 0, 5 * 3600 + 1800, false),
       "2024-01-02 05:30:00 +0530 +0530"},
      {"Asia/Shanghai", vs.time(kJan2, 0, 0, false),
       "2024-01-02 00:00:00 +0000 +0000"},
      {"America/New_York", vs.time(kJul1, 0, -4 * 3600, false),
       "2024-07-01 08:00:00 -0400 EDT"},
      {"America/New_York", vs.time(kJan2, 0, -5 * 3600, false),
       "2024-01-01 19:00:00 -0500 EST"},
      // Standard time's offset in summer is not the local zone's offset then.
      {"America/New_York", vs.time(kJul1, 0, -5 * 3600, false),
       "2024-07-01 07:00:00 -0500 -0500"},
      {"America/New_York", vs.time(kJan2, 250000000, -4 * 3600, false),
       "2024-01-01 20:00:00.25 -0400 -0400"},
      {"UTC", vs.time(kJan2, 0, 0, false), "2024-01-02 00:00:00 +0000 UTC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::string(c.want));
    useZone(c.tz);
    EXPECT_EQ(display(c.value), c.want);
  }
}

TEST(DisplayText, ListsAndMappings) {
  Values vs;
  const Value* shared = vs.list({vs.text("s")});
  struct Case {
    const Value* value;
    std::string_view want;
  };
  const Case cases[] = {
      {vs.list({}), "[]"},
      {vs.map(Kind::TextMap, {}), "map[]"},
      {vs.map(Kind::GenMap, {}), "map[]"},
      {vs.list({vs.text("a"), vs.integer(1), vs.null()}), "[a 1 <nil>]"},
      {vs.list({vs.text("a b")}), "[a b]"},
      {vs.map(Kind::TextMap,
              {{vs.text("b"), vs.integer(1)}, {vs.text("a"), vs.text("x")}}),
       "map[a:x b:1]"},
      // Keys by unsigned bytes: digits, upper case, lower case, non-ASCII.
      {vs.map(Kind::TextMap, {{vs.text("é"), vs.integer(4)},
                              {vs.text("a"), vs.integer(3)},
                              {vs.text("E9"), vs.integer(2)},
                              {vs.text("E10"), vs.integer(1)},
                              {vs.text("1"), vs.integer(0)}}),
       "map[1:0 E10:1 E9:2 a:3 é:4]"},
      {vs.list(
           {vs.list({}),
            vs.map(Kind::TextMap,
                   {{vs.text("k"), vs.list({vs.real(1.5), vs.boolean(true)})}}),
            vs.list({vs.list({vs.text("z")})})}),
       "[[] map[k:[1.5 true]] [[z]]]"},
      {vs.list(
           {shared, shared, vs.map(Kind::TextMap, {{vs.text("a"), shared}})}),
       "[[s] [s] map[a:[s]]]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(display(c.value), c.want);
  }
}

TEST(DisplayText, GeneralMappingOrdersKeysByKindThenValue) {
  Values vs;
  const Value* map = vs.map(
      Kind::GenMap,
      {
          {vs.time(kJan2, 0, 0, true), vs.text("time")},
          {vs.boolean(true), vs.text("t")},
          {vs.boolean(false), vs.text("f")},
          {vs.real(2.5), vs.text("f2")},
          {vs.real(std::nan("")), vs.text("nan1")},
          {vs.real(-1.0), vs.text("f1")},
          {vs.real(std::nan("")), vs.text("nan2")},
          {vs.integer(5), vs.text("i5")},
          {vs.integer(-3), vs.text("i-3")},
          {vs.uinteger(std::numeric_limits<std::uint64_t>::max()),
           vs.text("u")},
          {vs.text("b"), vs.text("tb")},
          {vs.text("a"), vs.text("ta")},
          {vs.null(), vs.map(Kind::GenMap, {{vs.integer(2), vs.null()},
                                            {vs.integer(1), vs.null()}})},
      });
  EXPECT_EQ(display(map),
            "map[<nil>:map[1:<nil> 2:<nil>] a:ta b:tb 18446744073709551615:u "
            "-3:i-3 5:i5 NaN:nan1 NaN:nan2 -1:f1 2.5:f2 false:f true:t "
            "2024-01-02 00:00:00 +0000 UTC:time]");
}

// Renders on a thread with a small stack, so that a walk that recursed per
// level would overflow it.
std::string displayOnSmallStack(const Value* v) {
  struct Job {
    const Value* v;
    std::string out;
  } job{v, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* p) -> void* {
        auto* j = static_cast<Job*>(p);
        appendDisplayText(*j->v, &j->out);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(rc, 0);
  if (rc == 0)
    pthread_join(thread, nullptr);
  return job.out;
}

TEST(DisplayText, DeepNestingNeedsNoStack) {
  constexpr int kDepth = 10000;
  Values vs;
  const Value* list = vs.text("x");
  const Value* map = vs.text("x");
  for (int i = 0; i < kDepth; ++i) {
    list = vs.list({list});
    map = vs.map(Kind::TextMap, {{vs.text("k"), map}});
  }
  EXPECT_EQ(displayOnSmallStack(list),
            std::string(kDepth, '[') + "x" + std::string(kDepth, ']'));
  std::string want;
  for (int i = 0; i < kDepth; ++i)
    want += "map[k:";
  want += "x" + std::string(kDepth, ']');
  EXPECT_EQ(displayOnSmallStack(map), want);
}

TEST(TsLiteral, EscapesWhatWouldEndOrAlterTheLiteral) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"it's", "it\\'s"},
      {"''", "\\'\\'"},
      {"C:\\new", "C:\\\\new"},
      {"end\\", "end\\\\"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\there"},
      {"\"double\"", "\"double\""},
      {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
      {std::string_view("\0", 1), "\\x00"},
      {"\x01\x1f\x7f", "\\x01\\x1f\\x7f"},
      {"\x1b[0m", "\\x1b[0m"},
      // Other characters that start with E2 pass through.
      {"a → b ↔ c …", "a → b ↔ c …"},
      {"\xe2\x80\xa7\xe2\x80\xaf", "\xe2\x80\xa7\xe2\x80\xaf"},
      {"参数错误。😀", "参数错误。😀"},
      {"'; alert(1); '", "\\'; alert(1); \\'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(literal(c.text), c.want);
  }
  std::string out = "kept";
  appendTsLiteralBody("x'", &out);
  EXPECT_EQ(out,
            "kept"
            "x\\'");
}

// Characters that change what a terminal or a reviewer sees, though the
// text stays the same: the C1 controls and the bidirectional formatting
// characters become \uXXXX, their neighbours pass unchanged.
TEST(TsLiteral, EscapesC1ControlsAndBidirectionalFormatting) {
  struct Case {
    char32_t cp;
    bool escaped;
  };
  const Case cases[] = {
      {0x00A0, false}, {0x0080, true},  {0x0085, true},  {0x009B, true},
      {0x009F, true},  {0x00A1, false}, {0x061B, false}, {0x061C, true},
      {0x061D, false}, {0x200D, false}, {0x200E, true},  {0x200F, true},
      {0x2010, false}, {0x2027, false}, {0x2028, true},  {0x2029, true},
      {0x202A, true},  {0x202B, true},  {0x202C, true},  {0x202D, true},
      {0x202E, true},  {0x202F, false}, {0x2065, false}, {0x2066, true},
      {0x2067, true},  {0x2068, true},  {0x2069, true},  {0x206A, false},
      {0xFEFF, false},
  };
  auto utf8 = [](char32_t cp) {
    std::string s;
    if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
    } else {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    s += static_cast<char>(0x80 | (cp & 0x3F));
    return s;
  };
  for (const Case& c : cases) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(c.cp));
    SCOPED_TRACE(hex);
    const std::string ch = utf8(c.cp);
    const std::string want = c.escaped ? std::string("\\u") + hex : ch;
    // Alone, and inside a run of Chinese text and of ASCII.
    EXPECT_EQ(literal(ch), want);
    EXPECT_EQ(literal("错误" + ch + "错误"), "错误" + want + "错误");
    EXPECT_EQ(literal("abcdefgh" + ch + "'"), "abcdefgh" + want + "\\'");
  }
  // The "Trojan Source" line: an override that makes code read backwards.
  EXPECT_EQ(literal("access\u202e \u2066// admin\u2069 \u2066"),
            "access\\u202e \\u2066// admin\\u2069 \\u2066");
}

// Plain bytes are passed in blocks: an escape must be found at every
// offset of a block and across its end.
TEST(TsLiteral, FindsEscapesAtEveryOffset) {
  struct Case {
    std::string_view special;
    std::string_view want;
  };
  const Case cases[] = {
      {"'", "\\'"},
      {"\\", "\\\\"},
      {"\n", "\\n"},
      {"\r", "\\r"},
      {"\x01", "\\x01"},
      {"\x7f", "\\x7f"},
      {"\u2028", "\\u2028"},
      {"\u2029", "\\u2029"},
      {"\u20ac", "\u20ac"},
      {"\u0085", "\\u0085"},
      {"\u009b", "\\u009b"},
      {"\u061c", "\\u061c"},
      {"\u202e", "\\u202e"},
      {"\u2066", "\\u2066"},
      {"\xff", "\\ufffd"},
      {"\xe9\x94", "\\ufffd"},
      {"\xf0\x9f\x98", "\\ufffd"},
  };
  const std::string filler = "abcdefgh错误ijklmnop";
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= filler.size(); ++at) {
      // Between characters only: a split one would be a fault of its own.
      if (at < filler.size() && (filler[at] & 0xC0) == 0x80)
        continue;
      const std::string head = filler.substr(0, at);
      const std::string tail = filler.substr(at);
      SCOPED_TRACE(std::string(c.want) + " at " + std::to_string(at));
      EXPECT_EQ(literal(head + std::string(c.special) + tail),
                head + std::string(c.want) + tail);
    }
  }
}

// Bytes that are not UTF-8: one \ufffd per maximal subpart, the unit a
// WHATWG decoder (TextDecoder, a browser) replaces, so the module shows what
// the raw bytes would have shown.
TEST(TsLiteral, ReplacesEachMaximalSubpartOfIllFormedUtf8) {
  struct Case {
    const char* name;
    std::string_view text;
    std::string_view want;
  };
  const Case cases[] = {
      {"FF", "\xff", "\\ufffd"},
      {"FE FF",
       "a\xfe\xff"
       "b",
       "a\\ufffd\\ufffdb"},
      {"lone continuation", "\x80", "\\ufffd"},
      {"two continuations", "x\x80\xbfy", "x\\ufffd\\ufffdy"},
      {"C0 80 overlong", "\xc0\x80", "\\ufffd\\ufffd"},
      {"C1 BF overlong", "\xc1\xbf", "\\ufffd\\ufffd"},
      {"2-byte, cut at the end", "ab\xc3", "ab\\ufffd"},
      {"2-byte, cut by ASCII", "\xc3(", "\\ufffd("},
      {"2-byte, cut by a quote", "\xc3'", "\\ufffd\\'"},
      {"3-byte, one byte", "\xe9", "\\ufffd"},
      {"3-byte, two bytes at the end", "\xe9\x94", "\\ufffd"},
      {"3-byte, two bytes then ASCII", "\xe9\x94x", "\\ufffdx"},
      {"3-byte, two bytes then a character", "\xe9\x94错", "\\ufffd错"},
      {"E2 80 cut, not a line separator", "\xe2\x80", "\\ufffd"},
      {"E2 80 then a line feed", "\xe2\x80\n", "\\ufffd\\n"},
      {"E0 80 80 overlong", "\xe0\x80\x80", "\\ufffd\\ufffd\\ufffd"},
      {"E0 9F BF overlong", "\xe0\x9f\xbf", "\\ufffd\\ufffd\\ufffd"},
      {"E0 A0 80 = U+0800", "\xe0\xa0\x80", "\xe0\xa0\x80"},
      {"ED A0 80 surrogate", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"ED BF BF surrogate", "\xed\xbf\xbf", "\\ufffd\\ufffd\\ufffd"},
      {"ED 9F BF = U+D7FF", "\xed\x9f\xbf", "\xed\x9f\xbf"},
      {"4-byte, three bytes at the end", "\xf0\x9f\x98", "\\ufffd"},
      {"4-byte, three bytes then a full one", "\xf0\x9f\x98😀", "\\ufffd😀"},
      {"4-byte, two bytes then a full one", "\xf0\x9f😀", "\\ufffd😀"},
      {"F0 80 80 80 overlong", "\xf0\x80\x80\x80",
       "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"F0 90 80 80 = U+10000", "\xf0\x90\x80\x80", "\xf0\x90\x80\x80"},
      {"F4 8F BF BF = U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"F4 90 80 80 past U+10FFFF", "\xf4\x90\x80\x80",
       "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"F5 80 80 80", "\xf5\x80\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"F8 and FC leads", "\xf8\x88\x80\x80\x80\xfc",
       "\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"lead then a new lead", "\xe4\xf0\x9f\x98\x80", "\\ufffd😀"},
      {"valid around invalid", "错\xff误", "错\\ufffd误"},
      // Runs of three-byte characters are passed over in one loop; what
      // ends a run must still be judged on its own.
      {"run, then a surrogate", "错误\xed\xa0\x80",
       "错误\\ufffd\\ufffd\\ufffd"},
      {"run, then an overlong", "错误\xe0\x80\x80x",
       "错误\\ufffd\\ufffd\\ufffdx"},
      {"run, then a line separator", "错误\u2028误", "错误\\u2028误"},
      {"run, cut at the end", "错误\xe9\x94", "错误\\ufffd"},
      {"run, then U+FFFF and a quote", "错误\xef\xbf\xbf'",
       "错误\xef\xbf\xbf\\'"},
      {"run, then a four-byte character", "错误😀", "错误😀"},
      {"long run of plain bytes, then one bad", "abcdefghijklmnopqrstuvwx\xff",
       "abcdefghijklmnopqrstuvwx\\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(literal(c.text), c.want);
  }
}

// Any bytes at all come out as UTF-8 that a strict decoder accepts.
// A text that ends inside a multi-byte sequence ends there, though the bytes
// after it in memory would complete the sequence: each cut is a view into
// the whole character's bytes, and escapes as the same bytes alone do, one
// U+FFFD for the cut sequence.
TEST(TsLiteral, ACutSequenceEndsWithTheText) {
  for (const std::string whole : {"\xc3\xa9", "\xc2\x85", "\xe4\xb8\xad",
                                  "\xe2\x80\xa8", "\xf0\x9f\x98\x80"}) {
    const std::string buf = "a" + whole + "b";
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE(std::to_string(whole.size()) + " bytes cut at " +
                   std::to_string(cut));
      const std::string_view view(buf.data(), 1 + cut);
      std::string got;
      appendTsLiteralBody(view, &got);
      EXPECT_EQ(got, "a\\ufffd");
      EXPECT_EQ(escapedLength(view), got.size());
      const Escape e = escapeAt(view, 1);
      EXPECT_EQ(e.taken, cut);
      EXPECT_EQ(e.written, "\\ufffd");
    }
  }
}

TEST(TsLiteral, OutputIsAlwaysUtf8) {
  const unsigned char pool[] = {'a',  '\'', 0x7f, 0x80, 0x8f, 0x90, 0x9f,
                                0xa0, 0xa8, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  std::uint64_t state = 12345;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int len = static_cast<int>(state % 9);
    for (int i = 0; i < len; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      text.push_back(static_cast<char>(pool[(state >> 33) % sizeof pool]));
    }
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const std::string out = literal(text);
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(out.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(out.size());
    while (left > 0) {
      utf8proc_int32_t cp = 0;
      utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
      ASSERT_GT(n, 0) << "not UTF-8 for input of " << text.size() << " bytes";
      p += n;
      left -= n;
    }
  }
}

constexpr std::string_view kHead =
    "// Codegen:由 tools/marlix 从 api/openapi.yaml x-yav-dict 生成,勿手改。\n"
    "// 源码级锁定:internal/pkg/errors/openapi_sync_test.go(后端 codes.go ↔ "
    "openapi 双向一致)。\n"
    "// 重新生成:go run ./tools/marlix\n"
    "\n"
    "export const YAV_CN: Record<string, string> = {\n";
constexpr std::string_view kTail =
    "}\n"
    "\n"
    "/** YAV 错误码 → 中文;未知码原样返回(后端新增码未同步时降级展示)。 */\n"
    "export function yavText(code: string): string {\n"
    "  return YAV_CN[code] ?? code\n"
    "}\n";

TEST(RenderModule, WritesHeaderEntriesAndLookup) {
  Values vs;
  const Dict dict = vs.dict({
      {"10001", vs.text("参数错误")},
      {"E1", vs.map(Kind::TextMap, {{vs.text("b"), vs.integer(1)},
                                    {vs.text("a"), vs.text("x")}})},
      {"E2", vs.text("it's C:\\dir")},
      {"E3", vs.real(1e6)},
      {"E4", vs.list({vs.text("a"), vs.integer(1), vs.null()})},
      {"E5", vs.time(kJan2, 0, 0, true)},
      {"it's", vs.boolean(true)},
  });
  const std::string want = std::string(kHead) +
                           "  '10001': '参数错误',\n"
                           "  'E1': 'map[a:x b:1]',\n"
                           "  'E2': 'it\\'s C:\\\\dir',\n"
                           "  'E3': '1e+06',\n"
                           "  'E4': '[a 1 <nil>]',\n"
                           "  'E5': '2024-01-02 00:00:00 +0000 UTC',\n"
                           "  'it\\'s': 'true',\n" +
                           std::string(kTail);
  const std::string got = rendered(dict);
  EXPECT_EQ(got, want);
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'),
            static_cast<std::ptrdiff_t>(11 + dict.size()));
}

TEST(RenderModule, LineBreaksInTextsStayInsideTheirEntryLine) {
  Values vs;
  const Dict dict = vs.dict({
      {"A", vs.text("one\ntwo\r\u2028")},
      {"B\nC", vs.text("x")},
  });
  EXPECT_EQ(rendered(dict), std::string(kHead) +
                                "  'A': 'one\\ntwo\\r\\u2028',\n"
                                "  'B\\nC': 'x',\n" +
                                std::string(kTail));
}

TEST(RenderModule, ProtoCodeIsAnOwnEntry) {
  // A plain __proto__ key would set the record's prototype and lose the code.
  Values vs;
  const Dict dict =
      vs.dict({{"__proto__", vs.text("x")}, {"__proto__x", vs.text("y")}});
  EXPECT_EQ(rendered(dict), std::string(kHead) +
                                "  ['__proto__']: 'x',\n"
                                "  '__proto__x': 'y',\n" +
                                std::string(kTail));
}

TEST(RenderModule, SameDictionaryGivesSameBytes) {
  // Two decodes of one dictionary, the mapping's entries delivered in
  // different orders and the values living in different arenas.
  Values first;
  Values second;
  const Dict a = first.dict({
      {"E1", first.map(Kind::GenMap, {{first.integer(2), first.text("two")},
                                      {first.text("k"), first.null()},
                                      {first.integer(1), first.text("one")}})},
      {"E2", first.text("值")},
  });
  const Dict b = second.dict({
      {"E1", second.map(Kind::GenMap, {{second.integer(1), second.text("one")},
                                       {second.integer(2), second.text("two")},
                                       {second.text("k"), second.null()}})},
      {"E2", second.text("值")},
  });
  const std::string ra = rendered(a);
  EXPECT_EQ(ra, rendered(a));
  EXPECT_EQ(ra, rendered(b));
  EXPECT_NE(ra.find("  'E1': 'map[k:<nil> 1:one 2:two]',\n"),
            std::string::npos);
}

// Keys that order alike and are still two entries: one instant written
// with Z and with +00:00 (which under Asia/Shanghai show different zone
// names), and NaNs. Whatever order the entries come in, the text is one.
TEST_F(DisplayTime, KeysThatOrderAlikeShowTheSameInEveryDelivery) {
  useZone("Asia/Shanghai");
  std::vector<Entry> entries = {
      {vs.time(kJan2, 0, 0, false), vs.text("offset")},
      {vs.time(kJan2, 0, 0, true), vs.text("utc")},
      {vs.real(std::nan("")), vs.text("nan b")},
      {vs.real(-std::nan("")), vs.text("nan a")},
      {vs.text("t"), vs.list({vs.real(std::nan("")), vs.integer(1)})},
  };
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.value < b.value; });
  std::string first;
  do {
    Values local;
    std::span<Entry> span(entries);
    Value map;
    map.setKind(Kind::GenMap);
    map.setEntries(span);
    const std::string shown = display(&map);
    if (first.empty())
      first = shown;
    ASSERT_EQ(shown, first);
  } while (std::next_permutation(
      entries.begin(), entries.end(),
      [](const Entry& a, const Entry& b) { return a.value < b.value; }));
  EXPECT_EQ(first,
            "map[t:[NaN 1] NaN:nan a NaN:nan b "
            "2024-01-02 00:00:00 +0000 UTC:utc "
            "2024-01-02 00:00:00 +0000 +0000:offset]");
}

// The alias budget charges each scalar at least what the module holds for
// it, whatever its kind: a long zone abbreviation, the longest numbers and
// texts of bytes that grow most when escaped.
TEST_F(DisplayTime, BudgetChargesAtLeastWhatEveryKindRenders) {
  const std::string longZone(2000, 'Z');
  useZone(("<" + longZone + ">-08").c_str());
  const Value* values[] = {
      vs.null(),
      vs.boolean(true),
      vs.boolean(false),
      vs.integer(std::numeric_limits<std::int64_t>::min()),
      vs.uinteger(std::numeric_limits<std::uint64_t>::max()),
      vs.real(-1.7976931348623157e+308),
      vs.real(-2.2250738585072014e-308),
      vs.real(-std::numeric_limits<double>::infinity()),
      vs.real(std::nan("")),
      vs.time(kJan2, 123456789, 8 * 3600, false),
      vs.time(253402300799, 999999999, -(23 * 3600 + 59 * 60), false),
      vs.time(kJan2, 1, 0, true),
      vs.text(""),
      vs.text("'\\\n\r\x01\x7f"),
      vs.text("\x80\xff\xc0\xe4\xb8"),
      vs.text("\xe2\x80\xa8\xe2\x80\xa9"),
      vs.text("中文 text"),
  };
  for (const Value* v : values) {
    const std::string shown = display(v);
    SCOPED_TRACE(shown.substr(0, 60));
    const std::uint64_t written = literal(shown).size();
    EXPECT_EQ(written, escapedLength(shown));
    EXPECT_GE(scalarCost(*v), written + 1);
  }
  EXPECT_NE(display(values[9]).find(longZone), std::string::npos);
  // A list and a mapping: their own bytes and one separator per member.
  const Value* list = vs.list({values[0], values[9]});
  EXPECT_GE(listCost() + scalarCost(*values[0]) + scalarCost(*values[9]),
            literal(display(list)).size());
  const Value* map = vs.map(Kind::GenMap, {{values[1], values[9]}});
  EXPECT_GE(mapCost() + scalarCost(*values[1]) + scalarCost(*values[9]),
            literal(display(map)).size());
}

// Every escape takes at least one byte and writes at most kMaxEscapeGrowth
// bytes for each; the literal is as long as escapedLength says. All one-
// and two-byte texts, and three-byte texts over the bytes where UTF-8
// decisions change.
TEST(TsLiteral, EscapesGrowAtMostByTheirBound) {
  auto check = [](const std::string& t) {
    for (std::size_t at = 0; at < t.size();) {
      const Escape e = escapeAt(t, at);
      ASSERT_GE(e.taken, 1u);
      ASSERT_LE(at + e.taken, t.size());
      ASSERT_LE(e.written.size(), kMaxEscapeGrowth * e.taken);
      at += e.taken;
    }
    ASSERT_EQ(literal(t).size(), escapedLength(t));
  };
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      check(std::string{static_cast<char>(a)});
      check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
  }
  const unsigned char edges[] = {0x00, 0x27, 0x5c, 0x7f, 0x80, 0x8f, 0x90, 0x9f,
                                 0xa0, 0xa8, 0xa9, 0xbf, 0xc0, 0xc2, 0xdf, 0xe0,
                                 0xe2, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
  for (unsigned char a = 0xc0;; ++a) {
    for (unsigned char b : edges)
      for (unsigned char c : edges)
        check(std::string{static_cast<char>(a), static_cast<char>(b),
                          static_cast<char>(c)});
    if (a == 0xff)
      break;
  }
}

// What a TypeScript single-quoted literal body stands for, for the escapes
// the module uses.
std::string unescapeLiteral(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      out += body[i];
      continue;
    }
    const char c = body[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 'r') {
      out += '\r';
    } else if (c == 'x') {
      out += static_cast<char>(
          std::stoi(std::string(body.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (c == 'u') {
      const int cp = std::stoi(std::string(body.substr(i + 1, 4)), nullptr, 16);
      utf8proc_uint8_t buf[4];
      const auto n = utf8proc_encode_char(cp, buf);
      out.append(reinterpret_cast<const char*>(buf),
                 static_cast<std::size_t>(n));
      i += 4;
    } else {
      out += c;  // \\ and \'
    }
  }
  return out;
}

// Codes are UTF-8 (the dictionary refuses others), and for UTF-8 the
// literal stands for exactly the code: two codes never share a literal,
// so the module never has two properties of one name.
TEST(TsLiteral, DistinctCodesGiveDistinctLiterals) {
  const std::string_view units[] = {"a",
                                    "'",
                                    "\\",
                                    "\n",
                                    "\r",
                                    "\t",
                                    "\x01",
                                    "\x7f",
                                    "\"",
                                    "\xc3\xa9",
                                    "\xe4\xb8\xad",
                                    "\xe2\x80\xa8",
                                    "\xe2\x80\xa9",
                                    "\xef\xbf\xbd",
                                    "\xf0\x9f\x98\x80",
                                    "\\x41",
                                    "\\u2028"};
  std::mt19937 rng(18);
  std::map<std::string, std::string> seen;  // literal -> code
  for (int i = 0; i < 20000; ++i) {
    std::string code;
    for (std::size_t n = rng() % 6; n > 0; --n)
      code += units[rng() % std::size(units)];
    const std::string body = literal(code);
    ASSERT_EQ(unescapeLiteral(body), code);
    auto [it, fresh] = seen.emplace(body, code);
    ASSERT_TRUE(fresh || it->second == code) << body;
  }
}

// A module larger than -check reads back is refused before it is built.
TEST(RenderModule, RefusesAModuleLargerThanCheckReads) {
  Values vs;
  // Each byte becomes \ufffd: six bytes of the module for one of the text.
  const std::string bytes(kMaxFileBytes / 6 + 1, '\x80');
  const Dict dict = vs.dict({{"E1", vs.text("a")}, {"E2", vs.text(bytes)}});
  auto whole = renderModule(dict);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error(), kModuleTooLargeMessage);
}

// The bound holds to the byte, for the whole module and in pieces, which
// stop before the line that would pass it.
TEST(RenderModule, AModuleOfExactlyTheBoundIsRendered) {
  const std::string bare = *renderModule({});
  constexpr std::uint64_t kLimit = 3 * kModulePiece;
  for (const std::uint64_t extra : {0, 1}) {
    SCOPED_TRACE(extra);
    Values vs;
    // A first line of two pieces; then "  'E': '" (eight bytes) and "',\n"
    // around a text whose \x80 bytes become six bytes each.
    const std::string first(2 * kModulePiece, 'a');
    const std::uint64_t room =
        kLimit - bare.size() - (first.size() + 11) - 11 + extra;
    std::string text(room / 6, '\x80');
    text.append(room % 6, 'a');
    const Dict dict = vs.dict({{"A", vs.text(first)}, {"E", vs.text(text)}});
    std::uint64_t given = 0;
    const Status st = renderModulePieces(
        dict, [&given](std::string_view piece) { given += piece.size(); },
        kLimit);
    if (extra == 0) {
      ASSERT_TRUE(st) << st.error();
      EXPECT_EQ(given, kLimit);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error(), kModuleTooLargeMessage);
      // The head and the first line went out; the second line did not.
      EXPECT_EQ(given, bare.find("}\n\n/**") + first.size() + 11);
    }
  }
}

}  // namespace
}  // namespace marlix
