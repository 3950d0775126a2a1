// LD_PRELOAD shim: read(2) on a file named openapi.yaml fails with EIO once
// MARLIX_READ_FAIL_AT bytes of it have been read (0: at the first read).
// Reads are cut short at that point, so the failure comes exactly there.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static long long served;

static int isDocument(int fd) {
  char link[64], target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0)
    return 0;
  target[n] = '\0';
  const char* name = "/openapi.yaml";
  size_t len = strlen(name);
  return (size_t)n >= len && strcmp(target + n - len, name) == 0;
}

ssize_t read(int fd, void* buf, size_t count) {
  static ssize_t (*real)(int, void*, size_t);
  if (real == NULL)
    real = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const char* at = getenv("MARLIX_READ_FAIL_AT");
  if (at == NULL || !isDocument(fd))
    return real(fd, buf, count);
  long long limit = atoll(at);
  if (served >= limit) {
    errno = EIO;
    return -1;
  }
  if ((long long)count > limit - served)
    count = (size_t)(limit - served);
  ssize_t n = real(fd, buf, count);
  if (n > 0)
    served += n;
  return n;
}
