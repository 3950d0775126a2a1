#pragma once

// Test helper: a byte source that hands its bytes out a few at a time, so
// that lines cross every read.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "read/yaml_events.h"

namespace marlix {

class TrickleSource : public ByteSource {
 public:
  TrickleSource(std::string_view bytes, std::size_t step)
      : bytes_(bytes), step_(step) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    const std::size_t n = std::min({size, step_, bytes_.size()});
    std::copy_n(bytes_.data(), n, buf);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
  std::size_t step_;
};

}  // namespace marlix
