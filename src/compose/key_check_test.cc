#include "compose/key_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "run/quote.h"

namespace marlix {
namespace {

// A script for the checker: "{" opens a mapping, "}" closes one, "*name"
// is an alias key, anything else a scalar key; each step is on its own
// line, numbered from 1.
std::string check(const std::vector<std::string>& steps, std::uint64_t seed) {
  KeyChecker keys{TextHash(seed)};
  int line = 0;
  for (const std::string& s : steps) {
    ++line;
    if (s == "{") {
      keys.open();
    } else if (s == "}") {
      keys.close();
    } else if (!s.empty() && s[0] == '*') {
      keys.key(s.substr(1), true, line);
    } else {
      keys.key(s, false, line);
    }
  }
  return keys.clean() ? "clean" : keys.report();
}

const std::string kHead = "yaml: unmarshal errors:";

std::string item(int later, const std::string& key, int earlier) {
  return "\n  line " + std::to_string(later) + ": mapping key \"" + key +
         "\" already defined at line " + std::to_string(earlier);
}

TEST(KeyChecker, ReportsEveryPairInMappingThenPositionOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::string want;
  };
  const Case cases[] = {
      {"distinct", {"{", "a", "b", "A", "", "}"}, "clean"},
      {"empty keys collide", {"{", "", "", "}"}, kHead + item(3, "", 2)},
      {"alias and scalar of one text differ", {"{", "a", "*a", "}"}, "clean"},
      {"two aliases collide", {"{", "*a", "*a", "}"}, kHead + item(3, "a", 2)},
      {"three of a kind: every pair, by earlier then later key",
       {"{", "k", "x", "k", "k", "}"},
       kHead + item(4, "k", 2) + item(5, "k", 2) + item(5, "k", 4)},
      {"interleaved texts",
       {"{", "a", "b", "a", "b", "}"},
       kHead + item(4, "a", 2) + item(5, "b", 3)},
      // The outer mapping opened first, so its items come first, although
      // the inner one's duplicate was seen earlier.
      {"nested mappings in opening order",
       {"{", "a", "{", "x", "x", "}", "a", "}"},
       kHead + item(7, "a", 2) + item(5, "x", 4)},
      {"siblings do not share keys", {"{", "a", "}", "{", "a", "}"}, "clean"},
      {"keys of a closed mapping are gone",
       {"{", "m", "{", "k", "}", "k", "}"},
       "clean"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.steps, 1), c.want);
    EXPECT_EQ(check(c.steps, 0xdeadbeef), c.want);
  }
}

// Large mappings are searched through an index; the same keys spread over
// many more entries must give the same items.
TEST(KeyChecker, LargeMappingsAsSmallOnes) {
  std::vector<std::string> steps = {"{"};
  for (int i = 0; i < 5000; ++i)
    steps.push_back("/items/" + std::to_string(i));
  steps.push_back("/items/17");
  steps.push_back("/items/4999");
  steps.push_back("}");
  EXPECT_EQ(check(steps, 3), kHead + item(5002, "/items/17", 19) +
                                 item(5003, "/items/4999", 5001));
}

// Keys alike in size and at both ends (all a small mapping's fingerprint
// looks at) and different only in the middle stay distinct, in a small mapping
// and after it grows an index, and an early key's repeat is still found
// once the mapping is indexed.
TEST(KeyChecker, LookalikeKeysStayDistinct) {
  auto alike = [](int i) {
    return std::string(8, 'a') + static_cast<char>('A' + i) +
           std::string(8, 'z');
  };
  std::vector<std::string> small = {"{"};
  for (int i = 0; i < 5; ++i)
    small.push_back(alike(i));
  small.push_back(alike(1));
  small.push_back("}");
  EXPECT_EQ(check(small, 5), kHead + item(7, alike(1), 3));

  std::vector<std::string> large = {"{"};
  for (int i = 0; i < 40; ++i)
    large.push_back(alike(i));
  large.push_back(alike(1));
  large.push_back(alike(39));
  large.push_back("}");
  EXPECT_EQ(check(large, 5),
            kHead + item(42, alike(1), 3) + item(43, alike(39), 41));
}

