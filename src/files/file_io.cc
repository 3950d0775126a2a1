#include "files/file_io.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
#include <sys/xattr.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "files/errno_text.h"
#include "files/exit_guard.h"
#include "files/random_bytes.h"
#include "files/wasi_face.h"

namespace marlix {

namespace {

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

// Creates a fresh file next to `target` with O_EXCL. `mode` goes through
// the umask (and any default ACL) exactly as for a plain create: 0644 for a
// new module, 0600 for the replacement of an existing one, which gets its
// final mode once it is the owner's and the attributes are copied, so that
// nobody else can open it meanwhile.
int createTemp(const std::string& target, std::string* name, mode_t mode) {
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
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST)
      return fd;
  }
  errno = EEXIST;
  return -1;
}

// createTemp, with the temporary registered for removal on a signal in the
// same step, so that no signal can fall between the two and leave it
// behind; *err is errno of a failed create.
int createPendingTemp(const std::string& target, std::string* name, mode_t mode,
                      int* err) {
  SignalHold hold;
  const int fd = createTemp(target, name, mode);
  *err = errno;
  if (fd >= 0)
    setPendingRemoval(name->c_str());
  return fd;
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

// Rewrites the open regular file `*file` with `bytes`, keeping its inode,
// owner, mode, links, ACLs and attributes. The room for the new content is
// taken before any old byte changes, so a full disk or the file size limit
// fails with the file as it was. Every signal that can be blocked waits
// until the file is whole again; only SIGKILL (or a power cut) can stop it
// half way, leaving the new bytes up to that point followed by the old ones
// past it, and, where the system cannot reserve room without growing the
// file, the old content followed by the part of the new one past its end.
Status rewriteInPlace(const std::string& path, Fd* file,
                      std::string_view bytes) {
  SignalHold hold;
  const int fd = file->get();
  struct stat st;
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

// Writes `bytes` through `fd` and closes it; a failure of either removes
// the pending file (a signal removes it too) and is reported for `path`.
Status writePending(const std::string& path, Fd& fd, std::string_view bytes) {
  Status st = Ok{};
  if (int rc = writeAll(fd.get(), bytes); rc != 0)
    st = writeError(path, rc);
  else if (fd.close() != 0)
    st = Error{fileError("close", path, errno)};
  if (!st)
    removePendingFile();
  return st;
}

// Writes a new file through `created`, removing the pending file again
// should the write fail.
Status writeNewFile(const std::string& path, int created,
                    std::string_view bytes) {
  Fd fd(created);
  if (Status st = writePending(path, fd, bytes); !st)
    return st;
  setPendingRemoval(nullptr);
  return Ok{};
}

// Creates the new file `path` directly, for a place that refuses the
// temporary; a failed or interrupted write removes it again.
Status createInPlace(const std::string& path, std::string_view bytes) {
  int created = -1;
  {
    SignalHold hold;
    created = openRetrying(path.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (created >= 0)
      setPendingRemoval(path.c_str());
  }
  if (created < 0)
    return Error{fileError("open", path, errno)};
  return writeNewFile(path, created, bytes);
}

// The name of the directory entry that holds the file open as `fd` (with
// status `st`): `path` itself, or the physical path a link at `path` leads
// to, when lstat finds the same device and inode there. Empty when there is
// none, as for a deleted file reached through /proc.
std::string entryOf(const std::string& path, const struct stat& st) {
  auto same = [&st](const char* name) {
    struct stat at;
    return lstat(name, &at) == 0 && S_ISREG(at.st_mode) &&
           at.st_dev == st.st_dev && at.st_ino == st.st_ino;
  };
  if (same(path.c_str()))
    return path;
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(path.c_str(), nullptr), &std::free);
  if (real != nullptr && same(real.get()))
    return real.get();
  return {};
}

// Copies the extended attributes of `from` (POSIX ACLs among them, as
// system.posix_acl_access) to `to`, and drops an ACL `to` took from its
// directory's default ACL that `from` does not have. False when that could
// not be done in full; the caller then keeps the file and writes in place.
bool copyAttributes(int from, int to) {
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
  constexpr const char* kAcl = "system.posix_acl_access";
  auto list = [](int fd, std::string* names) {
    for (;;) {
      ssize_t n = flistxattr(fd, nullptr, 0);
      if (n < 0)
        return errno == ENOTSUP;  // no attributes where none are kept
      names->resize(static_cast<size_t>(n));
      if (n == 0)
        return true;
      n = flistxattr(fd, names->data(), names->size());
      if (n >= 0) {
        names->resize(static_cast<size_t>(n));
        return true;
      }
      if (errno != ERANGE)
        return false;
    }
  };
  auto get = [](int fd, const char* name, std::string* value) {
    for (;;) {
      ssize_t n = fgetxattr(fd, name, nullptr, 0);
      if (n < 0)
        return false;
      value->resize(static_cast<size_t>(n));
      n = fgetxattr(fd, name, value->data(), value->size());
      if (n >= 0) {
        value->resize(static_cast<size_t>(n));
        return true;
      }
      if (errno != ERANGE)
        return false;
    }
  };
  std::string names;
  if (!list(from, &names))
    return false;
  bool hasAcl = false;
  std::string value;
  std::string present;
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    if (std::strcmp(name, kAcl) == 0)
      hasAcl = true;
    if (!get(from, name, &value))
      return false;
    // Set by the system already (a security label): leave it.
    if (get(to, name, &present) && present == value)
      continue;
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0)
      return false;
  }
  if (!hasAcl && fremovexattr(to, kAcl) != 0 && errno != ENODATA &&
      errno != ENOTSUP)
    return false;
  return true;
#else
  // No portable way to see them: rewrite in place, which keeps them.
  (void)from;
  (void)to;
  return false;
#endif
}

