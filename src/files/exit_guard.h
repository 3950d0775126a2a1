#pragma once

// How a run that ends early leaves nothing behind: the temporary file of the
// write step goes with it, whether the run ends through fatal, a signal or a
// failed allocation.

#include <signal.h>

namespace marlix {

// Installed once at start:
// - every signal that ends the process and can be caught (SIGINT, SIGTERM,
//   SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGABRT, SIGSEGV, SIGBUS,
//   the real-time signals, ...) removes the pending temporary, then ends
//   the process by the same signal, with its default action (a core dump
//   where that is the default). A signal that was ignored at start stays
//   ignored, as a background job expects; one that already had a handler
//   (a sanitizer's) gets it back after the removal;
// - SIGXFSZ is ignored, so a write past the file size limit fails with
//   EFBIG and is reported instead of killing the run;
// - an allocation failure that nothing handles (std::bad_alloc, or
//   std::length_error for a size beyond any memory) ends the run through
//   fatal with "out of memory".
void installExitGuards();

// The file to remove should the run end now, or nullptr for none. The text
// must stay valid until it is replaced; the signal handler reads it.
void setPendingRemoval(const char* path);
// The same for the entry `name` of the directory open as `dir`, which must
// stay open as long.
void setPendingRemoval(int dir, const char* name);

// Removes the pending file, if any. Async-signal-safe.
void removePendingFile();

// Holds off every signal that can be blocked for its scope: one that comes
// meanwhile is delivered when the scope ends (only SIGKILL and SIGSTOP get
// through). For steps that must not be cut in half: creating a temporary
// and registering it, rewriting a file in place.
class SignalHold {
 public:
  SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  ~SignalHold();

 private:
  sigset_t old_;
};

}  // namespace marlix
