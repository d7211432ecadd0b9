// The pre-scan: the colour stack, background, colour use and paper that span
// pages, on documents built command by command and on a LaTeX document.
#include "dvi/prescan.h"

#include <gtest/gtest.h>

#include <chrono>

#include "support/dvidocs.h"
#include "support/support.h"

namespace {

using tt::Bytes;
using tt::DviBuilder;

constexpr Rgb RED{255, 0, 0}, GREEN{0, 255, 0}, BLUE{0, 0, 255};

// The bytes and page table of a document of the given page bodies.
struct Doc {
  Bytes bytes;
  std::vector<int32_t> pagetab;
  explicit Doc(const std::vector<Bytes>& pages) {
    bytes = tt::dvi_document(pages);
    // The bops, found as the set-up finds them: from the postamble back.
    size_t post = 0;
    for (size_t i = bytes.size(); i-- > 0;) {
      if (bytes[i] != DVI_FILLER) {
        post = (size_t{bytes[i - 4]} << 24) | (size_t{bytes[i - 3]} << 16) | (size_t{bytes[i - 2]} << 8) | bytes[i - 1];
        break;
      }
    }
    auto be32 = [&](size_t at) {
      return static_cast<int32_t>((uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
                                  (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3]);
    };
    for (int32_t bop = be32(post + 1); bop >= 0; bop = be32(static_cast<size_t>(bop) + 41)) {
      pagetab.insert(pagetab.begin(), bop);
    }
  }
  Prescan scan() const { return prescan(bytes, pagetab); }
};

Bytes page(std::initializer_list<std::string> specials) {
  DviBuilder b;
  b.push().right(1000).down(2000);
  for (const std::string& s : specials) b.xxx(s).set_rule(10, 10);
  b.pop();
  return b.b;
}

TEST(Prescan, ColourStackAcrossPages) {
  Doc doc({page({"color push rgb 1 0 0"}), page({"color push rgb 0 1 0", "color pop"}), page({}),
           page({"color pop", "color pop"}), page({"color rgb 0 0 1", "color push gray 0", "color pop"}), page({})});
  Prescan p = doc.scan();
  ASSERT_EQ(p.pages(), 6u);
  const Rgb starts[] = {INK_BLACK, RED, RED, RED, INK_BLACK, BLUE};
  const size_t depths[] = {0, 1, 1, 1, 0, 0};
  const bool colour[] = {true, true, true, true, true, true};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(p.start_colour(i), starts[i]) << i;
    EXPECT_EQ(p.colour_stack(i).current(), starts[i]) << i;
    EXPECT_EQ(p.colour_stack(i).depth(), depths[i]) << i;
    EXPECT_EQ(p.uses_colour(i), colour[i]) << i;
    EXPECT_EQ(p.background(i), PAPER_WHITE) << i;
  }
  // Page 4's second pop went below empty: the stack stays empty and black.
  ColourStack s = p.colour_stack(4);
  EXPECT_EQ(s.base(), INK_BLACK);
  EXPECT_EQ(p.colour_stack(5).base(), BLUE);
  EXPECT_EQ(p.paper(), std::nullopt);
}

// The stack the pre-scan records for a page is the one a stack fed every
// colour special before it holds.
TEST(Prescan, StacksAreThoseOfTheSpecialsBefore) {
  const std::vector<std::vector<std::string>> specials = {
      {"color push  Red", "color push cmyk 0 0 1 0"},
      {"color pop", "color push hsb 0.5 1 1", "color push gray 0.25"},
      {"color pop", "color pop", "color pop", "color pop"},
      {"color push rgb 0 0 1", "color  Green", "color push rgb 1 1 0"},
      {"color pop"},
  };
  std::vector<Bytes> pages;
  for (const auto& s : specials) {
    DviBuilder b;
    for (const std::string& x : s) b.xxx(x);
    pages.push_back(b.b);
  }
  Doc doc(pages);
  Prescan p = doc.scan();
  ColourStack fed;
  for (size_t i = 0; i < specials.size(); ++i) {
    ColourStack got = p.colour_stack(i);
    EXPECT_EQ(got.colours(), fed.colours()) << i;
    EXPECT_EQ(got.base(), fed.base()) << i;
    EXPECT_EQ(got.current(), fed.current()) << i;
    for (const std::string& x : specials[i]) {
      std::string w;
      fed.apply(*parse_colour_special(x, w));
    }
  }
}

TEST(Prescan, BackgroundCarriesOverAsInDvips) {
  // As dvips does: a page without a background special has the background
  // of the page before it; the last one on a page counts.
  Doc doc({page({}), page({"background rgb 1 0 0"}), page({}), page({"background rgb 0 0 1", "background rgb 0 1 0"}),
           page({"background gray 1"}), page({}), page({"background bogus"})});
  Prescan p = doc.scan();
  const Rgb bg[] = {PAPER_WHITE, RED, RED, GREEN, PAPER_WHITE, PAPER_WHITE, PAPER_WHITE};
  const bool colour[] = {false, true, true, true, false, false, false};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(p.background(i), bg[i]) << i;
    EXPECT_EQ(p.uses_colour(i), colour[i]) << i;
  }
}

