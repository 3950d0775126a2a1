#include "files/module_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "files/temp_dir_for_test.h"

namespace marlix {
namespace {

// A repository at r/ (its module directory r/web/src/api) with a place
// outside it, and links at the module path: only those whose target stays
// inside and outside .git are allowed, compared as physical paths.
TEST(ModulePlace, AllowsOnlyTargetsInsideTheRepositoryAndOutsideGit) {
  TempDir t;
  t.mkdirs("r/web/src/api");
  t.mkdirs("r/.git/hooks");
  t.mkdirs("r/gen");
  t.mkdirs("r/sub/.git");
  t.mkdirs("r/.github");
  t.mkdirs("outside");
  t.mkdirs("r2");
  t.put("r/.git/hooks/pre-commit", "#!/bin/sh\n", 0755);
  t.put("outside/dict.ts", "x");
  ASSERT_EQ(symlink(t.sub("r").c_str(), t.sub("r-link").c_str()), 0);
  const std::string root = t.sub("r");
  const std::string module = t.sub("r/web/src/api/dict.ts");
  const std::string out =
      "open " + module + ": target is outside the repository";
  const std::string git =
      "open " + module + ": target is inside a .git directory";
  ASSERT_EQ(symlink("dict.ts", t.sub("r/gen/hop").c_str()), 0);
  ASSERT_EQ(symlink("loop", t.sub("r/gen/loop").c_str()), 0);
  struct Case {
    const char* name;
    std::string link;  // empty: no link, the module path itself
    std::string want;  // an error, or for an allowed place "=DIR/NAME":
                       // the directory below t that holds the entry NAME
  };
  const Case cases[] = {
      {"no file yet", "", "=r/web/src/api/dict.ts"},
      {"relative link inside", "../../../gen/dict.ts", "=r/gen/dict.ts"},
      {"absolute link inside", t.sub("r/gen/dict.ts"), "=r/gen/dict.ts"},
      {"absolute link through the root's own link", t.sub("r-link/gen/dict.ts"),
       "=r/gen/dict.ts"},
      {"absolute link with dots", t.sub("r/./gen//x/../dict.ts"),
       "open " + module + ": no such file or directory"},
      {"a chain of links", "../../../gen/hop", "=r/gen/dict.ts"},
      {"a link loop", "../../../gen/loop",
       "open " + module + ": too many levels of symbolic links"},
      {"the root itself", "../../..", "open " + module + ": is a directory"},
      {"out of the root and back in", "../../../../r/gen/dict.ts", out},
      {"a name that merely starts with .git", "../../../.github/dict.ts",
       "=r/.github/dict.ts"},
      {"a directory named like the root", "../../../../r2/dict.ts", out},
      {"relative link out", "../../../../outside/dict.ts", out},
      {"dangling link out", "../../../../outside/new.ts", out},
      {"absolute link out", t.sub("outside/dict.ts"), out},
      {"device", "/dev/null", out},
      {"the root's parent", "../../../..", out},
      {"git hook", "../../../.git/hooks/pre-commit", git},
      {"new file in .git", "../../../.git/new", git},
      {"nested .git", "../../../sub/.git/x", git},
      {"link to a missing directory", "../../../nodir/dict.ts",
       "open " + module + ": no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(module.c_str());
    if (!c.link.empty()) {
      ASSERT_EQ(symlink(c.link.c_str(), module.c_str()), 0);
    }
    auto st = openModulePlace(root, "web/src/api/dict.ts", module);
    if (c.want[0] == '=') {
      ASSERT_TRUE(st) << st.error();
      const std::string where = c.want.substr(1);
      const std::size_t slash = where.rfind('/');
      EXPECT_EQ(st->name, where.substr(slash + 1));
      struct stat got {};
      struct stat want {};
      ASSERT_EQ(fstat(st->dir.get(), &got), 0);
      ASSERT_EQ(stat(t.sub(where.substr(0, slash)).c_str(), &want), 0);
      EXPECT_TRUE(got.st_dev == want.st_dev && got.st_ino == want.st_ino);
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error(), c.want);
    }
  }
}

// The repository's own directories linked elsewhere: the module's place is
// where they lead. The root itself may be reached through a link.
TEST(ModulePlace, FollowsLinkedDirectoriesAndALinkedRoot) {
  TempDir t;
  t.mkdirs("r/web");
  t.mkdirs("outside/src/api");
  t.mkdirs("r/real/src/api");
  ASSERT_EQ(symlink(t.sub("r").c_str(), t.sub("r-link").c_str()), 0);
  ASSERT_EQ(symlink("../../outside/src", t.sub("r/web/src").c_str()), 0);
  auto st = openModulePlace(t.sub("r"), "web/src/api/dict.ts",
                            t.sub("r/web/src/api/dict.ts"));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "open " + t.sub("r/web/src/api/dict.ts") +
                            ": target is outside the repository");
  // A directory link into .git, relative (the kernel's walk where there is
  // one) and absolute (the walk a component at a time).
  t.mkdirs("r/.git/src/api");
  for (const std::string& link :
       {std::string("../.git/src"), t.sub("r/.git/src")}) {
    SCOPED_TRACE(link);
    ASSERT_EQ(unlink(t.sub("r/web/src").c_str()), 0);
    ASSERT_EQ(symlink(link.c_str(), t.sub("r/web/src").c_str()), 0);
    auto git = openModulePlace(t.sub("r"), "web/src/api/dict.ts",
                               t.sub("r/web/src/api/dict.ts"));
    ASSERT_FALSE(git);
    EXPECT_EQ(git.error(), "open " + t.sub("r/web/src/api/dict.ts") +
                               ": target is inside a .git directory");
  }
  ASSERT_EQ(unlink(t.sub("r/web/src").c_str()), 0);
  ASSERT_EQ(symlink("../real/src", t.sub("r/web/src").c_str()), 0);
  EXPECT_TRUE(openModulePlace(t.sub("r-link"), "web/src/api/dict.ts",
                              t.sub("r-link/web/src/api/dict.ts")));
}

// A link another user planted in a sticky directory that anyone may write
// is not followed, as Linux refuses it with fs.protected_symlinks on; the
// walk a component at a time holds to the rule itself. Needs root, to plant
// a link as another user.
TEST(ModulePlace, RefusesALinkPlantedInAStickyDirectory) {
  int protectedLinks = 1;
#if !MARLIX_FORCE_FALLBACKS
  std::ifstream("/proc/sys/fs/protected_symlinks") >> protectedLinks;
#endif
  if (geteuid() != 0 || protectedLinks == 0)
    GTEST_SKIP() << "needs root and the protection on";
  TempDir t;
  t.mkdirs("r/web/src/api");
  t.mkdirs("r/gen");
  chmod(t.sub("r/web/src/api").c_str(), 01777);
  const std::string module = t.sub("r/web/src/api/dict.ts");
  // Absolute, so that even the kernel's walk leaves it to the other.
  for (const std::string& link :
       {std::string("../../../gen/dict.ts"), t.sub("r/gen/dict.ts")}) {
    SCOPED_TRACE(link);
    unlink(module.c_str());
    ASSERT_EQ(symlink(link.c_str(), module.c_str()), 0);
    ASSERT_EQ(lchown(module.c_str(), 65534, 65534), 0);
    auto st = openModulePlace(t.sub("r"), "web/src/api/dict.ts", module);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "open " + module + ": permission denied");
    // The directory's owner's link is followed.
    ASSERT_EQ(lchown(module.c_str(), 0, 0), 0);
    EXPECT_TRUE(openModulePlace(t.sub("r"), "web/src/api/dict.ts", module));
  }
}

}  // namespace
}  // namespace marlix
