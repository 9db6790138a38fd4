// The one helper that the scenes share outside their controllers.
#pragma once

#include "platform/engine.h"

namespace pf {

class Extensions {
public:
  // Keeps the image's red, green and blue and sets its alpha; a missing
  // image (null) is left alone.
  static void SetTransparency(Image* image, float transparency);
};

}  // namespace pf
