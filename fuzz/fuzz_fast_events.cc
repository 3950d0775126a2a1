// libFuzzer target: FastEvents gives exactly libyaml's events for the bytes,
// or declines, whether it reads them at once or in small pieces, and where
// it gives them all, the decode keeps libyaml's module or failure; any other
// outcome aborts with what differs.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "decode_compare.h"
#include "event_compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view doc(reinterpret_cast<const char*>(data), size);
  using marlix::fastproof::Verdict;
  const marlix::fastproof::Reference ref =
      marlix::fastproof::libyamlEvents(doc);
  marlix::StringSource whole(doc);
  const marlix::fastproof::Comparison cmp =
      marlix::fastproof::compareWith(ref, doc, whole);
  if (cmp.verdict == Verdict::Difference) {
    std::fprintf(stderr, "FastEvents differs from libyaml: %s\n",
                 cmp.detail.c_str());
    std::abort();
  }
  // Where the fast source gave the whole stream, a decode keeps what it
  // composed from it: the module, or the failure, must be libyaml's.
  if (cmp.verdict == Verdict::Identical) {
    const std::string decodes = marlix::fastproof::compareDecodes(doc);
    if (!decodes.empty()) {
      std::fprintf(stderr, "%s\n", decodes.c_str());
      std::abort();
    }
  }
  // Again in pieces of 1 to 16 bytes, so that reads end anywhere.
  marlix::fastproof::PieceSource pieces(doc, 16, size);
  const marlix::fastproof::Comparison inPieces =
      marlix::fastproof::compareWith(ref, doc, pieces);
  if (inPieces.verdict == Verdict::Difference) {
    std::fprintf(stderr,
                 "FastEvents, read in pieces, differs from libyaml: %s\n",
                 inPieces.detail.c_str());
    std::abort();
  }
  return 0;
}
