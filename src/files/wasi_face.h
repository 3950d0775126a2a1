#pragma once

// The POSIX calls of the file layer that WASI preview 1 does not have, with
// the meaning they take there. Included where they are called, under WASI
// only; wasi_face.cc defines them.

#if defined(__wasi__)

#include <sys/types.h>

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

namespace marlix {

// A WASI program has no working directory of its own: wasi-libc keeps one
// for it, "/" at start. The launcher names the directory marlix was started
// in (its physical path, as getcwd gives it) in MARLIX_WASI_CWD; this makes
// it the current directory and removes the variable, so that the run sees
// the environment it was given.
void enterLauncherDirectory();

}  // namespace marlix

#endif
