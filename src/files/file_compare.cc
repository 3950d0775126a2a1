#include "files/file_compare.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace marlix {

namespace {

// The file is read in pieces of this size, into one buffer reused.
constexpr std::size_t kCompareChunk = std::size_t{64} << 10;

}  // namespace

Result<FileComparer> FileComparer::open(const std::string& path) {
  auto reader = FileReader::open(path);
  if (!reader)
    return Error{reader.error()};
  return FileComparer(std::move(*reader));
}

FileComparer::FileComparer(FileReader reader)
    : reader_(std::move(reader)), chunk_(new char[kCompareChunk]) {}

bool FileComparer::fill() {
  if (ended_ || failed_)
    return false;
  auto n = reader_.read(chunk_.get(), kCompareChunk);
  if (!n) {
    failed_ = true;
    error_ = n.error();
    return false;
  }
  if (*n == 0) {
    ended_ = true;
    return false;
  }
  filled_ = *n;
  at_ = 0;
  return true;
}

void FileComparer::feed(std::string_view piece) {
  while (same_ && !failed_ && !piece.empty()) {
    if (at_ == filled_ && !fill()) {
      // The file ended before the bytes did, or could not be read.
      if (!failed_)
        same_ = false;
      return;
    }
    const std::size_t n = std::min(piece.size(), filled_ - at_);
    if (std::memcmp(chunk_.get() + at_, piece.data(), n) != 0)
      same_ = false;
    at_ += n;
    piece.remove_prefix(n);
  }
}

Result<bool> FileComparer::finish() {
  // Bytes past the last piece are a difference too.
  if (at_ < filled_)
    same_ = false;
  while (fill())
    same_ = false;
  if (failed_)
    return Error{error_};
  return same_;
}

Result<bool> fileHolds(const std::string& path, std::string_view bytes) {
  auto cmp = FileComparer::open(path);
  if (!cmp)
    return Error{cmp.error()};
  cmp->feed(bytes);
  return cmp->finish();
}

}  // namespace marlix
