#include "compose/map_key.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "compose/text_hash.h"
#include "compose/values_for_test.h"

namespace marlix {
namespace {

// Keys are values like any other.
using Keys = Values;

// Keys in their display order. Identity follows the order: two keys are one
// entry exactly when they compare equal (and are not NaN), and one entry
// hashes alike however it was written.
TEST(MapKey, OrderIdentityAndHashAgree) {
  Keys k;
  constexpr std::int64_t kJan2 = 1704153600;
  // Each row holds keys that are one entry; rows ascend.
  const std::vector<std::vector<const Value*>> rows = {
      {k.null(), k.null()},
      {k.text(""), k.text("")},
      {k.text("1")},
      {k.text("a")},
      {k.text(std::string_view("a\0b", 3))},
      {k.text("\xc3\xa9")},
      {k.uinteger(std::uint64_t{1} << 63)},
      {k.uinteger(std::numeric_limits<std::uint64_t>::max())},
      {k.integer(std::numeric_limits<std::int64_t>::min())},
      {k.integer(-1)},
      {k.integer(1), k.integer(1)},
      {k.real(-std::numeric_limits<double>::infinity())},
      {k.real(-1.5)},
      {k.real(0.0), k.real(-0.0)},
      {k.real(1.0)},
      {k.real(std::numeric_limits<double>::infinity())},
      {k.boolean(false), k.boolean(false)},
      {k.boolean(true)},
      {k.time(kJan2 - 1, 999999999, 0, true)},
      // One instant: by offset, then Z (or no zone) before +00:00.
      {k.time(kJan2, 0, -3600, false)},
      {k.time(kJan2, 0, 0, true), k.time(kJan2, 0, 0, true)},
      {k.time(kJan2, 0, 0, false)},
      {k.time(kJan2, 0, 8 * 3600, false)},
      {k.time(kJan2, 1, 0, true)},
  };
  const TextHash hash(18);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows.size(); ++j) {
      for (const Value* a : rows[i]) {
        for (const Value* b : rows[j]) {
          SCOPED_TRACE(std::to_string(i) + " vs " + std::to_string(j));
          const int c = compareKeys(*a, *b);
          EXPECT_EQ(c < 0, i < j);
          EXPECT_EQ(c > 0, i > j);
          EXPECT_EQ(sameKey(*a, *b), i == j);
          if (i == j) {
            EXPECT_EQ(hashKey(*a, hash), hashKey(*b, hash));
          }
        }
      }
    }
  }
}

// NaN orders first among floats and equal to other NaNs, yet is never the
// same key as any, itself included: each NaN key is an entry of its own.
TEST(MapKey, NanIsNeverTheSameKey) {
  Keys k;
  const Value* nan = k.real(std::nan(""));
  const Value* other = k.real(-std::nan(""));
  EXPECT_EQ(compareKeys(*nan, *other), 0);
  EXPECT_LT(compareKeys(*nan, *k.real(-1e308)), 0);
  EXPECT_FALSE(sameKey(*nan, *nan));
  EXPECT_FALSE(sameKey(*nan, *other));
}

TEST(MapKey, MergeKeyIsAPlainOrMergeTaggedDoubleAngle) {
  EXPECT_TRUE(isMergeKey("<<", true, ""));
  EXPECT_TRUE(isMergeKey("<<", false, "!!merge"));
  EXPECT_TRUE(isMergeKey("<<", true, "!!merge"));
  EXPECT_FALSE(isMergeKey("<<", false, ""));  // quoted
  EXPECT_FALSE(isMergeKey("<<", true, "!!str"));
  EXPECT_FALSE(isMergeKey("<< ", true, ""));
  EXPECT_FALSE(isMergeKey("<", true, ""));
}

}  // namespace
}  // namespace marlix
