// LD_PRELOAD shim: read(2) on a file named openapi.yaml fails with EIO at
// and past its byte MARLIX_READ_FAIL_AT (0: at the first read), as on a
// medium that cannot be read from there on. Reads are cut short at that
// point, so the failure comes exactly there; a reader that reads the file
// again from its start meets the fault at the same place.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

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
  off_t pos = lseek(fd, 0, SEEK_CUR);
  if (pos < 0)
    return real(fd, buf, count);
  if ((long long)pos >= limit) {
    errno = EIO;
    return -1;
  }
  if ((long long)count > limit - (long long)pos)
    count = (size_t)(limit - (long long)pos);
  return real(fd, buf, count);
}
