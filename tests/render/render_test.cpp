// The headless renderer, run as a user runs it.
#include "render/render.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/command.h"
#include "support/support.h"

namespace {

using tt::Bytes;
using tt::DviBuilder;

struct Outcome {
  int status;
  std::string out, err;
};

Outcome render(std::vector<std::string> args) {
  args.insert(args.begin(), "tavrin-render");
  std::ostringstream out, err;
  const int status = render_main(args, out, err, false);
  return {status, out.str(), err.str()};
}

// A one-bit image, one byte a pel (1 = ink), top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> ink;
  bool operator==(const Image&) const = default;
};

Image read_png(const Bytes& bytes) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()));
  // One bit a pel (the IHDR bit depth), black and white only (checked below).
  EXPECT_GE(bytes.size(), 25u);
  if (bytes.size() >= 25) {
    EXPECT_EQ(bytes[24], 1);
  }
  img.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(img));
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, grey.data(), 0, nullptr));
  Image out{static_cast<int>(img.width), static_cast<int>(img.height), {}};
  for (uint8_t g : grey) {
    EXPECT_TRUE(g == 0 || g == 255);
    out.ink.push_back(g == 0 ? 1 : 0);
  }
  return out;
}

// One P4 image from pos on; pos is left after it.
Image read_pbm(const Bytes& bytes, size_t& pos) {
  std::string head;
  int fields = 0;
  // "P4", width, height, each followed by one white-space byte.
  std::string field;
  std::vector<std::string> parts;
  while (fields < 3 && pos < bytes.size()) {
    const char c = static_cast<char>(bytes[pos++]);
    if (c == ' ' || c == '\n') {
      parts.push_back(field);
      field.clear();
      ++fields;
    } else {
      field += c;
    }
  }
  EXPECT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "P4");
  Image out{std::stoi(parts[1]), std::stoi(parts[2]), {}};
  const size_t rowbytes = (static_cast<size_t>(out.width) + 7) / 8;
  EXPECT_GE(bytes.size(), pos + rowbytes * static_cast<size_t>(out.height));
  for (int j = 0; j < out.height; ++j) {
    for (int i = 0; i < out.width; ++i) {
      const uint8_t b = bytes[pos + static_cast<size_t>(j) * rowbytes + static_cast<size_t>(i / 8)];
      out.ink.push_back((b >> (7 - i % 8)) & 1);
    }
    // Padding bits after the last pel are clear.
    const uint8_t last = bytes[pos + static_cast<size_t>(j) * rowbytes + rowbytes - 1];
    const int spare = static_cast<int>(rowbytes * 8) - out.width;
    EXPECT_EQ(last & ((1 << spare) - 1), 0);
  }
  pos += rowbytes * static_cast<size_t>(out.height);
  return out;
}

Image read_pbm(const Bytes& bytes) {
  size_t pos = 0;
  Image im = read_pbm(bytes, pos);
  EXPECT_EQ(pos, bytes.size());
  return im;
}

// The pages of rules.dvi as dvitype reports them at 110 dpi: every rule with
// the pixel position of its bottom-left corner and its size in pixels, both
// rounded as dvitype rounds them. The renderer must set exactly these pels:
// a rule's rows are vv - height + 1 .. vv; image row k shows vv = k + 1; a rule
// starting left of column 0 is not drawn; one past the paper is cut.
std::vector<Image> expected_rules_pages(int width, int height, int bmrows) {
  const std::string report = tt::read_text(tt::fixture("docs/rules.dvitype.txt"));
  std::vector<Image> pages;
  std::istringstream in(report);
  std::string line;
  int hh = 0, vv = 0;
  const std::regex level(R"(level \d+:\(.*hh=(-?\d+),vv=(-?\d+)\))");
  const std::regex rule(R"((put|set)rule height (-?\d+), width (-?\d+) \((-?\d+)x(-?\d+) pixels\))");
  const std::regex hset(R"(hh:=(-?\d+))"), vset(R"(vv:=(-?\d+))");
  std::smatch m;
  while (std::getline(in, line)) {
    if (line.find("beginning of page") != std::string::npos) {
      pages.push_back(Image{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height), 0)});
      hh = vv = 0;
      continue;
    }
    if (std::regex_search(line, m, rule)) {
      const int a = std::stoi(m[2]), b = std::stoi(m[3]);
      const int rows = std::stoi(m[4]), cols = std::stoi(m[5]);
      const int y = bmrows - vv;
      if (a > 0 && b > 0 && hh >= 0 && hh < width && y >= 0 && y < bmrows) {
        for (int v = vv - rows + 1; v <= vv; ++v) {
          if (v < 1 || v > height) continue;
          for (int h = hh; h < std::min(hh + cols, width); ++h) {
            pages.back().ink[static_cast<size_t>((v - 1) * width + h)] = 1;
          }
        }
      }
      continue;
    }
    if (std::regex_search(line, m, level)) {
      hh = std::stoi(m[1]);
      vv = std::stoi(m[2]);
      continue;
    }
    if (std::regex_search(line, m, hset)) hh = std::stoi(m[1]);
    if (std::regex_search(line, m, vset)) vv = std::stoi(m[1]);
  }
  return pages;
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override { dir.cd(); }
  tt::TempDir dir;
};

