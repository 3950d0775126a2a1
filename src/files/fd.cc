/*
 * Implements the owning descriptor and the openat, read and write helpers declared in fd.h, each
 * of which repeats its call while it fails with EINTR. A moved-from Fd holds -1, which the
 * destructor and move assignment skip, so the descriptor is closed once, by its last owner.
 */
#include "files/fd.h"

#include <unistd.h>

#include <cerrno>

namespace marlix {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0)
    ::close(fd_);
}

int Fd::close() {
  const int rc = ::close(fd_);
  fd_ = -1;
  return rc;
}

int openAtRetrying(int dir, const char* name, int flags, mode_t mode) {
  for (;;) {
    const int fd = ::openat(dir, name, flags, mode);
    if (fd >= 0 || errno != EINTR)
      return fd;
  }
}

ssize_t readRetrying(int fd, void* buf, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

int writeAll(int fd, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t n = offset < 0
                          ? ::write(fd, bytes.data(), bytes.size())
                          : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    // With bytes still left, a write of zero bytes sets no errno to report, so -1 tells the caller
    // the write stopped short.
    if (n == 0)
      return -1;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (offset >= 0)
      offset += n;
  }
  return 0;
}

}  // namespace marlix
