#include "files/errno_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace marlix {
namespace {

TEST(ErrnoText, IsLowerCaseAndLocaleIndependent) {
  EXPECT_EQ(errnoText(ENOENT), "no such file or directory");
  EXPECT_EQ(errnoText(EISDIR), "is a directory");
  EXPECT_EQ(errnoText(ENOSPC), "no space left on device");
  EXPECT_EQ(errnoText(EFBIG), "file too large");
  EXPECT_EQ(errnoText(9999), "errno 9999");
  EXPECT_EQ(fileError("open", "/x/y", ENOTDIR), "open /x/y: not a directory");
  EXPECT_EQ(fileError("open", "/x/y", kNamedPipe),
            "open /x/y: is a named pipe");
}

// A build that uses the table (macOS, or a build with the fallbacks forced)
// must word every message as a glibc build does: for every number, the table
// and glibc agree, down to which numbers have no text at all.
TEST(ErrnoTable, AgreesWithGlibcForEveryNumber) {
#if defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  int described = 0;
  for (int err = -2; err < 512; ++err) {
    const char* want = strerrordesc_np(err);
    const char* got = errnoTableDescription(err);
    if (want == nullptr) {
      EXPECT_EQ(got, nullptr) << err << ": " << got;
      continue;
    }
    ++described;
    ASSERT_NE(got, nullptr) << err << " should read: " << want;
    EXPECT_STREQ(got, want) << err;
  }
  EXPECT_GT(described, 100);
#else
  GTEST_SKIP() << "no glibc to compare the table with";
#endif
}

TEST(ErrnoTable, HasTheNamesEveryPlatformDefines) {
  const struct {
    int err;
    const char* text;
  } cases[] = {
      {0, "Success"},
      {EACCES, "Permission denied"},
      {EAGAIN, "Resource temporarily unavailable"},
      {EWOULDBLOCK, "Resource temporarily unavailable"},
      {ENOTSUP, "Operation not supported"},
      {EOPNOTSUPP, "Operation not supported"},
      {ELOOP, "Too many levels of symbolic links"},
      {ENAMETOOLONG, "File name too long"},
      {EROFS, "Read-only file system"},
      {EDQUOT, "Disk quota exceeded"},
  };
  for (const auto& c : cases) {
    const char* got = errnoTableDescription(c.err);
    ASSERT_NE(got, nullptr) << c.err;
    EXPECT_STREQ(got, c.text) << c.err;
  }
  EXPECT_EQ(errnoTableDescription(-1), nullptr);
  EXPECT_EQ(errnoTableDescription(100000), nullptr);
}

// With the fallbacks forced, the table is what the program uses.
TEST(ErrnoDescription, IsTheTableWhenFallbacksAreForced) {
#if MARLIX_FORCE_FALLBACKS
  for (int err = -2; err < 512; ++err)
    EXPECT_EQ(errnoDescription(err), errnoTableDescription(err)) << err;
#else
  GTEST_SKIP() << "built without MARLIX_FORCE_FALLBACKS";
#endif
}

}  // namespace
}  // namespace marlix
