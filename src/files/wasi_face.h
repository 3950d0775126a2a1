#pragma once

// The POSIX calls of the file layer that WASI preview 1 does not have, with
// the meaning they take there, and what differs in those it has. Under
// WASI only; wasi_face.cc defines them.

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>

#if defined(__wasi__)

extern "C" {

// WASI files have no owner, group or mode bits that a program could set:
// both fail with EPERM, as for a process that may not give a file away, so
// a rewrite goes in place and the file keeps all of them (and its links).
int fchown(int fd, uid_t owner, gid_t group);
int fchmod(int fd, mode_t mode);

// The physical path of `path`: every link followed, "." and ".." resolved
// against the directories they name; a relative path starts at the current
// directory. Into `resolved` (PATH_MAX bytes) or, when null, a malloc'd
// string.
char* realpath(const char* path, char* resolved);

// Whether the entry `name` in `dir` (a link followed unless `statFlags`
// holds AT_SYMLINK_NOFOLLOW), of the kind WASI gives a FIFO and a socket
// alike (S_IFIFO is S_IFSOCK there: Node's WASI reports both as a stream
// socket), is a socket: the host opens a FIFO for reading without waiting
// (O_NONBLOCK), and refuses to open a socket (ENXIO).
int isSocketAt(int dir, const char* name, int statFlags);

// WASI has no resource limits: the file size limit is always infinite.
typedef unsigned long long rlim_t;
struct rlimit {
  rlim_t rlim_cur;
  rlim_t rlim_max;
};
#define RLIMIT_FSIZE 1
#define RLIM_INFINITY (~0ULL)
int getrlimit(int resource, struct rlimit* limit);

}  // extern "C"

#endif

namespace marlix {

#if defined(__wasi__)
// A WASI program has no working directory of its own: wasi-libc keeps one
// for it, "/" at start. The launcher names the directory marlix was started
// in (its physical path, as getcwd gives it) in MARLIX_WASI_CWD; this makes
// it the current directory and removes the variable, so that the run sees
// the environment it was given.
void enterLauncherDirectory();
#endif

// The error number of a read of `fd` that failed with `err`. WASI opens a
// directory for reading and refuses the read with EBADF: that is EISDIR.
inline int readErrno([[maybe_unused]] int fd, int err) {
#if defined(__wasi__)
  struct stat st;
  if (err == EBADF && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    return EISDIR;
#endif
  return err;
}

// Whether a readlink that failed with `err` only lacked room for the text:
// WASI refuses a buffer that the whole text does not fit, its terminating
// byte included, with ENOBUFS where POSIX returns the text cut short.
inline bool readlinkWantsRoom([[maybe_unused]] int err) {
#if defined(__wasi__)
  return err == ENOBUFS;
#else
  return false;
#endif
}

}  // namespace marlix