TEST_F(Render, RulesDocumentAsDvitypePlacesTheRules) {
  const std::string rules = tt::fixture("docs/rules.dvi");
  const std::vector<Image> expect = expected_rules_pages(935, 1210, 1540);
  ASSERT_EQ(expect.size(), 4u);
  // The expected pages are drawn with the origin at the image's corner.
  Outcome png = render({"--origin=corner", rules});
  ASSERT_EQ(png.status, 0) << png.err;
  EXPECT_EQ(png.out, "rules-1.png\nrules-2.png\nrules-3.png\nrules-4.png\n");
  EXPECT_EQ(png.err, "");
  Outcome pbm = render({"--origin=corner", "--format=pbm", rules});
  ASSERT_EQ(pbm.status, 0) << pbm.err;
  for (int p = 1; p <= 4; ++p) {
    const Image a = read_png(tt::read_file(fmt("rules-%d.png", p)));
    const Image b = read_pbm(tt::read_file(fmt("rules-%d.pbm", p)));
    EXPECT_EQ(a.width, 935);
    EXPECT_EQ(a.height, 1210);
    EXPECT_TRUE(a == expect[static_cast<size_t>(p - 1)]) << "page " << p << " (png)";
    EXPECT_TRUE(b == expect[static_cast<size_t>(p - 1)]) << "page " << p << " (pbm)";
  }
}

TEST_F(Render, StreamJobsAndPageSelectionGiveTheSameImages) {
  const std::string doc = tt::fixture("docs/rules.dvi");
  ASSERT_EQ(render({"--format=pbm", "--jobs=1", doc}).status, 0);
  std::vector<Bytes> files;
  for (int p = 1; p <= 4; ++p) files.push_back(tt::read_file(fmt("rules-%d.pbm", p)));

  Outcome stream = render({"--output=-", "--jobs=3", doc});
  ASSERT_EQ(stream.status, 0) << stream.err;
  Bytes all;
  for (const Bytes& f : files) all.insert(all.end(), f.begin(), f.end());
  EXPECT_TRUE(Bytes(stream.out.begin(), stream.out.end()) == all);

  std::filesystem::create_directory("sel");
  Outcome some = render({"--pages=4,2-3", "--output=sel/p%d.pbm", "--jobs=4", doc});
  ASSERT_EQ(some.status, 0) << some.err;
  EXPECT_EQ(some.out, "sel/p2.pbm\nsel/p3.pbm\nsel/p4.pbm\n");
  EXPECT_FALSE(std::filesystem::exists("sel/p1.pbm"));
  for (int p = 2; p <= 4; ++p) EXPECT_TRUE(tt::read_file(fmt("sel/p%d.pbm", p)) == files[static_cast<size_t>(p - 1)]);
}

