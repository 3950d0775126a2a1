#pragma once

#include <yaml.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "directive_guard.h"
#include "report.h"

namespace marlix {

// Where the parser's bytes come from, a piece at a time.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buf`: the count, 0 at the end, or the error
  // that ends reading ("read <path>: ...").
  virtual Result<std::size_t> read(char* buf, std::size_t size) = 0;
};

// The whole input in memory, handed out in pieces.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string_view bytes) : bytes_(bytes) {}
  Result<std::size_t> read(char* buf, std::size_t size) override;

 private:
  std::string_view bytes_;
};

enum class EventType {
  StreamStart,
  StreamEnd,
  DocumentStart,
  DocumentEnd,
  Scalar,
  Alias,
  SequenceStart,
  SequenceEnd,
  MappingStart,
  MappingEnd,
};

// One parser event. The views stay valid until the next event is read.
struct Event {
  EventType type = EventType::StreamEnd;
  int line = 0;             // from 1
  std::string_view anchor;  // the anchor defined, or the alias's name
  std::string_view tag;     // as written, resolved by the parser
  std::string_view text;    // a scalar's text
  bool flow = false;        // a collection in flow style ([...], {...})
  bool plain = false;       // a plain (unquoted, non-block) scalar
  bool badVersion = false;  // a %YAML directive other than 1.1
};

// Owns the libyaml parser and turns its events and failures into Events and
// "yaml: ..." texts. A failure of the source itself is kept apart: it is
// what the whole decode reports, whatever the parser made of the missing
// bytes. Every piece passes a DirectiveGuard before the parser sees it, and
// the guard's refusal is the parser's failure.
class EventSource {
 public:
  explicit EventSource(ByteSource& source);
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;
  ~EventSource();

  // The next event, or the parser's failure as "yaml: ..." text.
  Status next(Event* ev);

  // Reads the rest of the source without parsing it, so that a read error
  // anywhere in the input is seen.
  void drain();

  // The source's failure, if it failed; empty otherwise.
  const std::string& readError() const { return readError_; }
  // Bytes the source gave so far.
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  static int readHandler(void* self, unsigned char* buf, std::size_t size,
                         std::size_t* got);
  std::string problemText() const;

  static constexpr std::size_t kPiece = std::size_t{64} << 10;

  ByteSource& source_;
  std::unique_ptr<char[]> piece_;  // the source is read kPiece bytes at a time
  std::size_t pieceAt_ = 0;
  std::size_t pieceEnd_ = 0;
  yaml_parser_t parser_;
  yaml_event_t event_;
  bool haveEvent_ = false;
  bool ready_ = false;
  bool ended_ = false;  // the source returned its end or failed
  DirectiveGuard guard_;
  std::string guardError_;
  std::string readError_;
  std::uint64_t bytesRead_ = 0;
};

}  // namespace marlix
