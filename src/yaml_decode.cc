#include "yaml_decode.h"

#include <algorithm>
#include <utility>

#include "anchor_table.h"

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
  StringSource source(bytes);
  return decodeDocument(source, keepKey, arena, hash, bytes.size());
}

Result<Document> decodeFile(const std::string& path, std::string_view keepKey,
                            Arena& arena) {
  auto reader = FileReader::open(path);
  if (!reader)
    return Error{reader.error()};
  FileSource source(*reader);
  return decodeDocument(source, keepKey, arena, TextHash::fromRandomSeed(),
                        reader->sizeHint());
}

}  // namespace marlix