TEST(Prescan, PaperOfTheFirstPage) {
  Doc a({page({"papersize=100pt,200pt", "papersize=297mm,210mm"}), page({"papersize=1in,1in"})});
  EXPECT_EQ(a.scan().paper(), (Paper{55380990, 39158276}));
  EXPECT_TRUE(a.scan().paper()->landscape());
  EXPECT_EQ(a.scan().paper_warning(), "");
  Doc b({page({"papersize=0pt,1in"}), page({"papersize=1in,1in"})});
  EXPECT_EQ(b.scan().paper(), std::nullopt);
  EXPECT_EQ(b.scan().paper_warning(),
            "special():  \\special{papersize=0pt,1in} ignored: the paper must be at least 1pt wide and high");
  Doc c({page({}), page({"papersize=1in,1in"})});
  EXPECT_EQ(c.scan().paper(), std::nullopt);
}

TEST(Prescan, TenThousandPushes) {
  DviBuilder b;
  for (int i = 0; i < 10000; ++i) b.xxx(i % 2 ? "color push rgb 1 0 0" : "color push rgb 0 0 1");
  Doc doc({b.b, page({"color pop"}), page({})});
  Prescan p = doc.scan();
  EXPECT_EQ(p.colour_stack(1).depth(), 10000u);
  EXPECT_EQ(p.start_colour(1), RED);
  EXPECT_EQ(p.colour_stack(2).depth(), 9999u);
  EXPECT_EQ(p.start_colour(2), BLUE);
  EXPECT_TRUE(p.uses_colour(2));
}

// Damaged pages: a bop that is not there, a special running past the end,
// an undefined opcode, a page table entry past the file. The walk stops at
// each and the pages after are scanned.
TEST(Prescan, DamagedPagesStopCleanly) {
  Doc doc({page({"color push rgb 1 0 0"}), page({"color push rgb 0 1 0"}), page({})});
  Bytes bytes = doc.bytes;
  std::vector<int32_t> tab = doc.pagetab;
  // An undefined opcode in page 1 before its special.
  Bytes bad = bytes;
  const size_t p1 = static_cast<size_t>(tab[1]) + 45;
  bad[p1] = 250;
  Prescan p = prescan(bad, tab);
  EXPECT_EQ(p.start_colour(2), RED);
  // Table entries that are no bop, or past the end, or negative.
  std::vector<int32_t> odd = {tab[0], tab[0] + 1, static_cast<int32_t>(bytes.size()) + 10, -5, tab[1]};
  p = prescan(bytes, odd);
  ASSERT_EQ(p.pages(), 5u);
  EXPECT_EQ(p.start_colour(4), RED);
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_EQ(p.start_colour(i), RED) << i;  // carried over the pages that are not there
    EXPECT_EQ(p.background(i), PAPER_WHITE) << i;
  }
  // Every cut of the file scans without reading past it.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    Prescan q = prescan(cut, tab);
    EXPECT_EQ(q.pages(), 3u);
  }
  // A page of characters up to the last byte of the file, every length
  // around a multiple of eight bytes.
  for (int n = 0; n < 20; ++n) {
    DviBuilder c;
    c.pre().bop();
    for (int i = 0; i < n; ++i) c.set_char('a');
    Prescan q = prescan(c.b, std::vector<int32_t>{static_cast<int32_t>(c.bops[0])});
    EXPECT_EQ(q.pages(), 1u);
  }
  // A special whose length runs past the end.
  DviBuilder b;
  b.pre().bop().u(DVI_XXX1 + 3, 1).u(0xFFFFFFF0u, 4).str("color push rgb 1 0 0");
  Prescan r = prescan(b.b, std::vector<int32_t>{static_cast<int32_t>(b.bops[0])});
  EXPECT_EQ(r.colour_stack(0).depth(), 0u);
}

