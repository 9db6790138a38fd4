/*
 * Defines the shared sprite names once, each built from the same text as its identifier, for lamp
 * and flasher code to reuse.
 */
#include "machine/sprites.h"

namespace pf::sprites {

const SpriteName mask_light{"mask_light"}, mask_dark{"mask_dark"};
const SpriteName none{"none"}, red{"red"}, blue{"blue"};
const SpriteName start{"start"}, start1{"start1"}, cancel{"cancel"}, cancel1{"cancel1"}, lookup{"lookup"},
    lookup1{"lookup1"};
const SpriteName holdbutton_light{"holdbutton_light"}, holdbutton_dark{"holdbutton_dark"};

}  // namespace pf::sprites
