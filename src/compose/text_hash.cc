/*
 * Builds a TextHash whose seed is eight bytes filled by randomBytes.
 */
#include "compose/text_hash.h"

#include "files/random_bytes.h"

namespace marlix {

TextHash TextHash::fromRandomSeed() {
  std::uint64_t seed = 0;
  randomBytes(&seed, sizeof seed);
  return TextHash(seed);
}

}  // namespace marlix
