#include "figures/rawps.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "figures/cache.h"

namespace {

// PostScript's sp-like unit of @start's page size: big points times this.
constexpr double START_UNIT = 65781.76;

std::string num(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string colour(Rgb c) {
  return num(c.r / 255.0) + " " + num(c.g / 255.0) + " " + num(c.b / 255.0) + " TeXcolorrgb";
}

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

bool ps_draws_nothing(PsKind kind, std::string_view code) {
  if (kind != PsKind::ps) return false;
  // Written on every page by LaTeX's hypertext package: it shows a dot,
  // clipped away, and only under one version of another interpreter.
  static constexpr std::string_view DISTILLER_FIX =
      "SDict begin /product where{pop product(Distiller)search{pop pop pop version(.)search{exch pop exch "
      "pop(3011)eq{gsave newpath 0 0 moveto closepath clip/Courier findfont 10 scalefont setfont 72 72 "
      "moveto(.)show grestore}if}{pop}ifelse}{pop}ifelse}if end";
  {
    std::string_view t = code;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\n' || t.front() == '\r')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    if (t == DISTILLER_FIX) return true;
  }
  // The executable names of the bookkeeping: the link procedures, pdfmark
  // and what its operands use.
  static constexpr std::string_view KNOWN[] = {"pdfmark",         "cvn", "H.S", "H.R", "H.A", "H.L", "H.B", "H.V",
                                               "BorderArrayPatch"};
  std::vector<std::string_view> names;  // executable names, in order
  size_t i = 0;
  const size_t n = code.size();
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\0'; };
  const auto delim = [&](char c) {
    return space(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
  };
  while (i < n) {
    const char c = code[i];
    if (space(c) || c == '[' || c == ']') {
      ++i;
    } else if (c == '%') {
      while (i < n && code[i] != '\n' && code[i] != '\r') ++i;
    } else if (c == '(') {
      // A string: balanced parentheses, backslash escapes.
      int depth = 0;
      for (; i < n; ++i) {
        if (code[i] == '\\') {
          ++i;
        } else if (code[i] == '(') {
          ++depth;
        } else if (code[i] == ')' && --depth == 0) {
          break;
        }
      }
      if (i >= n) return false;
      ++i;
    } else if (c == '<' && i + 1 < n && code[i + 1] == '<') {
      i += 2;
    } else if (c == '>' && i + 1 < n && code[i + 1] == '>') {
      i += 2;
    } else if (c == '<') {
      const size_t e = code.find('>', i);
      if (e == std::string_view::npos) return false;
      i = e + 1;
    } else if (c == '{') {
      // Only an object reference {Name}, never a procedure.
      size_t e = i + 1;
      while (e < n && !delim(code[e])) ++e;
      if (e == i + 1 || e >= n || code[e] != '}') return false;
      i = e + 1;
    } else if (c == '/' || c == ')' || c == '>' || c == '}') {
      if (c != '/') return false;
      ++i;
      if (i < n && code[i] == '/') return false;  // an immediately evaluated name
      while (i < n && !delim(code[i])) ++i;
    } else {
      const size_t b = i;
      while (i < n && !delim(code[i])) ++i;
      const std::string_view tok = code.substr(b, i - b);
      const bool number = tok.find_first_not_of("0123456789.+-eE#") == std::string_view::npos &&
                          tok.find_first_of("0123456789") != std::string_view::npos;
      if (!number) names.push_back(tok);
    }
  }
  if (names.size() < 3 || names[0] != "SDict" || names[1] != "begin" || names.back() != "end") return false;
  for (size_t k = 2; k + 1 < names.size(); ++k) {
    if (std::find(std::begin(KNOWN), std::end(KNOWN), names[k]) == std::end(KNOWN)) return false;
  }
  return true;
}

bool ps_special(std::string_view text, PsKind& kind, std::string_view& code) {
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t' || text[0] == '\n' || text[0] == '\r')) {
    text.remove_prefix(1);
  }
  if (starts(text, "ps::")) {
    kind = PsKind::psraw;
    code = text.substr(4);
  } else if (starts(text, "ps:")) {
    kind = PsKind::ps;
    code = text.substr(3);
  } else if (starts(text, "\"")) {
    kind = PsKind::quoted;
    code = text.substr(1);
  } else {
    return false;
  }
  return true;
}

std::string read_prologue(const PsPrologue& files, std::vector<std::string>& texts) {
  texts.clear();
  std::vector<const std::string*> order{&files.texpro};
  for (const std::string& h : files.headers) order.push_back(&h);
  order.push_back(&files.specialpro);
  order.push_back(&files.colorpro);
  for (const std::string* path : order) {
    std::string bytes;
    std::string why = read_ps_file(*path, bytes);
    if (!why.empty()) {
      texts.clear();
      return why;
    }
    texts.push_back(std::move(bytes));
  }
  return std::string();
}

std::string rawps_program(const RawPsPage& page, const std::vector<std::string>& prologue) {
  const int32_t xo = page.xorigin < 0 ? page.xdpi : page.xorigin;
  const int32_t yo = page.yorigin < 0 ? page.ydpi : page.yorigin;
  std::string s = "%!PS\n";
  for (const std::string& p : prologue) {
    s += p;
    s += '\n';
  }
  if (!page.literals.empty()) {
    s += "TeXDict begin @defspecial\n";
    for (const std::string& l : page.literals) {
      s += l;
      s += '\n';
    }
    s += "@fedspecial end\n";
  }
  // @start takes the page's size in its own unit; the height puts the DVI
  // origin one inch below the top edge of the device.
  const double hsize = page.width * 72.0 / page.xdpi * START_UNIT;
  const double vsize = page.height * 72.0 / page.ydpi * START_UNIT;
  s += "TeXDict begin " + num(hsize) + " " + num(vsize) + " " + std::to_string(page.dvimag) + " " +
       std::to_string(page.xdpi) + " " + std::to_string(page.ydpi) + " (page) @start end\n";
  s += "TeXDict begin 1 0 bop\n";
  if (xo != page.xdpi || yo != page.ydpi) {
    s += std::to_string(static_cast<int64_t>(xo) - page.xdpi) + " " +
         std::to_string(static_cast<int64_t>(yo) - page.ydpi) + " TR 0 0 moveto\n";
  }
  Rgb current = INK_BLACK;
  for (const PsSpecial& sp : page.specials) {
    if (!(sp.colour == current)) {
      s += colour(sp.colour) + "\n";
      current = sp.colour;
    }
    const std::string at = std::to_string(static_cast<int64_t>(sp.hh) - xo) + " " +
                           std::to_string(static_cast<int64_t>(sp.vv) - yo) + " a\n";
    std::string_view code = sp.code;
    switch (sp.kind) {
      case PsKind::ps:
        s += at;
        s += ' ';
        s.append(code);
        s += '\n';
        break;
      case PsKind::psraw:
        if (starts(code, "[begin]")) {
          s += at;
          code.remove_prefix(7);
        } else if (starts(code, "[end]")) {
          code.remove_prefix(5);
        }
        s += ' ';
        s.append(code);
        s += '\n';
        break;
      case PsKind::quoted:
        s += at;
        s += "@beginspecial @setspecial\n ";
        s.append(code);
        s += "\n@endspecial\n";
        break;
    }
  }
  s += "eop end\n";
  return s;
}

std::string render_rawps(const RawPsPage& page, const std::vector<std::string>& prologue, const GsOptions& opt,
                         RgbaImage& out) {
  out = RgbaImage();
  return gs_render(rawps_program(page, prologue), GsPage{page.width, page.height, page.xdpi, page.ydpi}, opt, out);
}

std::string render_rawps(const RawPsPage& page, const PsPrologue& files, const GsOptions& opt, RgbaImage& out) {
  out = RgbaImage();
  std::vector<std::string> prologue;
  std::string why = read_prologue(files, prologue);
  if (!why.empty()) return why;
  return render_rawps(page, prologue, opt, out);
}
