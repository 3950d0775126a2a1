#include "module/dict_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "read/yaml_decode.h"

namespace marlix {
namespace {

// A document whose kept node is the text-keyed mapping of `entries`.
Document mappingDocument(Arena& arena, auto entries) {
  Value* map = arena.newValue();
  map->setKind(Kind::TextMap);
  map->setEntries(entries);
  Document doc;
  doc.hasRoot = true;
  doc.kept = map;
  return doc;
}

// Codes that tie on their first eight bytes, or differ only past them, or
// by a NUL, or in bytes above 0x7F: the order must stay plain unsigned
// byte order whatever shortcut the sort takes.
TEST(TakeDictionary, OrdersCodesByUnsignedBytes) {
  const std::string yaml =
      "x-yav-dict:\n"
      "  \"\\xe9\": 1\n"
      "  abcdefgh2: 2\n"
      "  \"a\\0\": 3\n"
      "  abcdefgh10: 4\n"
      "  z: 5\n"
      "  abcdefgh: 6\n"
      "  a: 7\n"
      "  abcdefgh1: 8\n"
      "  \"\": 9\n";
  Arena arena;
  auto doc = decodeBytes(yaml, kDictKey, arena);
  ASSERT_TRUE(doc) << doc.error();
  auto dict = takeDictionary(*doc);
  ASSERT_TRUE(dict) << dict.error();
  std::vector<std::string_view> got;
  for (const DictEntry& e : *dict)
    got.push_back(e.code());
  const std::vector<std::string_view> want = {
      "",          "a",         std::string_view("a\0", 2),
      "abcdefgh",  "abcdefgh1", "abcdefgh10",
      "abcdefgh2", "z",         "\xc3\xa9"};
  EXPECT_EQ(got, want);
}

// Many short codes over a few characters, so that many share their first
// eight bytes or differ only by padding.
TEST(TakeDictionary, LargeDictionariesSortLikeSmallOnes) {
  std::mt19937 rng(7);
  const std::string_view units[] = {std::string_view("\0", 1),
                                    "a",
                                    "b",
                                    "\x7f",
                                    "\xc2\x80",
                                    "\xc3\xbf",
                                    "\xef\xbf\xbf"};
  std::set<std::string> codes;
  while (codes.size() < 5000) {
    std::string code;
    for (std::size_t n = rng() % 13; n > 0; --n)
      code += units[rng() % std::size(units)];
    codes.insert(code);
  }
  std::vector<std::string> shuffled(codes.begin(), codes.end());
  std::shuffle(shuffled.begin(), shuffled.end(), rng);

  Arena arena;
  auto entries = arena.newEntries(shuffled.size());
  for (std::size_t i = 0; i < shuffled.size(); ++i) {
    Value* key = arena.newValue();
    key->setKind(Kind::Text);
    key->setText(arena.copyText(shuffled[i]));
    entries[i] = Entry{key, key};
  }
  const Document doc = mappingDocument(arena, entries);

  auto dict = takeDictionary(doc);
  ASSERT_TRUE(dict) << dict.error();
  std::vector<std::string_view> got;
  for (const DictEntry& e : *dict)
    got.push_back(e.code());
  // std::set<std::string> orders by unsigned bytes too.
  const std::vector<std::string_view> want(codes.begin(), codes.end());
  EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace marlix

namespace marlix {
namespace {

// A dictionary is text-keyed throughout: a key of another kind, or bytes
// that are not UTF-8 (two such codes could show as one literal), refuse it
// whole, however the mapping came to be built.
TEST(TakeDictionary, RefusesCodesThatAreNotText) {
  struct Case {
    const char* name;
    Kind kind;
    std::string code;
  };
  const Case cases[] = {
      {"a number", Kind::Int, "10001"},
      {"a null", Kind::Null, ""},
      {"a lone continuation byte", Kind::Text, "E\x80"},
      {"a cut sequence", Kind::Text, "E\xe4\xb8"},
      {"a surrogate", Kind::Text, "\xed\xa0\x80"},
      {"an overlong", Kind::Text, "\xc0\xaf"},
      {"past U+10FFFF", Kind::Text, "\xf4\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    auto entries = arena.newEntries(2);
    Value* good = arena.newValue();
    good->setKind(Kind::Text);
    good->setText("E1");
    Value* bad = arena.newValue();
    bad->setKind(c.kind);
    bad->setText(arena.copyText(c.code));
    entries[0] = Entry{good, good};
    entries[1] = Entry{bad, good};
    const Document doc = mappingDocument(arena, entries);
    auto dict = takeDictionary(doc);
    ASSERT_FALSE(dict);
    EXPECT_EQ(dict.error(), kNoDictMessage);
  }
}

TEST(TakeDictionary, AcceptsOnlyANonEmptyTextKeyedMapping) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string want;
  };
  const Case cases[] = {
      {"accepted and sorted by bytes",
       "x-yav-dict: {b: 1, E9: 2, E10: 3, '1': 4, \xc3\xa9: 5, a: 6}\n",
       "1 E10 E9 a b \xc3\xa9 "},
      {"missing", "openapi: 3.0.0\n",
       "ERR openapi.yaml \xe7\xbc\xba x-yav-dict "
       "\xe5\xad\x97\xe5\x85\xb8\xe8\x8a\x82"},
      {"null", "x-yav-dict:\n", "ERR"},
      {"empty mapping", "x-yav-dict: {}\n", "ERR"},
      {"list", "x-yav-dict: [a]\n", "ERR"},
      {"scalar", "x-yav-dict: a\n", "ERR"},
      {"general mapping", "x-yav-dict: {'1': a, 2: b}\n", "ERR"},
      {"empty document", "", "ERR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    auto doc = decodeBytes(c.yaml, kDictKey, arena);
    ASSERT_TRUE(doc) << doc.error();
    auto dict = takeDictionary(*doc);
    std::string got;
    if (!dict) {
      got = "ERR";
      if (c.want.size() > 3)
        got += " " + dict.error();
      EXPECT_EQ(dict.error(), kNoDictMessage);
    } else {
      for (const DictEntry& e : *dict)
        got += std::string(e.code()) + " ";
    }
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace marlix
