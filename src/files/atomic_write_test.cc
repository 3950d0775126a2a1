#include "files/atomic_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "files/exit_guard.h"
#include "files/module_place.h"
#include "files/temp_dir_for_test.h"

namespace marlix {
namespace {

struct stat statOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Sets the umask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

// Writes `bytes` to `rel` below the directory of `t` as write mode does:
// the place first, from the directory as the repository's root, then the
// write there.
Status writeAt(const TempDir& t, const std::string& rel,
               std::string_view bytes) {
  auto place = openModulePlace(t.path(), rel, t.sub(rel));
  if (!place)
    return Error{place.error()};
  return writeFileAtomic(*place, t.sub(rel), bytes);
}

TEST(WriteFileAtomic, NewFileGets0644LessUmask) {
  struct Case {
    mode_t mask, want;
  };
  for (const Case& c : {Case{022, 0644}, Case{077, 0600}, Case{0, 0644}}) {
    SCOPED_TRACE(c.mask);
    TempDir t;
    {
      ScopedUmask mask(c.mask);
      auto st = writeAt(t, "dict.ts", "new\n");
      ASSERT_TRUE(st) << st.error();
    }
    EXPECT_EQ(t.get("dict.ts"), "new\n");
    EXPECT_EQ(statOf(t.sub("dict.ts")).st_mode & 07777, c.want);
    EXPECT_EQ(t.names(), std::set<std::string>{"dict.ts"});
  }
}

TEST(WriteFileAtomic, ReplacesExistingFileKeepingItsMode) {
  TempDir t;
  t.put("dict.ts", "old content that is longer\n", 0600);
  ScopedUmask mask(022);
  auto st = writeAt(t, "dict.ts", "new\n");
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(t.get("dict.ts"), "new\n");
  EXPECT_EQ(statOf(t.sub("dict.ts")).st_mode & 07777, 0600u);
  EXPECT_EQ(t.names(), std::set<std::string>{"dict.ts"});
}

TEST(WriteFileAtomic, LeavesIdenticalFileUntouched) {
  TempDir t;
  t.put("dict.ts", "same\n");
  // Backdate the file so a rewrite would show in the mtime.
  const struct timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, t.sub("dict.ts").c_str(), past, 0), 0);
  const struct stat before = statOf(t.sub("dict.ts"));

