// Reading past the end of a file: a damaged font can ask for millions of
// bytes beyond its end, and each must cost no more than a test.
#include "dvi/stream.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace {

TEST(ReadPastEnd, AsksTheFileOnceThenAgainOnlyAfterASeek) {
  tt::TempDir dir;
  const std::string path = dir.write("ten.bin", tt::Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  auto s = ByteStream::open(path);
  ASSERT_TRUE(s);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(s->getc(), i);
  ASSERT_EQ(s->getc(), -1);
  const uint64_t at_end = s->file_reads();
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(s->getc(), -1);
  EXPECT_EQ(getuint(*s, 4), 0xFFFFFFFFu);
  EXPECT_EQ(s->file_reads(), at_end);
  EXPECT_EQ(s->tell(), 10);

  // A seek makes the file readable again, also back to the end.
  ASSERT_TRUE(s->seek(8));
  EXPECT_EQ(s->getc(), 9);
  EXPECT_EQ(s->getc(), 10);
  EXPECT_EQ(s->getc(), -1);
  ASSERT_TRUE(s->seek(0));
  EXPECT_EQ(getuint(*s, 2), 0x0102u);
}

}  // namespace
