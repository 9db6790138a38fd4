// Paints the installed app's icons with the art library and writes them as
// PNG files (run under node at build time).
#include <cstdio>
#include <string>

#include "art/font.h"
#include "art/painter.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_UNUSED
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// Works through a fixed table of sprite, pixel size and file name, and stops at the first icon
// that cannot be painted or written, so the exit code is 0 only when the whole set is there.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_icons FONT OUTDIR\n");
    return 2;
  }
  auto font = pf::art::Font::from_file(argv[1]);
  pf::art::Painter painter(font.get());
  struct Icon {
    const char* sprite;
    int size;
    const char* file;
  };
  for (const Icon& icon : {Icon{"app_icon", 192, "icon-192.png"}, Icon{"app_icon", 512, "icon-512.png"},
                           Icon{"app_icon_maskable", 512, "icon-maskable-512.png"}}) {
    // The scale is relative to 512: size 192 gives 0.375, and 512 gives 1.
    auto img = painter.paint(icon.sprite, static_cast<float>(icon.size) / 512.0f);
    std::string file = std::string(argv[2]) + "/" + icon.file;
    // A missing picture is caught before its fields are read; rows are tightly packed, four bytes
    // a pixel, hence the stride of w * 4.
    if (!img || !stbi_write_png(file.c_str(), img->w, img->h, 4, img->rgba.data(), img->w * 4)) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
  }
  return 0;
}
