#include "read/yaml_decode.h"

#include <algorithm>
#include <utility>

#include "compose/anchor_table.h"
#include "fast/events.h"

namespace marlix {

namespace {

constexpr std::string_view kRootTarget = "map[string]interface {}";

#if MARLIX_CHECK_DECLINE
constexpr std::uint64_t kPrintSeed = 0xcbf29ce484222325u;

// FNV-1a over the bytes of `b`, and a separator, onto h.
std::uint64_t printBytes(std::uint64_t h, std::string_view b) {
  for (const char c : b)
    h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return (h ^ 0xff) * 0x100000001b3u;
}

// A fingerprint of every field of `ev`, folded onto h.
std::uint64_t eventPrint(std::uint64_t h, const Event& ev) {
  const std::string fixed =
      std::to_string(static_cast<int>(ev.type)) + ' ' +
      std::to_string(ev.line) + ' ' + std::to_string(ev.style) + ' ' +
      char('0' + ev.flow) + char('0' + ev.plain) + char('0' + ev.badVersion);
  h = printBytes(h, fixed);
  h = printBytes(h, ev.anchor);
  h = printBytes(h, ev.tag);
  return printBytes(h, ev.text);
}
#endif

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

// Where libyaml takes over from events composed already. libyaml's first
// events are the fast source's, as the differential runs prove
// (tests/fastpath): the release build drops them unchecked. The debug and
// sanitizer builds compare every field of them, so that every test whose
// document the fast source declines proves the events before the decline.
struct Resume {
  std::uint64_t skip = 0;  // the events the composer has taken
  // The composer's failure on the event after them, if it failed: it
  // stands once libyaml gives that event too.
  std::string pending;
#if MARLIX_CHECK_DECLINE
  std::uint64_t print = kPrintSeed;  // eventPrint over the events taken
#endif
};

// Feeds `composer` the events libyaml gives for `source` from its current
// position, as a decode with libyaml alone does, after dropping the events
// `from` says it has had; decides the outcome.
Result<Document> composeRest(ByteSource& source, Composer& composer,
                             const KeyChecker& keys, std::uint64_t sizeHint,
                             const Resume& from) {
  EventSource events(source);
  DecodeOutcome o;
  Event ev;  // filled anew by every next()
  std::uint64_t seen = 0;
#if MARLIX_CHECK_DECLINE
  std::uint64_t print = kPrintSeed;
#endif
  while (!composer.done()) {
    const bool dropped = seen < from.skip;
    if (Status st = events.next(&ev); !st) {
      o.stopError = st.error();
      break;
    }
    if (dropped) {
      ++seen;
#if MARLIX_CHECK_DECLINE
      print = eventPrint(print, ev);
      if (seen == from.skip && print != from.print) {
        o.stopError =
            "internal error: the fast event source's events before its "
            "decline are not libyaml's";
        break;
      }
#endif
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
  return decideOutcome(std::move(o));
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
  doc.hasRoot = true;
  doc.kept = c.kept;
  return doc;
}

Result<Document> decodeWithLibyaml(ByteSource& source, std::string_view keepKey,
                                   Arena& arena, const TextHash& hash,
                                   std::uint64_t sizeHint) {
  KeyChecker keys(hash);
  AnchorTable anchors(hash);
  Composer composer(keepKey, arena, keys, anchors, hash);
  return composeRest(source, composer, keys, sizeHint, Resume{});
}

// The fast pass composes into an arena of its own, which `kept` adopts once
// the decode succeeds. After a decline the composer, key checker and anchors
// go on with libyaml's events after the ones composed, so no value is made
// twice and the arena holds what a decode without a decline holds.
Result<Document> decodeFastFirst(RewindableSource& source,
                                 std::string_view keepKey, Arena& kept,
                                 const TextHash& hash, std::uint64_t sizeHint) {
  if (!fastEventsAvailable())
    return decodeWithLibyaml(source, keepKey, kept, hash, sizeHint);
  Arena arena;
  KeyChecker keys(hash);
  AnchorTable anchors(hash);
  Composer composer(keepKey, arena, keys, anchors, hash);
  Resume from;
  bool pastHint = false;
  {
    FastEvents events(source);
    const Event* ev = nullptr;  // the source's own, until the next call
    while (!composer.done()) {
      const FastEvents::Step step = events.next(&ev);
      if (step == FastEvents::Step::Declined)
        break;
      if (step == FastEvents::Step::Failed)
        return Error{events.readError()};
      composer.setDocumentBytes(std::max(sizeHint, events.bytesRead()));
      if (Status st = composer.feed(*ev); !st) {
        from.pending = st.error();
        break;
      }
      ++from.skip;
#if MARLIX_CHECK_DECLINE
      from.print = eventPrint(from.print, *ev);
#endif
    }
    // Past the size hint, the alias budget followed the bytes the fast
    // source had read, which are not libyaml's: libyaml then decides alone.
    pastHint = events.bytesRead() > sizeHint;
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
  if (pastHint)
    return decodeWithLibyaml(source, keepKey, kept, hash, sizeHint);
  Result<Document> doc = composeRest(source, composer, keys, sizeHint, from);
  if (doc)
    kept.adopt(arena);
  return doc;
}

Result<Document> decodeBytes(std::string_view bytes, std::string_view keepKey,
                             Arena& arena, const TextHash& hash) {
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
  // Devices cannot be read twice: libyaml alone reads them (FIFOs are
  // refused when opened).
  Result<Document> doc =
      reader->regular()
          ? decodeFastFirst(source, keepKey, arena, hash, reader->sizeHint())
          : decodeWithLibyaml(source, keepKey, arena, hash, reader->sizeHint());
  // Bytes of two versions of the file, or read twice from two of them after
  // a decline, make no document of either.
  if (Status st = source.unchanged(); !st)
    return Error{st.error()};
  return doc;
}

}  // namespace marlix
