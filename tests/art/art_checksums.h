// A few sprites and the checksum of their pixels, painted in the DejaVu Sans
// Bold font of fonts-dejavu-core 2.37. The native tests and the web build's
// check (tests/web/art_check.cpp, run under node) read the same table, so a
// sprite is the same pixels in the desktop and in the browser.
#pragma once

#include <cstdint>

namespace pf::testing {

struct SpriteChecksum {
  const char* name;
  float scale;
  int w, h;
  std::uint64_t checksum;
};

inline const SpriteChecksum sprite_checksums[] = {
#include "art_checksums.inc"
};

}  // namespace pf::testing
