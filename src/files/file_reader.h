#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "files/fd.h"
#include "run/report.h"

namespace marlix {

// No file larger than this is read: a link to /dev/zero, or a file that
// keeps growing, fails with "read <path>: file too large" instead of
// filling memory or never ending.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// The description of a file of a kind that is never read or written
// (kNamedPipe, kSocket), or empty for every other kind.
std::string_view refusedKind(mode_t mode);

// refusedKind for the entry `name` in `dir`, of mode `mode` as fstatat gave
// it with `statFlags`: where a FIFO and a socket share one kind (WASI), the
// entry itself tells which it is.
std::string_view refusedKindAt(int dir, const char* name, int statFlags,
                               mode_t mode);

// Reads one file from its start, piece by piece. Opening never waits: the
// file is opened non-blocking and its kind taken before anything is read,
// and a FIFO or a socket is refused ("open <path>: is a named pipe"). A
// device is then read as usual. Movable, not copyable; the descriptor closes
// with the reader.
class FileReader {
 public:
  // Fails with "open <path>: ...".
  static Result<FileReader> open(const std::string& path);
  // The entry `name` of the directory `dir`, never through a link there;
  // messages name `shown`.
  static Result<FileReader> openAt(int dir, const char* name,
                                   const std::string& shown);

  // Reads up to `size` bytes into `buf`: the count, 0 at the end of the
  // file, or "read <path>: ..." (also once more than kMaxFileBytes came).
  Result<std::size_t> read(char* buf, std::size_t size);

  // The size fstat reports for a regular file, 0 otherwise; only a hint.
  std::uint64_t sizeHint() const { return sizeHint_; }
  // Whether fstat found a regular file (not a device or directory).
  bool regular() const { return regular_; }

  // Reads the file again from its first byte, with the size bound anew;
  // fails with "read <path>: ...". Only for a regular file.
  Status rewind();

  // Fails with "read <path>: file changed while it was read" once the file's
  // size, modification or change time is no longer what it was when it was
  // opened: it was written to while it was read.
  Status unchanged() const;

 private:
  // What fstat reported at the opening: size, modification and change
  // times in nanoseconds.
  struct Stamp {
    std::uint64_t size = 0;
    std::uint64_t mtime = 0;
    std::uint64_t ctime = 0;
    bool operator==(const Stamp&) const = default;
  };
  static Result<FileReader> openWith(int dir, const char* name, int flags,
                                     const std::string& shown);
  FileReader(Fd fd, std::string path, std::uint64_t sizeHint, bool regular,
             Stamp stamp)
      : fd_(std::move(fd)),
        path_(std::move(path)),
        sizeHint_(sizeHint),
        regular_(regular),
        stamp_(stamp) {}
  // The stamp of the open file `fd`; false if fstat fails.
  static bool stampOf(int fd, Stamp* out);

  Fd fd_;
  std::string path_;
  std::uint64_t sizeHint_ = 0;
  bool regular_ = false;
  Stamp stamp_;
  std::uint64_t total_ = 0;
};

// Reads the whole file.
Result<std::string> readFile(const std::string& path);

}  // namespace marlix