  ASSERT_TRUE(writeAt(t, "dict.ts", "same\n"));
  const struct stat same = statOf(t.sub("dict.ts"));
  EXPECT_EQ(same.st_ino, before.st_ino);
  EXPECT_EQ(same.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(same.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A prefix of the old content is a change.
  ASSERT_TRUE(writeAt(t, "dict.ts", "same"));
  EXPECT_EQ(t.get("dict.ts"), "same");
  EXPECT_NE(statOf(t.sub("dict.ts")).st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(WriteFileAtomic, FollowsSymbolicLinks) {
  TempDir t;
  std::filesystem::create_directory(t.sub("real"));
  t.put("real/dict.ts", "old\n", 0640);
  ASSERT_EQ(symlink("real/dict.ts", t.sub("hop").c_str()), 0);
  ASSERT_EQ(symlink("hop", t.sub("link").c_str()), 0);
  ASSERT_EQ(symlink("real/fresh.ts", t.sub("dangling").c_str()), 0);

  ASSERT_TRUE(writeAt(t, "link", "new\n"));
  ASSERT_TRUE(writeAt(t, "dangling", "fresh\n"));

  EXPECT_EQ(t.get("real/dict.ts"), "new\n");
  EXPECT_EQ(statOf(t.sub("real/dict.ts")).st_mode & 07777, 0640u);
  EXPECT_EQ(t.get("real/fresh.ts"), "fresh\n");
  for (const char* link : {"link", "hop", "dangling"}) {
    SCOPED_TRACE(link);
    struct stat st;
    ASSERT_EQ(lstat(t.sub(link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
  EXPECT_EQ(t.names(),
            (std::set<std::string>{"real", "hop", "link", "dangling"}));
}

// What the file is besides its bytes stays: every hard link sees the new
// content, and user attributes and the POSIX ACL (an extended attribute
// too) are kept, where the file system holds them.
TEST(WriteFileAtomic, KeepsHardLinksAndExtendedAttributes) {
  TempDir t;
  t.put("dict.ts", "old\n", 0640);
  ASSERT_EQ(link(t.sub("dict.ts").c_str(), t.sub("other.ts").c_str()), 0);
  ASSERT_TRUE(writeAt(t, "dict.ts", "new\n"));
  EXPECT_EQ(t.get("other.ts"), "new\n");
  EXPECT_EQ(statOf(t.sub("dict.ts")).st_nlink, 2u);
  EXPECT_EQ(statOf(t.sub("dict.ts")).st_mode & 07777, 0640u);
  EXPECT_EQ(t.names(), (std::set<std::string>{"dict.ts", "other.ts"}));

  t.put("attr.ts", "old\n");
  const std::string path = t.sub("attr.ts");
  if (setxattr(path.c_str(), "user.owner", "web", 3, 0) != 0)
    GTEST_SKIP() << "no user attributes here";
  ASSERT_TRUE(writeAt(t, "attr.ts", "new\n"));
  EXPECT_EQ(t.get("attr.ts"), "new\n");
  char value[16] = {};
  EXPECT_EQ(getxattr(path.c_str(), "user.owner", value, sizeof value), 3);
  EXPECT_STREQ(value, "web");
}

TEST(WriteFileAtomic, ReportsFailuresUnderTheGivenPath) {
  TempDir t;
  std::filesystem::create_directory(t.sub("dir"));
  ASSERT_EQ(symlink("/dev/full", t.sub("full").c_str()), 0);
  ASSERT_EQ(symlink("nodir/dict.ts", t.sub("to-nodir").c_str()), 0);
  ASSERT_EQ(symlink("loop", t.sub("loop").c_str()), 0);
  t.put("file", "x");

  struct Case {
    const char* name;
    std::string path, want;
  };
  const Case cases[] = {
      {"missing directory", t.sub("nodir/dict.ts"),
       "open " + t.sub("nodir/dict.ts") + ": no such file or directory"},
      {"link into missing directory", t.sub("to-nodir"),
       "open " + t.sub("to-nodir") + ": no such file or directory"},
      {"parent is a file", t.sub("file/dict.ts"),
       "open " + t.sub("file/dict.ts") + ": not a directory"},
      {"directory at the path", t.sub("dir"),
       "open " + t.sub("dir") + ": is a directory"},
      {"device outside through a link", t.sub("full"),
       "open " + t.sub("full") + ": target is outside the repository"},
      {"link loop", t.sub("loop"),
       "open " + t.sub("loop") + ": too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = writeAt(t, c.path.substr(t.path().size() + 1), "content\n");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.want);
  }
  EXPECT_EQ(t.names(),
            (std::set<std::string>{"dir", "full", "to-nodir", "loop", "file"}));
  EXPECT_TRUE(std::filesystem::is_empty(t.sub("dir")));
}

// Writes 1000 bytes to `path` in a child process under a 16-byte file size
// limit, with the run's own guards, and expects "file too large": the guards
// keep SIGXFSZ from killing the write, and the child keeps the limit away
// from the test runner.
void expectFileTooLargeWrite(const TempDir& t, const std::string& rel) {
  const std::string path = t.sub(rel);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    installExitGuards();
    struct rlimit lim = {16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto st = writeAt(t, rel, std::string(1000, 'n'));
    _exit(!st && st.error() == "write " + path + ": file too large" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "unexpected result in the child";
}

TEST(WriteFileAtomic, FailedWriteKeepsOldFileAndLeavesNoTemporary) {
  TempDir t;
  t.put("dict.ts", "old\n");
  // The file size limit makes the write fail with EFBIG part way through.
  expectFileTooLargeWrite(t, "dict.ts");
  EXPECT_EQ(t.get("dict.ts"), "old\n");
  EXPECT_EQ(t.names(), std::set<std::string>{"dict.ts"});
}

// A link target whose name leaves no room for the temporary's suffix: the
// file is rewritten in place, keeping its inode, for growth and shrinkage.
TEST(WriteFileAtomic, WritesInPlaceWhereTheTemporaryNameDoesNotFit) {
  const std::string longName = std::string(250, 'n') + ".ts";
  struct Case {
    std::string old, want;
  };
  const Case cases[] = {
      {"old\n", std::string(100000, 'g') + "\n"},
      {std::string(100000, 'o') + "\n", "short\n"},
      {"same size A\n", "same size B\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.size());
    TempDir t;
    t.put(longName, c.old, 0640);
    ASSERT_EQ(symlink(longName.c_str(), t.sub("dict.ts").c_str()), 0);
    const struct stat before = statOf(t.sub(longName));
    auto st = writeAt(t, "dict.ts", c.want);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(t.get(longName), c.want);
    const struct stat after = statOf(t.sub(longName));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(t.names(), (std::set<std::string>{longName, "dict.ts"}));
  }
  // A new file there is created directly.
  TempDir t;
  ASSERT_EQ(symlink(longName.c_str(), t.sub("dict.ts").c_str()), 0);
  auto st = writeAt(t, "dict.ts", "fresh\n");
  ASSERT_TRUE(st) << st.error();
  EXPECT_EQ(t.get(longName), "fresh\n");
}

// In place, the room for the new content is taken before any old byte
// changes: past the file size limit the old file stays exactly as it was,
// and a file created for the write goes again.
TEST(WriteFileAtomic, InPlaceWriteFailsBeforeTouchingTheOldContent) {
  const std::string longName = std::string(250, 'n') + ".ts";
  for (bool existed : {true, false}) {
    SCOPED_TRACE(existed);
    TempDir t;
    if (existed)
      t.put(longName, "old\n");
    ASSERT_EQ(symlink(longName.c_str(), t.sub("dict.ts").c_str()), 0);
    expectFileTooLargeWrite(t, "dict.ts");
    if (existed) {
      EXPECT_EQ(t.get(longName), "old\n");
      EXPECT_EQ(t.names(), (std::set<std::string>{longName, "dict.ts"}));
    } else {
      EXPECT_EQ(t.names(), std::set<std::string>{"dict.ts"});
    }
  }
}

// A FIFO or a socket at the module's name is refused before anything is
// written, with or without a reader at the FIFO's other end.
TEST(WriteFileAtomic, RefusesFifosAndSockets) {
  TempDir t;
  ASSERT_EQ(mkfifo(t.sub("fifo").c_str(), 0644), 0);
  auto alone = writeAt(t, "fifo", "new\n");
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error(), "open " + t.sub("fifo") + ": is a named pipe");
  const int reader = open(t.sub("fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto read = writeAt(t, "fifo", "new\n");
  char c = 0;
  const ssize_t got = ::read(reader, &c, 1);
  close(reader);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "open " + t.sub("fifo") + ": is a named pipe");
  EXPECT_EQ(got, 0) << "something was written";

  const std::string name = t.sub("sock");
  const int sock = bindSocket(name);
  ASSERT_GE(sock, 0);
  auto socketFile = writeAt(t, "sock", "new\n");
  close(sock);
  ASSERT_FALSE(socketFile);
  EXPECT_EQ(socketFile.error(), "open " + name + ": is a socket");
  EXPECT_EQ(t.names(), (std::set<std::string>{"fifo", "sock"}));
}

}  // namespace
}  // namespace marlix
