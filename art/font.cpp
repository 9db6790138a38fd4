/*
 * Turns a TrueType font held in memory into text measurements and 8-bit coverage bitmaps. Loading
 * from a path only reads the bytes and hands them on to the loader that builds the Font. Measuring
 * and rendering both decode the UTF-8 first and then move a pen by the same rule, kerning before a
 * glyph and its advance after, so the two agree on where text ends. The font search is separate:
 * it picks a path, and the caller does the loading.
 */
#include "art/font.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// stb_truetype is C written for any compiler; its own warnings are not ours.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wpedantic"
#pragma GCC diagnostic ignored "-Wextra"
#endif
#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace pf::art {

struct Font::Impl {
  // info points into these bytes without copying them, so they must stay in place and unchanged
  // while the font is in use.
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  // In the font's own units, so they mean nothing in pixels until multiplied by scale().
  int ascent = 0, descent = 0, gap = 0;
  float scale(float px) const { return stbtt_ScaleForMappingEmToPixels(&info, px); }
};

// Defined here because unique_ptr can only delete Impl where the type is complete.
Font::~Font() = default;

std::unique_ptr<Font> Font::from_bytes(std::vector<unsigned char> data) {
  // stb_truetype gets a pointer without a length, so an empty or tiny buffer is turned away before
  // it reads the header.
  if (data.size() < 64) return nullptr;
  int offset = stbtt_GetFontOffsetForIndex(data.data(), 0);
  if (offset < 0) return nullptr;
  std::unique_ptr<Font> f(new Font);
  f->impl_ = std::make_unique<Impl>();
  // The move comes before stbtt_InitFont, so info is set up on the buffer that Impl keeps.
  f->impl_->data = std::move(data);
  if (!stbtt_InitFont(&f->impl_->info, f->impl_->data.data(), offset)) return nullptr;
  stbtt_GetFontVMetrics(&f->impl_->info, &f->impl_->ascent, &f->impl_->descent, &f->impl_->gap);
  return f;
}

std::unique_ptr<Font> Font::from_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses stop this being parsed as a function declaration. An empty file gives an
  // empty vector, which from_bytes refuses.
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return from_bytes(std::move(data));
}

std::vector<char32_t> decode_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The lead byte's top bits give the count of bytes that follow; a stray continuation byte gets
    // -1.
    int extra = (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < s.size();
    // The mask keeps the lead byte's payload bits. For C2 A3 it leaves 2, and the loop makes (2 <<
    // 6) | 0x23 = 0xA3, the pound sign.
    char32_t cp = ok ? (b & (0x3F >> extra)) : 0;
    for (int k = 1; ok && k <= extra; ++k) {
      auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      ok = (c & 0xC0) == 0x80;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Only one byte is skipped, so the text after a broken sequence survives: E2 'A' 'B' gives
      // U+FFFD, A, B.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

float Font::width(std::string_view utf8, float px) const {
  const float sc = impl_->scale(px);
  float w = 0;
  int prev = 0;
  for (char32_t cp : decode_utf8(utf8)) {
    int g = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(cp));
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, g, &adv, &lsb);
    if (prev) w += sc * static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, prev, g));
    w += sc * static_cast<float>(adv);
    prev = g;
  }
  return w;
}

float Font::line_height(float px) const {
  // descent is normally negative, so subtracting it adds the part below the baseline. The font's
  // line gap is left out.
  return impl_->scale(px) * static_cast<float>(impl_->ascent - impl_->descent);
}
float Font::ascent(float px) const { return impl_->scale(px) * static_cast<float>(impl_->ascent); }

Coverage Font::render(std::string_view utf8, float px, float x_frac) const {
  const float sc = impl_->scale(px);
  struct Placed {
    int glyph;
    float x;
  };
  std::vector<Placed> glyphs;
  float pen = x_frac;
  int prev = 0;
  for (char32_t cp : decode_utf8(utf8)) {
    int g = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(cp));
    if (prev) pen += sc * static_cast<float>(stbtt_GetGlyphKernAdvance(&impl_->info, prev, g));
    glyphs.push_back({g, pen});
    int adv = 0, lsb = 0;
    stbtt_GetGlyphHMetrics(&impl_->info, g, &adv, &lsb);
    pen += sc * static_cast<float>(adv);
    prev = g;
  }
  // The union of the glyphs' boxes, then each glyph added into it.
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool any = false;
  struct Box {
    int x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (const Placed& p : glyphs) {
    // The whole pixels move the box and only the fraction goes to stb: 12.75 splits into 12 and
    // 0.75. floor keeps the fraction positive for a negative x too.
    float whole = std::floor(p.x);
    Box b{};
    stbtt_GetGlyphBitmapBoxSubpixel(&impl_->info, p.glyph, sc, sc, p.x - whole, 0, &b.x0, &b.y0, &b.x1, &b.y1);
    b.x0 += static_cast<int>(whole), b.x1 += static_cast<int>(whole);
    // Stored even when empty, so that boxes[k] still belongs to glyphs[k].
    boxes.push_back(b);
    if (b.x1 <= b.x0 || b.y1 <= b.y0) continue;
    // The first box with ink replaces the zeros, which would otherwise stretch the union to the
    // pen's start.
    if (!any) x0 = b.x0, y0 = b.y0, x1 = b.x1, y1 = b.y1, any = true;
    x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
  }
  Coverage out;
  if (!any) return out;
  out.w = x1 - x0, out.h = y1 - y0, out.left = x0, out.top = y0;
  out.alpha.assign(static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h), 0);
  std::vector<unsigned char> tmp;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    const Box& b = boxes[k];
    int gw = b.x1 - b.x0, gh = b.y1 - b.y0;
    if (gw <= 0 || gh <= 0) continue;
    tmp.assign(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh), 0);
    float whole = std::floor(glyphs[k].x);
    stbtt_MakeGlyphBitmapSubpixel(&impl_->info, tmp.data(), gw, gh, gw, sc, sc, glyphs[k].x - whole, 0,
                                  glyphs[k].glyph);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x) {
        auto& d = out.alpha[static_cast<std::size_t>(y + b.y0 - y0) * static_cast<std::size_t>(out.w) +
                            static_cast<std::size_t>(x + b.x0 - x0)];
        // Neighbouring boxes can overlap, so coverage is added and capped: 200 + 100 gives 255,
        // where a byte would wrap to 44.
        d = static_cast<unsigned char>(std::min(255, d + tmp[static_cast<std::size_t>(y * gw + x)]));
      }
  }
  return out;
}

std::string find_font(std::string_view asset_dir) {
  std::error_code ec;
  if (const char* env = std::getenv("PUBFRUIT_FONT"); env && *env) {
    // A value that is not a regular file is passed over and the search goes on. The error_code
    // form reports failure as false and does not throw.
    if (std::filesystem::is_regular_file(env, ec)) return env;
  }
  if (!asset_dir.empty()) {
    auto p = std::filesystem::path(std::string(asset_dir)) / "fonts" / "DejaVuSans-Bold.ttf";
    if (std::filesystem::is_regular_file(p, ec)) return p.string();
  }
  static const char* const kPlaces[] = {
      "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/TTF/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
  };
  for (const char* p : kPlaces)
    if (std::filesystem::is_regular_file(p, ec)) return p;
  return {};
}

}  // namespace pf::art
