// The exit guards of the WASI build (exit_guard.h). A WASI program gets no
// signals: a signal the host delivers ends the Node process that runs it at
// once, and there is nothing of marlix's to clean up then, since this build
// creates no temporary (the module is written in place). What is left is
// the allocation that fails, and the pending file of a failed write.

#include <fcntl.h>
#include <unistd.h>

#include <new>

#include "files/exit_guard.h"
#include "run/report.h"

namespace marlix {

namespace {

const char* pendingPath = nullptr;
int pendingDir = AT_FDCWD;

// Built without exceptions: an allocation that fails calls this instead.
[[noreturn]] void onNoMemory() {
  fatal("out of memory");
}

}  // namespace

void installExitGuards() {
  std::set_new_handler(onNoMemory);
}

void setPendingRemoval(const char* path) {
  setPendingRemoval(AT_FDCWD, path);
}

void setPendingRemoval(int dir, const char* name) {
  pendingDir = dir;
  pendingPath = name;
}

void removePendingFile() {
  if (const char* name = pendingPath) {
    pendingPath = nullptr;
    unlinkat(pendingDir, name, 0);
  }
}

SignalHold::SignalHold() : old_() {}

// Nothing to restore: no signal is held.
SignalHold::~SignalHold() {}

}  // namespace marlix
