#include "pm/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/driver.h"
#include "core/process.h"
#include "dvi/dvicheck.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "fonts/fonts.h"
#include "fonts/maker.h"
#include "pm/dirs.h"
#include "pm/launch.h"
#include "pm/manual.h"
#include "pm/state.h"
#include "raster/page.h"
#include "sync/srcspecials.h"
#include "sync/synctex.h"

namespace {

// A page can be interpreted only with a document open that has pages.
bool havepages(const Window& w) { return w.d.dvi.dvifp != nullptr && w.d.dvi.npages > 0; }

void setcheck(Window& w, uint16_t item, bool on) { w.plat.set_check(item, on); }

// The legal magnification nearest to m, leaving magidx as it was: the font
// lookup reads it after its own call of nearestmag.
int32_t legalmag(Driver& d, double m) {
  const int16_t k = d.params.magidx;
  const int32_t n = magnumber(nearestmag(d, sat32(m)));
  d.params.magidx = k;
  return n;
}

// The user's magnification in device pels, and back. At one device pel per
// logical pel both are the number unchanged, legal or not.
int32_t devicemag(Window& w, int32_t mag) {
  return w.dpr == 1.0 ? mag : legalmag(w.d, static_cast<double>(mag) * w.dpr);
}
int32_t logicalmag(Window& w, int32_t mag) {
  return w.dpr == 1.0 ? mag : legalmag(w.d, static_cast<double>(mag) / w.dpr);
}

// The check mark on the Fontsize item of the magnification shown, on none
// when it is no item's; the resolution in the status bar.
void showmag(Window& w) {
  uint16_t item = 0;
  for (uint16_t id = IDM_SIZE_FIRST; id <= IDM_SIZE_LAST; ++id) {
    if (devicemag(w, sizetab[id - IDM_SIZE_FIRST]) == w.d.params.viewmag) item = id;
  }
  if (item != w.sizeitem) {
    if (w.sizeitem != 0) setcheck(w, w.sizeitem, false);
    w.sizeitem = item;
    if (item != 0) setcheck(w, item, true);
  }
  if (std::string r = resolution_text(w); r != w.shownres) {
    w.shownres = std::move(r);
    w.plat.show_resolution(w.shownres);
  }
}

// The largest image column at the client's left edge: the one that brings
// the page's right edge to the client's right edge.
int16_t colmax(Window& w) {
  const int32_t cols = std::max<int32_t>(w.plat.client_cols(), 1);
  return static_cast<int16_t>(std::max<int32_t>(0, w.pagecols - cols));
}

// The largest scroll row: the one that brings the last row of the page to the
// bottom of the client area (of the image, in a client taller than it).
int16_t scrollmax(Window& w) {
  const int32_t shown = std::clamp<int32_t>(w.plat.client_rows(), 1, w.bandrows > 0 ? w.bandrows : 1);
  return static_cast<int16_t>(std::max<int32_t>(0, w.pagerows - shown));
}

// The column drawn at the client's left edge: a page narrower than the
// client stands in its middle, grey on both sides.
int32_t drawleft(const Window& w) {
  const int32_t cols = w.plat.client_cols();
  return w.pagecols < cols ? -((cols - w.pagecols) / 2) : w.scrollcol;
}

// page_setup's bound on a page's dimensions in pels.
constexpr int32_t MAXPAGE = 32765;

// A length of the paper in pels at dpi dots per inch, rounded as the
// renderer rounds it.
int32_t paperpels(int32_t sp, int32_t dpi) {
  return std::clamp<int32_t>(sat32(static_cast<double>(sp) / 65536.0 / 72.27 * dpi + 0.5), 1, MAXPAGE);
}

// The fonts and conv follow a new oversample; fonts that are to be made at
// its size are made first.
void refont(Window& w) {
  Driver& d = w.d;
  if (d.dvi.dvifp == nullptr) return;
  if (usekpse(d)) makeahead(d, docfonts(d), drawmag(d.params));
  d.dvi.conv = compute_conv(d);
  reloadfonts(d);
}

// The page in TeX's frame: the bitmap is the paper at the page's resolution
// (viewmag / 5 dots per inch in device pels, oversample times that for the
// smooth page), the DVI origin one inch right of and one inch below its
// top-left corner, moved by the offsets. With fonts, conv and the fonts are
// brought to the magnification as well; they are in any case when the
// oversample changes.
void setview(Window& w, bool fonts) {
  Driver& d = w.d;
  const int32_t dpi = std::max<int32_t>(1, d.params.viewmag / 5);
  const Paper p = window_paper(w);
  const int32_t cols = paperpels(p.width, dpi), rows = paperpels(p.height, dpi);
  int k = w.smooth ? oversample_for(d, d.params.viewmag) : 1;
  if (static_cast<int64_t>(k) * std::max({cols, rows, dpi}) > MAXPAGE) k = 1;
  if (k != d.params.oversample) {
    d.params.oversample = k;
    fonts = true;
  }
  if (fonts) refont(w);
  w.pagecols = cols;
  w.pagerows = rows;
  w.bandrows = std::clamp<int32_t>(w.screenrows, 1, rows);
  page_setup_dpi(d, k * cols, w.bandrows, k * dpi, k * dpi, k * rows);
  w.imghdr = BitmapHeader{};
  w.imghdr.cx = static_cast<uint16_t>(cols);
  w.imghdr.cy = static_cast<uint16_t>(w.bandrows);
  w.imginfo.hdr = w.imghdr;
  w.imginfo.colours = {{{0, 0, 0}, {255, 255, 255}}};
  d.dvi.xoffpix = wrap16(sat32(static_cast<double>(d.page.xdpi) * (1.0 + d.params.xoffset)));
  d.dvi.yoffpix = wrap16(sat32(static_cast<double>(d.page.ydpi) * (1.0 + d.params.yoffset)));
  w.pixels.clear();
  w.channels = 0;
  // Without a document there is no page to draw again.
  if (d.dvi.dvifp != nullptr) {
    w.newpage = true;
    w.newimage = true;
  }
}

// The pels of the page just drawn, when it is no one-bit page.
void takepixels(Window& w) {
  Driver& d = w.d;
  const int32_t i = d.dvi.pageindex;
  const bool colour =
      i >= 0 && static_cast<size_t>(i) < d.dvi.scan.pages() && d.dvi.scan.uses_colour(static_cast<size_t>(i));
  if (d.greycanvas && d.canvas == d.greycanvas.get()) {
    w.pixels = colour ? d.greycanvas->rgb() : d.greycanvas->grey();
    w.channels = colour ? 3 : 1;
  } else if (d.colourcanvas && d.canvas == d.colourcanvas.get()) {
    const ColourCanvas& c = *d.colourcanvas;
    // Row by row: the canvas paints a row's paper when it is read.
    const size_t rowbytes = static_cast<size_t>(c.width()) * 3;
    w.pixels.resize(rowbytes * static_cast<size_t>(c.rows()));
    for (int32_t t = 0; t < c.rows(); ++t)
      std::memcpy(w.pixels.data() + rowbytes * static_cast<size_t>(t), c.toprow(t), rowbytes);
    w.channels = 3;
  } else {
    w.pixels.clear();
    w.channels = 0;
  }
}

// An empty page: the one-bit page cleared, or blank paper of the smooth page.
void blankpage(Window& w) {
  if (w.d.params.oversample > 1) {
    w.pixels.assign(static_cast<size_t>(w.pagecols) * static_cast<size_t>(w.pagerows), 255);
    w.channels = 1;
  } else {
    clearpage(w.d);
    w.pixels.clear();
    w.channels = 0;
  }
}

// The display bitmap of the rows from scroll row down: a one-bit band of the
// page bitmap, or a band of the page's pels (rows past the page as paper).
void makeimage(Window& w) {
  Driver& d = w.d;
  if (w.haveimage) w.plat.delete_bitmap();
  if (w.pixels.empty() && d.params.oversample > 1) blankpage(w);
  if (w.pixels.empty()) {
    copyband(d, w.scrollrow);
    w.plat.create_bitmap(w.imghdr, d.page.imgbits.data(), w.imginfo);
  } else {
    const size_t stride = static_cast<size_t>(w.pagecols) * static_cast<size_t>(w.channels);
    const size_t first = static_cast<size_t>(std::max<int32_t>(w.scrollrow, 0));
    const size_t have =
        std::min(w.pixels.size() / stride - std::min(w.pixels.size() / stride, first), static_cast<size_t>(w.bandrows));
    w.band.resize(stride * static_cast<size_t>(w.bandrows));
    std::copy_n(w.pixels.data() + first * stride, have * stride, w.band.data());
    std::fill(w.band.begin() + static_cast<std::ptrdiff_t>(have * stride), w.band.end(), uint8_t{255});
    w.plat.create_pixmap(PixelBand{w.pagecols, w.bandrows, w.channels, stride, w.band.data()});
  }
  w.haveimage = true;
}

// The View menu's check mark on Smooth text, set only when it changes.
void showsmooth(Window& w) {
  if (w.smoothmark == w.smooth) return;
  w.smoothmark = w.smooth;
  setcheck(w, IDM_SMOOTH, w.smooth);
}

void setsmooth(Window& w, bool on) {
  w.smooth = on;
  showsmooth(w);
  if (!w.viewfile.empty()) savesmooth(w.viewfile, on);
  setview(w, false);
  w.plat.invalidate();
}

void wm_create(Window& w) {
  Driver& d = w.d;
  const DisplayCaps caps = w.plat.query_display();
  w.screenrows = caps.height < INT32_MAX ? std::max<int32_t>(caps.height, 0) + 1 : caps.height;
  w.dpr = caps.scale > 0.0 && caps.scale < 64.0 ? caps.scale : 1.0;
  d.params.viewmag = devicemag(w, d.params.viewmag);
  // Pages that use colour are shown in colour.
  d.colourpages = true;
  setview(w, false);
  w.sizeitem = 0;
  w.shownres.clear();
  showmag(w);
  showsmooth(w);
}

// The page and magnification of the document shown, for the next time it
// is opened.
void remember(Window& w) {
  if (w.statefile.empty() || w.docpath.empty() || w.d.dvi.dvifp == nullptr) return;
  DocState st;
  st.path = w.docpath;
  st.page = w.curpage;
  st.mag = logicalmag(w, w.d.params.viewmag);
  savestate(w.statefile, st);
}

void wm_destroy(Window& w) {
  remember(w);
  // The next window starts from the user's magnification.
  w.d.params.viewmag = logicalmag(w, w.d.params.viewmag);
  w.dpr = 1.0;
  if (w.haveimage) {
    w.plat.delete_bitmap();
    w.haveimage = false;
  }
  // The page bitmap, its row table and the image belong to this window.
  w.d.page = PageBitmap{};
  w.d.params.oversample = 1;
  w.d.greycanvas.reset();
  w.pixels = std::vector<uint8_t>();
  w.band = std::vector<uint8_t>();
}

void newdoc(Window& w, const std::string& name) {
  remember(w);
  dviterm(w.d);
  w.curpage = 0;
  opendoc(w, name);
  w.magfactor = 1.0;
  w.scrollrow = 0;
  w.scrollcol = 0;
  w.typedpage = 0;
  w.typing = false;
  w.newmag = false;
  w.newpage = true;
  w.newimage = true;
  showmag(w);
  w.plat.invalidate();
}

// The fonts a new magnification needs are made before the paint that shows
// it, here rather than in the paint, since making them runs the front end's
// progress window. While they are made the window paints what it showed.
void makeformag(Window& w) {
  Driver& d = w.d;
  if (!w.newmag || d.dvi.dvifp == nullptr || !usekpse(d)) return;
  const double v = static_cast<double>(static_cast<uint32_t>(d.params.viewmag)) * w.magfactor;
  const int32_t target = magnumber(nearestmag(d, sat32(v)));
  const int k = w.smooth ? oversample_for(d, target) : 1;
  w.newmag = false;
  makeahead(d, docfonts(d), sat32(static_cast<double>(target) * k));
  w.newmag = true;
}

// A magnification chosen outright (menu, fit, natural size): shown from the
// next paint, its fonts made now.
void setmag(Window& w, int32_t mag) {
  w.d.params.viewmag = mag;
  w.magfactor = 1.0;
  w.newmag = true;
  showmag(w);
  makeformag(w);
  w.plat.invalidate();
}

// A step of the magnification, as the keys take it: applied by the next paint.
void stepmag(Window& w, double factor) {
  const bool pending = w.newmag;
  const double old = w.magfactor;
  w.magfactor = factor;
  w.newmag = true;
  if (!pending || w.magfactor != old) makeformag(w);
}

void fit(Window& w, bool whole_page) {
  w.scrollcol = 0;
  if (whole_page) w.scrollrow = 0;
  w.newimage = true;
  const int32_t m = fitmag(w, whole_page);
  if (m != w.d.params.viewmag || w.newmag) {
    setmag(w, m);
  } else {
    w.plat.invalidate();
  }
}

void wm_command(Window& w, uint16_t id) {
  if (id == IDM_OPEN) {
    std::string namebuf;
    // A file that cannot be opened or is no DVI file is refused in the dialog,
    // before the document shown is given up.
    const OpenCheck check = [&w](const std::string& name) { return dvicheck(w.d, name); };
    if (!w.plat.open_dialog(namebuf, check)) return;
    newdoc(w, namebuf);
  } else if (id == IDM_RELOAD) {
    reloaddoc(w, false);
  } else if (id == IDM_ABOUT) {
    w.plat.about_dialog();
  } else if (id >= IDM_SIZE_FIRST && id <= IDM_SIZE_LAST) {
    setmag(w, devicemag(w, sizetab[id - IDM_SIZE_FIRST]));
  } else if (id == IDM_ZOOMIN || id == IDM_ZOOMOUT) {
    stepmag(w, id == IDM_ZOOMIN ? std::sqrt(1.2) : 1.0 / std::sqrt(1.2));
    w.plat.invalidate();
  } else if (id == IDM_ZOOMRESET) {
    setmag(w, devicemag(w, NATURAL_MAG));
  } else if (id == IDM_FITWIDTH || id == IDM_FITPAGE) {
    fit(w, id == IDM_FITPAGE);
  } else if (id == IDM_SMOOTH) {
    setsmooth(w, !w.smooth);
  }
}

namespace {

// Draws the page shown; its figures, when it has any, from what the
// background has drawn for this page and view, else asked of it: the page
// shows its text at once and its figures when they are ready.
void pagewithfigures(Window& w) {
  Driver& d = w.d;
  const FigureWork work = collectfigures(d, static_cast<size_t>(w.curpage), *w.figures);
  if (!work.any()) return;
  const Window::FigureKey key{w.curpage, w.docserial, d.dvi.conv, d.dvi.xoffpix, d.dvi.yoffpix};
  if (w.figready && w.figkey == key) {
    composefigures(d, work, *w.figready);
    return;
  }
  if (w.figcancel && w.figrunning == key) return;  // on its way
  // The user has paged on: what is being drawn for another page stops.
  if (w.figcancel) *w.figcancel = true;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  auto result = std::make_shared<FigureImages>();
  w.figcancel = cancel;
  w.figrunning = key;
  std::shared_ptr<PageFigureState> st = w.figures;
  w.plat.run_background(
      [work, st, cancel, result] { *result = renderfigures(work, *st, [cancel] { return cancel->load(); }); },
      [&w, key, cancel, result] {
        if (*cancel) return;
        w.figcancel.reset();
        w.figready = result;
        w.figkey = key;
        if (w.curpage == key.page) {
          w.newpage = true;
          w.plat.invalidate();
        }
      });
}

}  // namespace

void wm_paint(Window& w) {
  Driver& d = w.d;
  w.plat.erase();
  // While a document is set up its pages are not there yet: the image of
  // the old one is what there is to show.
  if (w.settingup) {
    if (w.haveimage) w.plat.draw_bitmap(drawleft(w));
    return;
  }
  if (w.newmag) {
    const double v = static_cast<double>(static_cast<uint32_t>(d.params.viewmag)) * w.magfactor;
    d.params.viewmag = magnumber(nearestmag(d, sat32(v)));
    // Without a document there is no conversion to compute and no font to
    // reload; the new magnification waits for the next document.
    setview(w, true);
    w.magfactor = 1.0;
    w.newmag = false;
    w.newpage = true;
    showmag(w);
  }
  if (w.newpage) {
    w.newpage = false;
    if (havepages(w)) {
      pagewithfigures(w);
      takepixels(w);
      w.newimage = true;
    } else if (d.dvi.dvifp != nullptr) {
      // A document without pages shows an empty page.
      blankpage(w);
      w.newimage = true;
    }
  }
  // A window made taller keeps the bottom of the page at its bottom edge.
  if (const int16_t top = scrollmax(w); w.scrollrow > top) {
    w.scrollrow = top;
    w.newimage = true;
  }
  if (const int16_t right = colmax(w); w.scrollcol > right) w.scrollcol = right;
  if (w.scrollcol < 0) w.scrollcol = 0;
  if (w.newimage) {
    makeimage(w);
    w.newimage = false;
  }
  if (w.haveimage) w.plat.draw_bitmap(drawleft(w));
  const int32_t rows = std::clamp<int32_t>(w.plat.client_rows(), 0, w.bandrows);
  w.plat.set_scroll(true, w.scrollrow, scrollmax(w), rows);
  w.plat.set_scroll(false, w.scrollcol, colmax(w), std::clamp<int32_t>(w.plat.client_cols(), 0, w.pagecols));
  if (w.mark && w.mark->page == w.curpage) {
    const PageBox c = page_to_client(w, *w.mark);
    w.plat.draw_mark(c.x, c.y, c.width, c.height);
    // Not from the search itself: a window just opened may take a while to
    // appear on the screen.
    if (!w.marktimed) {
      w.marktimed = true;
      w.plat.mark_timer(MARK_MS);
    }
  }
  if (std::string t = window_title(w); t != w.title) {
    w.title = std::move(t);
    w.plat.set_title(w.title);
  }
}

void setxoff(Window& w, double step) {
  Driver& d = w.d;
  d.params.xoffset += step;
  d.dvi.xoffpix = wrap16(sat32(static_cast<double>(d.page.xdpi) * (1.0 + d.params.xoffset)));
  w.newpage = true;
}

void setyoff(Window& w, double step) {
  Driver& d = w.d;
  d.params.yoffset += step;
  d.dvi.yoffpix = wrap16(sat32(static_cast<double>(d.page.ydpi) * (1.0 + d.params.yoffset)));
  w.newpage = true;
}

void charkey(Window& w, uint16_t c) {
  if (c >= '0' && c <= '9') {
    const int32_t t = static_cast<int32_t>(w.typedpage) * 10 + (c - '0');
    w.typedpage = wrap16(t);
    w.typing = true;
    return;
  }
  switch (c) {
    case 'B':
      stepmag(w, 1.2);
      break;
    case 'S':
      stepmag(w, 0.8333333333333334);
      break;
    case 'b':
      stepmag(w, std::sqrt(1.2));
      break;
    case 's':
      stepmag(w, 1.0 / std::sqrt(1.2));
      break;
    case 'w':
      fit(w, false);
      break;
    case 'f':
      fit(w, true);
      break;
    case 'l':
      setxoff(w, -0.25);
      break;
    case 'L':
      setxoff(w, -1.0);
      break;
    case 'r':
      setxoff(w, 0.25);
      break;
    case 'R':
      setxoff(w, 1.0);
      break;
    case 'u':
      setyoff(w, -0.25);
      break;
    case 'U':
      setyoff(w, -1.0);
      break;
    case 'd':
      setyoff(w, 0.25);
      break;
    case 'D':
      setyoff(w, 1.0);
      break;
    case 'a':
      setsmooth(w, !w.smooth);
      break;
    default:
      break;
  }
}

void virtualkey(Window& w, uint16_t vk) {
  Driver& d = w.d;
  const int32_t npages = d.dvi.npages;
  switch (vk) {
    case VK_NEWLINE:
    case VK_ENTER:
      if (w.typing) {
        // With no page to show, the typed number is dropped.
        if (npages > 0) {
          int32_t n = w.typedpage;
          if (n < 1) n = 1;
          if (n > npages) n = npages;
          w.curpage = n - 1;
          w.scrollrow = 0;
          w.newpage = true;
        }
        w.typing = false;
        w.typedpage = 0;
      }
      break;
    case VK_ESC:
      if (w.typing) {
        w.typedpage = 0;
        w.typing = false;
      }
      break;
    case VK_PAGEUP:
    case VK_BACKSPACE:
      if (w.curpage > 0) {
        --w.curpage;
        w.scrollrow = 0;
        w.newpage = true;
      }
      break;
    case VK_PAGEDOWN:
    case VK_SPACE:
      if (w.curpage < npages - 1) {
        ++w.curpage;
        w.scrollrow = 0;
        w.newpage = true;
      }
      break;
    case VK_END:
      if (npages > 0) {
        if (w.curpage != npages - 1) w.newpage = true;
        w.curpage = npages - 1;
        w.scrollrow = 0;
      }
      break;
    case VK_HOME:
      if (w.curpage != 0) w.newpage = true;
      w.curpage = 0;
      w.scrollrow = 0;
      break;
    case VK_UP:
      w.scrollrow = static_cast<int16_t>(w.scrollrow - 96 < 0 ? 0 : w.scrollrow - 96);
      w.newimage = true;
      break;
    case VK_DOWN: {
      const int32_t s = static_cast<int32_t>(w.scrollrow) + 96;
      const int16_t top = scrollmax(w);
      w.scrollrow = static_cast<int16_t>(s > top ? top : s);
      w.newimage = true;
      break;
    }
    case VK_LEFT:
      charkey(w, 'l');
      break;
    case VK_RIGHT:
      charkey(w, 'r');
      break;
    default:
      break;
  }
}

void wm_char(Window& w, MPARAM mp1, MPARAM mp2) {
  const uint16_t flags = short1frommp(mp1);
  if (flags & KC_KEYUP) return;
  if (flags & KC_VIRTUALKEY) {
    virtualkey(w, short2frommp(mp2));
  } else if (flags & KC_CHAR) {
    charkey(w, short1frommp(mp2));
  }
  w.plat.invalidate();
}

void wm_scroll(Window& w, bool vertical, MPARAM mp2) {
  const uint16_t cmd = short2frommp(mp2);
  const int16_t arg = static_cast<int16_t>(short1frommp(mp2));
  const int32_t npages = w.d.dvi.npages;
  const int32_t top = vertical ? scrollmax(w) : colmax(w);
  const int32_t page = std::max<int32_t>(1, vertical ? std::min<int32_t>(w.plat.client_rows(), w.bandrows)
                                                     : std::min<int32_t>(w.plat.client_cols(), w.pagecols));
  int16_t& at = vertical ? w.scrollrow : w.scrollcol;
  int32_t to = at;
  switch (cmd) {
    case SB_LINEUP:
      to -= 96;
      break;
    case SB_LINEDOWN:
      to += 96;
      break;
    case SB_PAGEUP:
      to -= page;
      break;
    case SB_PAGEDOWN:
      to += page;
      break;
    case SB_SLIDERPOSITION:
      to = short1frommp(mp2);
      break;
    case SB_MOVEBY:
      to += arg;
      break;
    case SB_WHEELUP:
      if (vertical && at <= 0 && w.curpage > 0 && havepages(w)) {
        --w.curpage;
        w.newpage = true;
        at = static_cast<int16_t>(top);
        w.plat.invalidate();
        return;
      }
      to -= 96;
      break;
    case SB_WHEELDOWN:
      if (vertical && at >= top && w.curpage < npages - 1 && havepages(w)) {
        ++w.curpage;
        w.newpage = true;
        at = 0;
        w.plat.invalidate();
        return;
      }
      to += 96;
      break;
    default:
      return;
  }
  to = std::clamp<int32_t>(to, 0, top);
  if (to == at) return;
  at = static_cast<int16_t>(to);
  w.newimage = true;
  w.plat.invalidate();
}

// Marks the window as setting a document up for as long as it lives, also
// when the set-up ends in a fatal error.
struct SettingUp {
  Window& w;
  explicit SettingUp(Window& win) : w(win) { w.settingup = true; }
  ~SettingUp() { w.settingup = false; }
  SettingUp(const SettingUp&) = delete;
  SettingUp& operator=(const SettingUp&) = delete;
};

}  // namespace

