#include "figures/pagefigures.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <variant>

#include "core/driver.h"
#include "dvi/interp.h"
#include "dvi/prescan.h"
#include "figures/eps.h"
#include "fonts/kpse.h"

namespace {

// The file a PSfile special names: beside the DVI file first, then where
// TeX finds figures (TEXPICTS, TEXINPUTS).
std::string figurefile(const Driver& d, const std::string& name) {
  if (name.empty()) return std::string();
  const std::string here = name.front() == '/' ? name : d.dvi.dirprefix + name;
  if (::access(here.c_str(), R_OK) == 0) return here;
  return tex_findfile(name, TexKind::pict);
}

// The place of a figure that could not be drawn, outlined: its box at the
// special's position, at the page's resolution.
void outline(Driver& d, const PlacedFigure& f) {
  const PsfileParams& p = f.params;
  double wbp = p.rwi_seen ? p.rwi / 10.0 : (p.urx - p.llx) * p.hscale / 100.0;
  double hbp = p.rhi_seen ? p.rhi / 10.0 : (p.ury - p.lly) * p.vscale / 100.0;
  if (p.rwi_seen && !p.rhi_seen && p.urx > p.llx) hbp = wbp * (p.ury - p.lly) / (p.urx - p.llx);
  if (p.rhi_seen && !p.rwi_seen && p.ury > p.lly) wbp = hbp * (p.urx - p.llx) / (p.ury - p.lly);
  const double mag = d.dvi.dvimag > 0 ? d.dvi.dvimag / 1000.0 : 1.0;
  const double w = std::fabs(wbp) * d.page.xdpi / 72.0 * mag, h = std::fabs(hbp) * d.page.ydpi / 72.0 * mag;
  if (!(w >= 1 && h >= 1 && w < 32000 && h < 32000)) return;
  const auto iw = static_cast<int32_t>(w), ih = static_cast<int32_t>(h);
  const int32_t x = f.hh, y = d.page.bmrows - f.vv;  // the box's bottom row, counted upward
  d.canvas->rule(x, y, iw, 1);
  d.canvas->rule(x, y + ih - 1, iw, 1);
  d.canvas->rule(x, y, 1, ih);
  d.canvas->rule(x + iw - 1, y, 1, ih);
}

}  // namespace

void PageFigureState::document(Driver& d) {
  std::lock_guard<std::mutex> lock(mu_);
  problems_.clear();
  prologue_ = PsPrologue{};
  literals_.clear();
  prologue_text_.clear();
  prologue_error_.clear();
  prologue_read_ = false;
  header_names_.clear();
  // The document's own header= files and ! code, which LaTeX writes on the
  // first page; the files are looked for with the first page that needs
  // them (asking the installation costs more than most pages).
  const std::vector<uint8_t>* bytes = d.dvi.dvifp ? d.dvi.dvifp->memory_bytes() : nullptr;
  if (bytes == nullptr || d.dvi.pagetab.empty()) return;
  for (const std::string& s : page_specials(*bytes, d.dvi.pagetab.front())) {
    const Special sp = parse_special(s);
    if (const auto* c = std::get_if<PsCode>(&sp)) {
      if (c->kind == PsCode::HEADER) {
        header_names_.push_back(c->code);
      } else if (c->kind == PsCode::BANG) {
        literals_.push_back(c->code);
      }
    }
  }
}

std::vector<std::string> PageFigureState::problems() const {
  std::lock_guard<std::mutex> lock(mu_);
  return std::vector<std::string>(problems_.begin(), problems_.end());
}

void PageFigureState::problem(const std::string& p) {
  std::lock_guard<std::mutex> lock(mu_);
  problems_.insert(p);
}

FigureWork collectfigures(Driver& d, size_t i, PageFigureState& st) {
  FigureWork w;
  DviDoc& doc = d.dvi;
  if (i >= doc.pagetab.size()) return w;
  w.page = i;
  std::vector<PageSpecial> specials;
  doc.onspecial = [&](Driver& dd, const Special& sp, const std::string& text) {
    const int32_t hh = dd.dvi.r.hh, vv = dd.dvi.r.vv;
    if (std::holds_alternative<PsFileSpecial>(sp)) specials.push_back(PageSpecial{text, hh, vv});
    if (const auto* c = std::get_if<PsCode>(&sp)) {
      PsKind kind;
      std::string_view code;
      if (c->kind != PsCode::HEADER && c->kind != PsCode::BANG && ps_special(text, kind, code)) {
        specials.push_back(PageSpecial{text, hh, vv});
        if (!ps_draws_nothing(kind, code)) {
          w.ps.specials.push_back(PsSpecial{kind, std::string(code), hh, vv, dd.dvi.colours.current()});
        }
      }
    }
  };
  struct Unhook {
    DviDoc& doc;
    ~Unhook() { doc.onspecial = nullptr; }
  } unhook{doc};
  prtpage(d, doc.pagetab[i]);
  doc.onspecial = nullptr;
  PageFigures figs = page_figures(specials);
  for (const std::string& p : figs.problems) st.problem(p);
  for (PlacedFigure& f : figs.figures) {
    w.files.push_back(figurefile(d, f.params.file));
    w.figures.push_back(std::move(f));
  }
  w.target = FigureTarget{d.page.xdpi, d.page.ydpi, doc.dvimag};
  w.rows = d.page.bmrows;
  w.ps.width = d.page.bmwidth;
  w.ps.height = d.page.bmrows;
  w.ps.xdpi = d.page.xdpi;
  w.ps.ydpi = d.page.ydpi;
  w.ps.dvimag = doc.dvimag;
  w.ps.xorigin = doc.xoffpix;
  w.ps.yorigin = doc.yoffpix;
  return w;
}

