#include "files/module_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace marlix {

namespace {

// Hops allowed when naming the end of a chain of links, as the kernel
// allows when it follows one.
constexpr int kMaxLinkHops = 40;

std::string realPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(
      realpath(path.c_str(), nullptr), &std::free);
  return real != nullptr ? std::string(real.get()) : std::string();
}

// The contents of the link `path`, or empty.
std::string linkText(const std::string& path) {
  std::string link(256, '\0');
  for (;;) {
    ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n <= 0)
      return {};
    if (static_cast<size_t>(n) < link.size()) {
      link.resize(static_cast<size_t>(n));
      return link;
    }
    link.resize(link.size() * 2);
  }
}

// The physical path of what `path` names, portably: realpath where the
// target exists; for a chain of links that ends in a missing name (a write
// creates it), that name in its directory's physical path. Empty when
// neither can be found out: the write then meets the same fault.
std::string portableTarget(const std::string& path) {
  std::string real = realPath(path);
  if (!real.empty() || errno != ENOENT)
    return real;
  std::string cur = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st;
    if (lstat(cur.c_str(), &st) != 0) {
      if (errno != ENOENT)
        return {};
      break;
    }
    if (!S_ISLNK(st.st_mode))
      return {};
    const std::string link = linkText(cur);
    if (link.empty())
      return {};
    if (link[0] == '/') {
      cur = link;
    } else {
      // Relative to the link's own directory.
      const size_t slash = cur.rfind('/');
      if (slash == std::string::npos)
        cur.insert(0, "./");
      cur.resize(cur.rfind('/') + 1);
      cur += link;
    }
    // A chain too long for the kernel: the write reports it.
    if (hop == kMaxLinkHops)
      return {};
  }
  const size_t slash = cur.rfind('/');
  const std::string dir = slash == std::string::npos
                              ? "."
                              : (slash == 0 ? "/" : cur.substr(0, slash));
  const std::string base =
      cur.substr(slash == std::string::npos ? 0 : slash + 1);
  std::string realDir = realPath(dir);
  if (realDir.empty() || base.empty() || base == "." || base == "..")
    return {};
  if (realDir != "/")
    realDir += '/';
  realDir += base;
  return realDir;
}

#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
// The kernel's own walk: `rel` resolved below the root's descriptor with
// RESOLVE_BENEATH, which refuses any step out of it, and the physical path
// of what it reaches, read back from /proc. Empty where the kernel cannot
// say: no openat2, a missing target, a refused walk (EXDEV: a step out of
// the root, or an absolute link, which may still lead inside), no /proc;
// the portable way decides those.
std::string kernelTarget(const std::string& realRoot, const std::string& rel) {
  int rootFd = open(realRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0)
    return {};
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH;
  long fd = syscall(SYS_openat2, rootFd, rel.c_str(), &how, sizeof how);
  close(rootFd);
  if (fd < 0)
    return {};
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string physical = linkText(self);
  close(static_cast<int>(fd));
  if (physical.empty() || physical[0] != '/')
    return {};
  return physical;
}
#endif

// Whether `physical` is `root` or lies below it; *below is the part after
// the root's "/".
bool beneath(const std::string& root, const std::string& physical,
             std::string_view* below) {
  if (root == "/") {
    *below = std::string_view(physical).substr(1);
    return true;
  }
  if (physical.compare(0, root.size(), root) != 0)
    return false;
  if (physical.size() == root.size()) {
    *below = {};
    return true;
  }
  if (physical[root.size()] != '/')
    return false;
  *below = std::string_view(physical).substr(root.size() + 1);
  return true;
}

bool inGitDir(std::string_view below) {
  while (!below.empty()) {
    const size_t slash = below.find('/');
    if (below.substr(0, slash) == ".git")
      return true;
    if (slash == std::string_view::npos)
      break;
    below.remove_prefix(slash + 1);
  }
  return false;
}

}  // namespace

Status checkModulePlace(const std::string& root, const std::string& path) {
  const std::string realRoot = realPath(root);
  if (realRoot.empty())
    return Ok{};
  std::string physical;
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
  if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
      (root.back() == '/' || path[root.size()] == '/')) {
    std::string rel = path.substr(root.size());
    while (!rel.empty() && rel[0] == '/')
      rel.erase(0, 1);
    physical = kernelTarget(realRoot, rel);
  }
#endif
  if (physical.empty())
    physical = portableTarget(path);
  if (physical.empty())
    return Ok{};
  std::string_view below;
  if (!beneath(realRoot, physical, &below))
    return Error{"open " + path + ": target is outside the repository"};
  if (inGitDir(below))
    return Error{"open " + path + ": target is inside a .git directory"};
  return Ok{};
}

}  // namespace marlix