// A new document or a new version of it: its source positions are read
// again on the next search.
void forgetindex(Window& w) {
  w.index.reset();
  w.indexed = false;
  w.mark.reset();
  w.links.reset();
  if (!w.linkshown.empty()) {
    w.linkshown.clear();
    w.plat.show_link("");
  }
}

void opendoc(Window& w, const std::string& name) {
  const SettingUp busy(w);
  forgetindex(w);
  dviinit(w.d, name);
  // Absolute, so that the Open dialog's changes of directory do not change
  // which file is watched and read again.
  const std::string path = abspath(w.d.dvi.dvifname);
  // The size remembered for the file decides the size its fonts are read at.
  DocState st;
  const bool known = !w.statefile.empty() && loadstate(w.statefile, path, st);
  if (known) w.d.params.viewmag = devicemag(w, legalmag(w.d, st.mag));
  // The fonts are read at the size the page is drawn at.
  w.d.params.oversample = w.smooth ? oversample_for(w.d, w.d.params.viewmag) : 1;
  readpost(w.d);
  w.figures->document(w.d);
  w.comment = readcomment(w.d);
  setview(w, false);
  w.docname = name;
  w.docpath = path;
  if (known) w.curpage = std::clamp<int32_t>(st.page, 0, std::max<int32_t>(w.d.dvi.npages - 1, 0));
  w.plat.watch_file(w.docpath);
  ++w.docserial;
}

