#include "pm/dirs.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

std::string curdir() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    if (errno != ERANGE) return {};
    buf.resize(buf.size() * 2);
  }
}

bool changedir(const std::string& dir) { return !dir.empty() && ::chdir(dir.c_str()) == 0; }

std::vector<DirEntry> listcurdir() {
  std::vector<DirEntry> out;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("."), &::closedir);
  if (!dir) return out;
  while (struct dirent* e = ::readdir(dir.get())) {
    DirEntry de;
    de.name = e->d_name;
    struct stat st {};
    // Links count as what they point to.
    if (::stat(e->d_name, &st) == 0) {
      de.directory = S_ISDIR(st.st_mode);
      de.regular = S_ISREG(st.st_mode);
    }
    out.push_back(std::move(de));
  }
  return out;
}

bool filestamp(const std::string& path, FileStamp& fs) {
  fs = FileStamp{};
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  fs.dev = static_cast<uint64_t>(st.st_dev);
  fs.ino = static_cast<uint64_t>(st.st_ino);
  fs.size = static_cast<int64_t>(st.st_size);
  fs.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
  return true;
}

std::string abspath(const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  std::string dir = curdir();
  if (dir.empty()) return name;
  if (dir.back() != '/') dir += '/';
  return dir + name;
}
