#include "files/random_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace marlix {
namespace {

TEST(RandomBytes, TwoCallsDiffer) {
  unsigned char a[64] = {}, b[64] = {};
  randomBytes(a, sizeof a);
  randomBytes(b, sizeof b);
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  // More than one entropy call's worth, and an odd count.
  std::vector<unsigned char> big(1001), zero(1001);
  randomBytes(big.data(), big.size());
  EXPECT_NE(big, zero);
  randomBytes(nullptr, 0);
}

TEST(RandomBytes, FallbacksWork) {
  unsigned char a[300] = {}, b[300] = {};
  ASSERT_TRUE(randomBytesFromDevice(a, sizeof a));
  ASSERT_TRUE(randomBytesFromDevice(b, sizeof b));
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  unsigned char c[37] = {}, zero[37] = {};
  randomBytesFromClock(c, sizeof c);
  EXPECT_NE(std::memcmp(c, zero, sizeof c), 0);
  // Each of the last bytes too (a short tail is filled as well).
  unsigned char d[3] = {};
  int tries = 0;
  do {
    randomBytesFromClock(d, sizeof d);
  } while (d[2] == 0 && ++tries < 10);
  EXPECT_NE(d[2], 0);
}

}  // namespace
}  // namespace marlix
