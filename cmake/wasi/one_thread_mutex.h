// Included before cctz's time_zone_impl.cc in the WASI build: a WASI
// preview 1 program has one thread, and the wasm32 libc++ is built without
// threads, so it has no std::mutex. The lock around cctz's cache of loaded
// zones has nothing to exclude there.
#pragma once

#include <mutex>

namespace std {

class mutex {
 public:
  void lock() {}
  void unlock() {}
};

template <class M>
class lock_guard {
 public:
  explicit lock_guard(M&) {}
  lock_guard(const lock_guard&) = delete;
  lock_guard& operator=(const lock_guard&) = delete;
};

}  // namespace std
