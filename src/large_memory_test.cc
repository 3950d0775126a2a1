#include "large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace marlix {
namespace {

bool hugeAligned(const void* p) {
  return reinterpret_cast<std::uintptr_t>(p) % kHugePage == 0;
}

TEST(LargeMemory, MappingsAreAlignedAndWholeSizeUsable) {
  EXPECT_EQ(mapLarge(0), nullptr);
  for (std::size_t bytes : {kLargeBytes, kHugePage, kHugePage + 1}) {
    auto* p = static_cast<unsigned char*>(mapLarge(bytes));
    ASSERT_NE(p, nullptr) << bytes;
    EXPECT_TRUE(hugeAligned(p)) << bytes;
    p[0] = 1;
    p[bytes - 1] = 2;
    EXPECT_EQ(p[0] + p[bytes - 1], 3);
    unmapLarge(p, bytes);
  }
}

// Growing across the threshold moves the contents from the heap to a
// mapping and between mappings; the sanitizers see any mismatched release.
TEST(LargeMemory, ContainersKeepTheirContentsAcrossTheThreshold) {
  LargeVector<std::uint32_t> v;
  const std::uint32_t n = 3 * kLargeBytes / sizeof(std::uint32_t);
  for (std::uint32_t i = 0; i < n; ++i)
    v.push_back(i * 7);
  EXPECT_TRUE(hugeAligned(v.data()));
  for (std::uint32_t i = 0; i < n; i += 4099)
    ASSERT_EQ(v[i], i * 7);
  LargeVector<std::uint32_t>(4, 9).swap(v);
  EXPECT_EQ(v, LargeVector<std::uint32_t>(4, 9));

  LargeString s(kLargeBytes, 'x');
  s += "end";
  EXPECT_TRUE(hugeAligned(s.data()));
  EXPECT_EQ(std::string_view(s).substr(kLargeBytes - 1), "xend");
}

}  // namespace
}  // namespace marlix
