/*
 * Copies the extended attributes of one open file to another through the Linux f*xattr calls;
 * other builds report failure and touch neither file. Each list or value is read in two calls: one
 * to learn its size, then one to fill a buffer of that size. When the data grew between the two
 * calls, the read fails with ERANGE and both calls are made again.
 */
#include "files/file_attributes.h"

#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string>
#endif

namespace marlix {

bool copyAttributes(int from, int to) {
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
  constexpr const char* kAcl = "system.posix_acl_access";
  auto list = [](int fd, std::string* names) {
    for (;;) {
      ssize_t n = flistxattr(fd, nullptr, 0);
      if (n < 0)
        return errno == ENOTSUP;  // no attributes where none are kept
      names->resize(static_cast<size_t>(n));
      if (n == 0)
        return true;
      n = flistxattr(fd, names->data(), names->size());
      if (n >= 0) {
        names->resize(static_cast<size_t>(n));
        return true;
      }
      if (errno != ERANGE)
        return false;
    }
  };
  auto get = [](int fd, const char* name, std::string* value) {
    for (;;) {
      ssize_t n = fgetxattr(fd, name, nullptr, 0);
      if (n < 0)
        return false;
      value->resize(static_cast<size_t>(n));
      n = fgetxattr(fd, name, value->data(), value->size());
      if (n >= 0) {
        value->resize(static_cast<size_t>(n));
        return true;
      }
      if (errno != ERANGE)
        return false;
    }
  };
  std::string names;
  if (!list(from, &names))
    return false;
  bool hasAcl = false;
  std::string value;
  std::string present;
  // The list is NUL-separated names, so each name ends one byte past its length. For "ab\0c\0",
  // `at` goes 0, 3, 5.
  for (size_t at = 0; at < names.size();) {
    const char* name = names.c_str() + at;
    at += std::strlen(name) + 1;
    if (std::strcmp(name, kAcl) == 0)
      hasAcl = true;
    if (!get(from, name, &value))
      return false;
    // Set by the system already (a security label): leave it.
    if (get(to, name, &present) && present == value)
      continue;
    if (fsetxattr(to, name, value.data(), value.size(), 0) != 0)
      return false;
  }
  // With no access ACL on `from`, any ACL `to` inherited is removed. ENODATA means `to` had none,
  // and ENOTSUP means the filesystem keeps none.
  if (!hasAcl && fremovexattr(to, kAcl) != 0 && errno != ENODATA &&
      errno != ENOTSUP)
    return false;
  return true;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

}  // namespace marlix
