#include "core/diag.h"

#include <cstdarg>
#include <iostream>
#include <vector>

#include "core/driver.h"

Diag::Diag() : err(&std::cerr), out(&std::cout) {}

std::string fmt(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list ap2;
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string s;
  if (n > 0) {
    std::vector<char> buf(static_cast<size_t>(n) + 1);
    std::vsnprintf(buf.data(), buf.size(), format, ap2);
    s.assign(buf.data(), static_cast<size_t>(n));
  }
  va_end(ap2);
  return s;
}

void crlf(std::ostream& os) {
  os.put('\r');
  os.put('\n');
}

void crlf(std::FILE* fp) {
  std::fputc('\r', fp);
  std::fputc('\n', fp);
}

namespace {

bool log_wanted(const Driver& d) { return d.params.logflag && d.diag.logfp == nullptr && !d.diag.logname.empty(); }

bool log_open(const Driver& d) { return d.params.logflag && d.diag.logfp != nullptr && !d.diag.logname.empty(); }

void createlog(Driver& d) {
  d.diag.logfp = std::fopen(d.diag.logname.c_str(), "w+");
  opentrace(d, d.diag.logfp != nullptr, d.diag.logname, "w+");
}

void fputs_plain(const std::string& s, std::FILE* fp) { std::fwrite(s.data(), 1, s.size(), fp); }

}  // namespace

std::string countstr(const Driver& d) {
  const auto& c = d.diag.texcount;
  int last = 0;
  for (int i = 9; i >= 1; --i) {
    if (c[static_cast<size_t>(i)] != 0) {
      last = i;
      break;
    }
  }
  std::string s;
  for (int i = 0; i <= last; ++i) {
    s += std::to_string(c[static_cast<size_t>(i)]);
    if (i < last) s += '.';
  }
  return s;
}

void fatal(Driver& d, const std::string& msg) {
  std::ostream& err = *d.diag.err;
  if (log_wanted(d)) {
    createlog(d);
    if (d.diag.logfp == nullptr) {
      err << "Cannot open log file [" << d.diag.logname << "]";
    } else {
      err << "[Log file [" << d.diag.logname << "] created]";
    }
    crlf(err);
  }
  const std::string counters = "Current TeX page counters: [" + countstr(d) + "]";
  if (log_open(d)) {
    std::FILE* lf = d.diag.logfp;
    crlf(lf);
    fputs_plain(d.params.progname, lf);
    fputs_plain(": FATAL--", lf);
    fputs_plain(msg, lf);
    crlf(lf);
    fputs_plain(counters, lf);
    crlf(lf);
  }
  crlf(err);
  err << d.params.progname << ": FATAL--" << msg;
  crlf(err);
  err << counters;
  crlf(err);
  crlf(err);
  d.diag.errflag = 1;
  throw Fatal(msg);
}

void warning(Driver& d, const std::string& msg) {
  if (d.params.quiet) return;
  std::ostream& err = *d.diag.err;
  if (log_wanted(d)) {
    createlog(d);
    if (d.diag.logfp != nullptr) {
      err << "[Log file [" << d.diag.logname << "] created]";
      crlf(err);
    }
  }
  const std::string counters = "Current TeX page counters: [" + countstr(d) + "]";
  if (log_open(d)) {
    std::FILE* lf = d.diag.logfp;
    crlf(lf);
    fputs_plain(msg, lf);
    crlf(lf);
    fputs_plain(counters, lf);
    crlf(lf);
  }
  if (d.params.logflag && d.diag.logfp == nullptr && !d.diag.logname.empty()) {
    fatal(d, "Cannot open log file [" + d.diag.logname + "]");
  }
  crlf(err);
  err << msg;
  crlf(err);
  if (!d.diag.logname.empty()) {
    err << counters;
    crlf(err);
  }
}

void opentrace(Driver& d, bool stream_ok, const std::string& name, const std::string& mode) {
  std::ostream& err = *d.diag.err;
  if ((d.params.dbgflags & DBG_OPENOK) && stream_ok) {
    err << "%Open [" << name << "] mode [" << mode << "]--[OK]";
    crlf(err);
  }
  if ((d.params.dbgflags & DBG_OPENFAIL) && !stream_ok) {
    err << "%Open [" << name << "] mode [" << mode << "]--[FAILED]";
    crlf(err);
  }
}