void gotopage(Window& w, int32_t page, int32_t vv) {
  if (!havepages(w) || page < 0 || page >= w.d.dvi.npages) return;
  if (page != w.curpage) {
    w.curpage = page;
    w.newpage = true;
  }
  // Row vv of the page is display row vv - 1 - scrollrow.
  const int32_t rows = std::max<int32_t>(1, w.plat.client_rows());
  const int32_t t = vv - 1 - w.scrollrow;
  if (t < 0 || t >= rows) {
    w.scrollrow = static_cast<int16_t>(std::clamp<int32_t>(vv - rows / 3, 0, scrollmax(w)));
    w.newimage = true;
  }
  w.plat.invalidate();
}

bool reloaddoc(Window& w, bool only_changed) {
  Driver& d = w.d;
  if (d.dvi.dvifp == nullptr || w.docpath.empty()) return false;
  // The bytes decide whether the file changed: a time stamp is too coarse to
  // tell two quick writes of the same length apart.
  FileStamp before, after;
  if (!filestamp(w.docpath, before)) return false;
  std::vector<uint8_t> bytes;
  if (!read_whole_file(w.docpath, bytes)) return false;
  // A file that changed while it was read is still being written.
  if (!filestamp(w.docpath, after) || after != before || !dvicomplete(bytes)) return false;
  const std::vector<uint8_t>* shown = d.dvi.dvifp->memory_bytes();
  if (only_changed && shown != nullptr && *shown == bytes) return false;

  const SettingUp busy(w);
  dviterm(d);
  forgetindex(w);
  dviinit(d, w.docname, std::move(bytes));
  readpost(d);
  w.figures->document(d);
  w.comment = readcomment(d);
  ++w.docserial;
  // The new file may name another paper; the offsets stay.
  setview(w, false);
  const int32_t npages = d.dvi.npages;
  if (w.curpage > npages - 1) w.curpage = npages > 0 ? npages - 1 : 0;
  // The old image stays up until the new page is drawn in its place.
  w.newpage = true;
  w.plat.invalidate();
  return true;
}

