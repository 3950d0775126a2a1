#include "grow_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace marlix {
namespace {

// Growth from the heap into a mapping of its own and on within it (a
// megabyte and more) keeps every element; zeros and shrinking reuse the
// memory in place.
TEST(GrowArray, KeepsElementsThroughEveryGrowth) {
  GrowArray<std::uint32_t> a;
  constexpr std::uint32_t kCount = 1u << 20;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    a.push_back(i * 2654435761u);
    if ((i & (i + 1)) == 0) {  // after each doubling, check everything
      for (std::uint32_t j = 0; j <= i; ++j)
        ASSERT_EQ(a[j], j * 2654435761u) << "at size " << i + 1;
    }
  }
  EXPECT_EQ(a.size(), kCount);
  EXPECT_GE(a.capacity(), kCount);

  const std::size_t capacity = a.capacity();
  a.assignZeros(kCount / 2);
  EXPECT_EQ(a.capacity(), capacity);
  for (std::uint32_t j = 0; j < kCount / 2; ++j)
    ASSERT_EQ(a[j], 0u);
  a.assignZeros(capacity * 2);
  EXPECT_EQ(a.size(), capacity * 2);
  for (std::size_t j = 0; j < a.size(); ++j)
    ASSERT_EQ(a[j], 0u);

  a.release();
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 0u);
  a.push_back(7);
  EXPECT_EQ(a[0], 7u);
}

TEST(GrowArray, AppendsRunsOfAnySize) {
  GrowArray<char> text;
  std::string want;
  for (std::size_t n : {0, 1, 63, 64, 1000, 200000, 3, 1 << 20}) {
    const std::string run(n, static_cast<char>('a' + want.size() % 26));
    text.append(run.data(), run.size());
    want += run;
    ASSERT_EQ(std::string(text.data(), text.size()), want);
  }
  text.shrinkTo(5);
  text.append("xyz", 3);
  EXPECT_EQ(std::string(text.data(), text.size()), want.substr(0, 5) + "xyz");
}

}  // namespace
}  // namespace marlix
