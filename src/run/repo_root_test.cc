/*
 * Tests the path helpers on fixed strings, and repoRoot and currentDir on temporary directory
 * trees. Symlinks show that the search and the $PWD check follow the path as it is spelled.
 * CurrentDirTest saves and restores the working directory and $PWD around each test, since
 * currentDir reads both.
 */
#include "run/repo_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "files/temp_dir_for_test.h"

namespace marlix {
namespace {

struct Case {
  const char* name;
  std::string in, want;
};

// For "../a/../../b", the first ".." is kept and fixed becomes 1, then "a" is pushed. The next
// ".." pops "a", and the last ".." finds only the fixed element, so it is kept too, giving
// "../../b".
TEST(CleanPath, ResolvesElementsLexically) {
  const Case cases[] = {
      {"empty", "", "."},
      {"root", "/", "/"},
      {"repeated slashes", "//a///b", "/a/b"},
      {"trailing slash", "/a/b/", "/a/b"},
      {"dot elements", "/./a/./b/.", "/a/b"},
      {"dot dot", "/a/b/../c", "/a/c"},
      {"dot dot at root", "/..", "/"},
      {"dot dot past root", "/../../a", "/a"},
      {"relative to nothing", "a/..", "."},
      {"relative leading dot dot kept", "../a/../../b", "../../b"},
      {"lone dot", "./", "."},
      {"relative", "a/./b//c/", "a/b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cleanPath(c.in), c.want);
  }
}

TEST(JoinPath, SkipsEmptyElementsAndCleans) {
  EXPECT_EQ(joinPath({"/repo", "api", "openapi.yaml"}),
            "/repo/api/openapi.yaml");
  EXPECT_EQ(joinPath({"/repo/./", "web", "src", "api", "dict.ts"}),
            "/repo/web/src/api/dict.ts");
  EXPECT_EQ(joinPath({"", "a", "", "b"}), "a/b");
  EXPECT_EQ(joinPath({"/a", "..", "b"}), "/b");
  // With no non-empty element, joinPath returns "" itself, where cleanPath would give ".".
  EXPECT_EQ(joinPath({"", ""}), "");
  EXPECT_EQ(joinPath({}), "");
}

// For "/a/b/", the last slash is the trailing one, so the parent is the path itself, cleaned. With
// no slash, the result is cleanPath(""), which is ".".
TEST(ParentDir, TakesTextUpToLastSlash) {
  const Case cases[] = {
      {"two levels", "/a/b", "/a"},
      {"one level", "/a", "/"},
      {"root stays", "/", "/"},
      {"trailing slash counts once more", "/a/b/", "/a/b"},
      {"uncleaned prefix", "/a/./b//c", "/a/b"},
      {"no slash", "a", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parentDir(c.in), c.want);
  }
}

// The search stats five candidates. From 1/2/3/4 they are 4, 3, 2, 1 and the temp dir, which holds
// the marker; from 1/2/3/4/5 the fifth is 1. With a trailing slash, the first parentDir strips
// only the slash, so the five are 4/, 4, 3, 2 and 1.
TEST(RepoRoot, SearchesStartAndFourAncestors) {
  TempDir t;
  t.touch("go.mod");
  const std::string four = t.mkdirs("1/2/3/4");
  const std::string five = t.mkdirs("1/2/3/4/5");

  auto root = repoRoot(four);
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, t.path());

  auto tooDeep = repoRoot(five);
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error(), kNoRootMessage);

  // A trailing slash makes the first directory count twice.
  EXPECT_FALSE(repoRoot(four + "/"));
}

TEST(RepoRoot, ReturnsCandidateAsSpelled) {
  TempDir t;
  t.touch("go.mod");
  auto root = repoRoot(t.path() + "/./");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, t.path() + "/./");
}

