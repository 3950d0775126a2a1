// The cost of parsing a YAML file with libyaml and nothing else, in one of
// two ways:
//   yaml_floor FILE           the file read whole first (marlix's readFile),
//                             then parsed from memory
//   yaml_floor --stream FILE  parsed through a read handler that takes the
//                             file in 64 KiB reads, as marlix reads it
// Events are deleted at once. Prints nothing on success.
//
// Two more modes add the first of marlix's own work, to show what it costs
// on its own:
//   yaml_floor --events FILE  the events as marlix's EventSource hands them
//                             over (64 KiB reads, the directive guard, the
//                             Event of each parser event)
//   yaml_floor --keys FILE    the same, and every key of every mapping
//                             through marlix's KeyChecker, the duplicate
//                             check the document needs whatever else is
//                             kept of it
//   yaml_floor --fast FILE    the events of marlix's own FastEvents, read
//                             from the file in the same way; fails when it
//                             declines the document
//
// With --cpu first (yaml_floor --cpu --stream FILE, ...), it also prints on
// standard error the CPU time of the parse itself, from opening the file to
// the last event (CLOCK_PROCESS_CPUTIME_ID): "parse-cpu-ms: 12.345". The
// time the process takes to start (loading and relocating its libraries)
// is not in it, so the figure compares the parsers alone.

#include <yaml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "compose/key_check.h"
#include "compose/text_hash.h"
#include "fast/events.h"
#include "files/file_reader.h"
#include "read/yaml_decode.h"
#include "read/yaml_events.h"

namespace {

constexpr std::size_t kPiece = std::size_t{64} << 10;

// The file in 64 KiB reads; libyaml takes what fits in its raw buffer.
struct Pieces {
  marlix::FileReader* reader;
  char buf[kPiece];
  std::size_t at = 0;
  std::size_t end = 0;
};

int readPiece(void* data, unsigned char* buf, std::size_t size,
              std::size_t* got) {
  auto* p = static_cast<Pieces*>(data);
  if (p->at == p->end) {
    auto n = p->reader->read(p->buf, kPiece);
    if (!n)
      return 0;
    p->at = 0;
    p->end = *n;
  }
  const std::size_t n = std::min(size, p->end - p->at);
  std::memcpy(buf, p->buf + p->at, n);
  p->at += n;
  *got = n;
  return 1;
}

int parseAll(yaml_parser_t* parser) {
  for (;;) {
    yaml_event_t ev;
    if (yaml_parser_parse(parser, &ev) == 0) {
      std::fprintf(stderr, "yaml_floor: %s\n",
                   parser->problem != nullptr ? parser->problem : "error");
      return 1;
    }
    bool end = ev.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&ev);
    if (end)
      return 0;
  }
}

// Events through marlix's EventSource; with `keys`, each mapping's keys go
// through a KeyChecker as the composer would hand them over.
int eventsOf(const std::string& path, bool keys) {
  auto reader = marlix::FileReader::open(path);
  if (!reader) {
    std::fprintf(stderr, "yaml_floor: %s\n", reader.error().c_str());
    return 1;
  }
  marlix::FileSource source(*reader);
  marlix::EventSource events(source);
  marlix::KeyChecker checker(marlix::TextHash::fromRandomSeed());
  // Per open collection: whether it is a mapping waiting for a key.
  std::string open;  // 'k' a mapping before a key, 'v' before a value, 's'
  auto node = [&] {
    if (open.empty())
      return;
    if (open.back() == 'k')
      open.back() = 'v';
    else if (open.back() == 'v')
      open.back() = 'k';
  };
  marlix::Event ev;
  for (;;) {
    if (marlix::Status st = events.next(&ev); !st) {
      std::fprintf(stderr, "yaml_floor: %s\n", st.error().c_str());
      return 1;
    }
    switch (ev.type) {
      case marlix::EventType::Scalar:
      case marlix::EventType::Alias:
        if (keys && !open.empty() && open.back() == 'k')
          checker.key(ev.type == marlix::EventType::Alias ? ev.anchor : ev.text,
                      ev.type == marlix::EventType::Alias, ev.line);
        node();
        break;
      case marlix::EventType::MappingStart:
      case marlix::EventType::SequenceStart:
        if (keys && ev.type == marlix::EventType::MappingStart)
          checker.open();
        open.push_back(ev.type == marlix::EventType::MappingStart ? 'k' : 's');
        break;
      case marlix::EventType::MappingEnd:
      case marlix::EventType::SequenceEnd:
        if (keys && open.back() != 's')
          checker.close();
        open.pop_back();
        node();
        break;
      case marlix::EventType::StreamEnd:
        return checker.clean() ? 0 : 1;
      default:
        break;
    }
  }
}

