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

// What a decode with the fast event source came to.
enum class Fast {
  Kept,        // a successful decode: *out holds the document
  ReadFailed,  // the source failed: *out holds its error, as libyaml's would
  Redo,        // libyaml decides: the input left the subset, or it fails
};

// Decodes with FastEvents. Only a decode that succeeds is kept: where the
// composer or the outcome fails, libyaml decides the error, since it may
// have refused bytes before the ones the failure is about. The values go to
// an arena of their own, which `arena` adopts only when they are kept: a
// late decline does not leave its values beside libyaml's.
Fast decodeFast(ByteSource& source, std::string_view keepKey, Arena& kept,
                const TextHash& hash, std::uint64_t sizeHint,
                std::optional<Result<Document>>* out) {
  Arena arena;
  FastEvents events(source);
  KeyChecker keys(hash);
  AnchorTable anchors(hash);
  Composer composer(keepKey, arena, keys, anchors, hash);
  Event ev;
  while (!composer.done()) {
    switch (events.next(&ev)) {
      case FastEvents::Step::Event:
        break;
      case FastEvents::Step::Declined:
        return Fast::Redo;
      case FastEvents::Step::Failed:
        out->emplace(Error{events.readError()});
        return Fast::ReadFailed;
    }
    composer.setDocumentBytes(std::max(sizeHint, events.bytesRead()));
    if (Status st = composer.feed(ev); !st)
      return Fast::Redo;
  }
  // The events reach the end of the stream before the document ends, so
  // the whole source has been read.
  DecodeOutcome o;
  o.composed = composer.finish();
  o.keys = &keys;
  Result<Document> doc = decideOutcome(std::move(o));
  if (!doc)
    return Fast::Redo;
  kept.adopt(arena);
  out->emplace(std::move(doc));
  return Fast::Kept;
}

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
  EventSource events(source);
  KeyChecker keys(hash);
  AnchorTable anchors(hash);
  Composer composer(keepKey, arena, keys, anchors, hash);
  DecodeOutcome o;
  Event ev;  // filled anew by every next()
  while (!composer.done()) {
    if (Status st = events.next(&ev); !st) {
      o.stopError = st.error();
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

Result<Document> decodeDocument(std::string_view bytes,
                                std::string_view keepKey, Arena& arena,
                                const TextHash& hash) {
  if (fastEventsAvailable()) {
    StringSource source(bytes);
    std::optional<Result<Document>> fast;
    if (decodeFast(source, keepKey, arena, hash, bytes.size(), &fast) !=
        Fast::Redo)
      return std::move(*fast);
  }
  StringSource source(bytes);
  return decodeDocument(source, keepKey, arena, hash, bytes.size());
}

Result<Document> decodeFile(const std::string& path, std::string_view keepKey,
                            Arena& arena) {
  auto reader = FileReader::open(path);
  if (!reader)
    return Error{reader.error()};
  const TextHash hash = TextHash::fromRandomSeed();
  // FIFOs and devices cannot be read twice: libyaml alone reads them.
  if (reader->regular() && fastEventsAvailable()) {
    FileSource source(*reader);
    std::optional<Result<Document>> fast;
    if (decodeFast(source, keepKey, arena, hash, reader->sizeHint(), &fast) !=
        Fast::Redo)
      return std::move(*fast);
    if (Status st = reader->rewind(); !st)
      return Error{st.error()};
  }
  FileSource source(*reader);
  return decodeDocument(source, keepKey, arena, hash, reader->sizeHint());
}

}  // namespace marlix