// Client column x shows page column x + drawleft, client row y the page row
// whose vv is scrollrow + y + 1 (rows of the bitmap count upward from its
// bottom, and vv = bmrows - row); the interpreter's pels are oversample
// times the page's shown.
PageBox client_to_page(const Window& w, const PageBox& b) {
  const int32_t k = std::max(1, w.d.params.oversample);
  PageBox p = b;
  p.page = w.curpage;
  p.x = (b.x + drawleft(w)) * k;
  p.y = (b.y + w.scrollrow + 1) * k;
  return p;
}

PageBox page_to_client(const Window& w, const PageBox& b) {
  const int32_t k = std::max(1, w.d.params.oversample);
  PageBox c = b;
  c.x = b.x / k - drawleft(w);
  c.y = b.y / k - w.scrollrow - 1;
  c.width = b.width / k;
  c.height = b.height / k;
  return c;
}

namespace {

PageMap pagemap(const Window& w) { return PageMap{w.d.dvi.conv, w.d.dvi.xoffpix, w.d.dvi.yoffpix}; }

// The source positions of the document: its SyncTeX file, else the src:
// specials of its pages (which draws every page: the page shown is drawn
// again after). Null, after a message, when there are neither.
SourceIndex* sourceindex(Window& w) {
  Driver& d = w.d;
  if (!havepages(w)) return nullptr;
  if (!w.indexed) {
    w.indexed = true;
    std::string why;
    w.index = open_synctex(w.docpath, why);
    if (!w.index) {
      const std::string dir = w.docpath.substr(0, w.docpath.rfind('/') + 1);
      w.index = srcspecial_index(collectspecials(d), dir);
      w.newpage = true;
      w.plat.invalidate();
      // A SyncTeX file that is there but cannot be read is worth a word even
      // when the specials stand in for it.
      if (w.index && synctex_exists(w.docpath)) {
        w.plat.message_box(
            "In " + d.dvi.dvifname.substr(d.dvi.dirprefix.size()) + ", " + why + "; its src: specials are used.",
            "Search");
      }
    }
    if (!w.index) {
      w.plat.message_box("No source positions in " + d.dvi.dvifname.substr(d.dvi.dirprefix.size()) + ": " + why +
                             ", and no src: specials.",
                         "Search");
    }
  }
  return w.index.get();
}

}  // namespace

