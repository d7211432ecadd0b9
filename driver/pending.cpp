// TEMPORARY during bring-up: weak definitions of routines whose modules are
// being written in parallel. A module's real (strong) definition replaces the
// weak one at link time. This file is deleted once every module exists.
#include <stdexcept>

#include "driver/driver.h"
#include "dvi/dviinit.h"
#include "dvi/interp.h"
#include "fonts/fonts.h"
#include "raster/page.h"
#include "raster/setchar.h"

#define PENDING(sig) \
  __attribute__((weak)) sig { throw std::logic_error("not built yet: " #sig); }

PENDING(void dviinit(Driver&, const std::string&))
PENDING(void findpost(Driver&))
PENDING(void readpost(Driver&))
PENDING(void getfntdf(Driver&))
PENDING(void getpgtab(Driver&, int32_t))
PENDING(void dviterm(Driver&))
PENDING(double compute_conv(Driver&))
PENDING(std::string readcomment(Driver&))
PENDING(void prtpage(Driver&, int32_t))
PENDING(void hmove(Driver&, int32_t))
PENDING(void vmove(Driver&, int32_t))
PENDING(void dorule(Driver&, int32_t, int32_t, bool))
PENDING(void setfntnm(Driver&, int32_t))
PENDING(void special(Driver&, const std::string&))
PENDING(void skipfntdf(Driver&))
PENDING(void page_setup(Driver&, int32_t, int32_t, int32_t, int32_t))
PENDING(void page_setup_dpi(Driver&, int32_t, int32_t, int32_t, int32_t))
PENDING(void initrows(Driver&))
PENDING(void clearpage(Driver&))
PENDING(void paintrule(Driver&, int16_t, int16_t, int16_t, int16_t))
PENDING(void copyband(Driver&, int16_t))
PENDING(void setchar(Driver&, uint32_t, bool))
PENDING(void dispchar(Driver&, uint32_t))
PENDING(void setxycp(Driver&, int16_t, int16_t))
PENDING(void readfont(Driver&, uint32_t))
PENDING(font_entry* findfont(Driver&, int32_t))
PENDING(int32_t compute_font_mag(Driver&, const font_entry&))
PENDING(void release_fonts(Driver&))
PENDING(std::vector<std::string> fontnames(const Driver&, const std::string&, const std::string&, int32_t))
PENDING(SubstAnswer fontsub(Driver&, const std::string&, int32_t))
PENDING(void openfont(Driver&, const std::string&))
PENDING(void release_block(Driver&, ByteStream*))
PENDING(void closefonts(Driver&))
PENDING(void closeall(Driver&))
PENDING(std::string resolve_dir(const Driver&, const std::string&))
PENDING(void reldfont(Driver&, font_entry&))
PENDING(int readpk(Driver&))
PENDING(int readgf(Driver&))
PENDING(int readpxl(Driver&))
PENDING(void skpkspec(Driver&))
PENDING(void skgfspec(Driver&))
PENDING(void loadchar(Driver&, uint32_t))
PENDING(void putrow(Driver&, int, int))
PENDING(void zerorow(Driver&))
PENDING(int16_t charpk(Driver&, int, RowFn))
PENDING(int16_t charpxl(Driver&, int, RowFn))
PENDING(int16_t chargf(Driver&, int, RowFn))
PENDING(bool getbit(Driver&))
PENDING(int getnyb(Driver&))
PENDING(int32_t packednum(Driver&))
