#include "apps/common/renderer.h"

#include <algorithm>
#include <cmath>

namespace pf::shell {

namespace {

std::uint8_t to8(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

std::uint32_t pack(Rgba c) {
  return (std::uint32_t{to8(c.r)} << 24) | (std::uint32_t{to8(c.g)} << 16) | (std::uint32_t{to8(c.b)} << 8) | to8(c.a);
}

// What a frame or a control would show, folded into one number (FNV-1a),
// so an unchanged one is known without drawing it.
struct Fingerprint {
  std::uint64_t h = 1469598103934665603ull;
  void mix(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  }
  template <class T>
  void num(T v) {
    mix(&v, sizeof v);
  }
  void str(const std::string& s) {
    num(s.size());
    mix(s.data(), s.size());
  }
  void colour(const Rgba& c) { num(c.r), num(c.g), num(c.b), num(c.a); }
  void rows(const Control& c) {
    for (const auto& row : c.rows())
      for (const auto& [k, v] : row) str(k), str(v);
  }
};

bool plain_sprite(std::string_view s) { return s.empty() || s == "none"; }

// Folds in every control of a scene: whether it shows, and of a shown one
// its picture and text and what `more` adds.
template <class More>
void fold_shown(Fingerprint& f, const Scene& scene, More more) {
  for (const auto& up : scene.controls()) {
    const Control& c = *up;
    const bool v = c.visible();
    f.num(v);
    if (!v) continue;
    f.str(c.sprite()), f.str(c.text());
    more(c);
  }
}

}  // namespace

bool overlaps(const Box& a, const Box& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// --- pictures ---

void PictureBook::clear() {
  for (auto& [n, p] : pictures_)
    if (p.id) sink_.release(p.id);
  for (auto& [k, id] : texts_)
    if (id) sink_.release(id);
  pictures_.clear();
  texts_.clear();
}

void PictureBook::set_scale(float scale) {
  if (!(scale > 0) || std::fabs(scale - scale_) < 0.001f) return;
  clear();
  scale_ = scale;
}

Picture PictureBook::upload(const art::Image& img) {
  Picture p;
  if (img.w <= 0 || img.h <= 0) return p;
  p.w = img.w;
  p.h = img.h;
  bool clear = true, flat = true;
  for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
    clear = clear && img.rgba[i + 3] == 0;
    flat = flat && std::equal(img.rgba.begin() + static_cast<std::ptrdiff_t>(i),
                              img.rgba.begin() + static_cast<std::ptrdiff_t>(i + 4), img.rgba.begin());
  }
  if (clear) return p;  // an unlit mask: nothing to draw
  if (flat) {
    p.flat = true;
    p.colour = {img.rgba[0], img.rgba[1], img.rgba[2], img.rgba[3]};
  }
  p.id = ++next_;
  sink_.upload(p.id, img);
  return p;
}

const Picture& PictureBook::get(std::string_view name) {
  if (auto it = pictures_.find(name); it != pictures_.end()) return it->second;
  Picture out;
  if (!plain_sprite(name)) {
    std::optional<art::Image> img = sink_.load(name);
    if (!img) {
      img = painter_.paint(name, scale_);
      if (img && painter_.stand_in(name))
        log_.line("no sprite named \"" + std::string(name) + "\"; drawn as a stand-in from its name");
    }
    if (!img) {
      log_.line("no sprite named \"" + std::string(name) + "\"; drawn as a placeholder");
      img = painter_.placeholder(name, scale_);
    }
    out = upload(*img);
  }
  return pictures_.emplace(std::string(name), out).first->second;
}

void PictureBook::warm(const std::string& name) {
  if (pictures_.count(name)) return;
  if (std::optional<art::Image> img = painter_.paint(name, scale_)) pictures_.emplace(name, upload(*img));
}

void PictureBook::trim_texts() {
  if (texts_.size() <= 512) return;
  for (auto& [k, id] : texts_)
    if (id) sink_.release(id);
  texts_.clear();
}

int PictureBook::text_box(std::string_view text, int w, int h, Rgba color, TextStyle style) {
  auto key = std::make_tuple(std::string(text), w, h, pack(color), static_cast<int>(style));
  if (auto it = texts_.find(key); it != texts_.end()) return it->second;
  trim_texts();
  art::Color8 ink{to8(color.r), to8(color.g), to8(color.b), 255};
  int id = upload(painter_.text_box(text, w, h, ink, style != TextStyle::Plain, scale_, style == TextStyle::Hint)).id;
  texts_[key] = id;
  return id;
}

int PictureBook::row_box(const Control::Row& row, int w, int h) {
  std::string key;
  for (const auto& [k, v] : row) key += k + '\x1f' + v + '\x1e';
  auto tkey = std::make_tuple(key, w, h, std::uint32_t{0}, -1);
  if (auto it = texts_.find(tkey); it != texts_.end()) return it->second;
  trim_texts();
  auto field = [&](const std::string& k) {
    auto it = row.find(k);
    return it == row.end() ? std::string() : it->second;
  };
  auto cell = [&](const std::string& k) {
    return art::Painter::RowText{field(k), art::parse_rgb(field(k + ".color"), {255, 255, 255, 255})};
  };
  int id = upload(painter_.row_box(cell("rank"), cell("playername"), cell("score"), w, h, scale_)).id;
  texts_[tkey] = id;
  return id;
}

// --- the draw list ---

namespace {

class ListMaker {
public:
  ListMaker(const FrameLook& look, PictureBook& pictures, std::vector<DrawOp>& out)
      : look_(look), pics_(pictures), out_(out) {}

