#include "dvi/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <stdexcept>

namespace {
constexpr size_t BUFSIZE = 16384;
}

ByteStream::~ByteStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<ByteStream> ByteStream::open(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::unique_ptr<ByteStream> s(new ByteStream());
  s->fd_ = fd;
  return s;
}

std::unique_ptr<ByteStream> ByteStream::from_bytes(std::vector<uint8_t> bytes) {
  std::unique_ptr<ByteStream> s(new ByteStream());
  s->memory_ = true;
  s->buf_ = std::move(bytes);
  s->data_ = s->buf_.data();
  s->len_ = s->buf_.size();
  return s;
}

std::unique_ptr<ByteStream> ByteStream::from_shared(std::shared_ptr<const std::vector<uint8_t>> bytes) {
  std::unique_ptr<ByteStream> s(new ByteStream());
  s->memory_ = true;
  s->shared_ = std::move(bytes);
  s->data_ = s->shared_->data();
  s->len_ = s->shared_->size();
  return s;
}

int64_t ByteStream::set_limit(int64_t end) {
  const int64_t old = limit_;
  if (!memory_) return old;
  const size_t full = shared_ ? shared_->size() : buf_.size();
  limit_ = end < 0 ? -1 : end;
  len_ = end < 0 || static_cast<uint64_t>(end) > full ? full : static_cast<size_t>(end);
  if (pos_ > len_) pos_ = len_;
  return old;
}

int ByteStream::refill() {
  if (memory_ || whole_ || fd_ < 0 || eof_) return -1;
  int64_t at = tell();
  if (buf_.size() != BUFSIZE) buf_.resize(BUFSIZE);
  data_ = buf_.data();
  if (len_ != 0 || pos_ != 0) {
    // The file offset of fd_ is always at the end of the buffered bytes.
    bufstart_ = at;
  }
  pos_ = 0;
  len_ = 0;
  ssize_t n;
  do {
    n = ::read(fd_, buf_.data(), BUFSIZE);
  } while (n < 0 && errno == EINTR);
  ++file_reads_;
  if (n == 0) eof_ = true;
  if (n <= 0) return -1;
  len_ = static_cast<size_t>(n);
  return buf_[pos_++];
}

void ByteStream::ungetc(int c) {
  if (c < 0) return;
  if (pos_ > 0) {
    --pos_;
    // A shared block already holds the byte read.
    if (!shared_) buf_[pos_] = static_cast<uint8_t>(c);
  }
}

bool ByteStream::seek(int64_t pos) {
  if (pos < 0) return false;
  eof_ = false;
  if (memory_ || whole_) {
    pos_ = pos > static_cast<int64_t>(len_) ? len_ : static_cast<size_t>(pos);
    bufstart_ = 0;
    if (pos > static_cast<int64_t>(len_)) {
      // Past the end: remember the position so tell() reports it.
      bufstart_ = pos - static_cast<int64_t>(len_);
    }
    return true;
  }
  if (pos >= bufstart_ && pos <= bufstart_ + static_cast<int64_t>(len_)) {
    pos_ = static_cast<size_t>(pos - bufstart_);
    return true;
  }
  if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) return false;
  bufstart_ = pos;
  pos_ = 0;
  len_ = 0;
  return true;
}

bool ByteStream::seek_rel(int64_t off) { return seek(tell() + off); }

bool ByteStream::seek_end(int64_t off) { return seek(size() + off); }

int64_t ByteStream::size() const {
  if (memory_ || whole_) return static_cast<int64_t>(len_);
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

bool ByteStream::load_whole() {
  if (memory_ || whole_ || fd_ < 0) return false;
  int64_t n = size();
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    seek(0);
    return false;
  }
  size_t got = 0;
  while (got < block.size()) {
    ssize_t r = ::pread(fd_, block.data() + got, block.size() - got, static_cast<off_t>(got));
    ++file_reads_;
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (got != block.size()) {
    seek(0);
    return false;
  }
  buf_ = std::move(block);
  data_ = buf_.data();
  len_ = buf_.size();
  pos_ = 0;
  bufstart_ = 0;
  whole_ = true;
  return true;
}

void ByteStream::release_whole() {
  if (!whole_) return;
  int64_t at = tell();
  whole_ = false;
  buf_.clear();
  buf_.shrink_to_fit();
  data_ = buf_.data();
  len_ = 0;
  pos_ = 0;
  bufstart_ = 0;
  if (::lseek(fd_, 0, SEEK_SET) >= 0) seek(at);
}

bool read_whole_file(const std::string& path, std::vector<uint8_t>& out) {
  std::unique_ptr<ByteStream> s = ByteStream::open(path);
  if (!s) return false;
  std::vector<uint8_t> bytes;
  try {
    // The size is a hint: the file may grow or shrink while it is read.
    const int64_t hint = s->size();
    if (hint > 0) bytes.reserve(static_cast<size_t>(hint));
    uint8_t chunk[65536];
    for (;;) {
      const ssize_t n = ::read(s->fd(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  out = std::move(bytes);
  return true;
}

uint32_t ByteStream::getbe_bytes(unsigned n) {
  uint32_t value = 0;
  for (unsigned i = 0; i < n; ++i) {
    int c = getc();
    value = (value << 8) | static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  return value;
}

int32_t ByteStream::getbes_bytes(unsigned n) {
  if (n == 0) return 0;
  uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(getc()));
  for (unsigned i = 1; i < n; ++i) {
    int c = getc();
    value = (value << 8) | static_cast<uint32_t>(static_cast<int32_t>(c));
  }
  // Sign-extend from bit 8n - 1, in unsigned arithmetic.
  unsigned shift = (4 - (n > 4 ? 4 : n)) * 8;
  if (shift > 0) {
    value <<= shift;
    uint32_t sign = value & 0x80000000u;
    value >>= shift;
    if (sign) value |= ~(0xFFFFFFFFu >> shift);
  }
  return static_cast<int32_t>(value);
}

void getblock(ByteStream& s, uint8_t* dst, unsigned n) {
  for (unsigned i = 0; i < n; ++i) dst[i] = static_cast<uint8_t>(s.getc() & 0xFF);
}
