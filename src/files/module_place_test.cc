#include "files/module_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  struct Case {
    const char* name;
    std::string link;  // empty: no link, the module path itself
    std::string want;  // empty: allowed
  };
  const Case cases[] = {
      {"no file yet", "", ""},
      {"relative link inside", "../../../gen/dict.ts", ""},
      {"absolute link inside", t.sub("r/gen/dict.ts"), ""},
      {"absolute link through the root's own link", t.sub("r-link/gen/dict.ts"),
       ""},
      {"a name that merely starts with .git", "../../../.github/dict.ts", ""},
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
    if (c.want.empty()) {
      EXPECT_TRUE(st) << st.error();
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
  ASSERT_EQ(unlink(t.sub("r/web/src").c_str()), 0);
  ASSERT_EQ(symlink("../real/src", t.sub("r/web/src").c_str()), 0);
  EXPECT_TRUE(openModulePlace(t.sub("r-link"), "web/src/api/dict.ts",
                              t.sub("r-link/web/src/api/dict.ts")));
}

}  // namespace
}  // namespace marlix