// A new file at `path` itself: a temporary beside it renamed to the name,
// or, where the place refuses the temporary, the file created directly.
Status createNew(const std::string& path, std::string_view bytes) {
#if defined(__wasi__)
  // No temporary, which a signal the host delivers would leave behind.
  return createInPlace(path, bytes);
#endif
  std::string temp;
  int tempErr = 0;
  const int tempFd = createPendingTemp(path, &temp, 0644, &tempErr);
  if (tempFd < 0) {
    if (!placeRefusesTemp(tempErr))
      return Error{fileError("open", path, tempErr)};
    return createInPlace(path, bytes);
  }
  Fd fd(tempFd);
  if (Status st = writePending(path, fd, bytes); !st)
    return st;
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    removePendingFile();
    return Error{fileError("rename", path, err)};
  }
  setPendingRemoval(nullptr);
  return Ok{};
}

// A link at `path` to a name that does not exist: the kernel follows the
// link and creates the file, which is written directly and removed again
// should the write fail or a signal end the run.
Status createThroughLink(const std::string& path, std::string_view bytes) {
  int created = -1;
  std::string name;
  struct stat st {};
  {
    SignalHold hold;
    created = openRetrying(path.c_str(),
                           O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0644);
    if (created >= 0 && fstat(created, &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0) {
      name = entryOf(path, st);
      if (!name.empty())
        setPendingRemoval(name.c_str());
    }
  }
  if (created < 0)
    return Error{fileError("open", path, errno)};
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    // Someone else made it meanwhile: it is an existing file now.
    Fd old(created);
    return rewriteInPlace(path, &old, bytes);
  }
  return writeNewFile(path, created, bytes);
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
  Stamp stamp;
  const bool stamped = regular && stampOf(fd, &stamp);
  return FileReader(fd, path, hint, stamped, stamp);
}

bool FileReader::stampOf(int fd, Stamp* out) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return false;
  const auto ns = [](const struct timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  *out = Stamp{static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim),
               ns(st.st_ctim)};
  return true;
}

