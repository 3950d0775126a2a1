#include "files/module_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "files/errno_text.h"
#include "files/wasi_face.h"

namespace marlix {

namespace {

// Links followed in one walk, as many as the kernel follows in one lookup.
constexpr int kMaxLinkHops = 40;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The text of the link `name` in `dir`; false, with errno set, when it is
// no link (EINVAL) or cannot be read.
bool readLinkAt(int dir, const char* name, std::string* text) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = readlinkat(dir, name, buf.data(), buf.size());
    // No system has link texts near 64 KiB: past that, the error stands.
    if (n < 0 && readlinkWantsRoom(errno) && buf.size() < 65536) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (n < 0)
      return false;
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      *text = std::move(buf);
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

// Puts the components of `path` on the stack `todo` so that the first comes
// off first. A trailing "/" adds a ".": what comes before it must be a
// directory.
void pushComponents(std::string_view path, std::vector<std::string>* todo) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos)
      end = path.size();
    if (end > at)
      parts.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  if (!path.empty() && path.back() == '/')
    parts.emplace_back(".");
  todo->insert(todo->end(), parts.rbegin(), parts.rend());
}

// Whether links in a sticky directory that others may write are followed
// only when their owner is the follower or the directory's owner, as Linux
// does with fs.protected_symlinks on. Elsewhere the walk holds to that rule
// always.
bool symlinksProtected() {
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
  Fd fd(openAtRetrying(AT_FDCWD, "/proc/sys/fs/protected_symlinks",
                       O_RDONLY | O_CLOEXEC));
  char c = '1';
  if (fd.get() >= 0 && readRetrying(fd.get(), &c, 1) == 1)
    return c != '0';
  return true;
#else
  return true;
#endif
}

// The kernel's rule for following a link of `owner` in the directory open
// as `dir`: refused for a link that another user planted in a sticky,
// world-writable directory.
bool mayFollow(int dir, uid_t owner) {
#if defined(__wasi__)
  // No users: nobody else can have planted it.
  (void)dir;
  (void)owner;
  return true;
#else
  struct stat d {};
  if (fstat(dir, &d) != 0)
    return true;
  if ((d.st_mode & S_ISVTX) == 0 || (d.st_mode & S_IWOTH) == 0)
    return true;
  if (owner == geteuid() || owner == d.st_uid)
    return true;
  return !symlinksProtected();
#endif
}

// What one name of a directory is, looked up once.
struct Entry {
  enum Kind { kMissing, kDir, kLink, kOther } kind = kMissing;
  Fd dir;            // kDir: the directory, open to be walked
  std::string link;  // kLink: its text
  uid_t owner = 0;   // kLink: its owner
};

// Looks up `name` in `dir` without following a link there: 0, an error
// number, or EAGAIN when the name changed kind between two looks (the
// caller looks again). `wantDir`: the walk goes on below it, so a
// directory is opened.
int lookUp(int dir, const char* name, bool wantDir, Entry* e) {
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
  // One descriptor of whatever the name is, a link itself included: its
  // kind, a link's text and its owner all come from that one look.
  Fd fd(openAtRetrying(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT)
      return errno;
    e->kind = Entry::kMissing;
    return 0;
  }
  struct stat st {};
  if (fstat(fd.get(), &st) != 0)
    return errno;
  if (S_ISLNK(st.st_mode)) {
    if (!readLinkAt(fd.get(), "", &e->link))
      return errno;
    e->kind = Entry::kLink;
    e->owner = st.st_uid;
  } else if (S_ISDIR(st.st_mode)) {
    e->kind = Entry::kDir;
    e->dir = std::move(fd);
  } else {
    e->kind = Entry::kOther;
  }
  (void)wantDir;
  return 0;
#else
  // Each look is one call: a directory opened without following a link, a
  // link's text read; a name that changed between two of them is looked
  // up again.
#if defined(__wasi__)
  // Node's WASI follows a link at the last name even with O_NOFOLLOW: a
  // directory is opened only once the name proved to be none.
  constexpr bool kDirFirst = false;
#else
  constexpr bool kDirFirst = true;
#endif
  if (wantDir && kDirFirst) {
    const int fd = openAtRetrying(dir, name, kDirOpenFlags | O_NOFOLLOW);
    if (fd >= 0) {
      e->kind = Entry::kDir;
      e->dir = Fd(fd);
      return 0;
    }
    if (errno == ENOENT) {
      e->kind = Entry::kMissing;
      return 0;
    }
    if (errno != ENOTDIR && errno != ELOOP)
      return errno;
  }
  if (!readLinkAt(dir, name, &e->link)) {
    if (errno == ENOENT) {
      e->kind = Entry::kMissing;
      return 0;
    }
    if (errno != EINVAL)
      return errno;
    struct stat st {};
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? EAGAIN : errno;
    if (wantDir && S_ISDIR(st.st_mode)) {
      if (kDirFirst)
        return EAGAIN;
      // The directory opened must be the one just seen, not one a link
      // put there since leads to.
      Fd fd(openAtRetrying(dir, name, kDirOpenFlags | O_NOFOLLOW));
      struct stat opened {};
      if (fd.get() < 0 || fstat(fd.get(), &opened) != 0 ||
          !sameFile(opened, st)) {
        return fd.get() < 0 && errno != ENOENT && errno != ENOTDIR ? errno
                                                                   : EAGAIN;
      }
      e->kind = Entry::kDir;
      e->dir = std::move(fd);
      return 0;
    }
    e->kind = S_ISDIR(st.st_mode) ? Entry::kDir : Entry::kOther;
    return 0;
  }
  e->kind = Entry::kLink;
  struct stat st {};
  if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
    return EAGAIN;
  e->owner = st.st_uid;
  return 0;
#endif
}

