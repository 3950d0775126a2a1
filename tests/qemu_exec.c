// Runs a program of another architecture under qemu user mode, as if it had
// been started itself: with this program's argv[0] (which the program may
// print), arguments, descriptors and environment. A shell script could not
// do this: the kernel hands a script its own path, not the caller's argv[0].
//
//   cc -DQEMU='"qemu-aarch64-static"' -DTARGET='"/path/to/marlix"'
//      -o marlix tests/qemu_exec.c      (one command line)
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  char** args = calloc((size_t)argc + 4, sizeof(char*));
  if (args == NULL)
    return 127;
  args[0] = QEMU;
  args[1] = "-0";
  args[2] = argc > 0 ? argv[0] : TARGET;
  args[3] = TARGET;
  for (int i = 1; i < argc; ++i)
    args[i + 3] = argv[i];
  execvp(QEMU, args);
  perror("qemu_exec: " QEMU);
  return 127;
}
