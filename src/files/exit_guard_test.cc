#include "files/exit_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "files/temp_dir_for_test.h"

namespace marlix {
namespace {

struct ChildEnd {
  int status;
  std::string err;
};

// Runs `body` in a child process whose standard error goes to a file; the
// guards are installed in the child only.
ChildEnd runChild(const TempDir& t, const std::function<void()>& body) {
  const std::string errPath = t.sub("stderr");
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 2);
    body();
    _exit(42);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return {status, t.get("stderr")};
}

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

TEST(ExitGuard, InterruptRemovesPendingFileAndDiesOfTheSignal) {
  for (int sig :
       {SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGALRM,  SIGUSR1, SIGUSR2,
        SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGTRAP,  SIGABRT, SIGSEGV,
        SIGBUS,    SIGFPE,  SIGSYS, SIGXCPU, SIGRTMIN, SIGRTMAX}) {
    SCOPED_TRACE(sig);
    TempDir t;
    t.put("pending", "partial");
    t.put("other", "stays");
    const std::string pending = t.sub("pending");
    ChildEnd end = runChild(t, [&] {
      signal(sig, SIG_DFL);
      struct rlimit none = {0, 0};
      setrlimit(RLIMIT_CORE, &none);
      installExitGuards();
      setPendingRemoval(pending.c_str());
      raise(sig);
    });
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), sig);
    EXPECT_EQ(end.err, "");
    EXPECT_FALSE(exists(pending));
    EXPECT_TRUE(exists(t.sub("other")));
  }
}

// A fault of the program itself: the handler removes the file and returns,
// the instruction faults again under the default action, and the run dies
// of it (with the core dump the default asks for).
TEST(ExitGuard, RealFaultRemovesPendingFileAndDiesOfIt) {
  TempDir t;
  t.put("pending", "partial");
  const std::string pending = t.sub("pending");
  ChildEnd end = runChild(t, [&] {
    signal(SIGSEGV, SIG_DFL);
    struct rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
    installExitGuards();
    setPendingRemoval(pending.c_str());
    void* page =
        mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
  });
  ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
  EXPECT_EQ(WTERMSIG(end.status), SIGSEGV);
  EXPECT_FALSE(exists(pending));
}

// A handler that was there before the guards (a sanitizer's) gets the
// signal once the file is gone.
TEST(ExitGuard, HandlerInstalledBeforeGetsTheSignalAfterTheRemoval) {
  TempDir t;
  t.put("pending", "partial");
  const std::string pending = t.sub("pending");
  ChildEnd end = runChild(t, [&] {
    signal(SIGUSR1, [](int) { _exit(9); });
    installExitGuards();
    setPendingRemoval(pending.c_str());
    raise(SIGUSR1);
    _exit(7);
  });
  ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
  EXPECT_EQ(WEXITSTATUS(end.status), 9);
  EXPECT_FALSE(exists(pending));
}

TEST(ExitGuard, SignalIgnoredAtStartStaysIgnored) {
  TempDir t;
  t.put("pending", "partial");
  const std::string pending = t.sub("pending");
  ChildEnd end = runChild(t, [&] {
    signal(SIGINT, SIG_IGN);
    installExitGuards();
    setPendingRemoval(pending.c_str());
    raise(SIGINT);
    _exit(7);
  });
  ASSERT_TRUE(WIFEXITED(end.status));
  EXPECT_EQ(WEXITSTATUS(end.status), 7);
  EXPECT_TRUE(exists(pending));
}

