// The art library: the sprite table, painting at a scale, text, and the
// checksums that tie the desktop's pixels to the web build's.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "art/font.h"
#include "art/painter.h"
#include "art_checksums.h"

namespace pf::art {
namespace {

// Checks painted sprites, set text, UTF-8 decoding, colour parsing and font loading. The painting
// tests draw through a Painter on one font, loaded at first use and owned by a static here, so the
// raw pointer stays valid for the whole run and a failed load stays null for every caller. Pixels
// are compared with stored checksums at the table's scales, while the other tests check relations
// that need no stored picture, such as twice the size at twice the scale.
const Font* game_font() {
  static const std::unique_ptr<Font> font = Font::from_file(find_font(PUBFRUIT_ASSET_DIR));
  return font.get();
}

TEST(ArtChecksums, TheSpritesArePaintedToTheSamePixelsAsOnTheWeb) {
  ASSERT_NE(game_font(), nullptr) << "the DejaVu font (fonts-dejavu-core)";
  Painter painter(game_font());
  // With this variable set, each row is printed in the table's own initialiser form before its
  // comparisons, so art_checksums.inc can be filled from the output even when the old values no
  // longer match.
  const bool print = std::getenv("PUBFRUIT_PRINT_CHECKSUMS") != nullptr;
  for (const auto& c : testing::sprite_checksums) {
    auto img = painter.paint(c.name, c.scale);
    ASSERT_TRUE(img.has_value()) << c.name;
    if (print)
      std::printf("{\"%s\", %.3ff, %d, %d, 0x%016" PRIx64 "ull},\n", c.name, static_cast<double>(c.scale), img->w,
                  img->h, checksum(*img));
    EXPECT_EQ(img->w, c.w) << c.name << " at " << c.scale;
    EXPECT_EQ(img->h, c.h) << c.name << " at " << c.scale;
    EXPECT_EQ(checksum(*img), c.checksum) << c.name << " at " << c.scale << ": its pixels changed";
  }
}

TEST(ArtTable, EverySpriteOfTheTablePaintsAtTheScaleOfTheScreen) {
  Painter painter(game_font());
  const auto names = Painter::table_names();
  EXPECT_GT(names.size(), 80u);
  for (const auto& name : names) {
    auto one = painter.paint(name, 1.0f);
    auto two = painter.paint(name, 2.0f);
    ASSERT_TRUE(one && two) << name;
    EXPECT_EQ(two->w, one->w * 2) << name;
    EXPECT_EQ(two->h, one->h * 2) << name;
  }
}

TEST(ArtText, TextIsSetInTheFontAndShrunkToItsWidth) {
  ASSERT_NE(game_font(), nullptr);
  auto inked = [](const Image& img) {
    int n = 0;
    // Starts at the fourth byte and steps by four, so it counts pixels whose alpha is not zero,
    // whatever their colour.
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) n += img.rgba[i] > 0;
    return n;
  };
  Painter painter(game_font());
  Image wide = painter.text_box(
      "YOU'VE WON \xC2\xA3"
      "2.00",
      400, 60, {255, 255, 255, 255}, false);
  Image narrow = painter.text_box(
      "YOU'VE WON \xC2\xA3"
      "2.00",
      120, 60, {255, 255, 255, 255}, false);
  EXPECT_GT(inked(wide), 600);
  EXPECT_GT(inked(narrow), 100);
  EXPECT_LT(inked(narrow), inked(wide));  // smaller type to fit
  // Text that is not UTF-8, and empty text, paint without harm.
  EXPECT_GT(inked(painter.text_box("\xFF\xC2 bad \xE2\x82", 200, 40, {255, 255, 255, 255}, true)), 0);
  EXPECT_EQ(inked(painter.text_box("", 200, 40, {255, 255, 255, 255}, false)), 0);
}

// Two cases fix how far a bad sequence reaches: a cut-off three-byte form gives one U+FFFD per
// byte, and a lead byte followed by x is replaced alone, keeping the x.
TEST(ArtText, Utf8IsDecodedAndMalformedBytesReadAsReplacements) {
  struct Case {
    const char* text;
    std::vector<char32_t> cps;
  } cases[] = {{"A\xC2\xA3", {U'A', 0xA3}},    {"\xE2\x82\xAC", {0x20AC}}, {"\xFF", {0xFFFD}},
               {"\xE2\x82", {0xFFFD, 0xFFFD}}, {"\xC2x", {0xFFFD, U'x'}},  {"", {}}};
  for (const auto& c : cases) EXPECT_EQ(decode_utf8(c.text), c.cps) << c.text;
}

TEST(ArtColour, RowColoursAreReadAsRgbOrFallBack) {
  struct Case {
    const char* text;
    int r, g, b;
  } cases[] = {{"255,235,4", 255, 235, 4}, {"0,0,0", 0, 0, 0},   {"300,1,2", 255, 1, 2}, {"", 9, 9, 9},
               {"1,2", 9, 9, 9},           {"1,2,3,4", 9, 9, 9}, {"a,b,c", 9, 9, 9},     {"-1,2,3", 9, 9, 9}};
  for (const auto& c : cases) {
    // The fallback 9,9,9 is no row's parsed result, so it shows a refusal: 300 is clamped to 255,
    // but a negative part or a wrong count of parts rejects the whole text.
    Color8 got = parse_rgb(c.text, {9, 9, 9, 255});
    EXPECT_EQ((std::vector<int>{got.r, got.g, got.b}), (std::vector<int>{c.r, c.g, c.b})) << c.text;
  }
}

TEST(ArtFont, ANonFontIsRefused) {
  EXPECT_EQ(Font::from_bytes(std::vector<unsigned char>(1000, 7)), nullptr);
  EXPECT_EQ(Font::from_bytes({}), nullptr);
  EXPECT_EQ(Font::from_file("/no/such/font.ttf"), nullptr);
}

}  // namespace
}  // namespace pf::art
