#include "run/repo_root.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "files/errno_text.h"

namespace marlix {

namespace {

constexpr std::string_view kMarkerFile = "go.mod";
constexpr int kSearchLimit = 5;

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

Result<std::string> systemCwd() {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(buf.find('\0'));
      // A directory outside the process's root comes back as
      // "(unreachable)/..."; that is no usable path.
      if (buf.empty() || buf[0] != '/') {
        return Error{"getwd: " + errnoText(ENOENT)};
      }
      return buf;
    }
    if (errno == ERANGE) {
      buf.resize(buf.size() * 2);
      continue;
    }
    if (errno == EINTR)
      continue;
    return Error{"getwd: " + errnoText(errno)};
  }
}

}  // namespace

Result<std::string> currentDir() {
  // $PWD keeps the path as the user reached it, through links and all, so it
  // wins whenever it still names this very directory.
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && pwd[0] == '/') {
    struct stat dot;
    if (stat(".", &dot) != 0)
      return Error{fileError("stat", ".", errno)};
    struct stat env;
    if (stat(pwd, &env) == 0 && sameFile(dot, env))
      return std::string(pwd);
  }
  return systemCwd();
}

Result<std::string> repoRoot(std::string_view start) {
  // The walk is textual: a directory reached through a link climbs the
  // linked path, and the candidate is returned as it was spelled.
  std::string candidate(start);
  for (int i = 0; i < kSearchLimit; ++i) {
    struct stat st;
    if (stat(joinPath({candidate, kMarkerFile}).c_str(), &st) == 0) {
      return candidate;
    }
    candidate = parentDir(candidate);
  }
  return Error{std::string(kNoRootMessage)};
}

std::string joinPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    if (e.empty())
      continue;
    if (any)
      joined.push_back('/');
    joined.append(e);
    any = true;
  }
  if (!any)
    return "";
  return cleanPath(joined);
}

std::string cleanPath(std::string_view path) {
  if (path.empty())
    return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  // Leading ".." elements of a relative path cannot be resolved lexically
  // and stay; `fixed` counts them so a later ".." does not remove them.
  size_t fixed = 0;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos)
      j = path.size();
    std::string_view part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      if (parts.size() > fixed) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
        ++fixed;
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0)
      out.push_back('/');
    out.append(parts[k]);
  }
  if (out.empty())
    return ".";
  return out;
}

std::string parentDir(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos)
    return cleanPath("");
  return cleanPath(path.substr(0, slash + 1));
}

}  // namespace marlix
