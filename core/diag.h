// Diagnostics: fatal errors, warnings, the page counters and the log file.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <iosfwd>
#include <stdexcept>
#include <string>

struct Driver;

// Thrown by fatal() once its report is written; the entry point catches it and
// calls endrun().
struct Fatal : std::runtime_error {
  explicit Fatal(const std::string& m) : std::runtime_error(m) {}
};

// Thrown by the page interpreter when it meets post, after dviterm: the run
// ends normally.
struct EndOfRun : std::exception {
  const char* what() const noexcept override { return "post command ends the run"; }
};

struct Diag {
  std::string logname;
  std::FILE* logfp = nullptr;
  int16_t errflag = 0;
  std::array<int32_t, 10> texcount{};
  std::ostream* err;  // standard error stream of the run
  std::ostream* out;  // standard output stream of the run
  Diag();
};

// printf-style formatting into a string that grows to fit.
std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a fatal error on the error stream and in the log (created if need
// be), with the page counters; sets errflag and throws Fatal.
[[noreturn]] void fatal(Driver& d, const std::string& msg);
// Reports a warning like fatal() but goes on; nothing when quiet.
void warning(Driver& d, const std::string& msg);
// The TeX page counters of the page being drawn, as "1.0.3" (trailing zeros left out).
std::string countstr(const Driver& d);
// Traces the open of a file when the debug bits ask for it; stream_ok: whether
// the open succeeded.
void opentrace(Driver& d, bool stream_ok, const std::string& name, const std::string& mode);

// Writes CR LF.
void crlf(std::ostream& os);
void crlf(std::FILE* fp);