bool forwardsearch(Window& w, const SourcePos& pos) {
  SourceIndex* index = sourceindex(w);
  if (index == nullptr) return false;
  const std::vector<PageBox> boxes = index->forward(pos, pagemap(w));
  if (boxes.empty()) return false;
  // The first place, with the others on its page: a line of the source may
  // be several pieces of a paragraph.
  PageBox m = boxes.front();
  for (const PageBox& b : boxes) {
    if (b.page != m.page) continue;
    const int32_t right = std::max(m.x + m.width, b.x + b.width);
    const int32_t bottom = std::max(m.y + m.height, b.y + b.height);
    m.x = std::min(m.x, b.x);
    m.y = std::min(m.y, b.y);
    m.width = right - m.x;
    m.height = bottom - m.y;
  }
  if (m.page < 0 || m.page >= w.d.dvi.npages) return false;
  if (m.page != w.curpage) {
    // Another page is shown from its top, as paging shows it.
    w.curpage = m.page;
    w.scrollrow = 0;
    w.newpage = true;
  }
  // Into view with room above it, unless it is in view already.
  const int32_t shown = std::max<int32_t>(1, w.plat.client_rows());
  const PageBox c = page_to_client(w, m);
  if (c.y < 0 || c.y + c.height > shown) {
    const int32_t top = std::clamp<int32_t>(m.y - 1 - shown / 3, 0, scrollmax(w));
    w.scrollrow = static_cast<int16_t>(top);
    w.newimage = true;
  }
  w.mark = m;
  w.marktimed = false;
  w.plat.raise_window();
  w.plat.invalidate();
  return true;
}

