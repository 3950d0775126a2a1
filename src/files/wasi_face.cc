/*
 * Supplies, under WASI, the POSIX calls the file layer needs but the platform lacks. Owner and
 * mode changes fail with EPERM, a socket is told from a FIFO by how opening it fails, and
 * getrlimit reports every resource as unlimited. realpath walks the path itself with lstat and
 * readlink. enterLauncherDirectory takes the starting directory from the environment and is meant
 * to run before relative paths are used.
 */
#include "files/wasi_face.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Hops allowed through links, as Linux allows when it follows them.
constexpr int kMaxLinkHops = 40;

}  // namespace

void marlix::enterLauncherDirectory() {
  if (const char* dir = std::getenv("MARLIX_WASI_CWD")) {
    // A directory that is gone leaves "/", as a process whose directory was
    // removed; the root search then starts there.
    chdir(dir);
    unsetenv("MARLIX_WASI_CWD");
  }
}

extern "C" int fchown(int, uid_t, gid_t) {
  errno = EPERM;
  return -1;
}

extern "C" int fchmod(int, mode_t) {
  errno = EPERM;
  return -1;
}

extern "C" int isSocketAt(int dir, const char* name, int statFlags) {
  const int nofollow = (statFlags & AT_SYMLINK_NOFOLLOW) != 0 ? O_NOFOLLOW : 0;
  const int fd = openat(
      dir, name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | nofollow);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  // Any other failure, a missing entry among them, also reports 0.
  return errno == ENXIO ? 1 : 0;
}

// The resource is ignored: every limit reads as infinite.
extern "C" int getrlimit(int, struct rlimit* limit) {
  limit->rlim_cur = RLIM_INFINITY;
  limit->rlim_max = RLIM_INFINITY;
  return 0;
}

extern "C" char* realpath(const char* path, char* resolved) {
  if (path == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  if (path[0] == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  std::string todo = path;
  // A relative path is resolved from the current directory.
  if (todo[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr)
      return nullptr;
    todo = std::string(cwd) + "/" + todo;
  }
  // `out` is the physical path of what was walked so far ("" for "/");
  // `todo` from `pos` on is what is left.
  std::string out;
  std::size_t pos = 0;
  int hops = 0;
  while (pos < todo.size()) {
    std::size_t end = todo.find('/', pos);
    if (end == std::string::npos)
      end = todo.size();
    std::string_view name(todo.data() + pos, end - pos);
    // Only slashes after this name make it the last one, so "a/b/" treats b as last; a
    // non-directory is then allowed there.
    const bool last = todo.find_first_not_of('/', end) == std::string::npos;
    pos = end + 1;
    if (name.empty() || name == ".")
      continue;
    if (name == "..") {
      // Drops the last component. "/x" becomes "", and at the root out stays "" and ".." goes no
      // higher.
      out.erase(out.empty() ? 0 : out.rfind('/'));
      continue;
    }
    std::string next = out + "/" + std::string(name);
    struct stat st;
    if (lstat(next.c_str(), &st) != 0)
      return nullptr;
    if (S_ISLNK(st.st_mode)) {
      if (++hops > kMaxLinkHops) {
        errno = ELOOP;
        return nullptr;
      }
      std::string link(PATH_MAX, '\0');
      ssize_t n = readlink(next.c_str(), link.data(), link.size());
      if (n < 0)
        return nullptr;
      // readlink adds no terminator; the byte count it returns is the text's length.
      link.resize(static_cast<std::size_t>(n));
      if (pos < todo.size())
        link.append("/").append(todo, pos, std::string::npos);
      todo = std::move(link);
      pos = 0;
      if (!todo.empty() && todo[0] == '/')
        out.clear();
      continue;
    }
    if (!last && !S_ISDIR(st.st_mode)) {
      errno = ENOTDIR;
      return nullptr;
    }
    out = std::move(next);
  }
  // An empty out means the walk ended at the root.
  if (out.empty())
    out = "/";
  if (resolved == nullptr)
    return strdup(out.c_str());
  // The caller's buffer must also hold the terminating byte.
  if (out.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  std::memcpy(resolved, out.c_str(), out.size() + 1);
  return resolved;
}
