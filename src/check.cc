#include "check.h"

#include "file_io.h"

namespace marlix {

Status checkModule(const std::string& path, std::string_view rendered) {
  auto same = fileHolds(path, rendered);
  if (!same)
    return Error{same.error()};
  // Byte for byte: a carriage return, a missing final line feed or a
  // byte-order mark is a difference like any other.
  if (!*same) {
    return Error{std::string(kMismatchMessage)};
  }
  return Ok{};
}

}  // namespace marlix