bool inversesearch(Window& w, int32_t x, int32_t y) {
  SourceIndex* index = sourceindex(w);
  if (index == nullptr) return false;
  const PageBox at = client_to_page(w, PageBox{0, x, y, 0, 0});
  std::optional<SourcePos> pos = index->inverse(at.page, at.x, at.y, pagemap(w));
  if (!pos) return false;
  // A relative name is relative to where TeX ran, the document's directory.
  if (pos->file[0] != '/') pos->file = w.docpath.substr(0, w.docpath.rfind('/') + 1) + pos->file;
  std::vector<std::string> argv;
  std::string why;
  if (editor_argv(w.d.params.editor, *pos, argv, why)) {
    why = launch(argv);  // when it cannot start the program, why names it
    if (why.empty()) return true;
  }
  w.plat.message_box("Inverse search: " + why + ".", "Search");
  return false;
}

const LinkArea* linkat(Window& w, int32_t x, int32_t y) {
  if (!havepages(w) || w.settingup) return nullptr;
  if (!w.links) {
    // Collecting draws every page: the page shown is drawn again after.
    w.links = std::make_unique<LinkIndex>(collectlinks(w.d));
    w.newpage = true;
    w.plat.invalidate();
  }
  if (x < 0 || y < 0) return nullptr;
  const PageBox at = client_to_page(w, PageBox{0, x, y, 0, 0});
  const PageMap map = pagemap(w);
  return w.links->at(at.page, map.hunits(at.x), map.vunits(at.y));
}