// The part of the absolute link text `text` below the root: what follows
// the first of its prefixes that names the root's directory (`root` is its
// status). Empty optional when none does: the link leads out.
std::optional<std::string> belowRoot(const std::string& text,
                                     const struct stat& root) {
  std::string prefix = "/";
  std::size_t at = 0;
  for (;;) {
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0)
      return std::nullopt;
    if (sameFile(st, root))
      return text.substr(at);
    while (at < text.size() && text[at] == '/')
      ++at;
    if (at == text.size())
      return std::nullopt;
    std::size_t end = text.find('/', at);
    if (end == std::string::npos)
      end = text.size();
    if (prefix.back() != '/')
      prefix.push_back('/');
    prefix.append(text, at, end - at);
    at = end;
  }
}

// One directory of the walk: its descriptor and its name in its parent
// (empty for the root).
struct WalkDir {
  Fd fd;
  std::string name;
};

// The walk a component at a time, from the root's descriptor: each
// directory opened without following a link, each link's text read and put
// in its place, a relative one from the directory that holds it, an
// absolute one from the root. A ".." at the root would leave it.
Result<ModulePlace> walk(Fd root, std::string_view rel,
                         const std::string& shown) {
  auto failed = [&shown](int err) -> Result<ModulePlace> {
    return Error{fileError("open", shown, err)};
  };
  const Error outside{fileError("open", shown, kOutsideRepository)};
  struct stat rootSt {};
  if (fstat(root.get(), &rootSt) != 0)
    return failed(errno);
  std::vector<WalkDir> dirs;
  dirs.push_back({std::move(root), ""});
  std::vector<std::string> todo;
  pushComponents(rel, &todo);
  if (todo.empty())
    return failed(EISDIR);
  int hops = 0;
  std::string leaf;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    const bool last = todo.empty();
    if (part == "." || part == "..") {
      if (part == "..") {
        if (dirs.size() == 1)
          return outside;
        dirs.pop_back();
      }
      if (last)
        return failed(EISDIR);
      continue;
    }
    const int top = dirs.back().fd.get();
    Entry e;
    if (const int err = lookUp(top, part.c_str(), !last, &e); err != 0) {
      if (err != EAGAIN)
        return failed(err);
      if (++hops > kMaxLinkHops)
        return failed(ELOOP);
      todo.push_back(part);
      continue;
    }
    if (e.kind != Entry::kLink) {
      if (last) {
        // The end: anything but a link, or nothing yet.
        leaf = part;
        break;
      }
      if (e.kind != Entry::kDir)
        return failed(e.kind == Entry::kMissing ? ENOENT : ENOTDIR);
      dirs.push_back({std::move(e.dir), part});
      continue;
    }
    if (++hops > kMaxLinkHops)
      return failed(ELOOP);
    if (!mayFollow(top, e.owner))
      return failed(EACCES);
    const std::string& link = e.link;
    if (link.empty())
      return failed(ENOENT);
    if (link[0] == '/') {
      std::optional<std::string> below = belowRoot(link, rootSt);
      if (!below)
        return outside;
      dirs.resize(1);
      pushComponents(*below, &todo);
      if (todo.empty())
        todo.emplace_back(".");
    } else {
      pushComponents(link, &todo);
    }
    if (todo.empty())
      return failed(ENOENT);
  }
  if (leaf == ".git")
    return Error{fileError("open", shown, kInsideGitDir)};
  for (const WalkDir& d : dirs) {
    if (d.name == ".git")
      return Error{fileError("open", shown, kInsideGitDir)};
  }
  return ModulePlace{std::move(dirs.back().fd), std::move(leaf)};
}

