// The current directory and directory listings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DirEntry {
  std::string name;
  bool directory = false;
  bool regular = false;
};

// Absolute path of the current directory ("" when it cannot be had).
std::string curdir();
// Makes dir the current directory; false when it cannot.
bool changedir(const std::string& dir);
// The entries of the current directory, "." and ".." included, in no order.
std::vector<DirEntry> listcurdir();

// What tells one version of a file from another without reading it.
struct FileStamp {
  uint64_t dev = 0;
  uint64_t ino = 0;
  int64_t size = -1;
  int64_t mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a file; false (and a default stamp) when it does not exist.
bool filestamp(const std::string& path, FileStamp& st);
// A name made absolute against the current directory.
std::string abspath(const std::string& name);
