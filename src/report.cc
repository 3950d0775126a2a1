#include "report.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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
  std::string line = "marlix: ";
  line.append(msg);
  line.push_back('\n');
  writeLine(2, line);
  std::_Exit(1);
}

}  // namespace marlix