// stat follows links and ignores the file type. So a directory named go.mod counts, and so does a
// link to a file, while a dangling link fails stat and is passed over.
TEST(RepoRoot, AcceptsAnyExistingMarker) {
  // Deep enough that the walk never leaves the temp dir.
  TempDir t;
  const std::string dirMark = t.mkdirs("dir/a/b/c/d");
  std::filesystem::create_directory(dirMark + "/go.mod");
  const std::string linkMark = t.mkdirs("link/a/b/c/d");
  t.touch("link/a/b/c/d/real");
  ASSERT_EQ(symlink("real", (linkMark + "/go.mod").c_str()), 0);
  const std::string dangling = t.mkdirs("dangling/a/b/c/d");
  ASSERT_EQ(symlink("missing", (dangling + "/go.mod").c_str()), 0);

  auto dirRoot = repoRoot(dirMark);
  EXPECT_TRUE(dirRoot && *dirRoot == dirMark);
  auto linkRoot = repoRoot(linkMark);
  EXPECT_TRUE(linkRoot && *linkRoot == linkMark);
  auto none = repoRoot(dangling);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), kNoRootMessage);
}

TEST(RepoRoot, ClimbsTheLinkedPathAndSkipsNonDirectories) {
  TempDir t;
  t.mkdirs("repo");
  t.touch("repo/go.mod");
  t.touch("repo/file");
  const std::string elsewhere = t.mkdirs("elsewhere/deep");
  t.touch("elsewhere/go.mod");
  ASSERT_EQ(symlink(elsewhere.c_str(), t.sub("repo/link").c_str()), 0);

  // Physically the link leads to elsewhere/deep, whose parent has a go.mod
  // too; the textual walk must find repo instead.
  auto viaLink = repoRoot(t.sub("repo/link"));
  ASSERT_TRUE(viaLink) << viaLink.error();
  EXPECT_EQ(*viaLink, t.sub("repo"));

  // file/go.mod fails with "not a directory" and the walk goes on.
  auto viaFile = repoRoot(t.sub("repo/file"));
  ASSERT_TRUE(viaFile) << viaFile.error();
  EXPECT_EQ(*viaFile, t.sub("repo"));
}

// Runs each test in its own working directory and $PWD, restoring both.
class CurrentDirTest : public ::testing::Test {
 protected:
  // The old directory is held as an open descriptor, so fchdir can restore it even after the tests
  // move away from it.
  CurrentDirTest() : oldCwd_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (const char* pwd = std::getenv("PWD"))
      oldPwd_ = pwd;
  }
  ~CurrentDirTest() override {
    if (fchdir(oldCwd_) != 0)
      ADD_FAILURE() << "cannot restore cwd";
    close(oldCwd_);
    if (oldPwd_) {
      setenv("PWD", oldPwd_->c_str(), 1);
    } else {
      unsetenv("PWD");
    }
  }
  // The physical path, as getcwd reports it.
  std::string physical() const {
    // canonical resolves any links in the temp dir's path, as getcwd does, and that is what the
    // fallback returns.
    return std::filesystem::canonical(t_.path()).string();
  }

  TempDir t_;

 private:
  int oldCwd_;
  std::optional<std::string> oldPwd_;
};

TEST_F(CurrentDirTest, TakesPwdVerbatimOnlyWhenItNamesDot) {
  const std::string other = t_.mkdirs("other");
  ASSERT_EQ(symlink(t_.path().c_str(), t_.sub("link").c_str()), 0);
  ASSERT_EQ(chdir(t_.path().c_str()), 0);

  struct PwdCase {
    const char* name;
    std::optional<std::string> pwd;
    std::string want;
  };
  // The test sits in the temp dir, so $PWD wins only when it is absolute and stats as that
  // directory. A relative, empty or unset value skips the check, and the system call answers.
  const PwdCase cases[] = {
      {"dots and trailing slash kept", t_.path() + "/./", t_.path() + "/./"},
      {"link kept", t_.sub("link"), t_.sub("link")},
      {"other directory", other, physical()},
      {"missing directory", t_.sub("missing"), physical()},
      {"relative", ".", physical()},
      {"empty", "", physical()},
      {"unset", std::nullopt, physical()},
  };
  for (const PwdCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.pwd) {
      setenv("PWD", c.pwd->c_str(), 1);
    } else {
      unsetenv("PWD");
    }
    auto dir = currentDir();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, c.want);
  }
}

// The removed directory's $PWD no longer stats. The expected text is the getwd error rather than a
// stat error, so the call reaches systemCwd and its failure is passed up.
TEST_F(CurrentDirTest, ReportsRemovedDirectoryAsGetwdError) {
  const std::string gone = t_.mkdirs("gone");
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  setenv("PWD", gone.c_str(), 1);
  auto dir = currentDir();
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "getwd: no such file or directory");
}

}  // namespace
}  // namespace marlix
