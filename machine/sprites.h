// The cabinet's sprite names that the lamps and flashers set many times a
// second, made once: setting one that a control already shows costs a compare.
#pragma once

#include "platform/engine.h"

namespace pf::sprites {

extern const SpriteName mask_light, mask_dark;
extern const SpriteName none, red, blue;
extern const SpriteName start, start1, cancel, cancel1, lookup, lookup1;
extern const SpriteName holdbutton_light, holdbutton_dark;

}  // namespace pf::sprites
