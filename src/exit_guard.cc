#include "exit_guard.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <new>
#include <stdexcept>

#include "report.h"

namespace marlix {

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// The one piece of process-wide state: what a signal handler must remove.
// A lock-free atomic pointer is safe to read in a handler.
std::atomic<const char*> pendingPath{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

std::terminate_handler previousTerminate = nullptr;

sigset_t interruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterrupts)
    sigaddset(&set, sig);
  return set;
}

extern "C" void onInterrupt(int sig) {
  removePendingFile();
  // The default action, delivered once the handler returns (the signal is
  // blocked while it runs): the parent sees the run die of this signal.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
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
  for (int sig : kInterrupts) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
      continue;
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    // The other two wait while one is handled, so the run dies of the first.
    sa.sa_mask = interruptSet();
    sigaction(sig, &sa, nullptr);
  }
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGXFSZ, &ign, nullptr);
  previousTerminate = std::set_terminate(onTerminate);
}

void setPendingRemoval(const char* path) {
  pendingPath.store(path);
}

void removePendingFile() {
  if (const char* path = pendingPath.exchange(nullptr))
    unlink(path);
}

SignalHold::SignalHold() {
  const sigset_t set = interruptSet();
  sigprocmask(SIG_BLOCK, &set, &old_);
}

SignalHold::~SignalHold() {
  sigprocmask(SIG_SETMASK, &old_, nullptr);
}

}  // namespace marlix