// Events of FastEvents, nothing else.
int fastEventsOf(const std::string& path) {
  auto reader = marlix::FileReader::open(path);
  if (!reader) {
    std::fprintf(stderr, "yaml_floor: %s\n", reader.error().c_str());
    return 1;
  }
  marlix::FileSource source(*reader);
  marlix::FastEvents events(source);
  const marlix::Event* ev = nullptr;
  for (;;) {
    switch (events.next(&ev)) {
      case marlix::FastEvents::Step::Event:
        if (ev->type == marlix::EventType::StreamEnd)
          return 0;
        break;
      case marlix::FastEvents::Step::Declined:
        std::fprintf(stderr, "yaml_floor: declined\n");
        return 1;
      case marlix::FastEvents::Step::Failed:
        std::fprintf(stderr, "yaml_floor: %s\n", events.readError().c_str());
        return 1;
    }
  }
}

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) +
         static_cast<double>(ts.tv_nsec) * 1e-9;
}

int parseFile(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  const bool cpu = argc > 1 && std::strcmp(argv[1], "--cpu") == 0;
  if (!cpu)
    return parseFile(argc, argv);
  const double start = cpuSeconds();
  const int rc = parseFile(argc - 1, argv + 1);
  if (rc != 2)
    std::fprintf(stderr, "parse-cpu-ms: %.3f\n", (cpuSeconds() - start) * 1e3);
  return rc;
}

namespace {

int parseFile(int argc, char** argv) {
  const bool stream = argc == 3 && std::strcmp(argv[1], "--stream") == 0;
  const bool events = argc == 3 && std::strcmp(argv[1], "--events") == 0;
  const bool keys = argc == 3 && std::strcmp(argv[1], "--keys") == 0;
  const bool fast = argc == 3 && std::strcmp(argv[1], "--fast") == 0;
  if (argc != 2 && !stream && !events && !keys && !fast) {
    std::fprintf(
        stderr,
        "usage: yaml_floor [--cpu] [--stream | --events | --keys | --fast] "
        "FILE\n");
    return 2;
  }
  if (fast)
    return fastEventsOf(argv[2]);
  if (events || keys)
    return eventsOf(argv[2], keys);
  const std::string path = argv[argc - 1];
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0)
    return 1;
  int rc;
  if (stream) {
    auto reader = marlix::FileReader::open(path);
    if (!reader) {
      std::fprintf(stderr, "yaml_floor: %s\n", reader.error().c_str());
      return 1;
    }
    static Pieces pieces;
    pieces.reader = &*reader;
    yaml_parser_set_input(&parser, readPiece, &pieces);
    rc = parseAll(&parser);
  } else {
    auto bytes = marlix::readFile(path);
    if (!bytes) {
      std::fprintf(stderr, "yaml_floor: %s\n", bytes.error().c_str());
      return 1;
    }
    yaml_parser_set_input_string(
        &parser, reinterpret_cast<const unsigned char*>(bytes->data()),
        bytes->size());
    rc = parseAll(&parser);
  }
  yaml_parser_delete(&parser);
  return rc;
}

}  // namespace
