#include "run/report.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "files/exit_guard.h"

namespace marlix {

void writeLine(int fd, std::string_view line) {
  // One write per line, unbuffered, so nothing is lost when the process ends
  // right after; a short write is continued, a failure is ignored.
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void fatal(std::string_view msg) {
  removePendingFile();
  // Nothing is allocated on this path: it also reports that memory ran out.
  // The line goes out in one writev; a short write is continued.
  static constexpr char kPrefix[] = "marlix: ";
  iovec parts[3] = {
      {const_cast<char*>(kPrefix), sizeof kPrefix - 1},
      {const_cast<char*>(msg.data()), msg.size()},
      {const_cast<char*>("\n"), 1},
  };
  iovec* part = parts;
  int left = 3;
  while (left > 0) {
    ssize_t n = ::writev(2, part, left);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    auto done = static_cast<std::size_t>(n);
    while (left > 0 && done >= part->iov_len) {
      done -= part->iov_len;
      ++part;
      --left;
    }
    if (left > 0) {
      part->iov_base = static_cast<char*>(part->iov_base) + done;
      part->iov_len -= done;
    }
  }
  std::_Exit(1);
}

}  // namespace marlix
