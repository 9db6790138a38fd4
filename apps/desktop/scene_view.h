// Draws whatever controls the running scene has, in layout order, on a
// 720 x 1280 logical canvas that SDL fits to the window; and finds the
// control under a touch. The pictures come from the art library, painted
// at the window's own pixel scale, so SDL never enlarges them.
#pragma once

#include <SDL.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "art/painter.h"
#include "platform/engine.h"

namespace pf::desktop {

class SpriteCache {
public:
  struct Sprite {
    SDL_Texture* texture = nullptr;  // nullptr: draws nothing ("none", empty)
    int w = 0, h = 0;
    bool placeholder = false;
  };
  SpriteCache(SDL_Renderer* renderer, const art::Painter& painter, Log& log, std::string asset_dir);
  ~SpriteCache();
  SpriteCache(const SpriteCache&) = delete;
  SpriteCache& operator=(const SpriteCache&) = delete;

  // A missing sprite is logged once and shown as a placeholder.
  const Sprite& get(std::string_view name);
  // A picture made once for a text box (labels, list rows, text fields):
  // plain text in its colour, or a field's box with its text or grey hint.
  enum class TextStyle { Plain, Field, Hint };
  SDL_Texture* text_box(std::string_view text, int w, int h, Rgba color, TextStyle style);
  // How wide the last line of a text is drawn in a box of w x h.
  float text_width(std::string_view text, int w, int h);
  // One leaderboard row: rank, name and score, each in its own colour
  // ("rank.color" = "r,g,b").
  SDL_Texture* row_box(const Control::Row& row, int w, int h);
  std::size_t size() const { return sprites_.size(); }
  // Device pixels per layout pixel; a new scale repaints every picture.
  void set_scale(float scale);
  float scale() const { return scale_; }

private:
  SDL_Texture* upload(const art::Image& img);
  void clear();
  SDL_Renderer* renderer_;
  const art::Painter& painter_;
  float scale_ = 1.0f;
  Log& log_;
  std::string asset_dir_;
  std::map<std::string, Sprite, std::less<>> sprites_;
  void trim_texts();
  std::map<std::tuple<std::string, int, int, std::uint32_t, int>, SDL_Texture*> texts_;
};

// Where the layout lands in the output: a scale and the offset of its top
// left corner, in output pixels, the layout fitted whole and centred.
struct ViewPlace {
  float scale = 1, ox = 0, oy = 0;
  static ViewPlace fit(int out_w, int out_h);
  SDL_FRect map(const SDL_FRect& r) const { return {ox + r.x * scale, oy + r.y * scale, r.w * scale, r.h * scale}; }
};

class SceneView {
public:
  SceneView(SDL_Renderer* renderer, SpriteCache& sprites) : renderer_(renderer), sprites_(sprites) {}

  // The reel window (every control over a reel view) moves by the shake
  // (in layout units).
  // With `keep`, the target still holds the last picture (a software
  // window's surface does): only the part that changed is drawn again.
  void draw(Scene& scene, const ViewPlace& where, float shake_x, float shake_y, const Control* focused,
            bool keep = false);
  // At the layout's own size, 1:1.
  void draw(Scene& scene, float shake_x, float shake_y, const Control* focused) {
    draw(scene, ViewPlace{}, shake_x, shake_y, focused);
  }
  // The next draw repaints everything (the window was resized or exposed).
  void invalidate() { valid_ = false; }
  // Whether a draw now would show exactly what the last one showed: same
  // controls in the same states, same place, shake and caret. The shell
  // then leaves the last picture on the screen.
  bool unchanged(const Scene& scene, const ViewPlace& where, float shake_x, float shake_y, const Control* focused,
                 std::uint64_t extra);
  // The button or text field under a point of the layout, or nullptr when
  // nothing takes the touch (or a panel or picture above it covers it).
  Control* hit(Scene& scene, float x, float y);
  // Where a control is drawn: its layout place, centred or offset.
  static SDL_FRect place(const Control& c);

private:
  void draw_reel(Scene& scene, const Control& reel, SDL_FRect r);
  SDL_Renderer* renderer_;
  bool valid_ = false;
  std::uint64_t last_ = 0;
  // How each control looked when last drawn, and where.
  struct Look {
    std::uint64_t hash = 0;
    SDL_FRect place{0, 0, 0, 0};
  };
  Look look(const Control& c, const ViewPlace& where, float shake_x, float shake_y, bool caret) const;
  std::vector<Look> looks_;
  const Scene* last_scene_ = nullptr;
  ViewPlace last_where_;
  std::optional<SDL_Rect> clip_;  // the part being drawn again
  SpriteCache& sprites_;
};

}  // namespace pf::desktop
