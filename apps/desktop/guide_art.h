// The pictures that teach the game: the win line's marks and the pages of
// the how-to-play panel, made from the cabinet's own pictures.
#pragma once

#include <SDL.h>

#include <string_view>

#include "apps/desktop/painter.h"

namespace pf::desktop {

// A new surface for a guide picture, or nullptr when the name is not one.
SDL_Surface* paint_guide(Painter& painter, std::string_view name);

}  // namespace pf::desktop