#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
// Whether a component of `below` is .git.
bool inGitDir(std::string_view below) {
  while (!below.empty()) {
    const std::size_t slash = below.find('/');
    if (below.substr(0, slash) == ".git")
      return true;
    if (slash == std::string_view::npos)
      break;
    below.remove_prefix(slash + 1);
  }
  return false;
}

// The name the kernel gives the directory open as `fd`, or empty.
std::string nameOfFd(int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  std::string name;
  if (!readLinkAt(AT_FDCWD, self.c_str(), &name) || name.empty() ||
      name[0] != '/') {
    return {};
  }
  return name;
}

// The kernel's walk of the directories of `rel` below the root's
// descriptor, RESOLVE_BENEATH refusing any step out of it and
// RESOLVE_NO_MAGICLINKS the links of /proc, with the kernel's own checks on
// every link (fs.protected_symlinks). Nothing where it cannot decide alone:
// no openat2, a walk it refuses (an absolute link, which may still lead
// inside), a link at the last name, no /proc to tell whether the directory
// lies in .git; the walk of the caller decides those.
std::optional<Result<ModulePlace>> kernelWalk(int root, std::string_view rel,
                                              const std::string& shown) {
  const std::size_t slash = rel.rfind('/');
  const std::string dirPart =
      slash == std::string_view::npos ? "." : std::string(rel.substr(0, slash));
  std::string leaf(rel.substr(slash == std::string_view::npos ? 0 : slash + 1));
  if (leaf.empty() || leaf == "." || leaf == "..")
    return std::nullopt;
  struct open_how how {};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  do {
    fd = syscall(SYS_openat2, root, dirPart.c_str(), &how, sizeof how);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return std::nullopt;
  Fd dir(static_cast<int>(fd));
  std::string link;
  if (readLinkAt(dir.get(), leaf.c_str(), &link) ||
      (errno != EINVAL && errno != ENOENT)) {
    return std::nullopt;
  }
  const std::string rootName = nameOfFd(root);
  const std::string dirName = nameOfFd(dir.get());
  if (rootName.empty() || dirName.empty())
    return std::nullopt;
  std::string_view below;
  if (rootName == "/") {
    below = std::string_view(dirName).substr(1);
  } else if (dirName == rootName) {
    below = {};
  } else if (dirName.size() > rootName.size() &&
             dirName.compare(0, rootName.size(), rootName) == 0 &&
             dirName[rootName.size()] == '/') {
    below = std::string_view(dirName).substr(rootName.size() + 1);
  } else {
    return std::nullopt;
  }
  if (inGitDir(below) || leaf == ".git")
    return Result<ModulePlace>(Error{fileError("open", shown, kInsideGitDir)});
  return Result<ModulePlace>(ModulePlace{std::move(dir), std::move(leaf)});
}
#endif

}  // namespace

Result<ModulePlace> openModulePlace(const std::string& root,
                                    std::string_view rel,
                                    const std::string& shown) {
  Fd rootFd(openAtRetrying(AT_FDCWD, root.c_str(), kDirOpenFlags));
  if (rootFd.get() < 0)
    return Error{fileError("open", shown, errno)};
#if defined(__linux__) && !MARLIX_FORCE_FALLBACKS
  if (auto kernel = kernelWalk(rootFd.get(), rel, shown))
    return std::move(*kernel);
#endif
  return walk(std::move(rootFd), rel, shown);
}

}  // namespace marlix