std::string linktext(Window& w, const LinkArea& l) {
  std::string t;
  // What the document names is shown, never taken for control characters.
  for (const char ch : l.target) {
    const auto c = static_cast<unsigned char>(ch);
    t += c < 0x20 || c == 0x7F ? '?' : ch;
  }
  switch (l.kind) {
    case PdfMark::URI:
      return t;
    case PdfMark::DESTINATION: {
      const LinkDest* d = w.links ? w.links->dest(l.target) : nullptr;
      if (d == nullptr) return t + ", not in this document";
      return t + ", page " + std::to_string(d->page + 1);
    }
    case PdfMark::FILE:
      return "another file: " + t;
    case PdfMark::NAMED:
      return "viewer action: " + t;
    case PdfMark::NONE:
      break;
  }
  return t;
}

namespace {

void showlink(Window& w, const std::string& text) {
  if (text == w.linkshown) return;
  w.linkshown = text;
  w.plat.show_link(text);
}

}  // namespace

void hoverlink(Window& w, int32_t x, int32_t y) {
  const LinkArea* l = linkat(w, x, y);
  showlink(w, l != nullptr ? linktext(w, *l) : std::string());
}

bool followlink(Window& w, int32_t x, int32_t y) {
  const LinkArea* l = linkat(w, x, y);
  if (l == nullptr) return false;
  const std::string text = linktext(w, *l);
  showlink(w, text);
  if (l->kind == PdfMark::DESTINATION) {
    const LinkDest* dest = w.links->dest(l->target);
    if (dest == nullptr) return false;
    const int32_t k = std::max(1, w.d.params.oversample);
    const int32_t vv = std::max(1, pagemap(w).ypix(dest->v) / k);
    if (dest->page != w.curpage) w.scrollrow = 0;
    gotopage(w, dest->page, vv);
    return true;
  }
  if (l->kind != PdfMark::URI) return false;
  if (!openable_uri(l->target)) {
    showlink(w, "Not opened (only http, https and mailto links are): " + text);
    return false;
  }
  // The URI is one argument of the desktop's handler: no shell sees it.
  std::string why;
  if (start_detached({"xdg-open", l->target}, why)) return true;
  w.plat.message_box("Link: " + why + ".", "Link");
  return false;
}

