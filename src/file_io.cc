#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "errno_text.h"
#include "exit_guard.h"
#include "random_bytes.h"

namespace marlix {

namespace {

// Hops allowed when following symbolic links by hand, as the kernel does.
constexpr int kMaxLinkHops = 40;
constexpr int kTempAttempts = 100;

// A descriptor that closes itself unless released or closed explicitly.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  int get() const { return fd_; }
  // Takes `fd`, closing the one held before.
  void reset(int fd) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports the result; the descriptor is gone either way.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode) {
  for (;;) {
    int fd = ::open(path, flags, mode);
    if (fd >= 0 || errno != EINTR)
      return fd;
  }
}

ssize_t readRetrying(int fd, void* buf, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(fd, buf, size);
    if (n >= 0 || errno != EINTR)
      return n;
  }
}

// Writes all of `bytes`, at `offset` or, when it is negative, at the
// descriptor's position (devices and FIFOs have no offsets); returns 0, an
// error number, or -1 when the write stopped short without one.
int writeAll(int fd, std::string_view bytes, off_t offset = -1) {
  while (!bytes.empty()) {
    ssize_t n = offset < 0 ? ::write(fd, bytes.data(), bytes.size())
                           : ::pwrite(fd, bytes.data(), bytes.size(), offset);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return -1;
    bytes.remove_prefix(static_cast<size_t>(n));
    if (offset >= 0)
      offset += n;
  }
  return 0;
}

Error writeError(const std::string& path, int rc) {
  if (rc < 0)
    return Error{"write " + path + ": short write"};
  return Error{fileError("write", path, rc)};
}

std::string dirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

// Follows symbolic links at the end of `path` so that the link stays and its
// target gets the content, the way an open(2) with O_CREAT would. A dangling
// link resolves to the name it points at. Returns 0 or an error number.
int resolveLinks(const std::string& path, std::string* target) {
  std::string cur = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = cur;
      return 0;
    }
    std::string link(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 256,
                     '\0');
    for (;;) {
      ssize_t n = readlink(cur.c_str(), link.data(), link.size());
      if (n < 0)
        return errno;
      if (static_cast<size_t>(n) < link.size()) {
        link.resize(static_cast<size_t>(n));
        break;
      }
      link.resize(link.size() * 2);
    }
    if (!link.empty() && link[0] == '/') {
      cur = link;
    } else {
      // Relative to the link's own directory; not cleaned, since ".." after a
      // linked directory is the kernel's business.
      cur = dirName(cur) + "/" + link;
    }
  }
  return ELOOP;
}

// Whole-file write in place, for targets that cannot be replaced by a rename
// (devices, FIFOs, directories, which fail at the open).
Status writeInPlace(const std::string& path, const std::string& target,
                    std::string_view bytes) {
  Fd fd(openRetrying(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                     0644));
  if (fd.get() < 0)
    return Error{fileError("open", path, errno)};
  if (int rc = writeAll(fd.get(), bytes); rc != 0)
    return writeError(path, rc);
  if (fd.close() != 0)
    return Error{fileError("close", path, errno)};
  return Ok{};
}

