// The cost of parsing a YAML file with libyaml and nothing else: the file is
// read whole by marlix's own readFile, into the same kind of memory, then
// parsed to events that are deleted at once. Prints nothing on success.
//
//   yaml_floor FILE

#include <yaml.h>

#include <cstdio>

#include "file_io.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml_floor FILE\n");
    return 2;
  }
  auto bytes = marlix::readFile(argv[1]);
  if (!bytes) {
    std::fprintf(stderr, "yaml_floor: %s\n", bytes.error().c_str());
    return 1;
  }

  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0)
    return 1;
  yaml_parser_set_input_string(
      &parser, reinterpret_cast<const unsigned char*>(bytes->data()),
      bytes->size());
  for (;;) {
    yaml_event_t ev;
    if (yaml_parser_parse(&parser, &ev) == 0) {
      std::fprintf(stderr, "yaml_floor: %s\n",
                   parser.problem != nullptr ? parser.problem : "error");
      return 1;
    }
    bool end = ev.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&ev);
    if (end)
      break;
  }
  yaml_parser_delete(&parser);
  return 0;
}
