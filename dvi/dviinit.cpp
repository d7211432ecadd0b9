// DVI file set-up: names, preamble check, postamble, page table, and the end
// of a document.
#include "dvi/dviinit.h"

#include <algorithm>
#include <ostream>

#include "core/driver.h"
#include "dvi/fntdef.h"
#include "dvi/opcodes.h"
#include "fonts/fonts.h"
#include "fonts/maker.h"

namespace {

constexpr int64_t DVI_BOP_SIZE = 45;  // opcode, ten counters, back pointer

}  // namespace

// Splits a file argument into directory prefix, base name and extension. The
// last "/" decides; only when there is none does the last "\" count. The
// extension is looked for after the directory part only.
void splitname(DviDoc& doc, const std::string& name) {
  size_t sep = name.rfind('/');
  if (sep == std::string::npos) sep = name.rfind('\\');
  std::string rest;
  if (sep == std::string::npos) {
    doc.dirprefix.clear();
    rest = name;
  } else {
    doc.dirprefix = name.substr(0, sep + 1);
    rest = name.substr(sep + 1);
  }
  const size_t dot = rest.rfind('.');
  if (dot == std::string::npos) {
    doc.basename = rest;
    doc.dviext.clear();
  } else {
    doc.basename = rest.substr(0, dot);
    doc.dviext = rest.substr(dot);
  }
  doc.dvifname = doc.dirprefix + doc.basename + (doc.dviext.empty() ? std::string(".dvi") : doc.dviext);
}

namespace {

// The font definitions of the postamble from the current position, read
// ahead without touching the font table; the position is kept. Empty when
// they do not end in post_post: the reading proper then reports the damage.
std::vector<FontWant> scanfntdf(Driver& d) {
  ByteStream& s = *d.dvi.dvifp;
  const int64_t at = s.tell();
  std::vector<FontWant> wants;
  uint32_t b = getuint(s, 1);
  while (b >= DVI_FNT_DEF1 && b <= DVI_FNT_DEF4) {
    FontDef f = readfntdef_op(s, static_cast<int>(b));
    FontWant w;
    w.scaled = f.scaled;
    w.design = f.design;
    w.area_len = f.area_len;
    w.name = std::move(f.name);
    wants.push_back(std::move(w));
    b = getuint(s, 1);
  }
  if (b != DVI_POST_POST) wants.clear();
  s.seek(at);
  return wants;
}

}  // namespace

namespace {

// The set-up of dviinit; bytes, when given, are the file's contents already read.
void dvisetup(Driver& d, const std::string& name, std::vector<uint8_t>* bytes,
              std::shared_ptr<const std::vector<uint8_t>> shared = nullptr) {
  d.diag.texcount.fill(0);
  // The fonts of a document still open (the window opens another without
  // ending the first) go with it, files and all.
  resetfonts(d);

  DviDoc& doc = d.dvi;
  doc.pagetab.clear();
  doc.npages = 0;
  splitname(doc, name);
  if (d.params.subfile.empty()) d.params.subfile = doc.dirprefix + doc.basename + d.params.subext;

  // The whole file is read into memory, so that the pages shown never depend
  // on a file that TeX may be rewriting.
  doc.dvifp.reset();
  std::vector<uint8_t> whole;
  if (shared != nullptr) {
    doc.dvifp = ByteStream::from_shared(std::move(shared));
  } else if (bytes != nullptr) {
    doc.dvifp = ByteStream::from_bytes(std::move(*bytes));
  } else if (read_whole_file(doc.dvifname, whole)) {
    doc.dvifp = ByteStream::from_bytes(std::move(whole));
  }
  opentrace(d, doc.dvifp != nullptr, doc.dvifname, "rb");
  if (!doc.dvifp) fatal(d, fmt("dviinit(): %s: can't open [%s]", d.params.progname.c_str(), doc.dvifname.c_str()));

  doc.outfp = d.diag.out;
  doc.outfname = "stdout";
  opentrace(d, true, doc.outfname, "wb");

  if (!d.params.quiet) {
    std::ostream& err = *d.diag.err;
    err << "[Input from DVI file " << doc.dvifname << "]";
    crlf(err);
    err << "[Output on file " << doc.outfname << "]";
    crlf(err);
  }
  d.diag.logname = doc.basename + ".err";
  doc.xoffpix = 0;
  doc.vfdeep_warned = false;
  doc.packetlimit_warned = false;
  doc.yoffpix = 0;

  const std::string refused = checkpre(*doc.dvifp);
  if (!refused.empty()) fatal(d, refused);
}

}  // namespace