TEST(ExitGuard, ClearedRemovalLeavesTheFile) {
  TempDir t;
  t.put("done", "renamed already");
  const std::string done = t.sub("done");
  ChildEnd end = runChild(t, [&] {
    signal(SIGTERM, SIG_DFL);
    installExitGuards();
    setPendingRemoval(done.c_str());
    setPendingRemoval(nullptr);
    raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(end.status));
  EXPECT_EQ(WTERMSIG(end.status), SIGTERM);
  EXPECT_TRUE(exists(done));
}

// A signal during a held step is delivered when the step is done.
TEST(ExitGuard, SignalHoldDefersTheInterrupt) {
  for (int sig : {SIGINT, SIGUSR1, SIGQUIT, SIGALRM}) {
    SCOPED_TRACE(sig);
    TempDir t;
    t.put("pending", "partial");
    const std::string pending = t.sub("pending");
    const std::string after = t.sub("after-raise");
    ChildEnd end = runChild(t, [&] {
      signal(sig, SIG_DFL);
      struct rlimit none = {0, 0};
      setrlimit(RLIMIT_CORE, &none);
      installExitGuards();
      {
        SignalHold hold;
        raise(sig);
        // Still running: the step finishes, registering its file.
        close(open(after.c_str(), O_WRONLY | O_CREAT, 0644));
        setPendingRemoval(pending.c_str());
      }
      _exit(0);
    });
    ASSERT_TRUE(WIFSIGNALED(end.status));
    EXPECT_EQ(WTERMSIG(end.status), sig);
    EXPECT_TRUE(exists(after));
    EXPECT_FALSE(exists(pending));
  }
}

// Thrown where nothing may catch it, as in the run, where no frame has a
// handler for it: an exception that leaves a noexcept function goes
// straight to std::terminate, which is what these are for.
// NOLINTBEGIN(bugprone-exception-escape,bugprone-unhandled-exception-at-new)
template <class E>
[[noreturn]] void throwIt() {
  throw E("test");
}
template <class E>
void escapeNoexcept() noexcept {
  throwIt<E>();
}
[[noreturn]] void throwBadAlloc() {
  throw std::bad_alloc();
}
void badAllocNoexcept() noexcept {
  throwBadAlloc();
}
// The array escapes through a volatile pointer: clang may otherwise drop an
// allocation whose memory nobody reads, and with it the failure.
int* volatile arraySink = nullptr;
void hugeArrayNoexcept() noexcept {
  volatile std::size_t n = static_cast<std::size_t>(-1) / 2;
  arraySink = new int[n];
}
// NOLINTEND(bugprone-exception-escape,bugprone-unhandled-exception-at-new)

TEST(ExitGuard, UnhandledAllocationFailureReportsOutOfMemory) {
  struct Case {
    const char* name;
    void (*fail)();
  };
  const Case cases[] = {
      {"bad_alloc", badAllocNoexcept},
      {"array size beyond memory", hugeArrayNoexcept},
      {"length_error", escapeNoexcept<std::length_error>},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.put("pending", "partial");
    const std::string pending = t.sub("pending");
    ChildEnd end = runChild(t, [&] {
      installExitGuards();
      setPendingRemoval(pending.c_str());
      c.fail();
    });
    ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
    EXPECT_EQ(WEXITSTATUS(end.status), 1);
    EXPECT_EQ(end.err, "marlix: out of memory\n");
    EXPECT_FALSE(exists(pending));
  }
}

TEST(ExitGuard, OtherUnhandledExceptionAbortsWithoutLeavingTheFile) {
  TempDir t;
  t.put("pending", "partial");
  const std::string pending = t.sub("pending");
  ChildEnd end = runChild(t, [&] {
    signal(SIGABRT, SIG_DFL);
    installExitGuards();
    setPendingRemoval(pending.c_str());
    escapeNoexcept<std::runtime_error>();
  });
  ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
  EXPECT_EQ(WTERMSIG(end.status), SIGABRT);
  EXPECT_FALSE(exists(pending));
}

// A pending entry named by its directory's descriptor is removed in that
// directory, whatever its path names by then: here the directory has been
// renamed and another one put at its old path.
TEST(ExitGuard, PendingEntryOfADirectoryIsRemovedThere) {
  TempDir t;
  t.mkdirs("dir");
  t.put("dir/pending", "partial");
  ChildEnd end = runChild(t, [&] {
    signal(SIGTERM, SIG_DFL);
    installExitGuards();
    const int dir = open(t.sub("dir").c_str(), O_RDONLY | O_DIRECTORY);
    rename(t.sub("dir").c_str(), t.sub("moved").c_str());
    mkdir(t.sub("dir").c_str(), 0755);
    close(open(t.sub("dir/pending").c_str(), O_WRONLY | O_CREAT, 0644));
    setPendingRemoval(dir, "pending");
    raise(SIGTERM);
  });
  ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
  EXPECT_FALSE(exists(t.sub("moved/pending")));
  EXPECT_TRUE(exists(t.sub("dir/pending")));
}

}  // namespace
}  // namespace marlix