// Creates a fresh file next to `target` with O_EXCL. The creation mode 0644
// goes through the umask (and any default ACL) exactly as for a plain create.
int createTemp(const std::string& target, std::string* name) {
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const size_t slash = target.rfind('/');
  const std::string prefix = slash == std::string::npos
                                 ? "." + target + ".tmp"
                                 : target.substr(0, slash + 1) + "." +
                                       target.substr(slash + 1) + ".tmp";
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    unsigned char rnd[8];
    randomBytes(rnd, sizeof rnd);
    *name = prefix;
    for (unsigned char b : rnd)
      name->push_back(kChars[b % (sizeof kChars - 1)]);
    int fd = openRetrying(name->c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

// Errors of creating the temporary that a write to the file itself would
// not meet: a directory the caller may not write (the file may still be
// writable), a name with no room for the temporary's suffix, no inode left.
bool placeRefusesTemp(int err) {
  return err == EACCES || err == EPERM || err == ENAMETOOLONG ||
         err == ENOSPC || err == EDQUOT;
}

// Errors of the rename that a write in place would not meet: a file bind
// mounted on its own (EBUSY), a sticky directory where only the file is the
// caller's to write (EPERM, EACCES).
bool renameRefused(int err) {
  return err == EBUSY || err == EPERM || err == EACCES || err == EXDEV;
}

// Allocates the blocks of [from, to) of the file where the system can say
// so up front; 0, an error number, or -1 when it cannot (the caller then
// writes that range first, which allocates it as well).
int reserve(int fd, off_t from, off_t to) {
#if (defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__)) && \
    !MARLIX_FORCE_FALLBACKS
  int rc = posix_fallocate(fd, from, to - from);
  if (rc == EOPNOTSUPP || rc == EINVAL || rc == ENOSYS)
    return -1;
  return rc;
#else
  (void)fd;
  (void)from;
  (void)to;
  return -1;
#endif
}

// Rewrites the open regular file `*file` with `bytes`, keeping its inode,
// owner, mode and links. The room for the new content is taken before any
// old byte changes, so a full disk or the file size limit fails with the
// file as it was. Interrupts wait until the file is whole again.
Status rewriteInPlace(const std::string& path, Fd* file,
                      std::string_view bytes) {
  SignalHold hold;
  const int fd = file->get();
  struct stat st;
  if (fstat(fd, &st) != 0)
    return Error{fileError("write", path, errno)};
  const auto oldSize = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t newSize = bytes.size();
  if (newSize > oldSize) {
    const auto from = static_cast<off_t>(oldSize);
    int rc = reserve(fd, from, static_cast<off_t>(newSize));
    if (rc <= 0)
      rc = writeAll(fd, bytes.substr(static_cast<size_t>(oldSize)), from);
    if (rc != 0) {
      // Whatever was added goes again; the old bytes were not touched.
      [[maybe_unused]] int undone = ftruncate(fd, from);
      return writeError(path, rc);
    }
  }
  const auto head = static_cast<size_t>(std::min(oldSize, newSize));
  if (int rc = writeAll(fd, bytes.substr(0, head), 0); rc != 0)
    return writeError(path, rc);
  if (newSize < oldSize && ftruncate(fd, static_cast<off_t>(newSize)) != 0)
    return Error{fileError("write", path, errno)};
  if (file->close() != 0)
    return Error{fileError("close", path, errno)};
  return Ok{};
}

// Creates the new file `target` directly, for a place that refuses the
// temporary; a failed or interrupted write removes it again.
Status createInPlace(const std::string& path, const std::string& target,
                     std::string_view bytes) {
  int created = -1;
  {
    SignalHold hold;
    created = openRetrying(target.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created >= 0)
      setPendingRemoval(target.c_str());
  }
  if (created < 0)
    return Error{fileError("open", path, errno)};
  Fd fd(created);
  auto fail = [&](Error e) -> Status {
    removePendingFile();
    return e;
  };
  if (int rc = writeAll(fd.get(), bytes); rc != 0)
    return fail(writeError(path, rc));
  if (fd.close() != 0)
    return fail(Error{fileError("close", path, errno)});
  setPendingRemoval(nullptr);
  return Ok{};
}

}  // namespace

std::string errnoText(int err) {
  const char* desc = errnoDescription(err);
  if (desc == nullptr)
    return "errno " + std::to_string(err);
  std::string text(desc);
  if (!text.empty()) {
    text[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text;
}

std::string fileError(std::string_view op, std::string_view path, int err) {
  std::string text(op);
  text.push_back(' ');
  text.append(path);
  text += ": ";
  text += errnoText(err);
  return text;
}

Result<FileReader> FileReader::open(const std::string& path) {
  int fd = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0)
    return Error{fileError("open", path, errno)};
  // The size is only a hint: files in /proc report 0 and a file may grow.
  struct stat st;
  std::uint64_t hint = 0;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0)
    hint = static_cast<std::uint64_t>(st.st_size);
  return FileReader(fd, path, hint, regular);
}

Status FileReader::rewind() {
  if (::lseek(fd_, 0, SEEK_SET) != 0)
    return Error{fileError("read", path_, errno)};
  total_ = 0;
  return Ok{};
}

FileReader::FileReader(FileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      sizeHint_(other.sizeHint_),
      regular_(other.regular_),
      total_(other.total_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    sizeHint_ = other.sizeHint_;
    regular_ = other.regular_;
    total_ = other.total_;
  }
  return *this;
}

FileReader::~FileReader() {
  if (fd_ >= 0)
    ::close(fd_);
}

Result<std::size_t> FileReader::read(char* buf, std::size_t size) {
  // One byte past the bound is enough to know the file is too large.
  const std::uint64_t room = kMaxFileBytes + 1 - total_;
  if (size > room)
    size = static_cast<std::size_t>(room);
  ssize_t n = readRetrying(fd_, buf, size);
  if (n < 0)
    return Error{fileError("read", path_, errno)};
  total_ += static_cast<std::uint64_t>(n);
  if (total_ > kMaxFileBytes)
    return Error{"read " + path_ + ": file too large"};
  return static_cast<std::size_t>(n);
}

Result<std::string> readFile(const std::string& path) {
  auto reader = FileReader::open(path);
  if (!reader)
    return Error{reader.error()};
  std::string data;
  std::uint64_t hint = std::min(reader->sizeHint(), kMaxFileBytes);
  data.resize(hint > 0 ? static_cast<size_t>(hint) + 1 : 512);
  size_t used = 0;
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

namespace {

// The file is read in pieces of this size, into one buffer reused.
constexpr std::size_t kCompareChunk = std::size_t{64} << 10;

}  // namespace

Result<FileComparer> FileComparer::open(const std::string& path) {
  auto reader = FileReader::open(path);
  if (!reader)
    return Error{reader.error()};
  return FileComparer(std::move(*reader));
}

FileComparer::FileComparer(FileReader reader)
    : reader_(std::move(reader)), chunk_(new char[kCompareChunk]) {}

bool FileComparer::fill() {
  if (ended_ || failed_)
    return false;
  auto n = reader_.read(chunk_.get(), kCompareChunk);
  if (!n) {
    failed_ = true;
    error_ = n.error();
    return false;
  }
  if (*n == 0) {
    ended_ = true;
    return false;
  }
  filled_ = *n;
  at_ = 0;
  return true;
}

void FileComparer::feed(std::string_view piece) {
  while (same_ && !failed_ && !piece.empty()) {
    if (at_ == filled_ && !fill()) {
      // The file ended before the bytes did, or could not be read.
      if (!failed_)
        same_ = false;
      return;
    }
    const std::size_t n = std::min(piece.size(), filled_ - at_);
    if (std::memcmp(chunk_.get() + at_, piece.data(), n) != 0)
      same_ = false;
    at_ += n;
    piece.remove_prefix(n);
  }
}

Result<bool> FileComparer::finish() {
  // Bytes past the last piece are a difference too.
  if (at_ < filled_)
    same_ = false;
  while (fill())
    same_ = false;
  if (failed_)
    return Error{error_};
  return same_;
}

Result<bool> fileHolds(const std::string& path, std::string_view bytes) {
  auto cmp = FileComparer::open(path);
  if (!cmp)
    return Error{cmp.error()};
  cmp->feed(bytes);
  return cmp->finish();
}

Status writeFileAtomic(const std::string& path, std::string_view bytes) {
  // Every message names the path as the caller gave it, never the link
  // target or the temporary.
  std::string target;
  if (int err = resolveLinks(path, &target); err != 0) {
    return Error{fileError("open", path, err)};
  }
  // A name with a trailing slash can only be a directory; the open reports
  // what the kernel makes of it.
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if ((exists && !S_ISREG(st.st_mode)) ||
      (!target.empty() && target.back() == '/')) {
    return writeInPlace(path, target, bytes);
  }
  // The file as it is now, open for writing: a file the caller may not write
  // is never replaced, and it is the fallback where a rename cannot work.
  // O_NONBLOCK: should a FIFO have taken the name meanwhile, the open fails
  // instead of waiting for a reader.
  Fd old(-1);
  if (exists) {
    // Rewriting the same bytes would only bump the mtime and break hard
    // links; leave such a file alone.
    auto same = fileHolds(target, bytes);
    if (same && *same)
      return Ok{};
    old.reset(openRetrying(target.c_str(),
                           O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (old.get() < 0)
      return Error{fileError("open", path, errno)};
    if (fstat(old.get(), &st) != 0)
      return Error{fileError("open", path, errno)};
    if (!S_ISREG(st.st_mode)) {
      old.close();
      return writeInPlace(path, target, bytes);
    }
  }

  std::string temp;
  int tempFd = -1;
  int tempErr = 0;
  {
    // Created and registered as one step, so an interrupt cannot fall
    // between the two and leave the temporary behind.
    SignalHold hold;
    tempFd = createTemp(target, &temp);
    tempErr = errno;
    if (tempFd >= 0)
      setPendingRemoval(temp.c_str());
  }
  if (tempFd < 0) {
    if (!placeRefusesTemp(tempErr))
      return Error{fileError("open", path, tempErr)};
    if (exists)
      return rewriteInPlace(path, &old, bytes);
    return createInPlace(path, target, bytes);
  }
  Fd fd(tempFd);
  auto fail = [&](Error e) -> Status {
    removePendingFile();
    return e;
  };
  if (exists) {
    // Owner first: a change of owner may clear the set-id bits that the mode
    // then restores. Only a privileged process may give a file away; where
    // the replacement could not keep the owner and group, the file is
    // rewritten in place instead, as a plain write would.
    if (fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
      if (errno != EPERM)
        return fail(Error{fileError("chown", path, errno)});
      fd.close();
      removePendingFile();
      return rewriteInPlace(path, &old, bytes);
    }
    if (fchmod(fd.get(), st.st_mode & 07777) != 0) {
      return fail(Error{fileError("chmod", path, errno)});
    }
  }
  if (int rc = writeAll(fd.get(), bytes); rc != 0) {
    return fail(writeError(path, rc));
  }
  // No fsync: the rename is atomic for every reader, and a module lost to a
  // power cut is regenerated from the document (and -check notices it);
  // waiting for the disk would cost more than the whole run on a small
  // document.
  if (fd.close() != 0)
    return fail(Error{fileError("close", path, errno)});
  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    if (exists && renameRefused(err)) {
      removePendingFile();
      return rewriteInPlace(path, &old, bytes);
    }
    return fail(Error{fileError("rename", path, err)});
  }
  // Gone by its name already; a late signal only unlinks a missing name.
  setPendingRemoval(nullptr);
  return Ok{};
}

}  // namespace marlix
