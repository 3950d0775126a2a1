#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "files/file_reader.h"
#include "run/report.h"

namespace marlix {

// Compares a file with bytes that come in pieces, reading the file as the
// pieces come, so neither is held whole. The whole file is read even after
// a difference, so that a read error is reported as readFile would.
class FileComparer {
 public:
  // Fails as FileReader::open does.
  static Result<FileComparer> open(const std::string& path);
  // The comparer of a file already open.
  explicit FileComparer(FileReader reader);

  // The next expected bytes. Once the file differs or a read failed, the
  // rest is not looked at.
  void feed(std::string_view piece);
  // After the last piece: whether the file holds exactly the pieces, or the
  // read's error; reads what is left of the file.
  Result<bool> finish();

 private:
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

}  // namespace marlix
