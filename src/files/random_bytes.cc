/*
 * Fills a buffer with random bytes by trying sources in turn: getentropy in chunks where the build
 * has it, then reads of /dev/urandom, then a seed made from two clocks, the process id and two
 * addresses and stretched by a mixing function. The first two sources report whether they filled
 * all n bytes; the clock source fills the buffer whatever happens.
 */
#include "files/random_bytes.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace marlix {

namespace {

#if defined(MARLIX_HAVE_GETENTROPY) && !MARLIX_FORCE_FALLBACKS
// getentropy gives at most this many bytes per call.
constexpr std::size_t kEntropyChunk = 256;

bool randomBytesFromEntropy(void* out, std::size_t n) {
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    // A request for 1001 bytes takes four calls: 256, 256, 256 and 233.
    const std::size_t chunk = std::min(n, kEntropyChunk);
    if (getentropy(p, chunk) != 0)
      return false;
    p += chunk;
    n -= chunk;
  }
  return true;
}
#endif

// Advances the state by a fixed step, scrambles the result with shifts and multiplies, and returns
// it; the caller's state stays advanced for the next word.
std::uint64_t splitMix(std::uint64_t& state) {
  std::uint64_t z = state += 0x9e3779b97f4a7c15u;
  z = (z ^ z >> 30) * 0xbf58476d1ce4e5b9u;
  z = (z ^ z >> 27) * 0x94d049bb133111ebu;
  return z ^ z >> 31;
}

}  // namespace

bool randomBytesFromDevice(void* out, std::size_t n) {
  int fd;
  do {
    fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const ssize_t got = ::read(fd, p, n);
    if (got < 0 && errno == EINTR)
      continue;
    // End of file or a real error stops the loop, so n stays above zero and the result is false.
    if (got <= 0)
      break;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  ::close(fd);
  return n == 0;
}

void randomBytesFromClock(void* out, std::size_t n) {
  const int local = 0;
  std::uint64_t state =
      static_cast<std::uint64_t>(
          std::chrono::system_clock::now().time_since_epoch().count()) ^
      static_cast<std::uint64_t>(
          std::chrono::steady_clock::now().time_since_epoch().count())
          << 17;
  // Mixing between inputs means each new input is xored into a scrambled state rather than the raw
  // sum of the ones before.
  splitMix(state);
  state ^= static_cast<std::uint64_t>(::getpid()) << 32;
  splitMix(state);
  state ^= reinterpret_cast<std::uintptr_t>(&local);
  splitMix(state);
  state ^= reinterpret_cast<std::uintptr_t>(out);
  auto* p = static_cast<unsigned char*>(out);
  while (n > 0) {
    const std::uint64_t word = splitMix(state);
    // The last word may be copied only in part: 37 bytes take four whole words and 5 bytes of a
    // fifth.
    const std::size_t take = std::min(n, sizeof word);
    std::memcpy(p, &word, take);
    p += take;
    n -= take;
  }
}

void randomBytes(void* out, std::size_t n) {
#if defined(MARLIX_HAVE_GETENTROPY) && !MARLIX_FORCE_FALLBACKS
  if (randomBytesFromEntropy(out, n))
    return;
#endif
  if (randomBytesFromDevice(out, n))
    return;
  randomBytesFromClock(out, n);
}

}  // namespace marlix
