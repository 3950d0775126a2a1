#include "files/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "files/errno_text.h"
#include "files/exit_guard.h"
#include "files/fd.h"
#include "files/file_attributes.h"
#include "files/file_compare.h"
#include "files/file_reader.h"
#include "files/in_place_write.h"
#include "files/random_bytes.h"

namespace marlix {

namespace {

constexpr int kTempAttempts = 100;

// The entry being written: its directory, its name, and the path messages
// show.
struct Target {
  int dir;
  const char* name;
  const std::string& path;
};

// Creates a fresh file beside the entry with O_EXCL, named in *temp. `mode`
// goes through the umask (and any default ACL) exactly as for a plain
// create: 0644 for a new module, 0600 for the replacement of an existing
// one, which gets its final mode once it is the owner's and the attributes
// are copied, so that nobody else can open it meanwhile. The temporary is
// registered for removal on a signal in the same step, so that no signal
// can fall between the two and leave it behind; *err is errno of a failed
// create.
int createPendingTemp(const Target& t, std::string* temp, mode_t mode,
                      int* err) {
  static constexpr char kChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string prefix = "." + std::string(t.name) + ".tmp";
  SignalHold hold;
  for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
    unsigned char rnd[8];
    randomBytes(rnd, sizeof rnd);
    *temp = prefix;
    for (unsigned char b : rnd)
      temp->push_back(kChars[b % (sizeof kChars - 1)]);
    const int fd = openAtRetrying(
        t.dir, temp->c_str(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      setPendingRemoval(t.dir, temp->c_str());
      return fd;
    }
    if (errno != EEXIST)
      break;
  }
  *err = errno;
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

// Writes `bytes` through `fd` and closes it; a failure of either removes
// the pending file (a signal removes it too) and is reported for the path.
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

// Renames the written temporary over the entry; *err is errno of a failed
// rename, the temporary then still pending.
bool renameOver(const Target& t, const std::string& temp, int* err) {
  if (renameat(t.dir, temp.c_str(), t.dir, t.name) != 0) {
    *err = errno;
    return false;
  }
  // Gone by its name already; a late signal only unlinks a missing name.
  setPendingRemoval(nullptr);
  return true;
}

// Creates the new entry directly, for a place that refuses the temporary;
// a failed or interrupted write removes it again.
Status createInPlace(const Target& t, std::string_view bytes) {
  int created = -1;
  {
    SignalHold hold;
    created = openAtRetrying(
        t.dir, t.name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
        0644);
    if (created >= 0)
      setPendingRemoval(t.dir, t.name);
  }
  if (created < 0)
    return Error{fileError("open", t.path, errno)};
  Fd fd(created);
  if (Status st = writePending(t.path, fd, bytes); !st)
    return st;
  setPendingRemoval(nullptr);
  return Ok{};
}

// A new entry: a temporary beside it renamed to the name, or, where the
// place refuses the temporary, the file created directly.
Status createNew(const Target& t, std::string_view bytes) {
#if defined(__wasi__)
  // No temporary, which a signal the host delivers would leave behind.
  return createInPlace(t, bytes);
#endif
  std::string temp;
  int err = 0;
  const int tempFd = createPendingTemp(t, &temp, 0644, &err);
  if (tempFd < 0) {
    if (!placeRefusesTemp(err))
      return Error{fileError("open", t.path, err)};
    return createInPlace(t, bytes);
  }
  Fd fd(tempFd);
  if (Status st = writePending(t.path, fd, bytes); !st)
    return st;
  if (!renameOver(t, temp, &err)) {
    removePendingFile();
    return Error{fileError("rename", t.path, err)};
  }
  return Ok{};
}

// The entry's kind, where it refuses to be opened: "open <path>: is a
// named pipe" or "... is a socket"; Ok for every other kind and for none.
Status refuseKindAt(const Target& t) {
  struct stat st {};
  if (fstatat(t.dir, t.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (std::string_view kind =
            refusedKindAt(t.dir, t.name, AT_SYMLINK_NOFOLLOW, st.st_mode);
        !kind.empty()) {
      return Error{fileError("open", t.path, kind)};
    }
  }
  return Ok{};
}

// Whether the entry, a regular file, holds exactly `bytes` already.
bool holdsAlready(const Target& t, std::string_view bytes) {
  auto reader = FileReader::openAt(t.dir, t.name, t.path);
  if (!reader || !reader->regular())
    return false;
  FileComparer cmp(std::move(*reader));
  cmp.feed(bytes);
  auto same = cmp.finish();
  return same && *same;
}

}  // namespace

Status writeFileAtomic(const ModulePlace& place, const std::string& path,
                       std::string_view bytes) {
  // Every message names the path as the caller gave it, never the link
  // target or the temporary.
  const Target t{place.dir.get(), place.name.c_str(), path};
  // Rewriting the same bytes would only bump the mtime and break hard
  // links; leave such a file alone. A FIFO would block the run until a
  // reader came: neither read nor written.
  struct stat st {};
  if (fstatat(t.dir, t.name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (std::string_view kind =
            refusedKindAt(t.dir, t.name, AT_SYMLINK_NOFOLLOW, st.st_mode);
        !kind.empty()) {
      return Error{fileError("open", path, kind)};
    }
    if (S_ISREG(st.st_mode) && holdsAlready(t, bytes))
      return Ok{};
  }
  // The file as it is now, open for writing: a file the caller may not write
  // is never replaced, and it is what a rewrite in place writes through.
  // O_NONBLOCK: a FIFO that took the name meanwhile fails to open (ENXIO)
  // or is refused below, instead of waiting for a reader.
  Fd old(openAtRetrying(
      t.dir, t.name,
      O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (old.get() < 0) {
    const int err = errno;
    if (err == ENOENT)
      return createNew(t, bytes);
    if (Status kind = refuseKindAt(t); !kind)
      return kind;
    return Error{fileError("open", path, err)};
  }
  if (fstat(old.get(), &st) != 0)
    return Error{fileError("open", path, errno)};
  if (std::string_view kind = refusedKind(st.st_mode); !kind.empty())
    return Error{fileError("open", path, kind)};
  if (!S_ISREG(st.st_mode)) {
    // A device, written as a plain write would.
    const int fl = fcntl(old.get(), F_GETFL);
    if (fl != -1)
      fcntl(old.get(), F_SETFL, fl & ~O_NONBLOCK);
    if (int rc = writeAll(old.get(), bytes); rc != 0)
      return writeError(path, rc);
    if (old.close() != 0)
      return Error{fileError("close", path, errno)};
    return Ok{};
  }
  // A file with more than one name (hard links, which a rename would leave
  // with the old content) is written in place.
  if (st.st_nlink > 1)
    return rewriteInPlace(path, &old, bytes);
#if defined(__wasi__)
  // A replacement could keep neither owner nor mode (see wasi_face.h), and
  // a signal the host delivers would leave it behind.
  return rewriteInPlace(path, &old, bytes);
#endif

  std::string temp;
  int tempErr = 0;
  const int tempFd = createPendingTemp(t, &temp, 0600, &tempErr);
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
  if (Status written = writePending(path, fd, bytes); !written)
    return written;
  int err = 0;
  if (!renameOver(t, temp, &err)) {
    removePendingFile();
    if (renameRefused(err))
      return rewriteInPlace(path, &old, bytes);
    return Error{fileError("rename", path, err)};
  }
  return Ok{};
}

}  // namespace marlix
