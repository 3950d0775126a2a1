#include "yaml_decode.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "anchor_table.h"
#include "fast_events.h"

namespace marlix {

namespace {

constexpr std::string_view kRootTarget = "map[string]interface {}";

std::string rootTypeError(const Composed& c) {
  std::string msg = "yaml: unmarshal errors:\n  line " +
                    std::to_string(c.rootLine) + ": cannot unmarshal ";
  if (c.rootKind == Kind::List) {
    msg += "!!seq";
  } else {
    const std::string& text = c.rootText;
    msg += c.rootTag + " `" +
           (text.size() > 10 ? text.substr(0, 7) + "..." : text) + "`";
  }
  return msg + " into " + std::string(kRootTarget);
}

// A fingerprint of events: their types, lines, styles and the sizes of
// their texts, in order.
constexpr std::uint64_t kFingerprintSeed = 0x9e3779b97f4a7c15ULL;

inline std::uint64_t fold(std::uint64_t fp, const Event& ev) {
  const std::uint64_t shape =
      static_cast<std::uint64_t>(ev.type) | std::uint64_t{ev.style} << 4 |
      std::uint64_t{ev.badVersion} << 7 |
      static_cast<std::uint64_t>(static_cast<std::uint32_t>(ev.line)) << 8;
  const std::uint64_t sizes = ev.text.size() ^
                              std::uint64_t{ev.anchor.size()} << 32 ^
                              std::uint64_t{ev.tag.size()} << 48;
  return (fp ^ shape ^ sizes * 0xff51afd7ed558ccdULL) * 0xc4ceb9fe1a85ec53ULL;
}

// Where libyaml takes over from events composed already.
struct Resume {
  std::uint64_t skip = 0;      // the events the composer has taken
  std::uint64_t compared = 0;  // the events in `fingerprint`
  std::uint64_t fingerprint = kFingerprintSeed;
  // The composer's failure on the event after the skipped ones, if it
  // failed: it stands once libyaml gives that event too.
  std::string pending;
};

enum class Rest {
  Decided,  // *out holds the outcome
  Differs,  // libyaml's first events are not the ones composed
};

// Feeds `composer` the events libyaml gives for `source` from its current
// position, as a decode with libyaml alone does, after dropping the events
// `from` says it has had; decides the outcome.
Rest composeRest(ByteSource& source, Composer& composer, const KeyChecker& keys,
                 std::uint64_t sizeHint, const Resume& from,
                 std::optional<Result<Document>>* out) {
  EventSource events(source);
  DecodeOutcome o;
  Event ev;  // filled anew by every next()
  std::uint64_t seen = 0;
  std::uint64_t fp = kFingerprintSeed;
  while (!composer.done()) {
    if (Status st = events.next(&ev); !st) {
      o.stopError = st.error();
      break;
    }
    if (seen < from.compared) {
      fp = fold(fp, ev);
      if (++seen == from.compared && fp != from.fingerprint)
        return Rest::Differs;
      if (seen <= from.skip)
        continue;
    }
    if (!from.pending.empty()) {
      o.stopError = from.pending;
      break;
    }
    composer.setDocumentBytes(std::max(sizeHint, events.bytesRead()));
    if (Status st = composer.feed(ev); !st) {
      o.stopError = st.error();
      break;
    }
  }
  events.drain();
  o.readError = events.readError();
  o.composed = composer.finish();
  o.keys = &keys;
  out->emplace(decideOutcome(std::move(o)));
  return Rest::Decided;
}

// A document in memory, read again from its start on request.
class MemorySource : public RewindableSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes), at_(bytes) {}
  Result<std::size_t> read(char* buf, std::size_t size) override {
    return at_.read(buf, size);
  }
  Status rewind() override {
    at_ = StringSource(bytes_);
    return Ok{};
  }

 private:
  std::string_view bytes_;
  StringSource at_;
};

}  // namespace

