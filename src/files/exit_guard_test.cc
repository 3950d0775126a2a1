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
#include <utility>
#include <vector>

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

// How a child ends: of a signal, or by exiting with a status.
struct End {
  bool signaled;
  int code;
};

// One way a run with a pending file ends. The body runs in the child with
// the pending file's path and the test directory; it installs the guards.
struct Case {
  std::string name;
  std::function<void(const std::string& pending, const TempDir& t)> body;
  End end;
  bool removed;               // the pending file is gone afterwards
  const char* err = nullptr;  // standard error, when it is checked
};

void noCore() {
  struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

std::vector<Case> exitCases() {
  std::vector<Case> cases;
  // Every signal that ends a run by default: the file goes, and the run
  // dies of the signal, saying nothing.
  for (int sig :
       {SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGALRM,  SIGUSR1, SIGUSR2,
        SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGTRAP,  SIGABRT, SIGSEGV,
        SIGBUS,    SIGFPE,  SIGSYS, SIGXCPU, SIGRTMIN, SIGRTMAX}) {
    cases.push_back({"signal " + std::to_string(sig),
                     [sig](const std::string& pending, const TempDir&) {
                       signal(sig, SIG_DFL);
                       noCore();
                       installExitGuards();
                       setPendingRemoval(pending.c_str());
                       raise(sig);
                     },
                     {true, sig},
                     true,
                     ""});
  }
  // A fault of the program itself: the handler removes the file and
  // returns, the instruction faults again under the default action, and the
  // run dies of it.
  cases.push_back({"a real fault",
                   [](const std::string& pending, const TempDir&) {
                     signal(SIGSEGV, SIG_DFL);
                     noCore();
                     installExitGuards();
                     setPendingRemoval(pending.c_str());
                     void* page = mmap(nullptr, 4096, PROT_NONE,
                                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                     *static_cast<volatile int*>(page) = 1;
                   },
                   {true, SIGSEGV},
                   true});
  // A handler that was there before the guards (a sanitizer's) gets the
  // signal once the file is gone.
  cases.push_back({"a handler installed before",
                   [](const std::string& pending, const TempDir&) {
                     signal(SIGUSR1, [](int) { _exit(9); });
                     installExitGuards();
                     setPendingRemoval(pending.c_str());
                     raise(SIGUSR1);
                     _exit(7);
                   },
                   {false, 9},
                   true});
  // A signal ignored at the start stays ignored, and the file stays.
  cases.push_back({"a signal ignored at the start",
                   [](const std::string& pending, const TempDir&) {
                     signal(SIGINT, SIG_IGN);
                     installExitGuards();
                     setPendingRemoval(pending.c_str());
                     raise(SIGINT);
                     _exit(7);
                   },
                   {false, 7},
                   false});
  // A removal cleared (the file was renamed into place) leaves the file.
  cases.push_back({"a cleared removal",
                   [](const std::string& pending, const TempDir&) {
                     signal(SIGTERM, SIG_DFL);
                     installExitGuards();
                     setPendingRemoval(pending.c_str());
                     setPendingRemoval(nullptr);
                     raise(SIGTERM);
                   },
                   {true, SIGTERM},
                   false});
  // A signal during a held step is delivered when the step is done: the
  // step still makes its file and registers its removal.
  for (int sig : {SIGINT, SIGUSR1, SIGQUIT, SIGALRM}) {
    cases.push_back({"a held step, signal " + std::to_string(sig),
                     [sig](const std::string& pending, const TempDir& t) {
                       signal(sig, SIG_DFL);
                       noCore();
                       installExitGuards();
                       {
                         SignalHold hold;
                         raise(sig);
                         const std::string after = t.sub("after-raise");
                         close(open(after.c_str(), O_WRONLY | O_CREAT, 0644));
                         setPendingRemoval(pending.c_str());
                       }
                       _exit(0);
                     },
                     {true, sig},
                     true});
  }
  // An allocation that fails where nothing catches it: one line, status 1.
  struct Failure {
    const char* name;
    void (*fail)();
  };
  for (const Failure f :
       {Failure{"bad_alloc", badAllocNoexcept},
        Failure{"array size beyond memory", hugeArrayNoexcept},
        Failure{"length_error", escapeNoexcept<std::length_error>}}) {
    const auto fail = f.fail;
    const char* name = f.name;
    cases.push_back({name,
                     [fail](const std::string& pending, const TempDir&) {
                       installExitGuards();
                       setPendingRemoval(pending.c_str());
                       fail();
                     },
                     {false, 1},
                     true,
                     "marlix: out of memory\n"});
  }
  // Any other exception that nothing catches aborts.
  cases.push_back({"another exception",
                   [](const std::string& pending, const TempDir&) {
                     signal(SIGABRT, SIG_DFL);
                     installExitGuards();
                     setPendingRemoval(pending.c_str());
                     escapeNoexcept<std::runtime_error>();
                   },
                   {true, SIGABRT},
                   true});
  return cases;
}

TEST(ExitGuard, EndsEveryWayWithThePendingFileGone) {
  for (const Case& c : exitCases()) {
    SCOPED_TRACE(c.name);
    TempDir t;
    t.put("pending", "partial");
    t.put("other", "stays");
    const std::string pending = t.sub("pending");
    ChildEnd end = runChild(t, [&] { c.body(pending, t); });
    if (c.end.signaled) {
      ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
      EXPECT_EQ(WTERMSIG(end.status), c.end.code);
    } else {
      ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
      EXPECT_EQ(WEXITSTATUS(end.status), c.end.code);
    }
    if (c.err != nullptr) {
      EXPECT_EQ(end.err, c.err);
    }
    EXPECT_EQ(exists(pending), !c.removed);
    EXPECT_TRUE(exists(t.sub("other")));
    if (c.name.rfind("a held step", 0) == 0) {
      EXPECT_TRUE(exists(t.sub("after-raise")));
    }
  }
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