// The dash between the file's name and the page, U+2014 in UTF-8.
constexpr const char* DASH = " \xE2\x80\x94 ";

std::string window_title(const Window& w) {
  // The page shown is the old document's until the new one is set up.
  if (w.settingup && !w.title.empty()) return w.title;
  const DviDoc& doc = w.d.dvi;
  std::string t = "tavrin";
  if (doc.dvifp != nullptr) {
    t = doc.dvifname.substr(doc.dirprefix.size()) + DASH;
    t += doc.npages <= 0 ? std::string("no pages")
                         : "page " + std::to_string(w.curpage + 1) + " of " + std::to_string(doc.npages);
  }
  return t + missingsuffix(w.d.fonts.missing.size());
}

std::string resolution_text(const Window& w) {
  // viewmag / 5 dots per inch in device pels.
  const double dpi = static_cast<double>(w.d.params.viewmag) / 5.0 / (w.dpr > 0.0 ? w.dpr : 1.0);
  return std::to_string(std::lround(dpi)) + " dpi";
}

Paper window_paper(const Window& w) {
  const std::optional<Paper>& p = w.d.dvi.scan.paper();
  return w.d.dvi.dvifp != nullptr && p ? *p : w.syspaper;
}

int32_t fitmag(Window& w, bool whole_page) {
  const int32_t cols = w.plat.client_cols();
  const int32_t rows = std::min<int32_t>(w.plat.client_rows(), w.screenrows);
  const Paper p = window_paper(w);
  int32_t best = magnumber(magtable[0]);
  for (const double m : magtable) {
    const int32_t n = magnumber(m);
    if (paperpels(p.width, n / 5) > cols) break;
    if (whole_page && paperpels(p.height, n / 5) > rows) break;
    best = n;
  }
  return best;
}

std::string missingcount(size_t n) { return std::to_string(n) + (n == 1 ? " font missing" : " fonts missing"); }

std::string missingsuffix(size_t n) { return n == 0 ? std::string() : DASH + missingcount(n); }

void startview(Window& w, const std::string& name) {
  const bool named = !name.empty();
  w.curpage = 0;
  if (named) opendoc(w, name);
  w.magfactor = 1.0;
  w.newmag = false;
  w.newpage = named;
  w.newimage = named;
  w.scrollrow = 0;
  w.scrollcol = 0;
  showmag(w);
  w.typedpage = 0;
  w.typing = false;
}

MRESULT clientproc(Window& w, uint16_t msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE:
      wm_create(w);
      break;
    case WM_DESTROY:
      wm_destroy(w);
      break;
    case WM_COMMAND:
      wm_command(w, short1frommp(mp1));
      break;
    case WM_HELP:
      w.plat.show_text(manualtext(w.manpage), HELP_TITLE);
      break;
    case WM_VSCROLL:
    case WM_HSCROLL:
      wm_scroll(w, msg == WM_VSCROLL, mp2);
      break;
    case WM_FILECHANGED:
      reloaddoc(w, true);
      break;
    case WM_PAINT:
      wm_paint(w);
      break;
    case WM_CHAR:
      wm_char(w, mp1, mp2);
      break;
    case WM_INVERSESEARCH:
      inversesearch(w, short1frommp(mp1), short2frommp(mp1));
      break;
    case WM_FORWARDSEARCH:
      if (mp1 != 0) forwardsearch(w, *reinterpret_cast<const SourcePos*>(mp1));
      break;
    case WM_MOUSEMOVE:
      if (mp2 == 1) {
        showlink(w, "");
      } else {
        hoverlink(w, short1frommp(mp1), short2frommp(mp1));
      }
      break;
    case WM_LINKCLICK:
      followlink(w, short1frommp(mp1), short2frommp(mp1));
      break;
    case WM_MARKEND:
      if (w.mark) {
        w.mark.reset();
        w.plat.invalidate();
      }
      break;
    default:
      break;
  }
  return 0;
}
