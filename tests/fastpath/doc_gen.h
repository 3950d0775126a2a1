#pragma once

// Documents for the differential run: generated around the block-style
// subset that API documents use, and mutants of real-shaped documents. Every
// document is a function of a seed and an index alone, so any one of them
// can be made again, in any build.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marlix::fastproof {

// splitmix64: small, fast and the same on every standard library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // In [0, n); 0 for n == 0.
  std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
  int range(int lo, int hi) {  // [lo, hi]
    const auto span =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(hi) - lo) + 1;
    return lo + static_cast<int>(below(span));
  }
  bool chance(int percent) {
    return below(100) < static_cast<std::uint64_t>(percent);
  }
  template <class T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

// The seed of document `index` of a run with seed `seed`.
std::uint64_t documentSeed(std::uint64_t seed, std::uint64_t index);

// A document made of the constructs the fast path serves (block mappings and
// sequences, plain, quoted and block scalars, one-line flow collections,
// anchors, aliases, merges, explicit keys, comments), at their edges: long
// keys, trailing spaces, multi-byte characters, no final line break; now and
// then one construct outside them.
std::string generateDocument(Rng& rng);

// A few edits of `doc`: bytes changed, inserted or removed, lines deleted,
// duplicated or re-indented, trailing spaces and tabs, the final line break
// taken away or the document cut short.
std::string mutateDocument(Rng& rng, std::string doc);

// A run of whole lines of a real-shaped document, without the first line's
// indentation, or all of it (mostly when it is small).
std::string excerpt(Rng& rng, std::string_view doc);

}  // namespace marlix::fastproof
