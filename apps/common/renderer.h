// The one renderer of both shells: a scene turned into a list of draw
// operations in layout units (a picture placed, tinted and faded; a flat
// colour; a multiply; the reel window's clip), the pictures those
// operations name, and what changed since the last frame. The desktop turns
// the list into SDL calls and the web into canvas calls; neither decides
// anything about controls.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "apps/common/scene_geometry.h"
#include "art/painter.h"
#include "platform/engine.h"

namespace pf::shell {

// Where the pictures live: the desktop's textures, the page's canvases.
// Each picture is handed over once under an id and let go by the same id.
class PictureSink {
public:
  virtual ~PictureSink() = default;
  virtual void upload(int id, const art::Image& img) = 0;
  virtual void release(int id) = 0;
  // A picture from outside in place of the painted one (the desktop's asset
  // folder), or nullopt.
  virtual std::optional<art::Image> load(std::string_view /*name*/) { return std::nullopt; }
};

// A picture as the renderer knows it: its id (0 draws nothing) and pixels.
// A picture of one colour is drawn as a flat fill: a scaled copy of a few
// pixels cut by a clip draws nothing in software.
struct Picture {
  int id = 0;
  int w = 0, h = 0;
  bool flat = false;
  art::Color8 colour{0, 0, 0, 0};
};

// The pictures by name, painted at the view's scale, and the text boxes by
// text, size and colour; a missing picture is logged once and shown as a
// placeholder; a wholly clear one draws nothing.
class PictureBook {
public:
  PictureBook(const art::Painter& painter, Log& log, PictureSink& sink) : painter_(painter), log_(log), sink_(sink) {}
  ~PictureBook() { clear(); }
  PictureBook(const PictureBook&) = delete;
  PictureBook& operator=(const PictureBook&) = delete;

  // Device pixels per layout pixel; a new scale paints every picture again.
  void set_scale(float scale);
  float scale() const { return scale_; }

  const Picture& get(std::string_view name);
  // Paints a picture ahead of its first use, if the art library knows it.
  void warm(const std::string& name);
  enum class TextStyle { Plain, Field, Hint };
  int text_box(std::string_view text, int w, int h, Rgba color, TextStyle style);
  // One leaderboard row: rank, name and score in their colours.
  int row_box(const Control::Row& row, int w, int h);
  // How wide the last line of a field's text is, in layout units.
  float text_width(std::string_view text, int w, int h) const { return painter_.field_text_width(text, w, h); }
  std::size_t size() const { return pictures_.size(); }

private:
  Picture upload(const art::Image& img);
  void trim_texts();
  void clear();
  const art::Painter& painter_;
  Log& log_;
  PictureSink& sink_;
  float scale_ = 1.0f;
  int next_ = 0;
  std::map<std::string, Picture, std::less<>> pictures_;
  std::map<std::tuple<std::string, int, int, std::uint32_t, int>, int> texts_;
};

// One draw operation, in layout units.
struct DrawOp {
  enum Kind : std::uint8_t {
    kPicture,   // picture `id`, its part `src` (pixels; w < 0: all of it) into `dst`, tinted by color.rgb, faded by
                // color.a
    kFill,      // `dst` filled with `color` over what lies below
    kMultiply,  // what lies below `dst` multiplied by color.rgb
    kClip,      // later operations only inside `dst` (the reel window)
    kUnclip,
  };
  Kind kind = kPicture;
  int id = 0;
  Box src{0, 0, -1, -1};
  Box dst{0, 0, 0, 0};
  Rgba color{1, 1, 1, 1};
};

// What a frame shows beside the scene's own controls.
struct FrameLook {
  float shake_x = 0, shake_y = 0;    // the reel window's offset (a vibration), in layout units
  const Control* focused = nullptr;  // the text field taking typed text
  bool caret = false;                // its caret shown this moment
  bool fields = true;                // text fields are drawn (the web lays a real input over them)
  const Control* pressed = nullptr;  // the button under the finger, lit while it is there
  float pixel = 1;                   // one output pixel, in layout units (for the focus mark)
};

// The scene as draw operations, into `out` (cleared first), over the
// cabinet's dark background.
void draw_list(Scene& scene, const FrameLook& look, PictureBook& pictures, std::vector<DrawOp>& out);

// What changed since the last frame.
class Changes {
public:
  // Whether a frame now would show exactly what the last one showed: the
  // same controls in the same states, the same look and `extra` (what the
  // shell adds). The shell then leaves the last picture where it is.
  bool unchanged(const Scene& scene, const FrameLook& look, std::uint64_t extra);
  // The part of the layout to draw again, or nullopt for all of it: the
  // old and new places of every control whose look changed, grown to hold
  // the whole of each picture it touches (a picture cut by a clip is
  // sampled a pixel apart from the same picture drawn whole). `pixel` is
  // one output pixel in layout units.
  std::optional<Box> changed_part(const Scene& scene, const FrameLook& look);
  // The next frame is drawn whole (the window was resized or exposed).
  void invalidate() { valid_ = false; }

private:
  struct Look {
    std::uint64_t hash = 0;
    Box place{0, 0, 0, 0};
  };
  static Look look_of(const Control& c, const FrameLook& look, bool caret);
  bool valid_ = false;
  std::uint64_t last_ = 0;
  std::vector<Look> looks_;
  const Scene* last_scene_ = nullptr;
  float last_pixel_ = 0;
};

// Whether what a scene says to a screen reader (the web page's mirror) is
// what it said at the last call: which controls show and where, their
// pictures, texts and rows in view, whether they are enabled or wholly
// faded, and `extra` (what the shell adds). Tints, fades and reel scrolls
// say nothing new, so a spinning machine's mirror is made again only when a
// lamp, a text or a button's state changes.
class SaidChanges {
public:
  bool unchanged(const Scene& scene, std::uint64_t extra);

private:
  bool valid_ = false;
  std::uint64_t last_ = 0;
};

bool overlaps(const Box& a, const Box& b);

}  // namespace pf::shell
