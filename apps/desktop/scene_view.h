// Draws the running scene on a 720 x 1280 layout that is fitted to the
// window: the shared renderer makes the draw list, and this turns it into
// SDL calls. The pictures come from the art library, painted at the
// window's own pixel scale, so SDL never enlarges them.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/common/renderer.h"
#include "art/painter.h"
#include "platform/engine.h"

namespace pf::desktop {

// The pictures as SDL textures, under the shared renderer's ids; a file
// under the asset folder's Sprites/ takes the place of a painted picture.
class SpriteCache final : public shell::PictureSink {
public:
  SpriteCache(SDL_Renderer* renderer, const art::Painter& painter, Log& log, std::string asset_dir);
  ~SpriteCache() override;
  SpriteCache(const SpriteCache&) = delete;
  SpriteCache& operator=(const SpriteCache&) = delete;

  shell::PictureBook& book() { return book_; }
  SDL_Texture* texture(int id) const;
  // A picture of a text in its colour, for the shell's own notices.
  SDL_Texture* text_box(std::string_view text, int w, int h, Rgba color) {
    return texture(book_.text_box(text, w, h, color, shell::PictureBook::TextStyle::Plain));
  }
  std::size_t size() const { return book_.size(); }
  void set_scale(float scale) { book_.set_scale(scale); }

  void upload(int id, const art::Image& img) override;
  void release(int id) override;
  std::optional<art::Image> load(std::string_view name) override;

private:
  SDL_Renderer* renderer_;
  std::string asset_dir_;
  std::vector<SDL_Texture*> textures_;  // by id
  shell::PictureBook book_;             // last: it lets its pictures go through this sink
};

// Where the layout lands in the output: a scale and the offset of its top
// left corner, in output pixels, the layout fitted whole and centred.
struct ViewPlace {
  float scale = 1, ox = 0, oy = 0;
  static ViewPlace fit(int out_w, int out_h);
  SDL_FRect map(const shell::Box& r) const { return {ox + r.x * scale, oy + r.y * scale, r.w * scale, r.h * scale}; }
  bool operator==(const ViewPlace& o) const { return scale == o.scale && ox == o.ox && oy == o.oy; }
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
  void invalidate() { changes_.invalidate(); }
  // Whether a draw now would show exactly what the last one showed. The
  // shell then leaves the last picture on the screen.
  bool unchanged(const Scene& scene, const ViewPlace& where, float shake_x, float shake_y, const Control* focused,
                 std::uint64_t extra);
  // The button or text field under a point of the layout, or nullptr.
  Control* hit(Scene& scene, float x, float y) { return shell::hit(scene, x, y); }
  // Where a control is drawn: its layout place, centred or offset.
  static SDL_FRect place(const Control& c);

private:
  shell::FrameLook look(const ViewPlace& where, float shake_x, float shake_y, const Control* focused) const;
  void run(const shell::DrawOp& op, const ViewPlace& where);
  SDL_Renderer* renderer_;
  SpriteCache& sprites_;
  shell::Changes changes_;
  ViewPlace last_where_;
  std::vector<shell::DrawOp> ops_;
  std::optional<SDL_Rect> clip_;  // the part being drawn again
  bool outside_window_ = false;   // a reel window wholly outside it
};

}  // namespace pf::desktop
