#pragma once

#include <cstddef>

namespace marlix {

// Fills `out` with `n` unpredictable bytes, for seeds that input must not be
// able to guess. Never fails: it takes the system's entropy call where there
// is one, else /dev/urandom, else a mix of the clock, the process id and an
// address (unpredictable enough to seed a hash, not for secrets).
void randomBytes(void* out, std::size_t n);

// The /dev/urandom source alone: whether it gave all `n` bytes. The fallback
// path of randomBytes, open to tests.
bool randomBytesFromDevice(void* out, std::size_t n);

// The last resort alone, open to tests.
void randomBytesFromClock(void* out, std::size_t n);

}  // namespace marlix