// Specials are read as the interpreter reads them: whole up to SPECIAL_MAX
// bytes, so that a long colour special it refuses is refused here too, and
// one whose first SPECIAL_MAX bytes are a push is a push.
TEST(Prescan, LongSpecialsAreReadAsTheInterpreterReadsThem) {
  const std::string refused = "color push rgb 1 0 0" + std::string(600, ' ') + "junk";
  const std::string pushed = "color push rgb 0 0 1" + std::string(SPECIAL_MAX, ' ') + "junk";
  DviBuilder a, b, c;
  a.xxx(refused, 2);
  b.xxx(pushed, 4);
  c.xxx("color push rgb 1 0 0", 1).xxx("color pop" + std::string(600, ' ') + "junk", 2);
  Doc doc({a.b, b.b, c.b, page({})});
  Prescan p = doc.scan();
  EXPECT_EQ(p.colour_stack(1).depth(), 0u);
  EXPECT_EQ(p.start_colour(2), BLUE);
  EXPECT_EQ(p.colour_stack(3).colours(), (std::vector<Rgb>{BLUE, RED}));  // the long pop is refused
  const std::vector<std::string> s = page_specials(doc.bytes, doc.pagetab[1]);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].size(), SPECIAL_MAX);
}

// The page table of a fixture, as the set-up reads it from the postamble.
std::vector<int32_t> pagetab_of(const std::string& fixture) {
  tt::TempDir dir;
  tt::TestDriver t;
  t.d.params.logflag = false;
  tt::open_document(t.d, dir, tt::read_file(tt::fixture(fixture)));
  return t.d.dvi.pagetab;
}

// xcolour.tex: a yellowish page, a colour group that runs from page 1 into
// page 2 over the page's own push of black, white paper on page 2 and
// lavender on page 3; letter paper.
TEST(Prescan, LatexColourDocument) {
  const Bytes bytes = tt::read_file(tt::fixture("docs/xcolour.dvi"));
  Prescan p = prescan(bytes, pagetab_of("docs/xcolour.dvi"));
  ASSERT_EQ(p.pages(), 3u);
  EXPECT_EQ(p.background(0), (Rgb{255, 255, 204}));
  EXPECT_EQ(p.background(1), PAPER_WHITE);
  EXPECT_EQ(p.background(2), (Rgb{255, 133, 255}));
  EXPECT_EQ(p.colour_stack(0).depth(), 0u);
  EXPECT_EQ(p.colour_stack(1).colours(), (std::vector<Rgb>{INK_BLACK, BLUE}));
  EXPECT_EQ(p.start_colour(1), BLUE);
  EXPECT_EQ(p.colour_stack(2).colours(), (std::vector<Rgb>{INK_BLACK}));
  for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(p.uses_colour(i)) << i;
  EXPECT_EQ(p.paper(), paper_named("letter"));
}

TEST(Prescan, LatexLandscapeAndLinks) {
  Prescan land = prescan(tt::read_file(tt::fixture("docs/landscape.dvi")), pagetab_of("docs/landscape.dvi"));
  ASSERT_TRUE(land.paper());
  EXPECT_EQ(*land.paper(), (Paper{*parse_dimen("597.50787pt"), *parse_dimen("421.10078pt")}));
  EXPECT_TRUE(land.paper()->landscape());
  EXPECT_TRUE(land.uses_colour(0));
  // hyperref's coloured links make every page a colour page; no background.
  Prescan links = prescan(tt::read_file(tt::fixture("docs/hyperlinks.dvi")), pagetab_of("docs/hyperlinks.dvi"));
  ASSERT_GE(links.pages(), 1u);
  for (size_t i = 0; i < links.pages(); ++i) {
    EXPECT_TRUE(links.uses_colour(i)) << i;
    EXPECT_EQ(links.background(i), PAPER_WHITE) << i;
  }
  for (size_t i = 0; i < links.pages(); ++i) EXPECT_FALSE(links.has_figure(i)) << i;
  Prescan figs = prescan(tt::read_file(tt::fixture("docs/figures.dvi")), pagetab_of("docs/figures.dvi"));
  ASSERT_EQ(figs.pages(), 1u);
  EXPECT_TRUE(figs.has_figure(0));
  EXPECT_TRUE(figs.uses_colour(0));  // for the figure's own colours
  // A plain TeX document without specials uses no colour.
  Prescan plain = prescan(tt::read_file(tt::fixture("docs/text.dvi")), pagetab_of("docs/text.dvi"));
  ASSERT_EQ(plain.pages(), 2u);
  EXPECT_FALSE(plain.uses_colour(0));
  EXPECT_FALSE(plain.uses_colour(1));
}

