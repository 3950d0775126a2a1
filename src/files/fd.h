#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace marlix {

// How a directory is opened to be walked and written in, never read: on
// Linux only the right to search it is needed, as for a path; elsewhere
// O_SEARCH where the system has it, else read access.
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
inline constexpr int kDirOpenFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#elif defined(O_SEARCH)
inline constexpr int kDirOpenFlags = O_SEARCH | O_DIRECTORY | O_CLOEXEC;
#else
inline constexpr int kDirOpenFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A descriptor that closes itself unless closed explicitly. Movable.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  // Closes now and reports the result; the descriptor is gone either way.
  int close();

 private:
  int fd_ = -1;
};

// openat, read and write, tried again when a signal interrupts them.
int openAtRetrying(int dir, const char* name, int flags, mode_t mode = 0);
ssize_t readRetrying(int fd, void* buf, std::size_t size);

// Writes all of `bytes`, at `offset` or, when it is negative, at the
// descriptor's position (devices have no offsets); returns 0, an error
// number, or -1 when the write stopped short without one.
int writeAll(int fd, std::string_view bytes, off_t offset = -1);

}  // namespace marlix