// A page of rules, moved by the -x and -y switches and drawn at another
// magnification, on another paper.
TEST_F(Render, SwitchesAndPaper) {
  DviBuilder b;
  // A DVI unit of 1/7 inch: the rule's bottom-left corner is 10 inches right of
  // and below the origin; it is 20/7 in wide and 15/7 in high.
  b.pre(254000, 7, 1000).bop().down(70).right(70).put_rule(15, 20).eop().post(254000, 7, 1000).post_post();
  dir.write("r.dvi", b.b);
  struct Case {
    std::vector<std::string> args;
    int width, height;
    int x0, v0;  // pixel position of the rule's bottom-left corner
    int w, h;
  };
  const Case cases[] = {
      {{"--origin=corner", "--paper=1inx1in"}, 110, 110, -1, 0, 0, 0},  // the rule lies off the paper
      {{"--origin=corner", "--paper=15inx12in"}, 1650, 1320, 1100, 1100, 315, 236},
      {{"--origin=corner", "--paper=15inx12in", "-x1in", "-y-2in"}, 1650, 1320, 1210, 880, 315, 236},
      {{"--origin=corner", "--paper=381mmx12in", "-m1"}, 1980, 1584, 1320, 1320, 378, 283},  // 660: 132 dpi
      // TeX's frame: the origin one inch in from the paper's corner.
      {{"--paper=15inx12in"}, 1650, 1320, 1210, 1210, 315, 236},
      {{"--paper=15inx12in", "-x1in", "-y-2in"}, 1650, 1320, 1320, 990, 315, 236},
      {{"--paper=15inx12in", "-m1"}, 1980, 1584, 1452, 1452, 378, 283},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("--format=pbm");
    args.push_back("r");
    Outcome r = render(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Image im = read_pbm(tt::read_file("r-1.pbm"));
    Image expect{c.width, c.height, std::vector<uint8_t>(static_cast<size_t>(c.width * c.height), 0)};
    for (int v = c.v0 - c.h + 1; v <= c.v0 && c.x0 >= 0; ++v) {
      for (int h = c.x0; h < c.x0 + c.w; ++h) expect.ink[static_cast<size_t>((v - 1) * c.width + h)] = 1;
    }
    EXPECT_EQ(im.width, c.width) << c.args[0];
    EXPECT_EQ(im.height, c.height) << c.args[0];
    EXPECT_TRUE(im == expect) << c.args.back();
  }
}

TEST_F(Render, BadOptionsAreRefusedBeforeAnyFileIsTouched) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--pages=0", "a.dvi"}, "tavrin-render: --pages: bad page list [0]\n"},
      {{"--pages=3-1", "a.dvi"}, "tavrin-render: --pages: bad page list [3-1]\n"},
      {{"--pages=1,,2", "a.dvi"}, "tavrin-render: --pages: bad page list [1,,2]\n"},
      {{"--pages=x", "a.dvi"}, "tavrin-render: --pages: bad page list [x]\n"},
      {{"--pages", "a.dvi"}, "tavrin-render: --pages: needs a value, as in --pages=...\n"},
      {{"--format=gif", "a.dvi"}, "tavrin-render: --format: format must be png, pbm or txt, not [gif]\n"},
      {{"--paper=8.5in", "a.dvi"},
       "tavrin-render: --paper: bad paper size [8.5in]; expected WIDTHxHEIGHT with units, as 8.5inx11in\n"},
      {{"--paper=8.5x11", "a.dvi"},
       "tavrin-render: --paper: bad paper size [8.5x11]; expected WIDTHxHEIGHT with units, as 8.5inx11in\n"},
      {{"--paper=0inx11in", "a.dvi"},
       "tavrin-render: --paper: bad paper size [0inx11in]; expected WIDTHxHEIGHT with units, as 8.5inx11in\n"},
      {{"--jobs=0", "a.dvi"}, "tavrin-render: --jobs: bad number of jobs [0]\n"},
      {{"--jobs=many", "a.dvi"}, "tavrin-render: --jobs: bad number of jobs [many]\n"},
      {{"--output=page.png", "a.dvi"}, "tavrin-render: --output: the pattern needs %d unless --pages names one page\n"},
      {{"--output=-", "--format=png", "a.dvi"}, "tavrin-render: --format=png: --output=- writes a PBM stream\n"},
      {{"--colour=red", "a.dvi"}, "tavrin-render: --colour: unknown option\n"},
      {{"--help=me"}, "tavrin-render: --help: takes no value\n"},
      {{"-q"}, "tavrin-render: no DVI file named (try --help)\n"},
  };
  for (const Case& c : cases) {
    Outcome r = render(c.args);
    EXPECT_EQ(r.status, 2) << c.args[0];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  // A single page may go to a name without %d.
  DviBuilder b;
  b.pre().bop().eop().bop().eop().post().post_post();
  dir.write("two.dvi", b.b);
  Outcome one = render({"--pages=2", "--output=only.png", "two"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, "only.png\n");
}

TEST_F(Render, HelpAndVersion) {
  Outcome help = render({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: tavrin-render [viewer switches] [options] FILE[.dvi]...\n", 0), 0u);
  for (const char* opt : {"--pages=", "--output=", "--format=", "--paper=", "--jobs=", "--version"}) {
    EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
  }
  Outcome version = render({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tavrin-render 1.0\n");
}

// A fatal error on page 3 ends the run after pages 1 and 2, with the same
// report whatever the number of jobs; post inside a page ends it normally.
TEST_F(Render, ErrorsEndTheRunInPageOrder) {
  DviBuilder b;
  b.pre();
  for (int p = 1; p <= 6; ++p) {
    b.bop({p});
    if (p == 3) b.raw({251});
    b.eop();
  }
  b.post().post_post();
  dir.write("bad.dvi", b.b);
  DviBuilder e;
  e.pre().bop({1}).eop().bop({2}).post().post_post();  // page 2 runs into post
  dir.write("end.dvi", e.b);
  const std::string report =
      "[Log file [bad.err] created]\r\n\r\ntavrin-render: FATAL--prtpage():  251 is an undefined command\r\n"
      "Current TeX page counters: [3]\r\n\r\n"
      "\r\ntavrin-render: FATAL--prtpage():  251 is an undefined command\r\nCurrent TeX page counters: [3]\r\n";
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    Outcome r = render({jobs, "bad.dvi"});
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.out, "bad-1.png\nbad-2.png\n") << jobs;
    EXPECT_EQ(r.err, report) << jobs;
    EXPECT_FALSE(std::filesystem::exists("bad-4.png")) << jobs;
    std::filesystem::remove("bad.err");

    Outcome end = render({jobs, "end.dvi"});
    EXPECT_EQ(end.status, 0) << jobs << end.err;
    EXPECT_EQ(end.out, "end-1.png\n") << jobs;
  }
  Outcome missing = render({"-l", "nothere"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "\r\ntavrin-render: FATAL--dviinit(): tavrin-render: can't open [nothere.dvi]\r\n"
            "Current TeX page counters: [0]\r\n\r\n");
}

}  // namespace

namespace {

// The files of the current directory, sorted; temporary files would show.
std::vector<std::string> listing(const std::string& dir = ".") {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_directory()) names.push_back(e.path().lexically_relative(dir).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes pages_document(int n) {
  DviBuilder b;
  b.pre();
  for (int p = 1; p <= n; ++p) b.bop({p}).down(100000 * p).right(50000).put_rule(200000, 300000 * p).eop();
  b.post().post_post();
  return b.b;
}

TEST_F(Render, SeveralDocumentsEachUnderItsBaseName) {
  dir.write("a.dvi", pages_document(2));
  dir.write("sub/b.dvi", pages_document(1));
  dir.write("a%d.dvi", pages_document(1));  // a % of the file's name is no placeholder
  Outcome r = render({"a", "sub/b.dvi", "a%d.dvi"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "a-1.png\na-2.png\nb-1.png\na%d-1.png\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(listing(),
            (std::vector<std::string>{"a%d-1.png", "a%d.dvi", "a-1.png", "a-2.png", "a.dvi", "b-1.png", "sub/b.dvi"}));
  std::filesystem::create_directories("out/a");
  std::filesystem::create_directories("out/b");
  Outcome pat = render({"--output=out/%s/p%d%%.pbm", "--pages=2", "a", "sub/b"});
  EXPECT_EQ(pat.status, 0) << pat.err;
  EXPECT_EQ(pat.out, "out/a/p2%.pbm\n");
  EXPECT_EQ(pat.err, "tavrin-render: page 2 not in sub/b.dvi (1 page)\n");
}

// Patterns that would put two pages in one file, or a page over a DVI file,
// are refused before anything is read or written.
TEST_F(Render, OutputNamesThatCollideAreRefused) {
  dir.write("a.dvi", pages_document(1));
  dir.write("ch.dvi", pages_document(1));
  dir.write("ch1.dvi", pages_document(1));
  dir.write("x/a.dvi", pages_document(1));
  dir.write("x1.dvi", pages_document(1));
  const std::vector<std::string> before = listing();
  const Bytes a = tt::read_file("a.dvi");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"a", "ch"},  // the default pattern is fine; a fixed one is not
       ""},
      {{"--output=p-%d.png", "a", "ch"},
       "tavrin-render: --output: [p-%d.png] would give pages of a.dvi and ch.dvi the same file names (%s stands for "
       "the base name of the DVI file)\n"},
      {{"a", "x/a.dvi"},
       "tavrin-render: --output: [%s-%d.png] would give pages of a.dvi and x/a.dvi the same file names (%s stands "
       "for the base name of the DVI file)\n"},
      {{"a.dvi", "./a"},
       "tavrin-render: --output: [%s-%d.png] would give pages of a.dvi and ./a.dvi the same file names (%s stands "
       "for the base name of the DVI file)\n"},
      {{"--output=%s%d.png", "ch", "ch1"},  // page 11 of ch and page 1 of ch1
       "tavrin-render: --output: [%s%d.png] would give pages of ch.dvi and ch1.dvi the same file names (%s stands "
       "for the base name of the DVI file)\n"},
      {{"--output=%s-%d.png", "ch", "ch1"}, ""},
      {{"--output=a.dvi", "--pages=1", "a.dvi"},
       "tavrin-render: --output: [a.dvi] would write over the DVI file [a.dvi]\n"},
      {{"--output=x/../x%d.dvi", "x1"},
       "tavrin-render: --output: [x/../x%d.dvi] would write over the DVI file [x1.dvi]\n"},
      {{"--output=" + dir.str() + "/%s.dvi", "--pages=1", "a"},
       "tavrin-render: --output: [" + dir.str() + "/%s.dvi] would write over the DVI file [a.dvi]\n"},
  };
  for (const Case& c : cases) {
    if (!c.err.empty()) {
      Outcome r = render(c.args);
      EXPECT_EQ(r.status, 2) << c.args[0];
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(listing(), before) << c.args[0];
    }
  }
  EXPECT_TRUE(tt::read_file("a.dvi") == a);
  for (const Case& c : cases) {
    if (c.err.empty()) {
      EXPECT_EQ(render(c.args).status, 0) << c.args[0];
    }
  }
}

// The viewer's search switches are accepted and change nothing; their values
// are neither DVI files nor options of the renderer, whatever they look like.
TEST_F(Render, SearchSwitchesAndTheirValues) {
  dir.write("doc.dvi", pages_document(1));
  ASSERT_EQ(render({"--format=pbm", "doc"}).status, 0);
  const Bytes plain = tt::read_file("doc-1.pbm");
  const std::vector<std::string> cases[] = {
      {"-unique", "-editor", "vi %f", "-sourceposition", "3 a.tex", "doc"},
      {"-editor", "--pages=7", "doc", "-SOURCEPOSITION", "12:3 b c.tex"},
      {"-editor", "other.dvi", "doc"},
  };
  for (const std::vector<std::string>& c : cases) {
    std::filesystem::remove("doc-1.pbm");
    std::vector<std::string> args = c;
    args.insert(args.begin(), "--format=pbm");
    const Outcome r = render(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "doc-1.pbm\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tt::read_file("doc-1.pbm"), plain);
  }
  const Outcome bad = render({"doc", "-sourceposition", "x.tex"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("FATAL--option():  Bad switch [-sourceposition x.tex]"), std::string::npos) << bad.err;
}

// Requested pages that the document lacks are named; a run that writes no
// page fails.
TEST_F(Render, MissingPagesAreNamedAndNoPageIsAFailure) {
  dir.write("three.dvi", pages_document(3));
  dir.write("none.dvi", pages_document(0));
  struct Case {
    std::string pages;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"--pages=5", 1, "", "tavrin-render: page 5 not in three.dvi (3 pages)\n"},
      {"--pages=2-5", 0, "three-2.png\nthree-3.png\n", "tavrin-render: pages 4-5 not in three.dvi (3 pages)\n"},
      {"--pages=3-,9,4-7,12-", 0, "three-3.png\n", "tavrin-render: pages 4-7, 9, 12- not in three.dvi (3 pages)\n"},
      {"--pages=1-3", 0, "three-1.png\nthree-2.png\nthree-3.png\n", ""},
  };
  for (const Case& c : cases) {
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
      Outcome r = render({c.pages, jobs, "three"});
      EXPECT_EQ(r.status, c.status) << c.pages << jobs;
      EXPECT_EQ(r.out, c.out) << c.pages << jobs;
      EXPECT_EQ(r.err, c.err) << c.pages << jobs;
    }
  }
  Outcome empty = render({"none"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "tavrin-render: none.dvi has no pages\n");
  Outcome both = render({"--pages=3", "none", "three"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(both.out, "three-3.png\n");
  EXPECT_EQ(both.err, "tavrin-render: page 3 not in none.dvi (0 pages)\n");
}

// A page that cannot be written ends the run; no partial image and no
// temporary file stays, and the pages before it are in place.
TEST_F(Render, UnwritablePagesLeaveNothingBehind) {
  dir.write("four.dvi", pages_document(4));
  std::filesystem::create_directory("out");
  std::filesystem::create_directory("out/p-3.pbm");  // a directory where page 3 should go
  for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
    Outcome r = render({jobs, "--output=out/p-%d.pbm", "-l", "four"});
    EXPECT_EQ(r.status, 1) << jobs;
    EXPECT_EQ(r.out, "out/p-1.pbm\nout/p-2.pbm\n") << jobs;
    EXPECT_EQ(r.err,
              "\r\ntavrin-render: FATAL--render():  can't write [out/p-3.pbm] (Is a directory)\r\n"
              "Current TeX page counters: [3]\r\n\r\n")
        << jobs;
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"p-1.pbm", "p-2.pbm"})) << jobs;
    std::filesystem::remove("out/p-1.pbm");
    std::filesystem::remove("out/p-2.pbm");
  }
  Outcome nodir = render({"--output=nowhere/p-%d.pbm", "-l", "four"});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.err,
            "\r\ntavrin-render: FATAL--render():  can't write [nowhere/p-1.pbm] (No such file or directory)\r\n"
            "Current TeX page counters: [1]\r\n\r\n");
}

// Files of an earlier run are replaced whole, by one job and by many, and no
// temporary file is left beside them.
TEST_F(Render, FilesOfAnEarlierRunAreReplaced) {
  dir.write("doc.dvi", pages_document(3));
  std::filesystem::create_directory("ref");
  ASSERT_EQ(render({"--jobs=1", "--format=pbm", "--output=ref/p-%d.pbm", "-l", "doc"}).status, 0);
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    std::filesystem::create_directory("out");
    for (int p = 1; p <= 3; ++p) dir.write("out/p-" + std::to_string(p) + ".pbm", std::string("old"));
    Outcome r = render({jobs, "--format=pbm", "--output=out/p-%d.pbm", "-l", "doc"});
    EXPECT_EQ(r.status, 0) << jobs << r.err;
    EXPECT_EQ(listing("out"), (std::vector<std::string>{"p-1.pbm", "p-2.pbm", "p-3.pbm"})) << jobs;
    for (int p = 1; p <= 3; ++p) {
      const std::string f = "p-" + std::to_string(p) + ".pbm";
      EXPECT_EQ(tt::read_file("out/" + f), tt::read_file("ref/" + f)) << jobs << " " << f;
    }
    std::filesystem::remove_all("out");
  }
}

