#include "files/exit_guard.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>

#include "run/report.h"

namespace marlix {

namespace {

// The signals whose default action ends the process (with or without a
// core dump) and that a handler may catch. SIGPIPE is left to main, which
// ignores it; SIGXFSZ is ignored here. The real-time signals are added at
// install time, where the system has them.
constexpr int kFatalSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT,
    SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2,   SIGALRM,
    SIGTERM,   SIGXCPU, SIGPROF, SIGSYS,  SIGVTALRM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGIO
    SIGIO,
#endif
#if defined(SIGPOLL) && (!defined(SIGIO) || SIGPOLL != SIGIO)
    SIGPOLL,
#endif
#if defined(SIGPWR) && (!defined(SIGINFO) || SIGPWR != SIGINFO)
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// One slot per signal number.
#ifdef NSIG
constexpr int kSignalSlots = NSIG;
#else
constexpr int kSignalSlots = 65;
#endif

// The one piece of process-wide state: what a signal handler must remove,
// and the actions the guards replaced. A lock-free atomic pointer is safe
// to read in a handler; the saved actions are written once, before any
// handler of ours is installed for that signal.
std::atomic<const char*> pendingPath{nullptr};
std::atomic<int> pendingDir{AT_FDCWD};
static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
struct sigaction previousAction[kSignalSlots];

std::terminate_handler previousTerminate = nullptr;

bool faultCode(int sig, const siginfo_t* info) {
  // A fault raised by an instruction comes again when the handler returns,
  // to the action put back; one sent by kill, raise or sigqueue must be
  // raised again, and so must a trap, whose instruction is not run again.
  if (info == nullptr || info->si_code <= 0)
    return false;
  return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL;
}

extern "C" void onFatalSignal(int sig, siginfo_t* info, void*) {
  removePendingFile();
  // The action before ours (the default one, or a sanitizer's), taken once
  // the handler returns (the signal is blocked while it runs): the parent
  // sees the run die of this signal.
  if (sig > 0 && sig < kSignalSlots) {
    sigaction(sig, &previousAction[sig], nullptr);
  } else {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
  }
  if (!faultCode(sig, info))
    raise(sig);
}

void guard(int sig) {
  if (sig <= 0 || sig >= kSignalSlots)
    return;
  struct sigaction old {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
    return;
  previousAction[sig] = old;
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO;
  // Every other signal waits while one is handled, so the run dies of the
  // first.
  sigfillset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

[[noreturn]] void onTerminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      fatal("out of memory");
    } catch (const std::length_error&) {
      fatal("out of memory");
    } catch (...) {
    }
  }
  // Anything else is a fault of the program; abort as the runtime would, but
  // without leaving the temporary.
  removePendingFile();
  if (previousTerminate != nullptr)
    previousTerminate();
  std::abort();
}

}  // namespace

void installExitGuards() {
  for (int sig : kFatalSignals)
    guard(sig);
#ifdef SIGRTMIN
  // The C library keeps a few of the lowest for itself; sigaction refuses
  // those, and guard then leaves them alone.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
    guard(sig);
#endif
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGXFSZ, &ign, nullptr);
  previousTerminate = std::set_terminate(onTerminate);
}

void setPendingRemoval(const char* path) {
  setPendingRemoval(AT_FDCWD, path);
}

void setPendingRemoval(int dir, const char* name) {
  // A handler that runs in between finds nothing pending, never a name
  // with the wrong directory.
  pendingPath.store(nullptr);
  pendingDir.store(dir);
  pendingPath.store(name);
}

void removePendingFile() {
  if (const char* name = pendingPath.exchange(nullptr))
    unlinkat(pendingDir.load(), name, 0);
}

SignalHold::SignalHold() {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old_);
}

SignalHold::~SignalHold() {
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace marlix
