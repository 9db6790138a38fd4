// Draws every picture of the game from its sprite name, in software, into an
// SDL surface: reel strips, paytables, lamps, buttons, LED cells, panels.
// Nothing is read from artwork files; a name the painter does not know gets
// no picture (nullptr) and the caller shows a placeholder.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pf::desktop {

struct Color8 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// TrueType faces by pixel size; without a font file, text is drawn in the
// dot-matrix glyphs.
class Fonts {
public:
  explicit Fonts(std::string path = {});
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  TTF_Font* get(int px);  // nullptr without a font
  bool have_font() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

private:
  std::string path_;
  std::map<int, TTF_Font*> faces_;
};

// The first usable font file of the usual places (or PUBFRUIT_FONT).
std::string find_font();

// An ARGB surface with a few anti-aliased shapes and text.
class Canvas {
public:
  Canvas(int w, int h);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  int width() const { return w_; }
  int height() const { return h_; }
  SDL_Surface* surface() { return s_; }
  SDL_Surface* release();

  void fill(Color8 c);
  void round_rect(float x, float y, float w, float h, float r, Color8 c);
  void round_rect_v(float x, float y, float w, float h, float r, Color8 top, Color8 bottom);
  void frame(float x, float y, float w, float h, float r, float thick, Color8 c);
  void ellipse(float cx, float cy, float rx, float ry, Color8 c);
  void line(float x0, float y0, float x1, float y1, float thick, Color8 c);
  void polygon(const std::vector<SDL_FPoint>& pts, Color8 c);
  // Text centred on (cx, cy), shrunk to fit max_w.
  void text(Fonts& fonts, std::string_view s, float cx, float cy, int px, Color8 c, float max_w = 0);
  // Text drawn in dot-matrix glyphs, centred.
  void dot_text(std::string_view s, float cx, float cy, float dot, Color8 c);

private:
  void blend(int x, int y, Color8 c, float cover);
  int w_, h_;
  SDL_Surface* s_;
};

class Painter {
public:
  explicit Painter(Fonts& fonts) : fonts_(fonts) {}
  Fonts& fonts() { return fonts_; }
  // A new surface for the sprite, or nullptr when the name is unknown.
  SDL_Surface* paint(std::string_view name);
  // The magenta-and-black placeholder that marks a missing picture.
  SDL_Surface* placeholder(std::string_view name, int w = 96, int h = 64);

private:
  SDL_Surface* led(std::string_view suffix);
  SDL_Surface* strip(std::string_view currency);
  SDL_Surface* paytable(std::string_view currency);
  SDL_Surface* cash_lamp(int level, bool lit);
  SDL_Surface* button(std::string_view label, Color8 base, bool lit, int w, int h);
  SDL_Surface* panel(std::string_view title, const std::vector<std::string>& lines, int w, int h);
  SDL_Surface* nudge_panel(std::string_view lit_digits);
  void symbol(Canvas& c, std::string_view name, std::string_view currency, float x, float y, float w, float h);
  Fonts& fonts_;
};

}  // namespace pf::desktop