// One job and many give the same files, names and diagnostics, also for a
// document of real text.
TEST_F(Render, OneJobAndManyGiveTheSameFilesAndText) {
  const std::string doc = tt::fixture("docs/multifont.dvi");
  std::vector<Outcome> runs;
  std::vector<std::vector<Bytes>> images;
  for (const char* jobs : {"--jobs=1", "--jobs=2", "--jobs=7"}) {
    std::filesystem::remove_all("o");
    std::filesystem::create_directory("o");
    runs.push_back(render({jobs, "--output=o/%s-%d.png", doc, "nothere"}));
    std::vector<Bytes> files;
    for (const std::string& f : listing("o")) files.push_back(tt::read_file("o/" + f));
    images.push_back(files);
  }
  EXPECT_EQ(runs[0].status, 1);
  EXPECT_EQ(runs[0].out, "o/multifont-1.png\no/multifont-2.png\n");
  EXPECT_NE(runs[0].err.find("can't open"), std::string::npos);
  ASSERT_EQ(images[0].size(), 2u);
  for (size_t k = 1; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].status, runs[0].status);
    EXPECT_EQ(runs[k].out, runs[0].out);
    EXPECT_EQ(runs[k].err, runs[0].err);
    EXPECT_TRUE(images[k] == images[0]);
  }
}

