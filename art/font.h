// TrueType text by stb_truetype, the same pixels on every build: the font
// file is read into memory once and glyphs are rasterised from it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pf::art {

// A line of text as coverage (0..255), placed relative to the pen's start
// on the baseline.
struct Coverage {
  int w = 0, h = 0;
  int left = 0, top = 0;  // of the bitmap's top-left corner, from the pen's start (top is negative above the baseline)
  std::vector<unsigned char> alpha;
};

class Font {
public:
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // nullptr when the bytes are not a font.
  static std::unique_ptr<Font> from_bytes(std::vector<unsigned char> data);
  // nullptr when the file cannot be read or is not a font.
  static std::unique_ptr<Font> from_file(const std::string& path);

  // At an em size of px pixels: the advance width of the text, and the
  // height of a line (ascent to descent) and its ascent.
  float width(std::string_view utf8, float px) const;
  float line_height(float px) const;
  float ascent(float px) const;
  // The text rasterised with the pen starting at x_frac (0..1) of a pixel.
  Coverage render(std::string_view utf8, float px, float x_frac = 0) const;

private:
  Font() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The code points of UTF-8 text; a malformed byte reads as U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view s);

// The game's font: PUBFRUIT_FONT, then DejaVu Sans Bold beside the program's
// assets (asset_dir/fonts), then in the usual system places; empty if none.
std::string find_font(std::string_view asset_dir = {});

}  // namespace pf::art
