#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compose/key_check.h"
#include "compose/text_hash.h"
#include "compose/value.h"
#include "compose/yaml_compose.h"
#include "files/file_reader.h"
#include "read/document.h"
#include "read/yaml_events.h"
#include "run/report.h"

namespace marlix {

// Decodes with libyaml alone the first YAML document read from `source`,
// keeping the value under the top-level key `keepKey` (and the anchored nodes)
// in `arena`. The source is read to its end even when decoding stops early, and
// a failure to read wins over every other outcome. `sizeHint` is the document's
// expected size, for the alias budget (0: unknown; the bytes read so far count
// then). Errors carry the reader's texts ("yaml: ...").
Result<Document> decodeWithLibyaml(ByteSource& source, std::string_view keepKey,
                                   Arena& arena, const TextHash& hash,
                                   std::uint64_t sizeHint = 0);

// A document in memory, decoded as decodeFastFirst decodes it.
Result<Document> decodeBytes(std::string_view bytes, std::string_view keepKey,
                             Arena& arena,
                             const TextHash& hash = TextHash::fromRandomSeed());

// A source that can be read again from its first byte.
class RewindableSource : public ByteSource {
 public:
  // Fails with the reader's text ("read <path>: ...").
  virtual Status rewind() = 0;
  // Fails once the source is no longer what it was when it was first read
  // ("read <path>: file changed while it was read").
  virtual Status unchanged() const { return Ok{}; }
};

// The same as decodeWithLibyaml, with marlix's own event source first where
// the linked libyaml is the one it transcribes. Where it declines, the
// source is read again from its first byte by libyaml, whose events up to
// there are the ones already composed: they are dropped, and the composer
// goes on with libyaml's events after them. libyaml still reads every byte
// and decides every failure, so the outcome is the one decodeWithLibyaml
// gives, wherever the decline comes.
Result<Document> decodeFastFirst(RewindableSource& source,
                                 std::string_view keepKey, Arena& arena,
                                 const TextHash& hash,
                                 std::uint64_t sizeHint = 0);

// The source of a file opened for reading.
class FileSource : public RewindableSource {
 public:
  explicit FileSource(FileReader& reader) : reader_(reader) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    return reader_.read(buf, size);
  }
  Status rewind() override { return reader_.rewind(); }
  Status unchanged() const override { return reader_.unchanged(); }

 private:
  FileReader& reader_;
};

// decodeFile (document.h) reads a regular file with decodeFastFirst through
// a FileSource, anything else with decodeWithLibyaml; a file written to
// while it was read fails with the reader's text, whatever the decode made
// of it.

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