Result<Document> decideOutcome(DecodeOutcome&& o) {
  if (!o.readError.empty())
    return Error{std::move(o.readError)};
  if (!o.stopError.empty())
    return Error{std::move(o.stopError)};
  const Composed& c = o.composed;
  Document doc;
  if (!c.haveRoot)
    return doc;
  if (c.rootKind == Kind::List)
    return Error{rootTypeError(c)};
  if (!c.deferred.empty())
    return Error{c.deferred};
  if (!isMapKind(c.rootKind)) {
    if (c.rootKind == Kind::Null)
      return doc;
    return Error{rootTypeError(c)};
  }
  if (o.keys != nullptr && !o.keys->clean())
    return Error{o.keys->report()};
  doc.has_root = true;
  doc.kept = c.kept;
  return doc;
}

Result<Document> decodeDocument(ByteSource& source, std::string_view keepKey,
                                Arena& arena, const TextHash& hash,
                                std::uint64_t sizeHint) {
  KeyChecker keys(hash);
  AnchorTable anchors(hash);
  Composer composer(keepKey, arena, keys, anchors, hash);
  std::optional<Result<Document>> out;
  composeRest(source, composer, keys, sizeHint, Resume{}, &out);
  return std::move(*out);
}

// The fast pass composes into an arena of its own, which `kept` adopts once
// the decode succeeds; the composer, key checker and anchors go on with
// libyaml's events after a decline, so the values of the fast pass are kept
// and none is made twice. A fingerprint of the events checks that libyaml's
// first events are the ones composed; were they not, the document is decoded
// afresh by libyaml alone. Folding it costs <CHECK> of a whole run.
Result<Document> decodeFastFirst(RewindableSource& source,
                                 std::string_view keepKey, Arena& kept,
                                 const TextHash& hash, std::uint64_t sizeHint) {
  if (!fastEventsAvailable())
    return decodeDocument(source, keepKey, kept, hash, sizeHint);
  Arena arena;
  KeyChecker keys(hash);
  AnchorTable anchors(hash);
  Composer composer(keepKey, arena, keys, anchors, hash);
  Resume from;
  // Once more bytes came than the size hint, the alias budget follows the
  // bytes each event source has read, which differ: libyaml decides alone.
  bool pastHint = false;
  {
    FastEvents events(source);
    Event ev;
    while (!composer.done()) {
      const FastEvents::Step step = events.next(&ev);
      if (step == FastEvents::Step::Declined)
        break;
      if (step == FastEvents::Step::Failed)
        return Error{events.readError()};
      from.fingerprint = fold(from.fingerprint, ev);
      ++from.compared;
      const std::uint64_t read = events.bytesRead();
      pastHint = pastHint || read > sizeHint;
      composer.setDocumentBytes(std::max(sizeHint, read));
      if (Status st = composer.feed(ev); !st) {
        from.pending = st.error();
        break;
      }
    }
    from.skip = from.pending.empty() ? from.compared : from.compared - 1;
  }
  if (composer.done()) {
    // The fast source gave the whole document, exactly as libyaml would,
    // and read the whole source: libyaml would decide the same.
    DecodeOutcome o;
    o.composed = composer.finish();
    o.keys = &keys;
    Result<Document> doc = decideOutcome(std::move(o));
    if (doc)
      kept.adopt(arena);
    return doc;
  }
  if (Status st = source.rewind(); !st)
    return Error{st.error()};
  if (!pastHint) {
    std::optional<Result<Document>> out;
    if (composeRest(source, composer, keys, sizeHint, from, &out) ==
        Rest::Decided) {
      if (*out)
        kept.adopt(arena);
      return std::move(*out);
    }
    if (Status st = source.rewind(); !st)
      return Error{st.error()};
  }
  return decodeDocument(source, keepKey, kept, hash, sizeHint);
}

Result<Document> decodeDocument(std::string_view bytes,
                                std::string_view keepKey, Arena& arena,
                                const TextHash& hash) {
  MemorySource source(bytes);
  return decodeFastFirst(source, keepKey, arena, hash, bytes.size());
}

Result<Document> decodeFile(const std::string& path, std::string_view keepKey,
                            Arena& arena) {
  auto reader = FileReader::open(path);
  if (!reader)
    return Error{reader.error()};
  const TextHash hash = TextHash::fromRandomSeed();
  FileSource source(*reader);
  // FIFOs and devices cannot be read twice: libyaml alone reads them.
  if (reader->regular())
    return decodeFastFirst(source, keepKey, arena, hash, reader->sizeHint());
  return decodeDocument(source, keepKey, arena, hash, reader->sizeHint());
}

}  // namespace marlix
