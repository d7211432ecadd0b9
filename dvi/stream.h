// The byte stream that DVI and font files are read through: buffered reads
// from a file, or, when whole-file buffering is on, reads from a memory block.
// End of file reads as -1, so big-endian readers see the all-ones values the
// file formats' readers expect.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class ByteStream {
 public:
  ~ByteStream();
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  // Opens a file for reading; nullptr when it cannot be opened.
  static std::unique_ptr<ByteStream> open(const std::string& path);
  // A stream over bytes held in memory (a DVI file read whole, tests, fuzzing).
  static std::unique_ptr<ByteStream> from_bytes(std::vector<uint8_t> bytes);
  // A stream over bytes that several streams read at once (the renderer's
  // threads reading one DVI file); the bytes are never written.
  static std::unique_ptr<ByteStream> from_shared(std::shared_ptr<const std::vector<uint8_t>> bytes);

  int getc() {
    if (pos_ < len_) return data_[pos_++];
    return refill();
  }
  // The next n = 1..4 bytes as a big-endian number: one load when the
  // buffer holds four bytes from the position on, byte by byte (and -1 at the
  // end of the file, as getuint describes) otherwise.
  uint32_t getbe(unsigned n) {
    if (n - 1u < 4u && pos_ + 4 <= len_) {
      uint32_t w;
      std::memcpy(&w, data_ + pos_, 4);
      pos_ += n;
      return bigendian(w) >> (32 - 8 * n);
    }
    return getbe_bytes(n);
  }
  // The same, sign-extended from its first byte.
  int32_t getbes(unsigned n) {
    if (n - 1u < 4u && pos_ + 4 <= len_) {
      uint32_t w;
      std::memcpy(&w, data_ + pos_, 4);
      pos_ += n;
      return static_cast<int32_t>(bigendian(w)) >> (32 - 8 * n);
    }
    return getbes_bytes(n);
  }
  // The bytes held from the position on (for a memory stream all up to its
  // end or limit), for a reader of a run of one-byte commands to scan in
  // place; skip(k) then consumes k <= n of them.
  const uint8_t* avail(size_t& n) const {
    n = pos_ < len_ ? len_ - pos_ : 0;
    return data_ + pos_;
  }
  void skip(size_t k) { pos_ += k; }
  // Pushes the last byte read back; does nothing for -1.
  void ungetc(int c);
  // Seeks; false when the position would be before the start of the file or
  // the underlying seek fails. Seeking past the end succeeds; reads then give -1.
  bool seek(int64_t pos);
  bool seek_rel(int64_t off);
  bool seek_end(int64_t off);
  int64_t tell() const { return bufstart_ + static_cast<int64_t>(pos_); }
  // Length of the file in bytes.
  int64_t size() const;

  // Whole-file buffering: reads the whole file into memory; from then on every
  // read and seek is served from the block until release_whole(). False (and
  // the stream unchanged, at its start) when the block cannot be had or the
  // file cannot be read whole.
  bool load_whole();
  void release_whole();
  bool whole() const { return whole_; }
  const uint8_t* whole_block() const { return whole_ ? buf_.data() : nullptr; }
  // The bytes of a memory stream (from_bytes), nullptr for a file stream.
  const std::vector<uint8_t>* memory_bytes() const { return memory_ ? (shared_ ? shared_.get() : &buf_) : nullptr; }

  // Reads of a memory stream end at position end, as at the end of the file
  // (a virtual character's packet within its font's file); -1 lifts the
  // limit. Gives the limit in force before, -1 for none.
  int64_t set_limit(int64_t end);

  // Operating-system file handle, -1 for a memory stream.
  int fd() const { return fd_; }
  // How many times the stream read from its file (instrumentation for tests).
  uint64_t file_reads() const { return file_reads_; }

 private:
  ByteStream() = default;
  int refill();
  uint32_t getbe_bytes(unsigned n);
  int32_t getbes_bytes(unsigned n);
  static uint32_t bigendian(uint32_t w) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(w);
    return w;
  }

  int fd_ = -1;
  bool memory_ = false;  // from_bytes: the block is the whole file
  bool whole_ = false;   // whole-file block loaded from fd_
  std::vector<uint8_t> buf_;
  std::shared_ptr<const std::vector<uint8_t>> shared_;  // from_shared: the block read
  const uint8_t* data_ = nullptr;                       // buf_'s bytes, or shared_'s
  size_t pos_ = 0;
  size_t len_ = 0;
  int64_t bufstart_ = 0;  // file position of buf_[0]
  // The last read met the end of the file: reads give -1 without asking the
  // file again until the next seek (a damaged font can ask for millions of
  // bytes past its end).
  bool eof_ = false;
  uint64_t file_reads_ = 0;
  int64_t limit_ = -1;
};

// Reads a whole file (not a directory) into out, up to its end as it is at
// the time of reading; false when it cannot be opened or read, or the memory
// cannot be had.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& out);

// Big-endian integers of n = 1..4 bytes. At end of file a byte reads as -1,
// which makes the value all ones.
inline uint32_t getuint(ByteStream& s, unsigned n) { return s.getbe(n); }
inline int32_t getsint(ByteStream& s, unsigned n) { return s.getbes(n); }
// n bytes into dst; 0xFF for each byte past the end of the file.
void getblock(ByteStream& s, uint8_t* dst, unsigned n);
