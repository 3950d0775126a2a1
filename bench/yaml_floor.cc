// The cost of parsing a YAML file with libyaml and nothing else: the file is
// read whole with one read of its size, as marlix reads it, then parsed to
// events that are deleted at once. Prints nothing on success.
//
//   yaml_floor FILE

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <yaml.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: yaml_floor FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n <= 0) {
      std::perror(argv[1]);
      return 1;
    }
    got += static_cast<std::size_t>(n);
  }
  close(fd);

  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0)
    return 1;
  yaml_parser_set_input_string(&parser, bytes.data(), bytes.size());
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
