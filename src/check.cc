#include "check.h"

#include "file_io.h"

namespace marlix {

Status checkModule(const std::string& path, std::string_view rendered) {
  auto committed = readFile(path);
  if (!committed)
    return Error{committed.error()};
  // Byte for byte: a carriage return, a missing final line feed or a
  // byte-order mark is a difference like any other.
  if (std::string_view(*committed) != rendered) {
    return Error{std::string(kMismatchMessage)};
  }
  return Ok{};
}

}  // namespace marlix