// Past kMaxItems items the report stops with the count of the rest, which
// is computed, not listed: a key repeated n times makes n(n-1)/2 items.
TEST(KeyChecker, ReportStopsAfterAThousandItems) {
  auto repeated = [](std::vector<std::pair<std::string, int>> keys) {
    std::vector<std::string> steps = {"{"};
    for (auto& [k, n] : keys)
      for (int i = 0; i < n; ++i)
        steps.push_back(k);
    steps.push_back("}");
    return steps;
  };
  auto lines = [](const std::string& r) {
    return std::count(r.begin(), r.end(), '\n');
  };
  // 45 a's give 990 items and 5 b's 10: exactly a thousand, all listed.
  const std::string full = check(repeated({{"a", 45}, {"b", 5}}), 1);
  EXPECT_EQ(lines(full), 1000);
  EXPECT_EQ(full.find("more duplicate-key items"), std::string::npos);
  EXPECT_TRUE(full.ends_with(item(51, "b", 50)));

  const std::string over = check(repeated({{"a", 45}, {"b", 6}}), 1);
  EXPECT_EQ(lines(over), 1001);
  // The a's pairs come first, then the b's as far as the limit goes.
  const std::size_t cut = full.find(item(48, "b", 47));
  EXPECT_TRUE(over.substr(0, cut) == full.substr(0, cut));
  EXPECT_TRUE(over.ends_with(item(50, "b", 49) +
                             "\n  ... and 5 more duplicate-key items"));

  const std::string many = check(repeated({{"k", 20000}}), 1);
  EXPECT_EQ(lines(many), 1001);
  EXPECT_TRUE(many.starts_with(kHead + item(3, "k", 2) + item(4, "k", 2)));
  EXPECT_TRUE(many.ends_with("\n  ... and " +
                             std::to_string(20000ull * 19999 / 2 - 1000) +
                             " more duplicate-key items"));
}

// The report as the plain definition gives it: every pair of equal keys of
// one mapping, found by comparing each key with all earlier ones.
std::string naiveCheck(const std::vector<std::string>& steps) {
  struct Key {
    std::string text;
    bool alias;
    int line;
  };
  struct Item {
    std::size_t mapping, earlier, later;
    std::string text;
    int laterLine, earlierLine;
  };
  std::vector<std::vector<Key>> open;
  std::vector<std::size_t> ordinals;
  std::size_t next = 0;
  std::vector<Item> items;
  int line = 0;
  for (const std::string& s : steps) {
    ++line;
    if (s == "{") {
      open.emplace_back();
      ordinals.push_back(next++);
      continue;
    }
    if (s == "}") {
      open.pop_back();
      ordinals.pop_back();
      continue;
    }
    const bool alias = !s.empty() && s[0] == '*';
    Key k{alias ? s.substr(1) : s, alias, line};
    std::vector<Key>& keys = open.back();
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].alias == k.alias && keys[i].text == k.text)
        items.push_back(
            Item{ordinals.back(), i, keys.size(), k.text, line, keys[i].line});
    }
    keys.push_back(k);
  }
  if (items.empty())
    return "clean";
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
    if (a.mapping != b.mapping)
      return a.mapping < b.mapping;
    if (a.earlier != b.earlier)
      return a.earlier < b.earlier;
    return a.later < b.later;
  });
  std::string msg = kHead;
  for (std::size_t i = 0; i < items.size() && i < KeyChecker::kMaxItems; ++i) {
    msg += "\n  line " + std::to_string(items[i].laterLine) + ": mapping key " +
           quoteText(items[i].text) + " already defined at line " +
           std::to_string(items[i].earlierLine);
  }
  if (items.size() > KeyChecker::kMaxItems)
    msg += "\n  ... and " +
           std::to_string(items.size() - KeyChecker::kMaxItems) +
           " more duplicate-key items";
  return msg;
}

// Random nestings of mappings small and large (past the scan limit and
// through several index sizes), with repeated texts, aliases and empty keys
// among mostly distinct ones, against the plain definition.
TEST(KeyChecker, AgreesWithPairwiseComparison) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 300; ++round) {
    // Few texts make duplicates everywhere; many make them rare.
    const int texts = std::uniform_int_distribution<int>(
        1, round % 3 == 0 ? 4 : (round % 3 == 1 ? 300 : 100000))(rng);
    // Long mappings only with rare duplicates: the pairs grow as the square.
    const int maxKeys = round % 3 == 2 && round % 5 == 0 ? 3000 : 40;
    std::vector<std::string> steps;
    int depth = 0;
    std::vector<int> left;
    auto openMapping = [&] {
      steps.push_back("{");
      ++depth;
      left.push_back(std::uniform_int_distribution<int>(0, maxKeys)(rng));
    };
    openMapping();
    while (depth > 0) {
      const int r = std::uniform_int_distribution<int>(0, 99)(rng);
      if (left.back() == 0 || steps.size() > 20000) {
        steps.push_back("}");
        --depth;
        left.pop_back();
      } else if (r < 4 && depth < 5) {
        --left.back();
        openMapping();
      } else {
        --left.back();
        const int t = std::uniform_int_distribution<int>(0, texts - 1)(rng);
        std::string key = t == 0 ? "" : "k" + std::to_string(t);
        if (r >= 97)
          key = "*" + key;
        steps.push_back(key);
      }
    }
    const std::string want = naiveCheck(steps);
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(check(steps, 7), want);
    EXPECT_EQ(check(steps, static_cast<std::uint64_t>(round) * 0x9E3779B9),
              want);
  }
}

}  // namespace
}  // namespace marlix
