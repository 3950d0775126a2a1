/* Fault injection for the end-to-end suites, loaded with LD_PRELOAD into
 * the marlix under test. Each fault is off unless its variable is set:
 *
 *   SHIM_STALL_PREFIX, SHIM_STALL_READY: the first write(2), pwrite(2) or
 *     fchown(2) on a file whose name starts with the prefix (or with one of
 *     several prefixes separated by ':') writes that file's name into the
 *     file SHIM_STALL_READY, then waits SHIM_STALL_SECONDS (default one second; a signal may end
 *     the wait) before it goes on, so a test can send a signal while a
 *     write is under way, or look at a file being made.
 *   SHIM_RENAME_ERRNO: rename(2) and renameat(2) fail with this error
 *     number, as on a file that is bind-mounted on its own (16, EBUSY).
 *   SHIM_SHORT_WRITE: write(2) and pwrite(2) write at most this many bytes
 *     at a time, as a file system may, so that a caller must go on from
 *     where each write stopped.
 *
 *   cc -shared -fPIC -o fault_shim.so fault_shim.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static int stalled;

static void maybeStall(int fd) {
  const char* prefix = getenv("SHIM_STALL_PREFIX");
  const char* ready = getenv("SHIM_STALL_READY");
  if (stalled || prefix == NULL || ready == NULL)
    return;
  char link[64];
  char name[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, name, sizeof name - 1);
  if (n <= 0)
    return;
  name[n] = '\0';
  const char* base = strrchr(name, '/');
  base = base ? base + 1 : name;
  int match = 0;
  for (const char* p = prefix; !match;) {
    const char* end = strchr(p, ':');
    size_t len = end ? (size_t)(end - p) : strlen(p);
    match = len > 0 && strncmp(base, p, len) == 0;
    if (end == NULL)
      break;
    p = end + 1;
  }
  if (!match)
    return;
  stalled = 1;
  int saved = errno;
  /* Whole when it appears: written beside it, then renamed to it. */
  char part[4200];
  snprintf(part, sizeof part, "%s.part", ready);
  int fdReady = open(part, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fdReady >= 0) {
    ssize_t (*realWrite)(int, const void*, size_t) =
        (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    int (*realRename)(const char*, const char*) =
        (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (realWrite(fdReady, base, strlen(base)) < 0 || close(fdReady) != 0 ||
        realRename(part, ready) != 0)
      perror("shim");
  }
  const char* secs = getenv("SHIM_STALL_SECONDS");
  struct timespec wait = {secs ? atoi(secs) : 1, 0};
  nanosleep(&wait, NULL);
  errno = saved;
}

static size_t shortened(size_t count) {
  const char* most = getenv("SHIM_SHORT_WRITE");
  if (most != NULL && atoi(most) > 0 && count > (size_t)atoi(most))
    return (size_t)atoi(most);
  return count;
}

ssize_t write(int fd, const void* buf, size_t count) {
  static ssize_t (*real)(int, const void*, size_t);
  if (real == NULL)
    real = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  maybeStall(fd);
  /* Standard output and error stay whole: the suites compare them. */
  return real(fd, buf, fd > 2 ? shortened(count) : count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (real == NULL)
    real = (ssize_t(*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT,
                                                              "pwrite");
  maybeStall(fd);
  return real(fd, buf, shortened(count), offset);
}

int fchown(int fd, uid_t owner, gid_t group) {
  static int (*real)(int, uid_t, gid_t);
  if (real == NULL)
    real = (int (*)(int, uid_t, gid_t))dlsym(RTLD_NEXT, "fchown");
  maybeStall(fd);
  return real(fd, owner, group);
}

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  if (real == NULL)
    real = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
  const char* fail = getenv("SHIM_RENAME_ERRNO");
  if (fail != NULL) {
    errno = atoi(fail);
    return -1;
  }
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  if (real == NULL)
    real = (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT,
                                                              "renameat");
  const char* fail = getenv("SHIM_RENAME_ERRNO");
  if (fail != NULL) {
    errno = atoi(fail);
    return -1;
  }
  return real(fromDir, from, toDir, to);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
  return pwrite(fd, buf, count, offset);
}