  void fill(Box r, Rgba c) { out_.push_back({DrawOp::kFill, 0, {0, 0, -1, -1}, r, c}); }
  void picture(int id, Box dst, Rgba c, Box src = {0, 0, -1, -1}) {
    if (id && c.a > 0) out_.push_back({DrawOp::kPicture, id, src, dst, c});
  }
  // A named picture: a flat one as its colour, tinted and faded.
  void sprite(const std::string& name, Box dst, Rgba c) {
    const Picture& p = pics_.get(name);
    if (!p.id) return;
    if (!p.flat) return picture(p.id, dst, c);
    const float k = 1.0f / 255.0f;
    const Rgba flat{p.colour.r * k * c.r, p.colour.g * k * c.g, p.colour.b * k * c.b, p.colour.a * k * c.a};
    if (flat.a > 0) fill(dst, flat);
  }
  void text(const Control& c, Box r, PictureBook::TextStyle style, const std::string& text) {
    const int lw = static_cast<int>(r.w), lh = static_cast<int>(r.h);  // text is laid out in layout pixels
    if (text.empty() || lw < 1 || lh < 1) return;
    picture(pics_.text_box(text, lw, lh, c.color(), style), r, {1, 1, 1, 1});
  }

  void control(Scene& scene, const Control& c, Box r);

private:
  void reel(Scene& scene, const Control& reel, Box r);
  void field(const Control& c, Box r);
  void rows(const Control& c, Box r);
  const FrameLook& look_;
  PictureBook& pics_;
  std::vector<DrawOp>& out_;
};

void ListMaker::control(Scene& scene, const Control& c, Box r) {
  const KindRule& rule = rule_of(c.kind());
  switch (rule.body) {
    case KindRule::Body::Reel: fill(r, {250 / 255.0f, 248 / 255.0f, 236 / 255.0f, 1}); return reel(scene, c, r);
    case KindRule::Body::Field: return field(c, r);
    case KindRule::Body::Rows: return rows(c, r);
    case KindRule::Body::Sprite: break;
  }
  const Rgba& col = c.color();
  if (!plain_sprite(c.sprite())) sprite(c.sprite(), r, rule.tinted ? col : Rgba{1, 1, 1, 1});
  // A plain colour layer: multiplies what lies below by its colour (white
  // leaves it as it is), as the reel tints do.
  else if (rule.tint_layer && !(col.r == 1 && col.g == 1 && col.b == 1))
    out_.push_back({DrawOp::kMultiply, 0, {0, 0, -1, -1}, r, col});
  if (rule.text) text(c, r, PictureBook::TextStyle::Plain, c.text());
  // A press lights the button while the finger is on it.
  if (rule.lit && look_.pressed == &c && c.enabled()) fill(r, {1, 1, 0.85f, 0.28f});
}

void ListMaker::reel(Scene& scene, const Control& reel, Box r) {
  Control* art = scene.find(reel.name() + "Image");
  if (!art || !art->visible()) return;
  const Picture& strip = pics_.get(art->sprite());
  if (!strip.id) return;
  // The strip holds 16 stops from stop 1 at the top; a scroll of y puts
  // stop 16 (1 - y) on the middle row, and the view shows three rows.
  const float cell_src = static_cast<float>(strip.h) / 16.0f;
  const float cell = r.h / 3.0f;
  const float stop = 16.0f * (1.0f - reel.y());
  out_.push_back({DrawOp::kClip, 0, {0, 0, -1, -1}, r, {1, 1, 1, 1}});
  const int first = static_cast<int>(std::floor(stop)) - 2, last = static_cast<int>(std::ceil(stop)) + 2;
  for (int k = first; k <= last; ++k) {
    int wrapped = ((k - 1) % 16 + 16) % 16;  // 0-based cell of stop k
    Box src{0, static_cast<float>(std::lround(static_cast<float>(wrapped) * cell_src)), static_cast<float>(strip.w),
            static_cast<float>(std::lround(cell_src))};
    Box dst{r.x, r.y + r.h / 2 + (static_cast<float>(k) - stop - 0.5f) * cell, r.w, cell + 0.5f};
    out_.push_back({DrawOp::kPicture, strip.id, src, dst, art->color()});
  }
  out_.push_back({DrawOp::kUnclip, 0, {0, 0, -1, -1}, r, {1, 1, 1, 1}});
}

void ListMaker::field(const Control& c, Box r) {
  if (!look_.fields || r.w < 1 || r.h < 1) return;
  // An empty field shows its hint in grey; the hint is not its text.
  const bool hint = c.text().empty();
  const std::string& shown = hint ? c.placeholder() : c.text();
  text(c, r, hint ? PictureBook::TextStyle::Hint : PictureBook::TextStyle::Field, shown);
  if (look_.focused != &c) return;
  // The focus mark, and the caret after the last character (before the hint).
  const float px = look_.pixel, k = std::max(2.0f * px, 3.0f);
  const Rgba mark{1, 200 / 255.0f, 40 / 255.0f, 1};
  fill({r.x - k, r.y - k, r.w + 2 * k, k}, mark);
  fill({r.x - k, r.y + r.h, r.w + 2 * k, k}, mark);
  fill({r.x - k, r.y, k, r.h}, mark);
  fill({r.x + r.w, r.y, k, r.h}, mark);
  if (!look_.caret) return;
  const float tw = pics_.text_width(shown, static_cast<int>(r.w), static_cast<int>(r.h));
  const float cx =
      hint ? r.x + r.w / 2 - tw / 2 - 6 * px : std::min(r.x + r.w / 2 + tw / 2 + 2 * px, r.x + r.w - 10 * px);
  fill({cx, r.y + r.h * 0.2f, std::max(2.0f * px, 3.0f), r.h * 0.6f}, {20 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1});
}

void ListMaker::rows(const Control& c, Box r) {
  // Only the rows that fit are made and drawn.
  const std::size_t n = rows_in_view(c, r);
  float y = r.y;
  for (std::size_t i = 0; i < n; ++i, y += kListRowHeight) {
    Box rr{r.x, y, r.w, kListRowHeight - 4};
    picture(pics_.row_box(c.rows()[i], static_cast<int>(rr.w), static_cast<int>(rr.h)), rr, {1, 1, 1, 1});
  }
}

// The reel window: the reel views' places, and the art they scroll.
struct ReelWindow {
  std::vector<Box> reels;
  std::vector<const Control*> art;
  explicit ReelWindow(Scene& scene) {
    for (const auto& c : scene.controls())
      if (rule_of(c->kind()).body == KindRule::Body::Reel) {
        reels.push_back(place(*c));
        if (Control* a = scene.find(c->name() + "Image")) art.push_back(a);
      }
  }
  bool is_art(const Control* c) const { return std::find(art.begin(), art.end(), c) != art.end(); }
  bool over(const Box& r) const {
    return std::any_of(reels.begin(), reels.end(), [&](const Box& q) { return overlaps(q, r); });
  }
};

}  // namespace

void draw_list(Scene& scene, const FrameLook& look, PictureBook& pictures, std::vector<DrawOp>& out) {
  out.clear();
  ListMaker make(look, pictures, out);
  make.fill({0, 0, kLayoutWidth, kLayoutHeight}, {26 / 255.0f, 10 / 255.0f, 32 / 255.0f, 1});
  const ReelWindow window(scene);
  const bool shaking = look.shake_x != 0 || look.shake_y != 0;
  for (const auto& up : scene.controls()) {
    const Control& c = *up;
    if (!c.visible() || window.is_art(&c)) continue;
    Box r = place(c);
    // Every control that lies over a reel view shakes with it.
    if (shaking && window.over(r)) r.x += look.shake_x, r.y += look.shake_y;
    make.control(scene, c, r);
  }
}

// --- what changed ---

Changes::Look Changes::look_of(const Control& c, const FrameLook& look, bool caret) {
  Look out;
  if (!c.visible()) return out;
  Fingerprint f;
  f.str(c.sprite()), f.str(c.text()), f.str(c.placeholder());
  f.colour(c.color());
  f.num(c.x()), f.num(c.y()), f.num(caret), f.num(look.pressed == &c && c.enabled());  // lit while pressed
  f.rows(c);
  // Anything over the reel window moves with the shake; the whole of it is
  // taken as moved while the cabinet shakes.
  Box r = place(c);
  const float sx = std::fabs(look.shake_x), sy = std::fabs(look.shake_y);
  f.num(look.shake_x), f.num(look.shake_y);
  out.place = {r.x - sx, r.y - sy, r.w + 2 * sx, r.h + 2 * sy};
  f.num(out.place.x), f.num(out.place.y), f.num(out.place.w), f.num(out.place.h);
  out.hash = f.h | 1;  // never 0, the hash of a hidden control
  return out;
}

bool SaidChanges::unchanged(const Scene& scene, std::uint64_t extra) {
  Fingerprint f;
  f.num(extra), f.num(reinterpret_cast<std::uintptr_t>(&scene)), f.num(scene.controls().size());
  fold_shown(f, scene, [&f](const Control& c) {
    // Whether it covers what lies below (a touch, the reader's order), not
    // how far it is faded.
    f.num(c.enabled()), f.num(c.opacity() <= 0);
    const Box r = place(c);
    f.num(r.x), f.num(r.y), f.num(r.w), f.num(r.h);
    if (rule_of(c.kind()).body != KindRule::Body::Rows) return;
    const std::size_t n = rows_in_view(c, r);
    f.num(n);
    for (std::size_t i = 0; i < n; ++i)
      for (const auto& [k, text] : c.rows()[i]) f.str(k), f.str(text);
  });
  const bool same = valid_ && f.h == last_;
  valid_ = true;
  last_ = f.h;
  return same;
}

bool Changes::unchanged(const Scene& scene, const FrameLook& look, std::uint64_t extra) {
  Fingerprint f;
  f.num(look.pixel), f.num(look.shake_x), f.num(look.shake_y), f.num(extra);
  f.num(reinterpret_cast<std::uintptr_t>(&scene));
  f.num(reinterpret_cast<std::uintptr_t>(look.focused)), f.num(look.focused && look.caret);
  f.num(reinterpret_cast<std::uintptr_t>(look.pressed));
  fold_shown(f, scene, [&f](const Control& c) {
    f.colour(c.color());
    f.num(c.x()), f.num(c.y()), f.num(c.centred());
    if (rule_of(c.kind()).body == KindRule::Body::Rows) f.num(c.rows().size()), f.rows(c);
  });
  const bool same = valid_ && f.h == last_;
  last_ = f.h;
  return same;
}

std::optional<Box> Changes::changed_part(const Scene& scene, const FrameLook& look) {
  const auto& controls = scene.controls();
  std::vector<Look> looks(controls.size());
  for (std::size_t i = 0; i < controls.size(); ++i)
    looks[i] = look_of(*controls[i], look, look.focused == controls[i].get() && look.caret);
  const bool partial = valid_ && looks_.size() == looks.size() && &scene == last_scene_ && look.pixel == last_pixel_;
  std::swap(looks_, looks);  // looks: the last frame's
  last_scene_ = &scene;
  last_pixel_ = look.pixel;
  valid_ = true;
  if (!partial) return std::nullopt;
  Box dirty{0, 0, 0, 0};
  bool any = false;
  auto add = [&](const Box& r) {
    if (r.w <= 0 || r.h <= 0) return;
    if (!any) return void((dirty = r, any = true));
    const float x0 = std::min(dirty.x, r.x), y0 = std::min(dirty.y, r.y);
    const float x1 = std::max(dirty.x + dirty.w, r.x + r.w), y1 = std::max(dirty.y + dirty.h, r.y + r.h);
    dirty = {x0, y0, x1 - x0, y1 - y0};
  };
  // A little room for anti-aliased edges and the focus mark.
  const float pad = 4 + 2 * look.pixel;
  auto padded = [pad](Box r) { return Box{r.x - pad, r.y - pad, r.w + 2 * pad, r.h + 2 * pad}; };
  for (std::size_t i = 0; i < looks.size(); ++i)
    if (looks[i].hash != looks_[i].hash) add(padded(looks[i].place)), add(padded(looks_[i].place));
  // Screen-sized layers (backgrounds painted to size, the flat dimming
  // layer) look the same cut or whole.
  for (bool grew = any; grew;) {
    grew = false;
    for (const Look& l : looks_) {
      if (l.place.w <= 0 || l.place.w >= kLayoutWidth - look.pixel || !overlaps(l.place, dirty)) continue;
      const Box before = dirty;
      add(l.place);
      grew = grew || before.x != dirty.x || before.y != dirty.y || before.w != dirty.w || before.h != dirty.h;
    }
  }
  return dirty;
}

}  // namespace pf::shell
