#include "compose/text_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace marlix {
namespace {

// The unkeyed key hash the decoder's key index used before TextHash, kept
// here to show what a document could do to it.
namespace old {

std::uint64_t load64(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h = (h ^ v) * 0x9e3779b97f4a7c15u;
  return h ^ h >> 29;
}

std::uint32_t hashKey(std::string_view text, std::uint32_t size) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = size;
  if (n >= 8) {
    for (; n > 8; p += 8, n -= 8)
      h = mix(h, load64(p));
    h = mix(h, load64(p + n - 8));
  } else if (n >= 4) {
    h = mix(h, load32(p) | std::uint64_t{load32(p + n - 4)} << 32);
  } else if (n > 0) {
    auto byte = [&](std::size_t i) {
      return std::uint64_t{static_cast<unsigned char>(p[i])};
    };
    h = mix(h, byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16);
  }
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93u;
  return static_cast<std::uint32_t>(h >> 32);
}

}  // namespace old

constexpr std::uint64_t kMixFactor = 0x9e3779b97f4a7c15u;

constexpr std::uint64_t inverseOf(std::uint64_t odd) {
  std::uint64_t inv = odd;  // right in 3 bits; each step doubles that
  for (int i = 0; i < 5; ++i)
    inv *= 2 - odd * inv;
  return inv;
}

// Undoes h ^= h >> 29.
std::uint64_t unshift29(std::uint64_t y) {
  return y ^ y >> 29 ^ y >> 58;
}

// n distinct 16-byte keys with one and the same old hash: the first 8 bytes
// count up, the last 8 are solved so that the state after the second mix
// step is always the same. The mix step is invertible, so this always works.
std::vector<std::string> collidingKeys(std::size_t n) {
  const std::uint64_t target = 0x0123456789abcdefu;
  const std::uint64_t beforeMix = unshift29(target) * inverseOf(kMixFactor);
  std::vector<std::string> keys;
  for (std::uint64_t first = 0; first < n; ++first) {
    const std::uint64_t h1 = old::mix(16, first);
    const std::uint64_t second = h1 ^ beforeMix;
    std::string key(16, '\0');
    std::memcpy(key.data(), &first, 8);
    std::memcpy(key.data() + 8, &second, 8);
    keys.push_back(std::move(key));
  }
  return keys;
}

std::vector<std::string> randomKeys(std::size_t n) {
  std::mt19937_64 gen(42);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint64_t words[2] = {gen(), gen()};
    keys.emplace_back(reinterpret_cast<const char*>(words), 16);
  }
  return keys;
}

// Average slots looked at per insertion of the keys into an open-addressing
// table with linear probing, sized as the decoder sizes its key index (a
// power of two, at most half full). The slot is the hash's low bits. Gives
// up, returning the budget, once that average is certain to be exceeded.
template <class Hash>
double averageProbes(const std::vector<std::string>& keys, Hash hash,
                     double budget) {
  std::size_t size = 64;
  while (size < 2 * keys.size())
    size *= 2;
  const std::size_t mask = size - 1;
  std::vector<bool> used(size);
  const double limit = budget * static_cast<double>(keys.size());
  double probes = 0;
  for (const std::string& k : keys) {
    std::size_t i = static_cast<std::size_t>(hash(k)) & mask;
    for (probes += 1; used[i]; probes += 1)
      i = (i + 1) & mask;
    used[i] = true;
    if (probes > limit)
      return budget;
  }
  return probes / static_cast<double>(keys.size());
}

constexpr std::size_t kKeys = 50000;

TEST(TextHash, CraftedKeysSpreadLikeRandomOnes) {
  const std::vector<std::string> crafted = collidingKeys(kKeys);
  ASSERT_EQ(
      std::unordered_set<std::string>(crafted.begin(), crafted.end()).size(),
      kKeys);
  const std::uint32_t first = old::hashKey(crafted[0], 16);
  for (const std::string& k : crafted)
    ASSERT_EQ(old::hashKey(k, 16), first);

  auto oldHash = [](const std::string& k) { return old::hashKey(k, 16); };
  const TextHash hash = TextHash::fromRandomSeed();
  const double budget = 100;
  const double oldRandom = averageProbes(randomKeys(kKeys), oldHash, budget);
  const double oldCrafted = averageProbes(crafted, oldHash, budget);
  const double newRandom = averageProbes(randomKeys(kKeys), hash, budget);
  const double newCrafted = averageProbes(crafted, hash, budget);
  // Linear probing at most half full looks at about 1.3 slots per
  // insertion on average; crafted keys under the old hash would look at
  // kKeys / 2 = 25000 (the simulation stops at the budget).
  EXPECT_LT(oldRandom, 2);
  EXPECT_EQ(oldCrafted, budget);
  EXPECT_LT(newRandom, 2);
  EXPECT_LT(newCrafted, 2);
  EXPECT_LT(newCrafted, newRandom * 1.2);
  RecordProperty("old_random", std::to_string(oldRandom));
  RecordProperty("new_random", std::to_string(newRandom));
  RecordProperty("new_crafted", std::to_string(newCrafted));
}

TEST(TextHash, TwoSeedsPlaceTheSameKeysDifferently) {
  const std::vector<std::string> keys = collidingKeys(kKeys);
  const TextHash a(1), b(2);
  const std::uint64_t mask = (std::uint64_t{1} << 17) - 1;  // 131072 slots
  std::size_t sameSlot = 0;
  for (const std::string& k : keys) {
    if ((a(k) & mask) == (b(k) & mask))
      ++sameSlot;
  }
  // Independent placement puts about kKeys / 131072 < 1 key in the same
  // slot under both.
  EXPECT_LT(sameSlot, 20u);
  EXPECT_EQ(a.seed(), 1u);
  EXPECT_EQ(b.seed(), 2u);
  EXPECT_NE(TextHash::fromRandomSeed().seed(),
            TextHash::fromRandomSeed().seed());
}

TEST(TextHash, EqualTextsHashEqualAndEveryByteCounts) {
  const TextHash hash(0x5eed);
  std::string text;
  for (int n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    const std::string copy = text;  // another buffer, the same bytes
    EXPECT_EQ(hash(text), hash(copy));
    // Longer by a NUL byte: the length is part of the text.
    EXPECT_NE(hash(text), hash(text + '\0'));
    if (n > 0) {
      std::string flipped = text;
      flipped[static_cast<std::size_t>(n) / 2] ^= 1;
      EXPECT_NE(hash(text), hash(flipped));
    }
    text += static_cast<char>('a' + n % 26);
  }
  const std::string empty;
  EXPECT_EQ(hash(std::string_view()), hash(empty));
  EXPECT_NE(TextHash(1)(""), TextHash(2)(""));
}

}  // namespace
}  // namespace marlix
