#include "files/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "files/exit_guard.h"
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

TEST(ErrnoText, IsLowerCaseAndLocaleIndependent) {
  EXPECT_EQ(errnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(errnoText(EISDIR), "is a directory");
  EXPECT_EQ(errnoText(ENOSPC), "no space left on device");
  EXPECT_EQ(errnoText(EFBIG), "file too large");
  EXPECT_EQ(errnoText(9999), "errno 9999");
  EXPECT_EQ(fileError("open", "/x/y", ENOTDIR), "open /x/y: not a directory");
}

TEST(ReadFile, ReadsWholeFileAndReportsFailures) {
  TempDir t;
  std::string big(200000, 'x');
  big[1] = '\0';
  big.back() = '\n';
  t.put("big", big);
  auto data = readFile(t.sub("big"));
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(std::string_view(*data), big);

  t.put("empty", "");
  auto empty = readFile(t.sub("empty"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(std::string_view(*empty), "");

  auto dir = readFile(t.sub(""));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "read " + t.sub("") + ": is a directory");

  auto missing = readFile(t.sub("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "open " + t.sub("missing") + ": no such file or directory");
}

// Compared in pieces, so the pieces' edges are where a fault would hide.
TEST(FileHolds, ComparesWholeContentAndFailsLikeReadFile) {
  TempDir t;
  const std::string big(200000, 'x');
  t.put("big", big);
  t.put("empty", "");
  struct Case {
    const char* file;
    std::string bytes;
    bool want;
  };
  const Case cases[] = {
      {"big", big, true},
      {"big", big.substr(0, 65536), false},
      {"big", big + "x", false},
      {"big", big.substr(0, 65535) + "y" + big.substr(65536), false},
      {"big", big.substr(0, big.size() - 1) + "y", false},
      {"empty", "", true},
      {"empty", "x", false},
  };
  for (const Case& c : cases) {
    auto same = fileHolds(t.sub(c.file), c.bytes);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, c.want) << c.file << " " << c.bytes.size();
  }
  auto dir = fileHolds(t.sub(""), "");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "read " + t.sub("") + ": is a directory");
  auto missing = fileHolds(t.sub("missing"), "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "open " + t.sub("missing") + ": no such file or directory");
}

// The expected bytes come in pieces of their own sizes, whose edges fall
// on and off the edges of the file's reads.
TEST(FileComparer, FindsDifferencesWhateverThePieces) {
  TempDir t;
  std::string body;
  for (int i = 0; body.size() < 200000; ++i)
    body += std::to_string(i) + ",";
  t.put("body", body);
  struct Variant {
    const char* name;
    std::string bytes;
    bool want;
  };
  auto changed = [&body](std::size_t at) {
    std::string b = body;
    b[at] = '#';
    return b;
  };
  const Variant variants[] = {
      {"same", body, true},
      {"first byte", changed(0), false},
      {"last byte of a read", changed(65535), false},
      {"first byte of the next read", changed(65536), false},
      {"last byte", changed(body.size() - 1), false},
      {"prefix", body.substr(0, 131072), false},
      {"one byte short", body.substr(0, body.size() - 1), false},
      {"one byte more", body + "0", false},
      {"nothing", "", false},
  };
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{4093}, std::size_t{65536},
        std::size_t{65537}, std::size_t{1} << 20}) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(v.name) + ", pieces of " +
                   std::to_string(piece));
      auto cmp = FileComparer::open(t.sub("body"));
      ASSERT_TRUE(cmp) << cmp.error();
      for (std::size_t at = 0; at < v.bytes.size(); at += piece)
        cmp->feed(std::string_view(v.bytes).substr(at, piece));
      auto same = cmp->finish();
      ASSERT_TRUE(same) << same.error();
      EXPECT_EQ(*same, v.want);
    }
  }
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
      auto st = writeFileAtomic(t.sub("dict.ts"), "new\n");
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
  auto st = writeFileAtomic(t.sub("dict.ts"), "new\n");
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

  ASSERT_TRUE(writeFileAtomic(t.sub("dict.ts"), "same\n"));
  const struct stat same = statOf(t.sub("dict.ts"));
  EXPECT_EQ(same.st_ino, before.st_ino);
  EXPECT_EQ(same.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(same.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // A prefix of the old content is a change.
  ASSERT_TRUE(writeFileAtomic(t.sub("dict.ts"), "same"));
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

  ASSERT_TRUE(writeFileAtomic(t.sub("link"), "new\n"));
  ASSERT_TRUE(writeFileAtomic(t.sub("dangling"), "fresh\n"));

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
  ASSERT_TRUE(writeFileAtomic(t.sub("dict.ts"), "new\n"));
  EXPECT_EQ(t.get("other.ts"), "new\n");
  EXPECT_EQ(statOf(t.sub("dict.ts")).st_nlink, 2u);
  EXPECT_EQ(statOf(t.sub("dict.ts")).st_mode & 07777, 0640u);
  EXPECT_EQ(t.names(), (std::set<std::string>{"dict.ts", "other.ts"}));

  t.put("attr.ts", "old\n");
  const std::string path = t.sub("attr.ts");
  if (setxattr(path.c_str(), "user.owner", "web", 3, 0) != 0)
    GTEST_SKIP() << "no user attributes here";
  ASSERT_TRUE(writeFileAtomic(path, "new\n"));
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
      {"device through a link", t.sub("full"),
       "write " + t.sub("full") + ": no space left on device"},
      {"link loop", t.sub("loop"),
       "open " + t.sub("loop") + ": too many levels of symbolic links"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = writeFileAtomic(c.path, "content\n");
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
void expectFileTooLargeWrite(const std::string& path) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    installExitGuards();
    struct rlimit lim = {16, 16};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto st = writeFileAtomic(path, std::string(1000, 'n'));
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
  const std::string path = t.sub("dict.ts");
  // The file size limit makes the write fail with EFBIG part way through.
  expectFileTooLargeWrite(path);
  EXPECT_EQ(t.get("dict.ts"), "old\n");
  EXPECT_EQ(t.names(), std::set<std::string>{"dict.ts"});
}

// A sparse file one byte past the bound, read in pieces: every byte up to
// the bound is delivered, and the read that reaches the next one fails.
TEST(FileReader, StopsOneBytePastTheBound) {
  TempDir t;
  t.put("big", "");
  ASSERT_EQ(truncate(t.sub("big").c_str(), kMaxFileBytes + 1), 0);
  auto reader = FileReader::open(t.sub("big"));
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->sizeHint(), kMaxFileBytes + 1);
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  std::unique_ptr<char[]> buf(new char[kPiece]);
  std::uint64_t total = 0;
  for (;;) {
    auto n = reader->read(buf.get(), kPiece);
    if (!n) {
      EXPECT_EQ(n.error(), "read " + t.sub("big") + ": file too large");
      break;
    }
    ASSERT_GT(*n, 0u) << "end of file after " << total << " bytes";
    total += *n;
  }
  EXPECT_EQ(total, kMaxFileBytes);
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
    auto st = writeFileAtomic(t.sub("dict.ts"), c.want);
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
  auto st = writeFileAtomic(t.sub("dict.ts"), "fresh\n");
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
    const std::string path = t.sub("dict.ts");
    expectFileTooLargeWrite(path);
    if (existed) {
      EXPECT_EQ(t.get(longName), "old\n");
      EXPECT_EQ(t.names(), (std::set<std::string>{longName, "dict.ts"}));
    } else {
      EXPECT_EQ(t.names(), std::set<std::string>{"dict.ts"});
    }
  }
}

}  // namespace
}  // namespace marlix
