// The sprite checksum table, run on the art library built by em++ (under
// node, the font packed in as the web page packs it): the browser's pictures
// must be the desktop's pixels.
#include <cinttypes>
#include <cstdio>

#include "../art/art_checksums.h"
#include "art/font.h"
#include "art/painter.h"

int main(int argc, char** argv) {
  const char* font_path = argc > 1 ? argv[1] : "/fonts/DejaVuSans-Bold.ttf";
  auto font = pf::art::Font::from_file(font_path);
  if (!font) {
    std::printf("cannot read the font %s\n", font_path);
    return 1;
  }
  pf::art::Painter painter(font.get());
  int failures = 0;
  for (const auto& c : pf::testing::sprite_checksums) {
    auto img = painter.paint(c.name, c.scale);
    if (!img) {
      std::printf("%s: not painted\n", c.name);
      ++failures;
      continue;
    }
    std::uint64_t sum = pf::art::checksum(*img);
    if (img->w != c.w || img->h != c.h || sum != c.checksum) {
      std::printf("%s at %.3f: %dx%d %016" PRIx64 ", want %dx%d %016" PRIx64 "\n", c.name, static_cast<double>(c.scale),
                  img->w, img->h, sum, c.w, c.h, c.checksum);
      ++failures;
    }
  }
  std::printf("%s\n", failures ? "sprites differ on this build" : "sprites: all checksums match");
  return failures ? 1 : 0;
}
