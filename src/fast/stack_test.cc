#include "fast/stack.h"

#include <gtest/gtest.h>

namespace marlix {
namespace {

// Pushes across the growth steps keep every value in order, and pops give
// them back from the top.
TEST(FastStack, KeepsItsValuesAcrossGrowth) {
  for (int count : {1, 2, 31, 32, 33, 64, 65, 1000}) {
    SCOPED_TRACE(count);
    FastStack<int> s;
    EXPECT_TRUE(s.empty());
    for (int i = 0; i < count; ++i) {
      s.push_back(i * 7);
      ASSERT_EQ(s.back(), i * 7);
      ASSERT_EQ(s.size(), static_cast<std::size_t>(i + 1));
    }
    for (int i = count - 1; i >= 0; --i) {
      ASSERT_EQ(s.back(), i * 7);
      s.pop_back();
    }
    EXPECT_TRUE(s.empty());
    // Reused after emptying, without growing again.
    s.push_back(5);
    s.push_back(6);
    EXPECT_EQ(s.back(), 6);
    s.pop_back();
    EXPECT_EQ(s.back(), 5);
  }
}

}  // namespace
}  // namespace marlix
