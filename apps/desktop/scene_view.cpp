/*
 * Turns the shared renderer's draw list into SDL calls and keeps the pictures it names as SDL
 * textures. The picture book reaches SpriteCache through load, upload and release, and the ids it
 * uses index the texture table that run reads when it draws. SceneView::draw clears either the
 * whole target or only the changed part, has the list built, then runs the operations in order,
 * since clip and unclip affect those between them. clip_ and outside_window_ carry state from one
 * operation to the next, and last_where_ from one draw to the next.
 */
#include "apps/desktop/scene_view.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace pf::desktop {

namespace {

// Clamps before rounding, so values outside 0 to 1 cannot wrap round in the byte: 0.5 gives 128
// and 1.2 gives 255.
Uint8 to8(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A sprite name used as a file name under the asset folder: folders allowed,
// nothing absolute and no climbing out.
bool safe_asset_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::filesystem::path p{std::string(name)};
  // Whole path components are compared, so "a..b" passes while "a/../b" is refused.
  for (const auto& part : p)
    if (part == ".." || part == ".") return false;
  return true;
}

// Strict comparisons: rectangles that only share an edge do not overlap.
bool overlaps(const SDL_FRect& a, const SDL_FRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

// --- sprites ---

SpriteCache::SpriteCache(SDL_Renderer* renderer, const art::Painter& painter, Log& log, std::string asset_dir)
    : renderer_(renderer), asset_dir_(std::move(asset_dir)), book_(painter, log, *this) {}

// The book, destroyed after this body, lets its pictures go through
// release(): what is destroyed here is forgotten, not destroyed twice.
SpriteCache::~SpriteCache() {
  for (SDL_Texture*& t : textures_) {
    if (t) SDL_DestroyTexture(t);
    t = nullptr;
  }
}

// Gives nullptr for id 0, negative ids, ids past the table and empty slots; run then draws nothing
// for that picture.
SDL_Texture* SpriteCache::texture(int id) const {
  return id > 0 && static_cast<std::size_t>(id) < textures_.size() ? textures_[static_cast<std::size_t>(id)] : nullptr;
}

void SpriteCache::upload(int id, const art::Image& img) {
  if (id <= 0) return;
  // Ids index the table directly, so it grows to id + 1 and the slots in between stay null.
  if (textures_.size() <= static_cast<std::size_t>(id)) textures_.resize(static_cast<std::size_t>(id) + 1, nullptr);
  SDL_Texture* t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, img.w, img.h);
  if (!t) return;
  SDL_UpdateTexture(t, nullptr, img.rgba.data(), img.w * 4);
  // NOTE: an opaque picture is copied, not blended: in software drawing a
  // full-screen background blended costs several milliseconds a frame.
  bool opaque = true;
  // Starts at byte 3, the first pixel's alpha, steps a pixel at a time and stops at the first one
  // that is not 255.
  for (std::size_t i = 3; i < img.rgba.size() && opaque; i += 4) opaque = img.rgba[i] == 255;
  SDL_SetTextureBlendMode(t, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
  textures_[static_cast<std::size_t>(id)] = t;
}

void SpriteCache::release(int id) {
  if (SDL_Texture* t = texture(id)) SDL_DestroyTexture(t);
  // The emptied slot keeps the destructor, or a second release, from destroying the same texture
  // again.
  if (texture(id)) textures_[static_cast<std::size_t>(id)] = nullptr;
}

// Returns nullopt when there is no asset folder, the name is refused, or the file is missing or
// cannot be decoded.
std::optional<art::Image> SpriteCache::load(std::string_view name) {
  if (asset_dir_.empty() || !safe_asset_path(name)) return std::nullopt;
  auto file = std::filesystem::path(asset_dir_) / "Sprites" / (std::string(name) + ".png");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  SDL_Surface* raw = IMG_Load(file.string().c_str());
  // Conversion fixes the byte order at R, G, B, A, which upload expects whatever format the PNG
  // had.
  SDL_Surface* rgba = raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
  if (raw) SDL_FreeSurface(raw);
  if (!rgba) return std::nullopt;
  art::Image img;
  img.w = rgba->w;
  img.h = rgba->h;
  img.rgba.resize(static_cast<std::size_t>(img.w) * img.h * 4);
  // Copied row by row because a surface's pitch may exceed w * 4, while the image's rows are
  // packed without gaps.
  for (int y = 0; y < img.h; ++y)
    std::memcpy(img.rgba.data() + static_cast<std::size_t>(y) * img.w * 4,
                static_cast<const Uint8*>(rgba->pixels) + static_cast<std::ptrdiff_t>(y) * rgba->pitch,
                static_cast<std::size_t>(img.w) * 4);
  SDL_FreeSurface(rgba);
  return img;
}

// --- the scene ---

SDL_FRect SceneView::place(const Control& c) {
  const shell::Box b = shell::place(c);
  return {b.x, b.y, b.w, b.h};
}

ViewPlace ViewPlace::fit(int out_w, int out_h) {
  ViewPlace v;
  // An output without area keeps scale 1, so look and the mouse mapping never divide by zero.
  if (out_w <= 0 || out_h <= 0) return v;
  // The smaller ratio lets the whole layout fit: 1080 x 1280 gives min(1.5, 1) = 1, and ox = (1080
  // - 720) / 2 = 180.
  v.scale = std::min(static_cast<float>(out_w) / kLayoutWidth, static_cast<float>(out_h) / kLayoutHeight);
  v.ox = std::floor((static_cast<float>(out_w) - kLayoutWidth * v.scale) / 2);
  v.oy = std::floor((static_cast<float>(out_h) - kLayoutHeight * v.scale) / 2);
  return v;
}

shell::FrameLook SceneView::look(const ViewPlace& where, float shake_x, float shake_y, const Control* focused) const {
  shell::FrameLook out;
  out.shake_x = shake_x, out.shake_y = shake_y;
  out.focused = focused;
  // The caret shows for 500 ms and hides for 500 ms, and only while a control has focus.
  out.caret = focused && (SDL_GetTicks() / 500) % 2 == 0;
  // One output pixel in layout units: 0.5 at scale 2.
  out.pixel = 1.0f / where.scale;
  return out;
}

bool SceneView::unchanged(const Scene& scene, const ViewPlace& where, float shake_x, float shake_y,
                          const Control* focused, std::uint64_t extra) {
  // The look carries the scale, through pixel, but not the offset. The offset's bits are therefore
  // mixed into extra, so that a picture that merely moved in the window counts as changed.
  std::uint32_t ox = 0, oy = 0;
  std::memcpy(&ox, &where.ox, sizeof ox), std::memcpy(&oy, &where.oy, sizeof oy);
  extra = extra * 1099511628211ull ^ (std::uint64_t{ox} << 32 | oy);
  return changes_.unchanged(scene, look(where, shake_x, shake_y, focused), extra);
}

void SceneView::draw(Scene& scene, const ViewPlace& where, float shake_x, float shake_y, const Control* focused,
                     bool keep) {
  const shell::FrameLook lk = look(where, shake_x, shake_y, focused);
  const std::optional<shell::Box> part = changes_.changed_part(scene, lk);
  // Old pixels are reused only if the caller says the target kept them, the changed part is known
  // and the layout has not moved; otherwise everything is drawn again.
  const bool partial = keep && part && where == last_where_;
  last_where_ = where;
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
  SDL_SetRenderDrawColor(renderer_, 26, 10, 32, 255);
  if (partial) {
    const SDL_FRect d = where.map(*part);
    // Rounded outwards to whole pixels so that partly covered edges are redrawn too: x 10.4 and
    // width 5.2 become x 10 and width 6.
    const float x0 = std::floor(d.x), y0 = std::floor(d.y);
    clip_ = SDL_Rect{static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(std::ceil(d.x + d.w) - x0),
                     static_cast<int>(std::ceil(d.y + d.h) - y0)};
    // Rounding outwards could turn an empty part into a pixel-wide one, so it is set to zero here
    // and the list is then skipped.
    if (part->w <= 0 || part->h <= 0) clip_ = SDL_Rect{0, 0, 0, 0};
    SDL_RenderSetClipRect(renderer_, &*clip_);
    SDL_RenderFillRect(renderer_, &*clip_);
  } else {
    clip_.reset();
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_RenderClear(renderer_);
  }
  if (!clip_ || clip_->w > 0) {
    shell::draw_list(scene, lk, sprites_.book(), ops_);
    for (const shell::DrawOp& op : ops_) run(op, where);
  }
  // The clip is lifted because the caller may still draw on the same renderer, as the shell does
  // with its notice strip.
  clip_.reset();
  SDL_RenderSetClipRect(renderer_, nullptr);
}

// One operation as SDL calls; inside the part drawn again only what
// overlaps it.
void SceneView::run(const shell::DrawOp& op, const ViewPlace& where) {
  const SDL_FRect r = where.map(op.dst);
  const SDL_FRect part = clip_ ? SDL_FRect{static_cast<float>(clip_->x), static_cast<float>(clip_->y),
                                           static_cast<float>(clip_->w), static_cast<float>(clip_->h)}
                               : r;
  // Handled before the overlap test: if an unclip were skipped, outside_window_ would stay set and
  // the rest of the list would be lost. It returns to the redrawn part's clip, not to none.
  if (op.kind == shell::DrawOp::kUnclip) {
    outside_window_ = false;
    SDL_RenderSetClipRect(renderer_, clip_ ? &*clip_ : nullptr);
    return;
  }
  if (op.kind == shell::DrawOp::kClip) {
    SDL_Rect window{static_cast<int>(std::floor(r.x)), static_cast<int>(std::floor(r.y)),
                    static_cast<int>(std::ceil(r.w)), static_cast<int>(std::ceil(r.h))};
    // A window inside a partial redraw is cut down to the redrawn part. With nothing in common the
    // renderer's clip stays as it was, and the flag drops the operations up to the next unclip.
    if (clip_ && !SDL_IntersectRect(&window, &*clip_, &window)) outside_window_ = true;
    else SDL_RenderSetClipRect(renderer_, &window);
    return;
  }
  if (outside_window_ || (clip_ && !overlaps(r, part))) return;
  const Rgba& c = op.color;
  switch (op.kind) {
    case shell::DrawOp::kFill:
    case shell::DrawOp::kMultiply:
      // Multiply darkens what is already there by the colour; a fill blends only when it is
      // translucent and otherwise overwrites.
      SDL_SetRenderDrawBlendMode(renderer_, op.kind == shell::DrawOp::kMultiply ? SDL_BLENDMODE_MOD
                                            : c.a < 1                           ? SDL_BLENDMODE_BLEND
                                                                                : SDL_BLENDMODE_NONE);
      SDL_SetRenderDrawColor(renderer_, to8(c.r), to8(c.g), to8(c.b),
                             op.kind == shell::DrawOp::kMultiply ? 255 : to8(c.a));
      SDL_RenderFillRectF(renderer_, &r);
      SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
      return;
    case shell::DrawOp::kPicture: {
      SDL_Texture* t = sprites_.texture(op.id);
      if (!t) return;
      // A texture keeps its tint and alpha between copies and may be drawn by several operations,
      // so both are set each time.
      SDL_SetTextureColorMod(t, to8(c.r), to8(c.g), to8(c.b));
      SDL_SetTextureAlphaMod(t, to8(c.a));
      const SDL_Rect src{static_cast<int>(op.src.x), static_cast<int>(op.src.y), static_cast<int>(op.src.w),
                         static_cast<int>(op.src.h)};
      // A negative source width stands for the whole picture.
      SDL_RenderCopyF(renderer_, t, op.src.w < 0 ? nullptr : &src, &r);
      return;
    }
    case shell::DrawOp::kClip:
    case shell::DrawOp::kUnclip: return;  // above
  }
}

}  // namespace pf::desktop
