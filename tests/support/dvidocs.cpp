#include "support/dvidocs.h"

#include "dvi/dviinit.h"

namespace tt {

std::string open_document(Driver& d, const TempDir& dir, const Bytes& bytes, const std::string& name) {
  const std::string path = dir.write(name, bytes);
  dviinit(d, path);
  readpost(d);
  return path;
}

Bytes numbered_pages(int n, uint16_t maxstack) {
  DviBuilder b;
  b.pre();
  for (int i = 1; i <= n; ++i) b.bop({i}).eop();
  b.post(25400000, 473628672, 1000, maxstack, static_cast<uint16_t>(n));
  b.post_post();
  return b.b;
}

}  // namespace tt
