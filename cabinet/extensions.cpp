/*
 * Reads an image's colour, replaces only its alpha and writes it back.
 */
#include "cabinet/extensions.h"

namespace pf {

void Extensions::SetTransparency(Image* image, float transparency) {
  if (image == nullptr) return;
  Rgba c = image->color();
  c.a = transparency;
  image->set_color(c);
}

}  // namespace pf
