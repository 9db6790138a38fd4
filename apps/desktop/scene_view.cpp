#include "apps/desktop/scene_view.h"
#include "apps/common/scene_geometry.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace pf::desktop {

namespace {

Uint8 to8(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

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
};

std::uint32_t pack(Rgba c) {
  return (std::uint32_t{to8(c.r)} << 24) | (std::uint32_t{to8(c.g)} << 16) | (std::uint32_t{to8(c.b)} << 8) | to8(c.a);
}

using shell::transparent_sprite;

// A sprite name used as a file name under the asset folder: folders allowed,
// nothing absolute and no climbing out.
bool safe_asset_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::filesystem::path p{std::string(name)};
  for (const auto& part : p)
    if (part == ".." || part == ".") return false;
  return true;
}

bool overlaps(const SDL_FRect& a, const SDL_FRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// --- sprites ---

SpriteCache::SpriteCache(SDL_Renderer* renderer, const art::Painter& painter, Log& log, std::string asset_dir)
    : renderer_(renderer), painter_(painter), log_(log), asset_dir_(std::move(asset_dir)) {}

SpriteCache::~SpriteCache() { clear(); }

void SpriteCache::clear() {
  for (auto& [n, s] : sprites_)
    if (s.texture) SDL_DestroyTexture(s.texture);
  for (auto& [k, t] : texts_)
    if (t) SDL_DestroyTexture(t);
  sprites_.clear();
  texts_.clear();
}

void SpriteCache::set_scale(float scale) {
  if (!(scale > 0) || std::fabs(scale - scale_) < 0.001f) return;
  clear();
  scale_ = scale;
}

SDL_Texture* SpriteCache::upload(const art::Image& img) {
  if (img.w <= 0 || img.h <= 0) return nullptr;
  SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, img.w, img.h);
  if (!t) return nullptr;
  SDL_UpdateTexture(t, nullptr, img.rgba.data(), img.w * 4);
  // NOTE: an opaque picture is copied, not blended: in software drawing a
  // full-screen background blended costs several milliseconds a frame.
  bool opaque = true;
  for (std::size_t i = 3; i < img.rgba.size() && opaque; i += 4) opaque = img.rgba[i] == 255;
  SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  return t;
}

const SpriteCache::Sprite& SpriteCache::get(std::string_view name) {
  if (auto it = sprites_.find(name); it != sprites_.end()) return it->second;
  Sprite out;
  if (!name.empty() && name != "none") {
    SDL_Surface* file_art = nullptr;
    if (!asset_dir_.empty() && safe_asset_path(name)) {
      auto file = std::filesystem::path(asset_dir_) / "Sprites" / (std::string(name) + ".png");
      std::error_code ec;
      if (std::filesystem::is_regular_file(file, ec)) file_art = IMG_Load(file.string().c_str());
    }
    if (file_art) {
      out.w = file_art->w;
      out.h = file_art->h;
      out.texture = SDL_CreateTextureFromSurface(renderer_, file_art);
      if (out.texture) SDL_SetTextureBlendMode(out.texture, SDL_BLENDMODE_BLEND);
      SDL_FreeSurface(file_art);
    } else {
      std::optional<art::Image> img = painter_.paint(name, scale_);
      if (!img) {
        log_.line("no sprite named \"" + std::string(name) + "\"; drawn as a placeholder");
        img = painter_.placeholder(name, scale_);
        out.placeholder = true;
      }
      out.w = img->w;
      out.h = img->h;
      // A wholly clear picture (an unlit mask) is not drawn at all.
      bool clear = true;
      for (std::size_t i = 3; i < img->rgba.size() && clear; i += 4) clear = img->rgba[i] == 0;
      out.texture = clear ? nullptr : upload(*img);
    }
  }
  return sprites_.emplace(std::string(name), out).first->second;
}

float SpriteCache::text_width(std::string_view text, int w, int h) { return painter_.field_text_width(text, w, h); }

SDL_Texture* SpriteCache::text_box(std::string_view text, int w, int h, Rgba color, TextStyle style) {
  const bool boxed = style != TextStyle::Plain;
  auto key = std::make_tuple(std::string(text), w, h, pack(color), static_cast<int>(style));
  if (auto it = texts_.find(key); it != texts_.end()) return it->second;
  trim_texts();
  art::Color8 ink{to8(color.r), to8(color.g), to8(color.b), 255};
  SDL_Texture* t = upload(painter_.text_box(text, w, h, ink, boxed, scale_, style == TextStyle::Hint));
  texts_[key] = t;
  return t;
}

void SpriteCache::trim_texts() {
  if (texts_.size() <= 512) return;
  for (auto& [k, t] : texts_)
    if (t) SDL_DestroyTexture(t);
  texts_.clear();
}