void dviinit(Driver& d, const std::string& name) { dvisetup(d, name, nullptr); }

void dviinit(Driver& d, const std::string& name, std::vector<uint8_t> bytes) { dvisetup(d, name, &bytes); }

void dviinit(Driver& d, const std::string& name, std::shared_ptr<const std::vector<uint8_t>> bytes) {
  dvisetup(d, name, nullptr, std::move(bytes));
}

// Scans back over the filler bytes to the identification byte and follows the
// post_post pointer before it. The last four bytes are never examined. The
// scan stops at the start of the file, and a file too short to hold the
// pointer in front of the identification byte is refused.
void findpost(Driver& d) {
  ByteStream& s = *d.dvi.dvifp;
  int64_t p = s.size() - 4;
  for (;;) {
    --p;
    if (p < 0 || !s.seek(p)) fatal(d, "findpost():  Bad end of DVI file");
    const int c = s.getc();
    if (c == DVI_ID) break;
    if (c != DVI_FILLER) fatal(d, "findpost():  Bad end of DVI file");
  }
  if (p < 4 || !s.seek(p - 4)) fatal(d, "findpost():  Bad end of DVI file");
  const uint32_t q = getuint(s, 4);
  s.seek(q);
}

// num/den turn DVI units into units of 10^-7 m; at natural size a page has
// 110 dots per inch, that is 110 per 254000 such units.
constexpr double NATURAL_DOTS_PER_DVI_UNIT = 110.0 / 254000.0;
static_assert(PER_NATURAL_MAG == 0.0018181818181818182 && NATURAL_DOTS_PER_DVI_UNIT == 0.0004330708661417323);

double compute_conv(Driver& d) {
  const DviDoc& doc = d.dvi;
  const double l = nearestmag(d, static_cast<int32_t>(doc.dvimag));
  const double ratio = static_cast<double>(doc.dvinum) / static_cast<double>(doc.dviden);
  const double view = static_cast<double>(static_cast<uint32_t>(drawmag(d.params))) * PER_NATURAL_MAG;
  return l * (ratio * view) * NATURAL_DOTS_PER_DVI_UNIT;
}

void readpost(Driver& d) {
  readtables(d);
  readscan(d);
}

void readtables(Driver& d) {
  findpost(d);
  DviDoc& doc = d.dvi;
  ByteStream& s = *doc.dvifp;
  if ((getuint(s, 1) & 0xFF) != DVI_POST) fatal(d, "readpost():  POST missing at head of postamble");
  const int32_t p = static_cast<int32_t>(getuint(s, 4));
  doc.dvinum = getuint(s, 4);
  doc.dviden = getuint(s, 4);
  doc.dvimag = getuint(s, 4);
  // A zero num or den would make conv zero, infinite or NaN.
  if (doc.dvinum == 0 || doc.dviden == 0) fatal(d, "readpost():  DVI unit num/den of zero in postamble");
  doc.conv = compute_conv(d);
  getuint(s, 4);
  getuint(s, 4);
  const int16_t stack = static_cast<int16_t>(static_cast<uint16_t>(getuint(s, 2)));
  if (stack >= STACKSIZE) fatal(d, "readpost():  Stack size is too small");
  const uint32_t t = getuint(s, 2);
  if (!d.params.quiet) {
    std::ostream& err = *d.diag.err;
    err << fmt("[%d pages]", static_cast<int>(t));
    crlf(err);
    err << fmt("[%d magnification]", static_cast<int>(d.params.viewmag));
    crlf(err);
  }
  if (d.params.preload) getfntdf(d);
  getpgtab(d, p);
}

