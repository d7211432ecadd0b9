#include "dvi/stream.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace {

std::unique_ptr<ByteStream> mem(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int c : b) v.push_back(static_cast<uint8_t>(c));
  return ByteStream::from_bytes(v);
}

TEST(ByteInput, Getuint) {
  EXPECT_EQ(getuint(*mem({0, 0, 1, 0}), 4), 256u);
  EXPECT_EQ(getuint(*mem({0xFF, 0xFF, 0xFF, 0xFE}), 4), 4294967294u);
  EXPECT_EQ(getuint(*mem({}), 1), 0xFFFFFFFFu);
  EXPECT_EQ(getuint(*mem({0x12}), 2), 0xFFFFFFFFu);
  EXPECT_EQ(getuint(*mem({0x12, 0x34, 0x56}), 3), 0x123456u);
}

TEST(ByteInput, Getsint) {
  EXPECT_EQ(getsint(*mem({0x80}), 1), -128);
  EXPECT_EQ(getsint(*mem({0x7F}), 1), 127);
  EXPECT_EQ(getsint(*mem({0xFF, 0xFF, 0xFE}), 3), -2);
  EXPECT_EQ(getsint(*mem({0x7F, 0xFF, 0xFF}), 3), 8388607);
  EXPECT_EQ(getsint(*mem({0xFF, 0xFF, 0xFF, 0xFF}), 4), -1);
  EXPECT_EQ(getsint(*mem({0x80, 0, 0, 0}), 4), INT32_MIN);
  EXPECT_EQ(getsint(*mem({0x80, 0x00}), 2), -32768);
  EXPECT_EQ(getsint(*mem({0x01}), 3), -1);
}

// Streams over one shared block read it each from its own position, push
// bytes back without writing the block, and report it as their bytes.
TEST(ByteInput, SharedBlockStreamsAreIndependent) {
  const auto block = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5});
  auto a = ByteStream::from_shared(block);
  auto b = ByteStream::from_shared(block);
  EXPECT_EQ(getuint(*a, 2), 0x0102u);
  EXPECT_EQ(b->getc(), 1);
  const int c = a->getc();
  a->ungetc(c);
  EXPECT_EQ(a->getc(), 3);
  EXPECT_TRUE(a->seek(4));
  EXPECT_EQ(a->getc(), 5);
  EXPECT_EQ(a->getc(), -1);
  EXPECT_EQ(getuint(*b, 4), 0x02030405u);
  EXPECT_EQ(a->size(), 5);
  EXPECT_EQ(a->memory_bytes(), block.get());
  EXPECT_EQ(*block, (std::vector<uint8_t>{1, 2, 3, 4, 5}));
}

// getuint and getsint read n bytes at once where four are held and byte by
// byte nearer the end (of the file, the buffer, or a packet's limit): every
// width at every position of memory, file and limited streams gives the
// values the byte-wise reading gives.
TEST(ByteInput, ReadsAtOnceAgreeWithBytewiseReadsAtEveryPosition) {
  std::vector<uint8_t> bytes(16384 + 9);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 157 + 0x80);
  tt::TempDir dir;
  const std::string path = dir.write("b.bin", bytes);
  // The value byte-wise reading gives: a byte past the end reads as -1.
  auto want = [&](size_t at, unsigned n, size_t end, bool sign) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) {
      const uint32_t b = at + i < end ? bytes[at + i] : 0xFFFFFFFFu;
      v = (v << 8) | b;
    }
    if (sign && n < 4 && at + n <= end && (v >> (8 * n - 1)) & 1u) v |= ~0u << (8 * n);
    return v;
  };
  struct Kind {
    const char* what;
    size_t end;  // where reads give -1
  } kinds[] = {{"memory", bytes.size()}, {"file", bytes.size()}, {"limited", 700}};
  for (const Kind& k : kinds) {
    for (size_t at : {size_t{0}, size_t{1}, size_t{695}, size_t{696}, size_t{697}, size_t{699}, size_t{16380},
                      size_t{16381}, size_t{16383}, size_t{16384}, bytes.size() - 4, bytes.size() - 2}) {
      if (at > k.end && k.end != bytes.size()) continue;
      for (unsigned n = 1; n <= 4; ++n) {
        for (bool sign : {false, true}) {
          std::unique_ptr<ByteStream> s =
              std::string(k.what) == "file" ? ByteStream::open(path) : ByteStream::from_bytes(bytes);
          if (std::string(k.what) == "limited") s->set_limit(static_cast<int64_t>(k.end));
          ASSERT_TRUE(s->seek(static_cast<int64_t>(at)));
          const uint32_t got = sign ? static_cast<uint32_t>(getsint(*s, n)) : getuint(*s, n);
          EXPECT_EQ(got, want(at, n, k.end, sign)) << k.what << " at " << at << " n " << n << " sign " << sign;
          EXPECT_EQ(s->tell(), static_cast<int64_t>(std::min(at + n, k.end))) << k.what << " at " << at << " n " << n;
        }
      }
    }
  }
}

