// The context that owns the state of every subsystem of one run.
#pragma once

#include "core/diag.h"
#include "core/params.h"
#include "dvi/dvidoc.h"
#include "fonts/fontrec.h"
#include "raster/pagebitmap.h"

struct Driver {
  Params params;
  Diag diag;
  DviDoc dvi;
  FontTable fonts;
  PageBitmap page;

  Driver() = default;
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;
  ~Driver();
};