void readscan(Driver& d) {
  DviDoc& doc = d.dvi;
  const std::vector<uint8_t>* bytes = doc.dvifp->memory_bytes();
  doc.scan = bytes != nullptr ? prescan(*bytes, doc.pagetab) : Prescan();
  if (!doc.scan.paper_warning().empty()) warning(d, doc.scan.paper_warning());
}

void copypost(Driver& to, const Driver& from) {
  DviDoc& doc = to.dvi;
  const DviDoc& src = from.dvi;
  doc.dvinum = src.dvinum;
  doc.dviden = src.dviden;
  doc.dvimag = src.dvimag;
  doc.conv = src.conv;
  doc.pagetab = src.pagetab;
  doc.npages = src.npages;
  doc.scan = src.scan;
}

void getfntdf(Driver& d) {
  // Every font the document needs and the installation lacks is made now, all
  // at once, before the first of them is opened.
  if (usekpse(d)) makeahead(d, scanfntdf(d), drawmag(d.params));
  ByteStream& s = *d.dvi.dvifp;
  uint32_t b = getuint(s, 1);
  while (b >= DVI_FNT_DEF1 && b <= DVI_FNT_DEF4) {
    addfont(d, readfntdef_op(s, static_cast<int>(b)));
    b = getuint(s, 1);
  }
  if (b != DVI_POST_POST) fatal(d, "getfntdf():  POST_POST missing after fontdefs");
}

// Follows the bop back chain from the last page. A bop with its counters and
// pointer takes 45 bytes, so a file holds at most size / 45 pages: a chain
// that goes on longer runs in a loop (or through bops laid over each other),
// and ends there with the warning; the table then holds the last pages
// recorded, in order.
void getpgtab(Driver& d, int32_t p) {
  DviDoc& doc = d.dvi;
  ByteStream& s = *doc.dvifp;
  std::vector<int32_t>& tab = doc.pagetab;
  tab.clear();
  const int64_t most = s.size() / DVI_BOP_SIZE;
  bool full = false;
  int32_t pos = p;
  while (pos != -1) {
    if (static_cast<int64_t>(tab.size()) >= most) {
      full = true;
      break;
    }
    tab.push_back(pos);
    // A pointer before the start of the file cannot lead to a bop.
    if (pos < 0 || !s.seek(pos) || (getuint(s, 1) & 0xFF) != DVI_BOP) {
      fatal(d, "getpgtab():  Invalid BOP (beginning-of-page) back chain");
    }
    for (int i = 0; i < 10; ++i) getuint(s, 4);
    pos = getsint(s, 4);
  }
  std::reverse(tab.begin(), tab.end());
  doc.npages = static_cast<int32_t>(tab.size());
  if (full) warning(d, "getpgtab():  Page table full...rebuild driver with larger MAXPAGE");
}

std::string readcomment(Driver& d) {
  ByteStream& s = *d.dvi.dvifp;
  s.seek(14);
  const uint32_t k = getuint(s, 1) & 0xFF;
  uint8_t buf[256];
  getblock(s, buf, k);
  return std::string(reinterpret_cast<const char*>(buf), k);
}

// Standard output is flushed and let go, never closed: the next document and
// the end of the run still write to it.
void dviterm(Driver& d) {
  DviDoc& doc = d.dvi;
  if (doc.outfp) {
    doc.outfp->flush();
    const bool failed = !*doc.outfp;
    doc.outfp = nullptr;
    if (failed) fatal(d, "dviterm(): Output error -- disk storage probably full");
  }
  doc.dvifp.reset();
  resetfonts(d);
  doc.pagetab.clear();
  doc.npages = 0;
  if (!d.params.quiet) {
    *d.diag.err << " [OK]";
    crlf(*d.diag.err);
  }
}
