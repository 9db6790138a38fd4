// Which addresses the desktop hands to the browser.
#pragma once

#include <string_view>

namespace pf::desktop {

// True for an http:// or https:// address with a host and no spaces or
// control characters; anything else (file:, javascript:, a bare word, an
// option-like text) is refused.
bool link_allowed(std::string_view address);

}  // namespace pf::desktop
