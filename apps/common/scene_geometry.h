#pragma once
// Where a shell draws a control and which control a touch lands on, in
// layout units. The desktop and the web shell draw the same scene, so they
// place and hit it by the same rules.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/engine.h"

namespace pf::shell {

// What each control kind is to a shell, one row a kind: how it takes a touch,
// how it is drawn and what the page's reader says of it. hit(), the renderer
// and the web page's mirror read a kind's ways here and nowhere else, so a
// new kind is its name in ControlKind and its row.
struct KindRule {
  ControlKind kind;
  enum class Touch : std::uint8_t {
    Takes,    // the touch is its own
    Through,  // the touch goes on to what lies below
    Covers,   // a picture: covers what lies below unless it is clear
  } touch;
  enum class Body : std::uint8_t {
    Sprite,  // its sprite; the flags below say what goes with it
    Field,   // typed text or its hint, the focus mark and the caret
    Rows,    // a list's rows, kListRowHeight a row, as many as fit
    Reel,    // a reel window: the strip of its "<name>Image" scrolled behind a clip
  } body;
  bool tinted;      // the sprite takes the control's colour
  bool tint_layer;  // with no sprite, a colour that multiplies what lies below
  bool text;        // its text over the sprite
  bool lit;         // lit while the finger is on it (when enabled)
  enum class Said : std::uint8_t {
    Nothing,
    Press,  // a button to press
    Field,  // a text field to type in
    Text,   // its text
    Title,  // its picture's title
    Rows,   // the rows in view
  } said;
};

// clang-format off
inline constexpr KindRule kKindRules[] = {
    //  kind                    touch                      body                      tinted tint_layer text   lit    said
    {ControlKind::Button,    KindRule::Touch::Takes,   KindRule::Body::Sprite, true,  false,     true,  true,  KindRule::Said::Press},
    {ControlKind::Image,     KindRule::Touch::Covers,  KindRule::Body::Sprite, true,  true,      false, false, KindRule::Said::Nothing},
    {ControlKind::Label,     KindRule::Touch::Through, KindRule::Body::Sprite, false, false,     true,  false, KindRule::Said::Text},
    {ControlKind::Panel,     KindRule::Touch::Covers,  KindRule::Body::Sprite, true,  false,     false, false, KindRule::Said::Title},
    {ControlKind::TextField, KindRule::Touch::Takes,   KindRule::Body::Field,  false, false,     false, false, KindRule::Said::Field},
    {ControlKind::List,      KindRule::Touch::Through, KindRule::Body::Rows,   false, false,     false, false, KindRule::Said::Rows},
    {ControlKind::ReelView,  KindRule::Touch::Through, KindRule::Body::Reel,   false, false,     false, false, KindRule::Said::Nothing},
};
// clang-format on

constexpr bool rules_in_kind_order() {
  for (std::size_t i = 0; i < std::size(kKindRules); ++i)
    if (static_cast<std::size_t>(kKindRules[i].kind) != i) return false;
  return true;
}
static_assert(rules_in_kind_order(), "one row a control kind, in ControlKind's order");

inline const KindRule& rule_of(ControlKind k) { return kKindRules[static_cast<std::size_t>(k)]; }

// The height of a list's row, its gap included, in layout units.
inline constexpr float kListRowHeight = 56;

struct Box {
  float x, y, w, h;
};

// How many of a list's rows its place `r` shows, kListRowHeight a row: only
// these are drawn and read out.
inline std::size_t rows_in_view(const Control& c, const Box& r) {
  std::size_t n = 0;
  for (float y = r.y; n < c.rows().size() && !(y + kListRowHeight > r.y + r.h); y += kListRowHeight) ++n;
  return n;
}

// A sprite that paints nothing: the control neither shows nor covers.
inline bool transparent_sprite(const std::string& s) { return s.empty() || s == "none" || s == "mask_light"; }

// A control's layout place, centred or offset. A reel view's own position is
// a scroll, not a move; a control inside a panel moves with it (a centred
// panel takes its buttons along).
inline Box place(const Control& c) {
  const Rect& r = c.rect();
  Box out{r.x, r.y, r.w, r.h};
  if (rule_of(c.kind()).body == KindRule::Body::Reel) return out;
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
    switch (rule_of(c.kind()).touch) {
      case KindRule::Touch::Takes: return &c;
      case KindRule::Touch::Through: continue;
      case KindRule::Touch::Covers:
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