FigureImages renderfigures(const FigureWork& w, PageFigureState& st, const std::function<bool()>& cancel) {
  FigureImages out;
  GsOptions opt;
  opt.cancel = cancel;
  for (size_t k = 0; k < w.figures.size(); ++k) {
    const PlacedFigure& f = w.figures[k];
    if (w.files[k].empty()) {
      st.problem("figures:  Figure file [" + f.params.file + "] not found");
      out.failed.push_back(k);
      continue;
    }
    const CachedFigure c = st.cache().get(w.files[k], f, w.target, opt);
    if (!c.figure) {
      if (!(cancel && cancel())) st.problem("figures:  Figure [" + f.params.file + "] not drawn: " + c.error);
      out.failed.push_back(k);
      continue;
    }
    // The image's top-left pixel at (hh + dx, vv + dy), rows from the top.
    const EpsImage& e = *c.figure;
    out.images.push_back(FigureImages::Placed{f.hh + e.dx, w.rows - 1 - (f.vv + e.dy),
                                              std::shared_ptr<const RgbaImage>(c.figure, &e.image)});
  }
  if (!w.ps.specials.empty()) {
    std::vector<std::string> prologue;
    std::string error;
    {
      std::lock_guard<std::mutex> lock(st.mu_);
      if (!st.prologue_read_) {
        st.prologue_read_ = true;
        st.prologue_.texpro = tex_findfile("tex.pro", TexKind::header);
        st.prologue_.specialpro = tex_findfile("special.pro", TexKind::header);
        st.prologue_.colorpro = tex_findfile("color.pro", TexKind::header);
        for (const std::string& h : st.header_names_) {
          const std::string path = tex_findfile(h, TexKind::header);
          if (path.empty()) {
            st.problems_.insert("figures:  PostScript header [" + h + "] not found");
          } else {
            st.prologue_.headers.push_back(path);
          }
        }
        st.prologue_error_ = read_prologue(st.prologue_, st.prologue_text_);
      }
      prologue = st.prologue_text_;
      error = st.prologue_error_;
    }
    RawPsPage page = w.ps;
    {
      std::lock_guard<std::mutex> lock(st.mu_);
      page.literals = st.literals_;
    }
    auto img = std::make_shared<RgbaImage>();
    GsOptions popt;
    popt.time_limit = PAGE_TIME;
    popt.cancel = cancel;
    const std::string why = error.empty() ? render_rawps(page, prologue, popt, *img) : error;
    if (why.empty()) {
      out.images.insert(out.images.begin(), FigureImages::Placed{0, w.rows - 1, std::move(img)});
    } else if (!(cancel && cancel())) {
      st.problem("figures:  The PostScript of the document's pages cannot be drawn: " + why);
    }
  }
  return out;
}

void composefigures(Driver& d, const FigureWork& w, const FigureImages& imgs) {
  DviDoc& doc = d.dvi;
  if (w.page >= doc.pagetab.size()) return;
  // The page's paper, rules and characters are drawn already; the figures
  // go over them (PostScript draws over the page's rules, as a beamer
  // frame's background), and the characters again over the figures.
  for (const FigureImages::Placed& p : imgs.images) d.canvas->image(p.x, p.ytop, *p.img);
  for (size_t k : imgs.failed) outline(d, w.figures[k]);
  doc.glyphs_only = true;
  struct Restore {
    DviDoc& doc;
    ~Restore() { doc.glyphs_only = false; }
  } restore{doc};
  prtpage(d, doc.pagetab[w.page]);
}

bool drawpage(Driver& d, size_t i, PageFigureState& st) {
  const FigureWork w = collectfigures(d, i, st);
  if (!w.any()) return false;
  composefigures(d, w, renderfigures(w, st, {}));
  return true;
}