// Every special of the LaTeX fixtures is of a kind the parsers know and
// none is refused; the links and destinations of the hyperref document and
// the figures of the graphicx one come out as written.
TEST(Prescan, SpecialsOfLatexDocumentsParse) {
  std::vector<std::string> links, dests, figures;
  size_t marks = 0;
  for (const char* doc : {"docs/xcolour.dvi", "docs/landscape.dvi", "docs/hyperlinks.dvi", "docs/figures.dvi"}) {
    const Bytes bytes = tt::read_file(tt::fixture(doc));
    for (int32_t bop : pagetab_of(doc)) {
      for (const std::string& s : page_specials(bytes, bop)) {
        const Special v = parse_special(s);
        EXPECT_FALSE(std::holds_alternative<std::monostate>(v)) << doc << ": " << s;
        EXPECT_FALSE(std::holds_alternative<BadSpecial>(v)) << doc << ": " << s;
        if (const auto* m = std::get_if<PdfMark>(&v)) {
          if (m->kind == PdfMark::LINK) links.push_back(std::to_string(m->target_kind) + " " + m->target);
          if (m->kind == PdfMark::DEST) dests.push_back(m->target);
          if (m->kind == PdfMark::MARK_BEGIN) ++marks;
        }
        if (const auto* f = std::get_if<PsFileSpecial>(&v)) {
          figures.push_back(f->file + " " + std::to_string(f->given) + (f->clip ? " clip" : ""));
        }
      }
    }
  }
  const std::string uri = std::to_string(PdfMark::URI) + " ", dest = std::to_string(PdfMark::DESTINATION) + " ",
                    file = std::to_string(PdfMark::FILE) + " ";
  EXPECT_EQ(links,
            (std::vector<std::string>{dest + "section.1", dest + "section.2", dest + "section.2",
                                      uri + "https://example.org/a?b=c&d=e%20f", uri + "mailto:someone@example.org",
                                      dest + "here", dest + "section.1", file + "other.pdf"}));
  EXPECT_EQ(dests, (std::vector<std::string>{"page.1", "Doc-Start", "section*.1", "section.1", "section.2", "here"}));
  EXPECT_EQ(marks, links.size() + dests.size());
  const std::string bbox = std::to_string(PS_LLX | PS_LLY | PS_URX | PS_URY | PS_RWI);
  EXPECT_EQ(figures, (std::vector<std::string>{
                         "figure.eps " + bbox, "figure.eps " + bbox, "figure.eps " + bbox + " clip",
                         "figure.eps " + std::to_string(PS_HOFFSET | PS_VOFFSET | PS_HSCALE | PS_VSCALE | PS_ANGLE)}));
}

TEST(Prescan, Fast) {
  // 1200 pages of text-like commands and a few colour changes each.
  std::vector<Bytes> pages;
  for (int i = 0; i < 1200; ++i) {
    DviBuilder b;
    b.fnt_num(0);
    for (int line = 0; line < 40; ++line) {
      b.push().down(786432);
      for (int c = 0; c < 60; ++c) b.set_char('a' + c % 26);
      b.pop();
      if (line % 10 == 0) b.xxx("color push  Red").set_char('x').xxx("color pop");
    }
    pages.push_back(b.b);
  }
  Doc doc(pages);
  const auto t0 = std::chrono::steady_clock::now();
  Prescan p = doc.scan();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(p.pages(), 1200u);
  EXPECT_TRUE(p.uses_colour(1199));
  EXPECT_EQ(p.start_colour(1199), INK_BLACK);
  EXPECT_LT(ms, 200.0) << "pre-scan of " << doc.bytes.size() << " bytes";
  std::printf("pre-scan of 1200 pages (%zu bytes): %.2f ms\n", doc.bytes.size(), ms);
}

}  // namespace
