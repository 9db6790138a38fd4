#pragma once
// Where a shell draws a control and which control a touch lands on, in
// layout units. The desktop and the web shell draw the same scene, so they
// place and hit it by the same rules.
#include <string>

#include "platform/engine.h"

namespace pf::shell {

struct Box {
  float x, y, w, h;
};

// A sprite that paints nothing: the control neither shows nor covers.
inline bool transparent_sprite(const std::string& s) { return s.empty() || s == "none" || s == "mask_light"; }

// A control's layout place, centred or offset. A reel view's own position is
// a scroll, not a move; a control inside a panel moves with it (a centred
// panel takes its buttons along).
inline Box place(const Control& c) {
  const Rect& r = c.rect();
  Box out{r.x, r.y, r.w, r.h};
  if (c.kind() == ControlKind::ReelView) return out;
  if (c.centred()) {
    out.x = (kLayoutWidth - r.w) / 2;
    out.y = (kLayoutHeight - r.h) / 2;
  }
  out.x += c.x();
  out.y += c.y();
  if (const Control* p = c.parent()) {
    Box pp = place(*p);
    out.x += pp.x - p->rect().x;
    out.y += pp.y - p->rect().y;
  }
  return out;
}

// The button or text field under a point of the layout, or nullptr when
// nothing takes the touch or a picture above it covers it.
inline Control* hit(Scene& scene, float x, float y) {
  const auto& controls = scene.controls();
  for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
    Control& c = **it;
    if (!c.visible()) continue;
    Box r = place(c);
    if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) continue;
    switch (c.kind()) {
      case ControlKind::Button:
      case ControlKind::TextField: return &c;
      case ControlKind::Label:
      case ControlKind::List:
      case ControlKind::ReelView: continue;
      case ControlKind::Image:
      case ControlKind::Panel:
        // A picture over the point takes the touch; clear ones let it through.
        if (transparent_sprite(c.sprite()) || c.opacity() <= 0) continue;
        return nullptr;
    }
  }
  return nullptr;
}

// Whether a touch at the middle of a control reaches it: a control under an
// open panel (and its dimming layer) takes no touch, no key and no press
// from the page's mirror.
inline bool reachable(Scene& scene, const Control& c) {
  const Box r = place(c);
  return hit(scene, r.x + r.w / 2, r.y + r.h / 2) == &c;
}

}  // namespace pf::shell