SDL_Texture* SpriteCache::row_box(const Control::Row& row, int w, int h) {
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
  SDL_Texture* t = upload(painter_.row_box(cell("rank"), cell("playername"), cell("score"), w, h, scale_));
  texts_[tkey] = t;
  return t;
}

// --- the scene ---

using TextStyle = SpriteCache::TextStyle;

SDL_FRect SceneView::place(const Control& c) {
  const shell::Box b = shell::place(c);
  return {b.x, b.y, b.w, b.h};
}

void SceneView::draw_reel(Scene& scene, const Control& reel, SDL_FRect r) {
  Control* art = scene.find(reel.name() + "Image");
  if (!art || !art->visible()) return;
  const auto& sprite = sprites_.get(art->sprite());
  if (!sprite.texture) return;
  // The strip holds 16 stops from stop 1 at the top; a scroll of y puts
  // stop 16 (1 - y) on the middle row, and the view shows three rows.
  const float cell_src = static_cast<float>(sprite.h) / 16.0f;
  const float cell = r.h / 3.0f;
  const float stop = 16.0f * (1.0f - reel.y());
  SDL_Rect clip{static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)), static_cast<int>(std::ceil(r.w)),
                static_cast<int>(std::ceil(r.h))};
  if (clip_ && !SDL_IntersectRect(&clip, &*clip_, &clip)) return;
  SDL_RenderSetClipRect(renderer_, &clip);
  const Rgba& col = art->color();
  SDL_SetTextureColorMod(sprite.texture, to8(col.r), to8(col.g), to8(col.b));
  SDL_SetTextureAlphaMod(sprite.texture, to8(col.a));
  const int first = static_cast<int>(std::floor(stop)) - 2, last = static_cast<int>(std::ceil(stop)) + 2;
  for (int k = first; k <= last; ++k) {
    int wrapped = ((k - 1) % 16 + 16) % 16;  // 0-based cell of stop k
    SDL_Rect src{0, static_cast<int>(std::lround(static_cast<float>(wrapped) * cell_src)), sprite.w,
                 static_cast<int>(std::lround(cell_src))};
    SDL_FRect dst{r.x, r.y + r.h / 2 + (static_cast<float>(k) - stop - 0.5f) * cell, r.w, cell + 0.5f};
    SDL_RenderCopyF(renderer_, sprite.texture, &src, &dst);
  }
  SDL_RenderSetClipRect(renderer_, clip_ ? &*clip_ : nullptr);
}

ViewPlace ViewPlace::fit(int out_w, int out_h) {
  ViewPlace v;
  if (out_w <= 0 || out_h <= 0) return v;
  v.scale = std::min(static_cast<float>(out_w) / kLayoutWidth, static_cast<float>(out_h) / kLayoutHeight);
  v.ox = std::floor((static_cast<float>(out_w) - kLayoutWidth * v.scale) / 2);
  v.oy = std::floor((static_cast<float>(out_h) - kLayoutHeight * v.scale) / 2);
  return v;
}

