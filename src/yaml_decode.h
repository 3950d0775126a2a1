#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document.h"
#include "file_io.h"
#include "key_check.h"
#include "report.h"
#include "text_hash.h"
#include "value.h"
#include "yaml_compose.h"
#include "yaml_events.h"

namespace marlix {

// Decodes the first YAML document read from `source`, keeping the value
// under the top-level key `keepKey` (and the anchored nodes) in `arena`.
// The source is read to its end even when decoding stops early, and a
// failure to read wins over every other outcome. `sizeHint` is the
// document's expected size, for the alias budget (0: unknown; the bytes
// read so far count then). Errors carry the reader's texts ("yaml: ...").
Result<Document> decodeDocument(ByteSource& source, std::string_view keepKey,
                                Arena& arena, const TextHash& hash,
                                std::uint64_t sizeHint = 0);

// The same for a document in memory.
Result<Document> decodeDocument(
    std::string_view bytes, std::string_view keepKey, Arena& arena,
    const TextHash& hash = TextHash::fromRandomSeed());

// The source of a file opened for reading.
class FileSource : public ByteSource {
 public:
  explicit FileSource(FileReader& reader) : reader_(reader) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    return reader_.read(buf, size);
  }

 private:
  FileReader& reader_;
};

// decodeFile (document.h) reads the file through a FileSource.

// Everything that decoding produced, and the one rule that decides what
// the decode reports: a read error, else an error that stopped decoding,
// else the root's own failure for a list root, else the first deferred
// error, else a scalar root's failure, else the duplicate keys, else the
// document.
struct DecodeOutcome {
  std::string readError;
  std::string stopError;
  Composed composed;
  const KeyChecker* keys = nullptr;
};
Result<Document> decideOutcome(DecodeOutcome&& o);

}  // namespace marlix
