#pragma once

// Test helper: a fresh directory under the system temp dir, removed with
// its contents when the object goes.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace marlix {

class TempDir {
 public:
  TempDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "marlix_test.XXXXXX")
            .string();
    path_ = mkdtemp(tmpl.data());
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

  const std::string& path() const { return path_; }
  std::string sub(std::string_view rel) const {
    return path_ + "/" + std::string(rel);
  }
  // Creates the directory `rel` with its parents and returns its path.
  std::string mkdirs(std::string_view rel) const {
    std::filesystem::create_directories(sub(rel));
    return sub(rel);
  }
  void touch(std::string_view rel) const {
    close(open(sub(rel).c_str(), O_WRONLY | O_CREAT, 0644));
  }
  void put(std::string_view rel, std::string_view bytes,
           mode_t mode = 0644) const {
    std::ofstream(sub(rel), std::ios::binary) << bytes;
    chmod(sub(rel).c_str(), mode);
  }
  std::string get(std::string_view rel) const {
    std::ifstream in(sub(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in the directory, to see that no temporary is left behind.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      out.insert(e.path().filename().string());
    }
    return out;
  }

 private:
  std::string path_;
};

// A Unix socket bound at `path`: its descriptor, or -1 when it cannot be
// made (the path too long for a socket address among the reasons).
inline int bindSocket(const std::string& path) {
  sockaddr_un addr{};
  if (path.size() >= sizeof addr.sun_path)
    return -1;
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  if (sock < 0)
    return -1;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(sock);
    return -1;
  }
  return sock;
}

}  // namespace marlix
