#include "text_hash.h"

// The whole of XXH3 comes inline from the header: nothing to link, also in a
// static build.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "random_bytes.h"

namespace marlix {

TextHash TextHash::fromRandomSeed() {
  std::uint64_t seed = 0;
  randomBytes(&seed, sizeof seed);
  return TextHash(seed);
}

std::uint64_t TextHash::operator()(std::string_view text) const {
  return XXH3_64bits_withSeed(text.data(), text.size(), seed_);
}

}  // namespace marlix
