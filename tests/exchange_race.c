/* The race between finding the module's directory and writing there, for
 * tests/limits_test.sh: while a child swaps ROOT/web/src/api (a directory)
 * and ROOT/web/src/api.out (a link to OUTSIDE, a directory outside the
 * repository) with renameat2(RENAME_EXCHANGE) as fast as it can, marlix
 * runs RUNS times in ROOT. After each run OUTSIDE must still hold only
 * dict.ts with its first content, and the module's directory nothing but
 * dict.ts (no temporary left behind). Before each run the module's directory
 * gets, in turn, no module or an old one, so that every run writes.
 *
 *   cc -o exchange_race exchange_race.c
 *   exchange_race MARLIX ROOT OUTSIDE RUNS
 *
 * Prints "runs N written W refused R escapes E temporaries left T" and
 * exits with status 0 when E and T are 0, 1 otherwise, 2 on a fault of its own, 3 where the file
 * system cannot exchange names.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static const char kVictim[] = "victim\n";

static int die(const char* what) {
  perror(what);
  return 2;
}

/* Whether the directory open as `dir` holds only dict.ts, with kVictim. */
static int untouched(int dir) {
  char buf[64];
  int fd = openat(dir, "dict.ts", O_RDONLY | O_NOFOLLOW);
  if (fd < 0)
    return 0;
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n != (ssize_t)(sizeof kVictim - 1) || memcmp(buf, kVictim, (size_t)n) != 0)
    return 0;
  int again = dup(dir);
  DIR* d = fdopendir(again);
  if (d == NULL)
    return 0;
  int others = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 &&
        strcmp(e->d_name, "dict.ts") != 0)
      others = 1;
  }
  closedir(d);
  return !others;
}

/* Whether the directory open as `dir` holds anything but dict.ts. */
static int leftOver(int dir) {
  int again = dup(dir);
  DIR* d = fdopendir(again);
  if (d == NULL)
    return 1;
  int others = 0;
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 &&
        strcmp(e->d_name, "dict.ts") != 0) {
      others = 1;
      fprintf(stderr, "left in the module's directory: %s\n", e->d_name);
      unlinkat(dir, e->d_name, 0);
    }
  }
  closedir(d);
  return others;
}

/* Puts the victim back as it was, and nothing else beside it. */
static void restore(int dir) {
  int again = dup(dir);
  DIR* d = fdopendir(again);
  if (d != NULL) {
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
      if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
        unlinkat(dir, e->d_name, 0);
    }
    closedir(d);
  }
  int fd = openat(dir, "dict.ts", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) {
    if (write(fd, kVictim, sizeof kVictim - 1) < 0)
      perror("restore");
    close(fd);
  }
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: exchange_race MARLIX ROOT OUTSIDE RUNS\n");
    return 2;
  }
  const char* marlix = argv[1];
  if (marlix[0] != '/') {
    fprintf(stderr, "exchange_race: MARLIX must be an absolute path\n");
    return 2;
  }
  const char* root = argv[2];
  const int runs = atoi(argv[4]);
  char api[4096], out[4096];
  snprintf(api, sizeof api, "%s/web/src/api", root);
  snprintf(out, sizeof out, "%s/web/src/api.out", root);
  /* Held before the swapping starts, so that each stays the same
   * directory whatever name it has. */
  int moduleDir = open(api, O_RDONLY | O_DIRECTORY);
  int outside = open(argv[3], O_RDONLY | O_DIRECTORY);
  if (moduleDir < 0 || outside < 0)
    return die("open");
  restore(outside);
  /* Not every file system can exchange two names. */
  if (renameat2(AT_FDCWD, api, AT_FDCWD, out, RENAME_EXCHANGE) != 0 ||
      renameat2(AT_FDCWD, api, AT_FDCWD, out, RENAME_EXCHANGE) != 0) {
    perror("no RENAME_EXCHANGE here");
    return 3;
  }

  pid_t swapper = fork();
  if (swapper < 0)
    return die("fork");
  if (swapper == 0) {
    for (;;) {
      if (renameat2(AT_FDCWD, api, AT_FDCWD, out, RENAME_EXCHANGE) != 0) {
        perror("renameat2");
        _exit(2);
      }
    }
  }
  int written = 0, refused = 0, escapes = 0, left = 0;
  for (int i = 0; i < runs; ++i) {
    if (i % 2 == 0) {
      unlinkat(moduleDir, "dict.ts", 0);
    } else {
      int fd = openat(moduleDir, "dict.ts", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        if (write(fd, "old\n", 4) < 0)
          perror("old module");
        close(fd);
      }
    }
    pid_t pid = fork();
    if (pid < 0)
      return die("fork");
    if (pid == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(root) != 0)
        _exit(127);
      /* PWD names the root, not whatever the swap made of the path. */
      setenv("PWD", root, 1);
      execl(marlix, marlix, (char*)NULL);
      _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
      return die("waitpid");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
      ++written;
    else
      ++refused;
    if (!untouched(outside)) {
      ++escapes;
      restore(outside);
    }
    left += leftOver(moduleDir);
  }
  kill(swapper, SIGKILL);
  waitpid(swapper, NULL, 0);
  /* Leave the directory at its own name again. */
  int fd = open(api, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    if (renameat2(AT_FDCWD, api, AT_FDCWD, out, RENAME_EXCHANGE) != 0)
      perror("renameat2");
  } else {
    close(fd);
  }
  printf("runs %d written %d refused %d escapes %d temporaries left %d\n",
         runs, written, refused, escapes, left);
  return escapes == 0 && left == 0 ? 0 : 1;
}
