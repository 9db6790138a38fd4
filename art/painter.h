// Draws every picture of the game from its sprite name, in software, into a
// plain RGBA image: reel strips, paytables, lamps, buttons, LED cells,
// panels, text boxes. Nothing is read from artwork files. Pictures are laid
// out in layout pixels (the 720 x 1280 cabinet) and painted at a scale, the
// device pixels per layout pixel of the screen they are shown on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "art/font.h"
#include "art/image.h"

namespace pf::art {

class Painter {
public:
  // Without a font every text is drawn in dot-matrix glyphs.
  explicit Painter(const Font* font) : font_(font) {}
  const Font* font() const { return font_; }

  // The sprite, or nullopt when the name is unknown.
  std::optional<Image> paint(std::string_view name, float scale = 1.0f) const;
  // Whether `name` is painted only as a stand-in: a labelled button for a
  // name that ends like a lamp, a titled panel for one that starts with
  // "panel_". The shells say so once in the log.
  bool stand_in(std::string_view name) const;
  // The magenta-and-black placeholder that marks a missing picture.
  Image placeholder(std::string_view name, float scale = 1.0f, int w = 96, int h = 64) const;
  // A text label (w x h layout pixels), broken into lines at its spaces to
  // fit; boxed: a text field's white box, with the text in dark ink, or
  // with `hint` the field's grey hint.
  Image text_box(std::string_view text, int w, int h, Color8 ink, bool boxed, float scale = 1.0f,
                 bool hint = false) const;
  // How text_box breaks a text into the box (max_w x max_h layout pixels):
  // the lines and the em size that makes them fit (at least 10).
  struct Wrapped {
    std::vector<std::string> lines;
    int px = 10;
  };
  Wrapped wrap(std::string_view text, float max_w, float max_h) const;
  // The width of a text field's last line, where its caret goes.
  float field_text_width(std::string_view text, int w, int h) const;
  // A leaderboard row: rank, name and score, each in its own colour.
  struct RowText {
    std::string text;
    Color8 color{255, 255, 255, 255};
  };
  Image row_box(const RowText& rank, const RowText& name, const RowText& score, int w, int h, float scale = 1.0f) const;

  // Every name of the sprite table (not the families made from a pattern,
  // such as "led_segments/led7" or "cash/cash_gbp/Light/cash3gbp").
  static std::vector<std::string> table_names();
  // Whether a lamp button's sprite is its lit face (true) or its dark one;
  // nullopt for a sprite that is neither.
  static std::optional<bool> lamp_lit(std::string_view name);

  // The parts the table's entries are made of.
  Image led(std::string_view suffix_known_glyph, float scale) const;
  Image strip(std::string_view currency, float scale) const;
  Image paytable(std::string_view currency, float scale) const;
  Image cash_lamp(int level, bool lit, float scale) const;
  Image button(std::string_view label, Color8 base, bool lit, int w, int h, float scale) const;
  Image panel(std::string_view title, const std::vector<std::string>& lines, int w, int h, float scale) const;
  Image nudge_panel(std::string_view lit_digits, float scale) const;
  void symbol(Canvas& c, std::string_view name, std::string_view currency, float x, float y, float w, float h) const;

private:
  const Font* font_;
};

// The pictures that teach the game: the win line's marks, the cabinet's
// screws (where its hidden developer controls sit) and the pages of the
// how-to-play panel; nullopt for any other name.
std::optional<Image> paint_guide(const Painter& p, std::string_view name, float scale);

// "r,g,b" (0..255 each) as a colour, or the fallback when it is not one.
Color8 parse_rgb(std::string_view text, Color8 fallback);

}  // namespace pf::art
