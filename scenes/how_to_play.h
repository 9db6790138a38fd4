// The how-to-play panel of the menu and the machine: a few short pages, each
// a picture and a few lines, turned with next and back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace pf {

struct HowToPlayPage {
  std::string picture;  // the sprite of the page's picture
  std::string text;
};

// The pages, in the order they are shown.
const std::vector<HowToPlayPage>& how_to_play_pages();

// Appends the panel and its controls to a layout (after the scene's own
// panels, so it is drawn over the dimming layer).
void add_how_to_play(std::vector<ControlSpec>& layout);

// Binds the panel of a started scene: "HowToPlayButton" opens it on its first
// page, "howto_next" and "howto_prev" turn the pages, "howto_close" closes it.
// `click` is the scene's own button sound. The handlers live as long as the
// scene; the panel starts hidden and centred.
void attach_how_to_play(Scene& scene, std::function<void()> click);

}  // namespace pf