// The program itself, which ends the process without freeing its workers:
// what it wrote on a pipe is all there, as the run in this process writes it.
TEST_F(Render, TheProgramEndsWithAllItsOutputWritten) {
  const std::string doc = tt::fixture("docs/multifont.dvi");
  const std::string exe = std::string(TAVRIN_BINARY_DIR) + "tavrin-render";
  for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
    SCOPED_TRACE(jobs);
    const Outcome want = render({"-l", "--output=-", jobs, doc});
    ASSERT_EQ(want.status, 0) << want.err;
    std::string got;
    ASSERT_TRUE(tt::command_output({exe, "-l", "--output=-", jobs, doc}, got));
    EXPECT_TRUE(got == want.out);
  }
}

}  // namespace

namespace {

// The text of the LaTeX article, with the bundled fonts: the title block,
// the numbered headings and paragraphs, the accent of OT1 composed with its
// letter, the ligatures as letters, the superscript and the subscript in
// their line, and the page number set off at the foot of each page; the same
// at every resolution, with one job and many, and on the output stream.
TEST_F(Render, TextOfTheArticle) {
  const std::string page1 =
      "Reading the Page Back\n\nA. Typesetter\n\n1 January 2000\n\n1 Introduction\n"
      "The first paragraph has a few words, a ligature in the office of the fine flowers,\n"
      "and a café. The second sentence runs on so that the paragraph needs more than\n"
      "one line on the page.\n"
      "A formula stays in its line: x2 + y1 = z and the text goes on after it.\n\n"
      "2 Method\nGlyphs are placed in reading order.\n\n1\n";
  const std::string page2 = "3 Results\nThe second page mentions Zanzibar once.\n\n2\n";
  const std::string doc = tt::fixture("docs/article.dvi");
  for (const char* mag : {"-m550", "-m459", "-m1500"}) {
    for (const char* jobs : {"--jobs=1", "--jobs=2"}) {
      Outcome r = render({mag, jobs, "--format=txt", doc});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "article-1.txt\narticle-2.txt\n");
      EXPECT_EQ(tt::read_text("article-1.txt"), page1) << mag << " " << jobs;
      EXPECT_EQ(tt::read_text("article-2.txt"), page2) << mag << " " << jobs;
    }
  }
  // The pattern's extension picks the format.
  Outcome named = render({"--output=t%d.txt", "--pages=2", doc});
  ASSERT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "t2.txt\n");
  EXPECT_EQ(tt::read_text("t2.txt"), page2);
  // All pages on the output stream, each ended by a form feed.
  Outcome stream = render({"--format=txt", "--output=-", doc});
  ASSERT_EQ(stream.status, 0) << stream.err;
  EXPECT_EQ(stream.out, page1 + "\f" + page2 + "\f");
  Outcome compress = render({"--format=txt", "--compress=1", doc});
  EXPECT_EQ(compress.status, 2);
  EXPECT_EQ(compress.err, "tavrin-render: --compress: only PNG images are compressed\n");
}

}  // namespace
