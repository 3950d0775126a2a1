/*
 * Tests fileHolds and FileComparer against files in a temporary directory. Differences are placed
 * on the 65536-byte edges of the comparer's reads, and the expected bytes are fed in pieces of
 * varied sizes.
 */
#include "files/file_compare.h"

#include <gtest/gtest.h>

#include <string>

#include "files/temp_dir_for_test.h"

namespace marlix {
namespace {

// Compared in pieces, so the pieces' edges are where a fault would hide.
TEST(FileHolds, ComparesWholeContentAndFailsLikeReadFile) {
  TempDir t;
  // 200000 bytes take three full reads of 65536 and a last read of 3392.
  const std::string big(200000, 'x');
  t.put("big", big);
  t.put("empty", "");
  struct Case {
    const char* file;
    std::string bytes;
    bool want;
  };
  // The second case ends exactly at the first read's end, so only finish can find the unread rest.
  // The fourth case changes that read's last byte.
  const Case cases[] = {
      {"big", big, true},
      {"big", big.substr(0, 65536), false},
      {"big", big + "x", false},
      {"big", big.substr(0, 65535) + "y" + big.substr(65536), false},
      {"big", big.substr(0, big.size() - 1) + "y", false},
      {"empty", "", true},
      {"empty", "x", false},
  };
  for (const Case& c : cases) {
    auto same = fileHolds(t.sub(c.file), c.bytes);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, c.want) << c.file << " " << c.bytes.size();
  }
  // Opening a directory succeeds; the error only appears when finish reads, and it is reported as
  // readFile would report it.
  auto dir = fileHolds(t.sub(""), "");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "read " + t.sub("") + ": is a directory");
  auto missing = fileHolds(t.sub("missing"), "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "open " + t.sub("missing") + ": no such file or directory");
}

// The expected bytes come in pieces of their own sizes, whose edges fall
// on and off the edges of the file's reads.
TEST(FileComparer, FindsDifferencesWhateverThePieces) {
  TempDir t;
  std::string body;
  // Counting "0,1,2,…" makes the bytes differ by position, so a comparison shifted by some bytes
  // fails here, where the all-'x' file would hide it.
  for (int i = 0; body.size() < 200000; ++i)
    body += std::to_string(i) + ",";
  t.put("body", body);
  struct Variant {
    const char* name;
    std::string bytes;
    bool want;
  };
  auto changed = [&body](std::size_t at) {
    std::string b = body;
    b[at] = '#';
    return b;
  };
  const Variant variants[] = {
      {"same", body, true},
      {"first byte", changed(0), false},
      {"last byte of a read", changed(65535), false},
      {"first byte of the next read", changed(65536), false},
      {"last byte", changed(body.size() - 1), false},
      {"prefix", body.substr(0, 131072), false},
      {"one byte short", body.substr(0, body.size() - 1), false},
      {"one byte more", body + "0", false},
      {"nothing", "", false},
  };
  // The sizes are one byte, an odd size that straddles read edges, exactly one read, one byte
  // more, and more than the whole body, so everything comes in a single piece.
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{4093}, std::size_t{65536},
        std::size_t{65537}, std::size_t{1} << 20}) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(v.name) + ", pieces of " +
                   std::to_string(piece));
      auto cmp = FileComparer::open(t.sub("body"));
      ASSERT_TRUE(cmp) << cmp.error();
      // substr clamps the last piece to what is left. For "nothing", feed is never called, and
      // finish finds the unread file.
      for (std::size_t at = 0; at < v.bytes.size(); at += piece)
        cmp->feed(std::string_view(v.bytes).substr(at, piece));
      auto same = cmp->finish();
      ASSERT_TRUE(same) << same.error();
      EXPECT_EQ(*same, v.want);
    }
  }
}

}  // namespace
}  // namespace marlix
