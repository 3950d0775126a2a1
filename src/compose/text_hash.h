#pragma once

#include <cstdint>
#include <string_view>

// The whole of XXH3 comes inline from the header: nothing to link, also in a
// static build, and no call where a table hashes a key.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace marlix {

// A keyed hash of byte strings for every table keyed by document text. With
// a seed the document cannot know, no document can choose keys that pile up
// in one place of a table; output must never depend on the seed.
class TextHash {
 public:
  explicit TextHash(std::uint64_t seed) : seed_(seed) {}
  // A hash with a seed from randomBytes, new for each run.
  static TextHash fromRandomSeed();
  // XXH3, 64 bits, keyed by the seed; all bits are well mixed, so a table
  // may take its slot from the low ones.
  std::uint64_t operator()(std::string_view text) const {
    return XXH3_64bits_withSeed(text.data(), text.size(), seed_);
  }
  std::uint64_t seed() const { return seed_; }

 private:
  std::uint64_t seed_;
};

}  // namespace marlix
