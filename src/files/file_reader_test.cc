#include "files/file_reader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "files/temp_dir_for_test.h"

namespace marlix {
namespace {

TEST(ReadFile, ReadsWholeFileAndReportsFailures) {
  TempDir t;
  std::string big(200000, 'x');
  big[1] = '\0';
  big.back() = '\n';
  t.put("big", big);
  auto data = readFile(t.sub("big"));
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(std::string_view(*data), big);

  t.put("empty", "");
  auto empty = readFile(t.sub("empty"));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(std::string_view(*empty), "");

  auto dir = readFile(t.sub(""));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "read " + t.sub("") + ": is a directory");

  auto missing = readFile(t.sub("missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "open " + t.sub("missing") + ": no such file or directory");
}

// A sparse file one byte past the bound, read in pieces: every byte up to
// the bound is delivered, and the read that reaches the next one fails.
TEST(FileReader, StopsOneBytePastTheBound) {
  TempDir t;
  t.put("big", "");
  ASSERT_EQ(truncate(t.sub("big").c_str(), kMaxFileBytes + 1), 0);
  auto reader = FileReader::open(t.sub("big"));
  ASSERT_TRUE(reader) << reader.error();
  EXPECT_EQ(reader->sizeHint(), kMaxFileBytes + 1);
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  std::unique_ptr<char[]> buf(new char[kPiece]);
  std::uint64_t total = 0;
  for (;;) {
    auto n = reader->read(buf.get(), kPiece);
    if (!n) {
      EXPECT_EQ(n.error(), "read " + t.sub("big") + ": file too large");
      break;
    }
    ASSERT_GT(*n, 0u) << "end of file after " << total << " bytes";
    total += *n;
  }
  EXPECT_EQ(total, kMaxFileBytes);
}

// Opening never waits: a FIFO with no writer and a socket are refused with
// what they are, before anything is read; a device reads as before.
TEST(FileReader, RefusesFifosAndSocketsWithoutWaiting) {
  TempDir t;
  ASSERT_EQ(mkfifo(t.sub("fifo").c_str(), 0644), 0);
  auto fifo = FileReader::open(t.sub("fifo"));
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error(), "open " + t.sub("fifo") + ": is a named pipe");

  const std::string name = t.sub("sock");
  const int sock = bindSocket(name);
  ASSERT_GE(sock, 0);
  auto socketFile = FileReader::open(name);
  close(sock);
  ASSERT_FALSE(socketFile);
  EXPECT_EQ(socketFile.error(), "open " + name + ": is a socket");

  auto zero = FileReader::open("/dev/zero");
  ASSERT_TRUE(zero) << zero.error();
  EXPECT_FALSE(zero->regular());
  char buf[16] = {1};
  auto n = zero->read(buf, sizeof buf);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, sizeof buf);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace
}  // namespace marlix
