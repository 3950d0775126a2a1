// libFuzzer target: FastEvents gives exactly libyaml's events for the bytes,
// or declines; any other outcome aborts with what differs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "event_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  const marlix::fastproof::Comparison cmp =
      marlix::fastproof::compareDocument(doc);
  if (cmp.verdict == marlix::fastproof::Verdict::Difference) {
    std::fprintf(stderr, "FastEvents differs from libyaml: %s\n",
                 cmp.detail.c_str());
    std::abort();
  }
  return 0;
}