TEST(ByteInput, Getblock) {
  auto s = mem({'a'});
  uint8_t buf[3];
  getblock(*s, buf, 3);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[1], 0xFF);
  EXPECT_EQ(buf[2], 0xFF);
}

// The same operations on a file-backed stream, a memory stream and a file
// read whole give the same bytes and positions.
TEST(ByteStream, FileMemoryAndWholeAgree) {
  tt::TempDir dir;
  tt::Bytes data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  const std::string path = dir.write("f.bin", data);
  auto file = ByteStream::open(path);
  auto whole = ByteStream::open(path);
  ASSERT_TRUE(whole->load_whole());
  auto memory = ByteStream::from_bytes(data);
  for (ByteStream* s : {file.get(), whole.get(), memory.get()}) {
    EXPECT_EQ(s->size(), 100000);
    EXPECT_TRUE(s->seek(70000));
    EXPECT_EQ(s->getc(), data[70000]);
    EXPECT_TRUE(s->seek_rel(-2));
    EXPECT_EQ(s->tell(), 69999);
    EXPECT_EQ(s->getc(), data[69999]);
    int c = s->getc();
    s->ungetc(c);
    EXPECT_EQ(s->getc(), c);
    EXPECT_FALSE(s->seek(-1));
    EXPECT_TRUE(s->seek_end(-1));
    EXPECT_EQ(s->getc(), data[99999]);
    EXPECT_EQ(s->getc(), -1);
    EXPECT_EQ(s->getc(), -1);
    EXPECT_TRUE(s->seek(200000));
    EXPECT_EQ(s->getc(), -1);
    EXPECT_TRUE(s->seek(5));
    EXPECT_EQ(getuint(*s, 4),
              (uint32_t{data[5]} << 24) | (uint32_t{data[6]} << 16) | (uint32_t{data[7]} << 8) | data[8]);
  }
}

TEST(ByteStream, WholeFileReadsTheFileOnce) {
  tt::TempDir dir;
  tt::Bytes data(70000, 0x5A);
  auto s = ByteStream::open(dir.write("big.pk", data));
  ASSERT_TRUE(s->load_whole());
  const uint64_t reads = s->file_reads();
  for (int i = 0; i < 1000; ++i) {
    s->seek((i * 977) % 70000);
    s->getc();
  }
  EXPECT_EQ(s->file_reads(), reads);
  EXPECT_EQ(s->whole_block()[69999], 0x5A);
  s->seek(1234);
  s->release_whole();
  EXPECT_EQ(s->tell(), 1234);
  EXPECT_EQ(s->getc(), 0x5A);
}

TEST(ByteStream, MissingFileAndDirectory) {
  tt::TempDir dir;
  EXPECT_EQ(ByteStream::open(dir.str() + "/nope"), nullptr);
  EXPECT_EQ(ByteStream::open(dir.str()), nullptr);
}

}  // namespace
