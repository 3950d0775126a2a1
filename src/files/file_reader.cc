/*
 * Opens a file for reading without ever blocking on open, refuses named pipes and sockets by their
 * kind, and reads the file in pieces capped at kMaxFileBytes. open and openAt both go through
 * openWith, which records a size hint and, for a regular file, a stamp of its size and times.
 * unchanged later compares that stamp with a fresh fstat. readFile calls read until it returns 0,
 * growing its buffer from the hint.
 */
#include "files/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files/errno_text.h"
#include "files/wasi_face.h"

namespace marlix {

std::string_view refusedKind(mode_t mode) {
  if (S_ISFIFO(mode))
    return kNamedPipe;
  if (S_ISSOCK(mode))
    return kSocket;
  return {};
}

std::string_view refusedKindAt([[maybe_unused]] int dir,
                               [[maybe_unused]] const char* name,
                               [[maybe_unused]] int statFlags, mode_t mode) {
#if defined(__wasi__)
  // Under WASI a socket can report a FIFO mode, so isSocketAt asks the entry itself.
  if (S_ISFIFO(mode) && isSocketAt(dir, name, statFlags))
    return kSocket;
#endif
  return refusedKind(mode);
}

Result<FileReader> FileReader::open(const std::string& path) {
  return openWith(AT_FDCWD, path.c_str(), 0, path);
}

Result<FileReader> FileReader::openAt(int dir, const char* name,
                                      const std::string& shown) {
  return openWith(dir, name, O_NOFOLLOW, shown);
}

Result<FileReader> FileReader::openWith(int dir, const char* name, int flags,
                                        const std::string& shown) {
  Fd fd(openAtRetrying(dir, name,
                       O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | flags));
  struct stat st {};
  if (fd.get() < 0) {
    const int err = errno;
    // A socket cannot be opened (ENXIO); say what it is.
    const int follow = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
    // Opening a socket fails with ENXIO. fstatat, with the same link rule as the open, finds its
    // kind so the message can name it instead of giving the errno text.
    if (err == ENXIO && fstatat(dir, name, &st, follow) == 0) {
      if (std::string_view kind = refusedKindAt(dir, name, follow, st.st_mode);
          !kind.empty()) {
        return Error{fileError("open", shown, kind)};
      }
    }
    return Error{fileError("open", shown, err)};
  }
  // The size is only a hint: files in /proc report 0 and a file may grow.
  std::uint64_t hint = 0;
  bool regular = false;
  // With O_NONBLOCK, a FIFO that has no writer still opens, so it is refused here by the kind of
  // the open descriptor.
  if (fstat(fd.get(), &st) == 0) {
    if (std::string_view kind = refusedKind(st.st_mode); !kind.empty())
      return Error{fileError("open", shown, kind)};
    regular = S_ISREG(st.st_mode);
    if (regular && st.st_size > 0)
      hint = static_cast<std::uint64_t>(st.st_size);
    // A device is read as it would be without O_NONBLOCK.
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      const int fl = fcntl(fd.get(), F_GETFL);
      if (fl != -1)
        fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
    }
  }
  Stamp stamp;
  // regular_ ends up holding whether a stamp was taken; without one, unchanged always succeeds.
  const bool stamped = regular && stampOf(fd.get(), &stamp);
  return FileReader(std::move(fd), shown, hint, stamped, stamp);
}

bool FileReader::stampOf(int fd, Stamp* out) {
  struct stat st {};
  if (fstat(fd, &st) != 0)
    return false;
  const auto ns = [](const struct timespec& t) {
    // For example, 2 s and 5 ns become 2000000005.
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  *out = Stamp{static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim),
               ns(st.st_ctim)};
  return true;
}

Status FileReader::unchanged() const {
  Stamp now;
  if (!regular_ || !stampOf(fd_.get(), &now) || now == stamp_)
    return Ok{};
  return Error{fileError("read", path_, kChangedWhileRead)};
}

Status FileReader::rewind() {
  if (::lseek(fd_.get(), 0, SEEK_SET) != 0)
    return Error{fileError("read", path_, errno)};
  // Resetting total_ lets the size bound count again from the first byte.
  total_ = 0;
  return Ok{};
}

Result<std::size_t> FileReader::read(char* buf, std::size_t size) {
  // One byte past the bound is enough to know the file is too large.
  const std::uint64_t room = kMaxFileBytes + 1 - total_;
  if (size > room)
    size = static_cast<std::size_t>(room);
  const ssize_t n = readRetrying(fd_.get(), buf, size);
  if (n < 0)
    return Error{fileError("read", path_, readErrno(fd_.get(), errno))};
  total_ += static_cast<std::uint64_t>(n);
  if (total_ > kMaxFileBytes)
    return Error{fileError("read", path_, kFileTooLarge)};
  return static_cast<std::size_t>(n);
}

Result<std::string> readFile(const std::string& path) {
  auto reader = FileReader::open(path);
  if (!reader)
    return Error{reader.error()};
  std::string data;
  const std::uint64_t hint = std::min(reader->sizeHint(), kMaxFileBytes);
  // The extra byte lets a file of exactly the hinted size end with a read of 0 and no resize.
  // Without a hint, as for devices or /proc files, the buffer starts at 512.
  data.resize(hint > 0 ? static_cast<std::size_t>(hint) + 1 : 512);
  std::size_t used = 0;
  for (;;) {
    if (used == data.size())
      data.resize(data.size() * 2);
    auto n = reader->read(data.data() + used, data.size() - used);
    if (!n)
      return Error{n.error()};
    if (*n == 0)
      break;
    used += *n;
  }
  data.resize(used);
  return data;
}

}  // namespace marlix
