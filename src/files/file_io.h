#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "run/report.h"

namespace marlix {

// The standard lower-case description of an error number, independent of the
// locale; "errno N" for a number without one.
std::string errnoText(int err);

// "op path: description".
std::string fileError(std::string_view op, std::string_view path, int err);

// No file larger than this is read: a link to /dev/zero, or a file that
// keeps growing, fails with "read <path>: file too large" instead of
// filling memory or never ending.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// Reads one file from its start, piece by piece. Movable, not copyable; the
// descriptor closes with the reader.
class FileReader {
 public:
  // Fails with "open <path>: ...".
  static Result<FileReader> open(const std::string& path);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&& other) noexcept;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // Reads up to `size` bytes into `buf`: the count, 0 at the end of the
  // file, or "read <path>: ..." (also once more than kMaxFileBytes came).
  Result<std::size_t> read(char* buf, std::size_t size);

  // The size fstat reports for a regular file, 0 otherwise; only a hint.
  std::uint64_t sizeHint() const { return sizeHint_; }
  // Whether fstat found a regular file (not a FIFO, device or directory).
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
  FileReader(int fd, std::string path, std::uint64_t sizeHint, bool regular,
             Stamp stamp)
      : fd_(fd),
        path_(std::move(path)),
        sizeHint_(sizeHint),
        regular_(regular),
        stamp_(stamp) {}
  // The stamp of the open file `fd`; false if fstat fails.
  static bool stampOf(int fd, Stamp* out);

  int fd_ = -1;
  std::string path_;
  std::uint64_t sizeHint_ = 0;
  bool regular_ = false;
  Stamp stamp_;
  std::uint64_t total_ = 0;
};

// Reads the whole file.
Result<std::string> readFile(const std::string& path);

// Compares a file with bytes that come in pieces, reading the file as the
// pieces come, so neither is held whole. The whole file is read even after
// a difference, so that a read error is reported as readFile would.
class FileComparer {
 public:
  // Fails with "open <path>: ...".
  static Result<FileComparer> open(const std::string& path);

  // The next expected bytes. Once the file differs or a read failed, the
  // rest is not looked at.
  void feed(std::string_view piece);
  // After the last piece: whether the file holds exactly the pieces, or the
  // read's error; reads what is left of the file.
  Result<bool> finish();

 private:
  explicit FileComparer(FileReader reader);
  // Refills the buffer once it is used up: false at the end of the file or
  // on an error (kept for finish).
  bool fill();

  FileReader reader_;
  std::unique_ptr<char[]> chunk_;
  std::size_t filled_ = 0;
  std::size_t at_ = 0;  // chunk_[at_, filled_) is not compared yet
  bool same_ = true;
  bool ended_ = false;
  bool failed_ = false;
  std::string error_;
};

// Whether the whole file holds exactly `bytes`; fails as readFile would.
Result<bool> fileHolds(const std::string& path, std::string_view bytes);

// Replaces the file's content with `bytes` so that a failure leaves the old
// content as it was: a temporary file beside the file, created readable by
// the owner only and given the file's owner, group, extended attributes
// (POSIX ACLs among them) and mode before anything is written to it, is
// renamed over the file's own directory entry. A new file gets 0644 less
// the umask. Links are followed by the kernel (its fs.protected_symlinks
// check included), never by hand: the link stays and the file it leads to
// gets the content. A file that already holds exactly `bytes` is not
// touched.
//
// A file the caller could not open for writing is never replaced: that
// fails as a plain write would ("open <path>: permission denied"). Where a
// replacement would lose or cannot keep what the file is (a file with hard
// links, attributes or an owner that could not be copied, a directory the
// caller may not write, a file bind-mounted on its own, a name with no room
// for the temporary's, a file with no name of its own such as a deleted one
// behind /proc/self/fd), the file is rewritten in place: its room is
// reserved without changing its size before any old byte changes, so a full
// disk or the file size limit still leaves the old content, every signal
// that can be blocked waits until it is whole, and it is cut to the new size
// only at the end. A target that is not a regular file (a FIFO, a device)
// is written through the descriptor.
//
// Any signal that ends the run during the write removes the temporary (see
// exit_guard.h).
Status writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace marlix
