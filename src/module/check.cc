#include "module/check.h"

#include "files/file_compare.h"
#include "module/module_render.h"

namespace marlix {

Status checkModule(const std::string& path, const Dict& dict) {
  auto file = FileComparer::open(path);
  if (!file)
    return Error{file.error()};
  // A module larger than the file can be is refused as such, whatever the
  // file holds.
  if (Status rendered = renderModulePieces(
          dict, [&file](std::string_view piece) { file->feed(piece); });
      !rendered) {
    return rendered;
  }
  auto same = file->finish();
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