void SceneView::draw(Scene& scene, const ViewPlace& where, float shake_x, float shake_y, const Control* focused,
                     bool keep) {
  // What changed since the last draw: the places, old and new, of every
  // control whose look changed. With `keep` (the last picture is still in
  // the target) only that part is drawn again.
  const auto& controls = scene.controls();
  std::vector<Look> looks(controls.size());
  const bool blink = (SDL_GetTicks() / 500) % 2 == 0;
  for (std::size_t i = 0; i < controls.size(); ++i)
    looks[i] = look(*controls[i], where, shake_x, shake_y, focused == controls[i].get() && blink);
  bool partial = keep && valid_ && looks_.size() == looks.size() && &scene == last_scene_ &&
                 where.scale == last_where_.scale && where.ox == last_where_.ox && where.oy == last_where_.oy;
  SDL_FRect dirty{0, 0, 0, 0};
  if (partial) {
    bool any = false;
    auto add = [&](const SDL_FRect& r) {
      if (r.w <= 0 || r.h <= 0) return;
      if (!any) dirty = r, any = true;
      else {
        float x0 = std::min(dirty.x, r.x), y0 = std::min(dirty.y, r.y);
        float x1 = std::max(dirty.x + dirty.w, r.x + r.w), y1 = std::max(dirty.y + dirty.h, r.y + r.h);
        dirty = {x0, y0, x1 - x0, y1 - y0};
      }
    };
    // A little room for anti-aliased edges and the focus mark.
    const float pad = 4 * where.scale + 2;
    auto padded = [pad](SDL_FRect r) { return SDL_FRect{r.x - pad, r.y - pad, r.w + 2 * pad, r.h + 2 * pad}; };
    for (std::size_t i = 0; i < looks.size(); ++i)
      if (looks[i].hash != looks_[i].hash) add(padded(looks_[i].place)), add(padded(looks[i].place));
    // NOTE: the part drawn again takes in the whole of every picture it
    // touches: a scaled picture cut by the clip is sampled a pixel apart
    // from the same picture drawn whole. Screen-sized layers (backgrounds
    // painted to size, the flat dimming layer) are the same either way.
    const SDL_FRect screen = where.map({0, 0, kLayoutWidth, kLayoutHeight});
    for (bool grew = any; grew;) {
      grew = false;
      for (const Look& l : looks) {
        if (l.place.w <= 0 || l.place.w >= screen.w - 1 || !overlaps(l.place, dirty)) continue;
        SDL_FRect before = dirty;
        add(l.place);
        grew = grew || before.x != dirty.x || before.y != dirty.y || before.w != dirty.w || before.h != dirty.h;
      }
    }
    const float x0 = std::floor(dirty.x), y0 = std::floor(dirty.y);
    dirty = {x0, y0, std::ceil(dirty.x + dirty.w) - x0, std::ceil(dirty.y + dirty.h) - y0};
  }
  looks_ = std::move(looks);
  last_scene_ = &scene;
  last_where_ = where;
  valid_ = true;
  SDL_SetRenderDrawColor(renderer_, 26, 10, 32, 255);
  if (partial) {
    clip_ = SDL_Rect{static_cast<int>(dirty.x), static_cast<int>(dirty.y), static_cast<int>(dirty.w),
                     static_cast<int>(dirty.h)};
    SDL_RenderSetClipRect(renderer_, &*clip_);
    SDL_RenderFillRect(renderer_, &*clip_);
  } else {
    clip_.reset();
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderClear(renderer_);
  }

  // The reel window: every control that lies over a reel view shakes with it.
  std::vector<SDL_FRect> reels;
  std::set<const Control*> reel_art;
  for (const auto& c : scene.controls())
    if (c->kind() == ControlKind::ReelView) {
      reels.push_back(place(*c));
      if (Control* art = scene.find(c->name() + "Image")) reel_art.insert(art);
    }

  for (const auto& up : scene.controls()) {
    const Control& c = *up;
    if (!c.visible() || reel_art.count(&c)) continue;
    SDL_FRect r = place(c);
    if ((shake_x != 0 || shake_y != 0) &&
        std::any_of(reels.begin(), reels.end(), [&](const SDL_FRect& q) { return overlaps(q, r); })) {
      r.x += shake_x;
      r.y += shake_y;
    }
    const int lw = static_cast<int>(r.w), lh = static_cast<int>(r.h);  // text is laid out in layout pixels
    r = where.map(r);
    if (partial && !overlaps(r, dirty)) continue;
    const Rgba& col = c.color();
    switch (c.kind()) {
      case ControlKind::ReelView:
        SDL_SetRenderDrawColor(renderer_, 250, 248, 236, 255);
        SDL_RenderFillRectF(renderer_, &r);
        draw_reel(scene, c, r);
        break;
      case ControlKind::Label:
        if (!c.sprite().empty() && c.sprite() != "none") {
          const auto& s = sprites_.get(c.sprite());
          if (s.texture) SDL_RenderCopyF(renderer_, s.texture, nullptr, &r);
        }
        if (!c.text().empty() && lw >= 1 && lh >= 1) {
          SDL_Texture* t = sprites_.text_box(c.text(), lw, lh, col, TextStyle::Plain);
          if (t) SDL_RenderCopyF(renderer_, t, nullptr, &r);
        }
        break;
      case ControlKind::TextField: {
        if (lw < 1 || lh < 1) break;
        // An empty field shows its hint in grey; the hint is not its text.
        const bool hint = c.text().empty();
        SDL_Texture* t = sprites_.text_box(hint ? c.placeholder() : c.text(), lw, lh, col,
                                           hint ? TextStyle::Hint : TextStyle::Field);
        if (t) SDL_RenderCopyF(renderer_, t, nullptr, &r);
        if (focused == &c) {
          // The focus mark, and the caret after the last character.
          SDL_SetRenderDrawColor(renderer_, 255, 200, 40, 255);
          const float k = std::max(2.0f, 3 * where.scale);
          SDL_FRect edges[4] = {{r.x - k, r.y - k, r.w + 2 * k, k},
                                {r.x - k, r.y + r.h, r.w + 2 * k, k},
                                {r.x - k, r.y, k, r.h},
                                {r.x + r.w, r.y, k, r.h}};
          SDL_RenderFillRectsF(renderer_, edges, 4);
          if ((SDL_GetTicks() / 500) % 2 == 0) {
            // After the text, or before the hint.
            float tw = sprites_.text_width(hint ? c.placeholder() : c.text(), lw, lh) * where.scale;
            float cx = hint ? r.x + r.w / 2 - tw / 2 - 6 : std::min(r.x + r.w / 2 + tw / 2 + 2, r.x + r.w - 10);
            SDL_FRect caret{cx, r.y + r.h * 0.2f, std::max(2.0f, 3 * where.scale), r.h * 0.6f};
            SDL_SetRenderDrawColor(renderer_, 20, 20, 30, 255);
            SDL_RenderFillRectF(renderer_, &caret);
          }
        }
        break;
      }
      case ControlKind::List: {
        const float row_h = 56 * where.scale;
        float y = r.y;
        // Only the rows that fit are made and drawn.
        for (const auto& row : c.rows()) {
          if (y + row_h > r.y + r.h) break;
          SDL_FRect rr{r.x, y, r.w, row_h - 4 * where.scale};
          SDL_Texture* t = sprites_.row_box(row, lw, 52);
          if (t) SDL_RenderCopyF(renderer_, t, nullptr, &rr);
          y += row_h;
        }
        break;
      }
      case ControlKind::Button:
      case ControlKind::Image:
      case ControlKind::Panel: {
        const std::string& name = c.sprite();
        if (name.empty() || name == "none") {
          // A plain colour layer: multiplies what lies below by its colour
          // (white leaves it as it is), as the reel tints do.
          if (c.kind() == ControlKind::Image && !(col.r == 1 && col.g == 1 && col.b == 1)) {
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_MOD);
            SDL_SetRenderDrawColor(renderer_, to8(col.r), to8(col.g), to8(col.b), 255);
            SDL_RenderFillRectF(renderer_, &r);
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
          }
        } else {
          const auto& s = sprites_.get(name);
          if (s.texture) {
            SDL_SetTextureColorMod(s.texture, to8(col.r), to8(col.g), to8(col.b));
            SDL_SetTextureAlphaMod(s.texture, to8(col.a));
            SDL_RenderCopyF(renderer_, s.texture, nullptr, &r);
          }
        }
        if (c.kind() == ControlKind::Button && !c.text().empty() && lw >= 1 && lh >= 1) {
          SDL_Texture* t = sprites_.text_box(c.text(), lw, lh, col, TextStyle::Plain);
          if (t) SDL_RenderCopyF(renderer_, t, nullptr, &r);
        }
        break;
      }
    }
  }
  clip_.reset();
  SDL_RenderSetClipRect(renderer_, nullptr);
}