Status FileReader::unchanged() const {
  Stamp now;
  if (!regular_ || !stampOf(fd_, &now) || now == stamp_)
    return Ok{};
  return Error{"read " + path_ + ": file changed while it was read"};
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
      stamp_(other.stamp_),
      total_(other.total_) {}

FileReader& FileReader::operator=(FileReader&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    sizeHint_ = other.sizeHint_;
    regular_ = other.regular_;
    stamp_ = other.stamp_;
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
    return Error{fileError("read", path_, readErrno(fd_, errno))};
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
  // target or the temporary. Links are the kernel's to follow, so that its
  // checks (fs.protected_symlinks) hold.
  //
  // Rewriting the same bytes would only bump the mtime and break hard
  // links; leave such a file alone. Devices and FIFOs are not read.
  struct stat st;
  const bool regularBefore =
      stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (regularBefore) {
    auto same = fileHolds(path, bytes);
    if (same && *same)
      return Ok{};
  }
  // The file as it is now, open for writing: a file the caller may not write
  // is never replaced, and it is what a rewrite in place writes through.
  // O_NONBLOCK for a regular file: should a FIFO have taken the name
  // meanwhile, the open fails instead of waiting for a reader. Devices and
  // FIFOs open as a plain write opens them.
  Fd old(openRetrying(
      path.c_str(),
      O_WRONLY | O_NOCTTY | O_CLOEXEC | (regularBefore ? O_NONBLOCK : 0), 0));
  if (old.get() < 0) {
    const int err = errno;
    struct stat link;
    if (err != ENOENT || lstat(path.c_str(), &link) != 0)
      return err == ENOENT ? createNew(path, bytes)
                           : Error{fileError("open", path, err)};
    // A link to a name that does not exist yet: the kernel creates it.
    return createThroughLink(path, bytes);
  }
  if (fstat(old.get(), &st) != 0)
    return Error{fileError("open", path, errno)};
  if (!S_ISREG(st.st_mode)) {
    if (int rc = writeAll(old.get(), bytes); rc != 0)
      return writeError(path, rc);
    if (old.close() != 0)
      return Error{fileError("close", path, errno)};
    return Ok{};
  }
  // The replacement is renamed over the file's own directory entry; a file
  // with no entry to be found by name (a deleted file reached through
  // /proc/self/fd), or with more than one (hard links, which would keep the
  // old content), is written in place.
  const std::string entry = entryOf(path, st);
  if (entry.empty() || st.st_nlink > 1)
    return rewriteInPlace(path, &old, bytes);
#if defined(__wasi__)
  // A replacement could keep neither owner nor mode (see wasi_face.h), and
  // a signal the host delivers would leave it behind.
  return rewriteInPlace(path, &old, bytes);
#endif

  std::string temp;
  int tempErr = 0;
  const int tempFd = createPendingTemp(entry, &temp, 0600, &tempErr);
  if (tempFd < 0) {
    if (!placeRefusesTemp(tempErr))
      return Error{fileError("open", path, tempErr)};
    return rewriteInPlace(path, &old, bytes);
  }
  Fd fd(tempFd);
  auto fail = [&](Error e) -> Status {
    removePendingFile();
    return e;
  };
  auto inPlace = [&]() -> Status {
    fd.close();
    removePendingFile();
    return rewriteInPlace(path, &old, bytes);
  };
  // Owner first: a change of owner may clear the set-id bits that the mode
  // then restores. Only a privileged process may give a file away; where
  // the replacement could not keep the owner and group, or the file's ACLs
  // and extended attributes, the file is rewritten in place instead, as a
  // plain write would.
  if (fchown(fd.get(), st.st_uid, st.st_gid) != 0) {
    if (errno != EPERM)
      return fail(Error{fileError("chown", path, errno)});
    return inPlace();
  }
  if (!copyAttributes(old.get(), fd.get()))
    return inPlace();
  if (fchmod(fd.get(), st.st_mode & 07777) != 0)
    return fail(Error{fileError("chmod", path, errno)});
  // No fsync: the rename is atomic for every reader, and a module lost to a
  // power cut is regenerated from the document (and -check notices it);
  // waiting for the disk would cost more than the whole run on a small
  // document.
  if (Status st = writePending(path, fd, bytes); !st)
    return st;
  if (rename(temp.c_str(), entry.c_str()) != 0) {
    const int err = errno;
    if (renameRefused(err)) {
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
