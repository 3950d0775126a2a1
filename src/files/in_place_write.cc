#include "files/in_place_write.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "files/errno_text.h"
#include "files/exit_guard.h"

namespace marlix {

namespace {

// Allocates the blocks of [from, to) of the file without changing its size,
// where the system can; 0, an error number, or -1 when it cannot (the
// caller then writes that range first, which allocates it as well). A size
// grown up front would show as NUL bytes after the old content should the
// process be killed before the new bytes are in.
int reserve(int fd, off_t from, off_t to) {
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
  for (;;) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, from, to - from) == 0)
      return 0;
    if (errno != EINTR)
      break;
  }
  if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS)
    return -1;
  return errno;
#else
  (void)fd;
  (void)from;
  (void)to;
  return -1;
#endif
}

// The file size limit allows `size` bytes; a reservation that keeps the
// size is not held to it, so it is tested before the first byte changes.
bool sizeLimitAllows(std::uint64_t size) {
  struct rlimit lim {};
  if (getrlimit(RLIMIT_FSIZE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY)
    return true;
  return size <= static_cast<std::uint64_t>(lim.rlim_cur);
}

}  // namespace

Error writeError(const std::string& path, int rc) {
  if (rc < 0)
    return Error{fileError("write", path, kShortWrite)};
  return Error{fileError("write", path, rc)};
}

Status rewriteInPlace(const std::string& path, Fd* file,
                      std::string_view bytes) {
  SignalHold hold;
  const int fd = file->get();
  struct stat st {};
  if (fstat(fd, &st) != 0)
    return Error{fileError("write", path, errno)};
  const auto oldSize = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t newSize = bytes.size();
  if (!sizeLimitAllows(newSize))
    return writeError(path, EFBIG);
  std::string_view head = bytes;
  if (newSize > oldSize) {
    const auto from = static_cast<off_t>(oldSize);
    int rc = reserve(fd, from, static_cast<off_t>(newSize));
    if (rc < 0) {
      // No reservation: the part past the old end goes first, which
      // allocates it.
      rc = writeAll(fd, bytes.substr(static_cast<size_t>(oldSize)), from);
      head = bytes.substr(0, static_cast<size_t>(oldSize));
    }
    if (rc != 0) {
      // Whatever was added or reserved goes again; the old bytes were not
      // touched.
      [[maybe_unused]] int undone = ftruncate(fd, from);
      return writeError(path, rc);
    }
  }
  if (int rc = writeAll(fd, head, 0); rc != 0)
    return writeError(path, rc);
  if (newSize < oldSize && ftruncate(fd, static_cast<off_t>(newSize)) != 0)
    return Error{fileError("write", path, errno)};
  if (file->close() != 0)
    return Error{fileError("close", path, errno)};
  return Ok{};
}

}  // namespace marlix
