// The current directory and directory listings.
#pragma once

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
