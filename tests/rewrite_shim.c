/* LD_PRELOAD shim: the file named openapi.yaml is rewritten in place, with
 * the bytes of the file SHIM_REWRITE_FROM, just before the reader's read(2)
 * number SHIM_REWRITE_AT (from 1) of it: the reader goes on reading the new
 * bytes from where it was, as when an editor saves the file during a run.
 *
 *   cc -shared -fPIC -o rewrite_shim.so rewrite_shim.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static ssize_t (*realRead)(int, void*, size_t);

static int documentPath(int fd, char* target) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, PATH_MAX - 1);
  if (n < 0)
    return 0;
  target[n] = '\0';
  const char* name = "/openapi.yaml";
  size_t len = strlen(name);
  return (size_t)n >= len && strcmp(target + n - len, name) == 0;
}

static void rewrite(const char* path, const char* from) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  int out = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  char buf[65536];
  ssize_t n;
  while (in >= 0 && out >= 0 && (n = realRead(in, buf, sizeof buf)) > 0)
    if (write(out, buf, (size_t)n) != n)
      break;
  if (in >= 0)
    close(in);
  if (out >= 0)
    close(out);
}

ssize_t read(int fd, void* buf, size_t count) {
  static long reads;
  if (realRead == NULL)
    realRead = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
  const char* at = getenv("SHIM_REWRITE_AT");
  const char* from = getenv("SHIM_REWRITE_FROM");
  char path[PATH_MAX];
  if (at != NULL && from != NULL && documentPath(fd, path) &&
      ++reads == atol(at))
    rewrite(path, from);
  return realRead(fd, buf, count);
}