SceneView::Look SceneView::look(const Control& c, const ViewPlace& where, float shake_x, float shake_y,
                                bool caret) const {
  Look out;
  if (!c.visible()) return out;
  Fingerprint f;
  auto num = [&f](auto v) { f.num(v); };
  auto str = [&f](const std::string& t) { f.str(t); };
  str(c.sprite()), str(c.text()), str(c.placeholder());
  num(c.color().r), num(c.color().g), num(c.color().b), num(c.color().a), num(c.x()), num(c.y()), num(caret);
  for (const auto& row : c.rows())
    for (const auto& [k, v] : row) str(k), str(v);
  // Anything over the reel window moves with the shake; the whole of it is
  // taken as moved while the cabinet shakes.
  SDL_FRect r = place(c);
  num(shake_x), num(shake_y);
  r.x -= std::fabs(shake_x), r.y -= std::fabs(shake_y), r.w += 2 * std::fabs(shake_x), r.h += 2 * std::fabs(shake_y);
  out.place = where.map(r);
  num(out.place.x), num(out.place.y), num(out.place.w), num(out.place.h);
  out.hash = f.h | 1;  // never 0, the hash of a hidden control
  return out;
}

bool SceneView::unchanged(const Scene& scene, const ViewPlace& where, float shake_x, float shake_y,
                          const Control* focused, std::uint64_t extra) {
  Fingerprint f;
  auto num = [&f](auto v) { f.num(v); };
  auto str = [&f](const std::string& t) { f.str(t); };
  num(where.scale), num(where.ox), num(where.oy), num(shake_x), num(shake_y), num(extra);
  num(reinterpret_cast<std::uintptr_t>(&scene));
  const bool blink = focused && (SDL_GetTicks() / 500) % 2 == 0;
  num(reinterpret_cast<std::uintptr_t>(focused)), num(blink);
  for (const auto& up : scene.controls()) {
    const Control& c = *up;
    const bool v = c.visible();
    num(v);
    if (!v) continue;
    str(c.sprite()), str(c.text());
    num(c.color().r), num(c.color().g), num(c.color().b), num(c.color().a), num(c.x()), num(c.y()), num(c.centred());
    if (c.kind() == ControlKind::List) {
      num(c.rows().size());
      for (const auto& row : c.rows())
        for (const auto& [k, val] : row) str(k), str(val);
    }
  }
  const bool same = valid_ && f.h == last_;
  last_ = f.h;
  return same;
}

Control* SceneView::hit(Scene& scene, float x, float y) { return shell::hit(scene, x, y); }

}  // namespace pf::desktop
