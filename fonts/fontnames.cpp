// Font file names and the font substitution file.
#include <cctype>
#include <climits>
#include <cstdio>

#include "core/driver.h"
#include "core/strings.h"
#include "fonts/fonts.h"

std::vector<std::string> fontnames(const Driver& d, const std::string& prefix, const std::string& name, int32_t m) {
  const Params& p = d.params;
  // GF and PK files live in a directory named after the resolution in dots
  // per inch, PXL files in one named after the magnification number itself.
  const int64_t r = (static_cast<int64_t>(m) + 3) / 5;
  const std::string rdir = prefix + std::to_string(r) + "/" + name;
  const std::string mdir = prefix + std::to_string(m) + "/" + name;
  std::vector<std::string> names;
  for (int i = 0; i < MAXFILES; ++i) {
    if (p.gforder == i) {
      names.push_back(rdir + ".gf");
    } else if (p.pkorder == i) {
      names.push_back(rdir + ".pk");
    } else if (p.pxlorder == i) {
      names.push_back(mdir + ".pxl");
    }
  }
  return names;
}

namespace {

// A line of the substitution file is read in pieces of at most this many
// characters; each piece counts as a line.
constexpr size_t SUBLINE = 256;

bool subopen(Driver& d, const std::string& path) {
  std::FILE* fp = std::fopen(path.c_str(), "r");
  opentrace(d, fp != nullptr, path, "r");
  if (fp == nullptr) return false;
  d.fonts.subst.fp.reset(fp);
  d.fonts.subst.name = path;
  return true;
}

bool subfile_open(Driver& d) {
  SubstState& st = d.fonts.subst;
  if (!st.enabled) return false;
  if (st.fp) return true;
  const Params& p = d.params;
  const std::string base = p.subbase + p.subext;
  if (subopen(d, p.subfile) || subopen(d, base) || subopen(d, resolve_dir(d, p.texinputs) + base)) return true;
  st.enabled = false;
  return false;
}

// Reads up to SUBLINE characters, through the end of the line; false at the
// end of the file with nothing read.
bool readline(std::FILE* fp, std::string& line) {
  line.clear();
  int c;
  while (line.size() < SUBLINE && (c = std::getc(fp)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return !line.empty();
}

bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A scanner over the kept text of a line with the conversions of formatted
// input: a string field is a run of non-blank characters after optional
// blanks; a number is an optionally signed run of digits after optional
// blanks and must fit 32 bits; a blank in the pattern skips any blanks; other
// pattern characters must match exactly.
class Fields {
 public:
  explicit Fields(const std::string& text) : s_(text) {}
  void skip() {
    while (i_ < s_.size() && blank(s_[i_])) ++i_;
  }
  bool at_end() const { return i_ >= s_.size(); }
  bool str(std::string& out) {
    skip();
    const size_t start = i_;
    while (i_ < s_.size() && !blank(s_[i_])) ++i_;
    out.assign(s_, start, i_ - start);
    return i_ > start;
  }
  bool num(int32_t& out) {
    skip();
    size_t j = i_;
    bool neg = false;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) neg = s_[j++] == '-';
    const size_t digits = j;
    int64_t v = 0;
    while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) {
      v = v * 10 + (s_[j] - '0');
      if (v > static_cast<int64_t>(INT32_MAX) + 1) return false;
      ++j;
    }
    if (j == digits) return false;
    if (neg) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<int32_t>(v);
    i_ = j;
    return true;
  }
  bool arrow() {
    skip();
    if (s_.compare(i_, 2, "->") != 0) return false;
    i_ += 2;
    return true;
  }

 private:
  const std::string& s_;
  size_t i_ = 0;
};

}  // namespace

SubstAnswer fontsub(Driver& d, const std::string& name, int32_t m) {
  SubstAnswer no;
  if (!subfile_open(d)) return no;
  SubstState& st = d.fonts.subst;
  std::FILE* fp = st.fp.get();
  std::rewind(fp);
  st.lineno = 0;
  std::string line;
  while (readline(fp, line)) {
    ++st.lineno;
    const size_t end = line.find_first_of("%\r\n");
    std::string text = line.substr(0, end);
    for (char& c : text) {
      if (c == '.') c = ' ';
    }

    // "name number -> name number"
    {
      Fields f(text);
      std::string from, to;
      int32_t mfrom = 0, mto = 0;
      if (f.str(from) && f.num(mfrom) && f.arrow() && f.str(to) && f.num(mto)) {
        if (mfrom == m && ustrcmp(from, name) == 0) return SubstAnswer{true, to, mto};
        continue;
      }
    }
    // "name -> name": the arrow needs a blank before it, since the first
    // field takes every non-blank character.
    Fields f(text);
    std::string from, to;
    if (!f.str(from)) continue;  // empty, blank or comment only
    if (f.arrow() && f.str(to)) {
      if (ustrcmp(from, name) == 0) return SubstAnswer{true, to, 0};
      continue;
    }
    warning(d,
            fmt("fontsub():  Bad font substitution at line %d in file [", st.lineno) + st.name + "]: [" + text + "]");
  }
  return no;
}
