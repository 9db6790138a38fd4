// Every screen and every panel of it, drawn and saved as a picture, and
// checked from its layout: no button lies over a text box, every text fits
// its box, and the view fits the window at any size and either way up.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "art/font.h"
#include "art/painter.h"
#include "apps/desktop/scene_view.h"
#include "platform/headless/headless.h"
#include "record/record.h"
#include "scenes/game_scenes.h"

#ifndef PUBFRUIT_SHOTS
#define PUBFRUIT_SHOTS "screenshots"
#endif

namespace fs = std::filesystem;
using namespace pf;
using namespace pf::desktop;
using art::Font;
using art::Painter;

namespace {

class QuietLog final : public Log {
public:
  void line(std::string_view t) override { lines.emplace_back(t); }
  std::vector<std::string> lines;
};

bool overlaps(const SDL_FRect& a, const SDL_FRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// A panel's picture holds its title in its top 100 units; the paytable's
// and the how-to-play pictures are text from edge to edge, but for the
// paytable's foot, where its close button sits.
constexpr float kTitleBand = 100, kPaytableFoot = 100;
bool picture_of_text(const Control& c) {
  return c.sprite().rfind("wins_", 0) == 0 || c.sprite().rfind("howto_", 0) == 0;
}

struct Box {
  std::string name;
  SDL_FRect r;
};

// What the player sees over the top dimming layer (or all of it when none
// is shown): its text boxes and its buttons.
void boxes(Scene& s, std::vector<Box>& texts, std::vector<Box>& buttons) {
  const auto& controls = s.controls();
  std::size_t from = 0;
  for (std::size_t i = 0; i < controls.size(); ++i)
    if (controls[i]->name() == "blackout" && controls[i]->visible()) from = i + 1;
  for (std::size_t i = from; i < controls.size(); ++i) {
    const Control& c = *controls[i];
    if (!c.visible()) continue;
    SDL_FRect r = SceneView::place(c);
    switch (c.kind()) {
      case ControlKind::Label:
      case ControlKind::TextField: texts.push_back({c.name(), r}); break;
      case ControlKind::Panel: texts.push_back({c.name() + " title", {r.x, r.y, r.w, kTitleBand}}); break;
      case ControlKind::Image:
        if (picture_of_text(c))
          texts.push_back({c.name(), {r.x, r.y, r.w, r.h - (c.sprite().rfind("wins_", 0) == 0 ? kPaytableFoot : 0)}});
        break;
      default: break;
    }
    if (c.kind() == ControlKind::Button || c.kind() == ControlKind::TextField) buttons.push_back({c.name(), r});
  }
}

// The smallest screens the game is played on: a 360 x 640 window and a
// phone 390 CSS px wide; texts and buttons in (CSS) pixels there.
struct SmallScreen {
  const char* name;
  int w, h;
  float min_text, min_button;
  float scale() const { return ViewPlace::fit(w, h).scale; }
};
constexpr SmallScreen kSmallScreens[] = {{"360 x 640 window", 360, 640, 9, 44}, {"390-wide phone", 390, 844, 12, 44}};

// The developer controls are not meant to be found or pressed by a player.
bool developer_control(const std::string& name) {
  return name == "debugbutton" || name == "cheatbutton" || name.rfind("debugbutton", 0) == 0 || name == "autobutton";
}

// The longest texts the game writes into its labels at run time.
const std::vector<std::pair<std::string, std::string>> kRunTimeTexts = {
    {"label1",
     "Sorry, that name is taken.  If this is your name from a previous install, you may claim it.  Otherwise, "
     "please choose another name."},
    {"score_no", "Unlucky PLA8999999, you did not beat your current highscore..."},
    {"score_yes",
     "Congratulations, PLA8999999!  Your score of \xC2\xA3"
     "1,234 has been recorded."},
    {"winnerlabel",
     "PLA8999999 with \xC2\xA3"
     "1,234.00"},
    {"link_status", "The link could not be opened."},
    {"board_status", "No scores yet. Finish a challenge game to be the first on the board."},
};
// Labels the game shows only at times; drawn shown here.
const char* const kShownAtTimes[] = {"winner_caption", "link_status", "board_status", "challenge_sign"};

class Screens : public ::testing::Test {
protected:
  void SetUp() override {
    register_game_scenes(engine.director());
    record::write_first_game_record(engine.store());
    font = Font::from_file(art::find_font(PUBFRUIT_ASSET_DIR));
    ASSERT_NE(font, nullptr) << "the game's font";
    painter = std::make_unique<Painter>(font.get());
    fs::create_directories(PUBFRUIT_SHOTS);
  }

  // Draws the scene as it stands at w x h pixels and saves it as NAME.png.
  void shoot(const std::string& name, int w = 720, int h = 1280) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    {
      SpriteCache sprites(renderer, *painter, log, "");
      SceneView view(renderer, sprites);
      ViewPlace where = ViewPlace::fit(w, h);
      sprites.set_scale(where.scale);
      view.draw(*engine.scene(), where, 0, 0, nullptr);
      SDL_RenderPresent(renderer);
    }
    std::string file = (fs::path(PUBFRUIT_SHOTS) / (name + ".png")).string();
    EXPECT_EQ(IMG_SavePNG(surface, file.c_str()), 0) << file;
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }

  void check(const std::string& where) {
    Scene& s = *engine.scene();
    std::vector<Box> texts, buttons;
    boxes(s, texts, buttons);
    for (const auto& b : buttons)
      for (const auto& t : texts)
        if (t.name != b.name && overlaps(b.r, t.r))
          ADD_FAILURE() << where << ": " << b.name << " covers the text of " << t.name;
    for (const auto& b : buttons)
      for (const auto& o : buttons)
        if (&b < &o && overlaps(b.r, o.r)) ADD_FAILURE() << where << ": " << b.name << " overlaps " << o.name;
    for (const auto& up : s.controls()) {
      const Control& c = *up;
      if (!c.visible()) continue;
      SDL_FRect r = SceneView::place(c);
      if (r.x < 0 || r.y < 0 || r.x + r.w > kLayoutWidth || r.y + r.h > kLayoutHeight)
        ADD_FAILURE() << where << ": " << c.name() << " lies off the screen";
      if (const Control* p = c.parent(); p && c.kind() != ControlKind::Button) {
        SDL_FRect pr = SceneView::place(*p);
        if (r.x < pr.x || r.y < pr.y + kTitleBand - 1 || r.x + r.w > pr.x + pr.w || r.y + r.h > pr.y + pr.h)
          ADD_FAILURE() << where << ": " << c.name() << " is not inside its panel below its title";
      }
      if (c.kind() == ControlKind::Label && !c.text().empty()) {
        Painter::Wrapped w = painter->wrap(c.text(), r.w - 12, r.h);
        readable(where, c.name() + " (\"" + c.text() + "\")", static_cast<float>(w.px));
      }
      if (c.kind() == ControlKind::Button && !developer_control(c.name())) check_button(where, c, r);
    }
  }

  // Every text is big enough to read and every button big enough for a
  // finger on the smallest screens played on.
  void readable(const std::string& where, const std::string& what, float em) {
    for (const SmallScreen& screen : kSmallScreens)
      EXPECT_GE(em * screen.scale(), screen.min_text)
          << where << ": " << what << " is drawn " << em * screen.scale() << " px high in a " << screen.name;
  }
  void check_button(const std::string& where, const Control& c, const SDL_FRect& r) {
    for (const SmallScreen& screen : kSmallScreens)
      EXPECT_GE(std::min(r.w, r.h) * screen.scale(), screen.min_button)
          << where << ": " << c.name() << " is " << r.w * screen.scale() << " x " << r.h * screen.scale() << " px in a "
          << screen.name;
    auto face = Painter::button_face(c.sprite());
    if (!face) return;
    // The face is painted at the size it is laid out at: its label is
    // neither squashed nor stretched.
    EXPECT_NEAR(r.w / r.h, static_cast<float>(face->w) / static_cast<float>(face->h), 0.03f * r.w / r.h)
        << where << ": " << c.name() << " is laid out " << r.w << " x " << r.h << " and painted " << face->w << " x "
        << face->h;
    readable(where, c.name() + "'s label",
             static_cast<float>(painter->label_px(*face)) * r.h / static_cast<float>(face->h));
  }

  headless::Engine engine;
  QuietLog log;
  std::unique_ptr<Font> font;
  std::unique_ptr<Painter> painter;
};

TEST_F(Screens, EveryPanelOfEveryScreenLeavesItsTextsUncoveredAndIsSaved) {
  int states = 0;
  for (const char* scene : {"MainMenu", "Main", "Statistics", "Leaderboard_Weekly", "Leaderboard_Alltime"}) {
    ASSERT_TRUE(engine.start(scene));
    Scene& s = *engine.scene();
    for (const auto& [name, text] : kRunTimeTexts)
      if (Control* c = s.find(name)) c->set_text(text);
    for (const char* name : kShownAtTimes)
      if (Control* c = s.find(name)) c->set_shown(true);
    std::set<const Control*> panels;
    for (const auto& c : s.controls())
      if (c->parent()) panels.insert(c->parent());
    // The screen itself, every panel closed; then each panel alone.
    for (const Control* p : panels) const_cast<Control*>(p)->set_shown(false);
    if (Control* b = s.find("blackout")) b->set_shown(false);
    check(scene);
    shoot(scene);
    ++states;
    for (const Control* p : panels) {
      Control& panel = *const_cast<Control*>(p);
      panel.set_shown(true);
      for (const auto& c : s.controls())
        if (c->parent() == p) c->set_shown(true);
      if (Control* b = s.find("blackout")) b->set_shown(true);
      check(std::string(scene) + " " + panel.name());
      shoot(std::string(scene) + "-" + panel.name());
      panel.set_shown(false);
      ++states;
    }
  }
  EXPECT_GE(states, 16);
  for (const auto& l : log.lines) ADD_FAILURE() << l;
}

TEST_F(Screens, EveryPageOfHowToPlayIsPaintedAndSaved) {
  ASSERT_TRUE(engine.start("Main"));
  engine.tap("HowToPlayButton");
  for (int page = 1; page <= 20; ++page) {
    check("how to play page " + std::to_string(page));
    shoot("howto-" + std::to_string(page));
    if (!engine.scene()->control("howto_next").enabled()) break;
    engine.tap("howto_next");
  }
  for (const auto& l : log.lines) ADD_FAILURE() << l;
}

TEST(ViewPlace, TheLayoutFitsWholeAndCentredPortraitOrLandscapeAtAnyScale) {
  struct Case {
    int w, h;
    float scale, ox, oy;
  };
  const Case cases[] = {
      {720, 1280, 1, 0, 0},           {1440, 2560, 2, 0, 0},     {2880, 5120, 4, 0, 0},
      {1920, 1080, 0.84375f, 656, 0}, {360, 1280, 0.5f, 0, 320}, {1080, 1920, 1.5f, 0, 0},
  };
  for (const Case& c : cases) {
    ViewPlace v = ViewPlace::fit(c.w, c.h);
    EXPECT_FLOAT_EQ(v.scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.ox, c.ox) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(v.oy, c.oy) << c.w << "x" << c.h;
    SDL_FRect all = v.map({0, 0, kLayoutWidth, kLayoutHeight});
    EXPECT_LE(all.x + all.w, static_cast<float>(c.w) + 0.01f);
    EXPECT_LE(all.y + all.h, static_cast<float>(c.h) + 0.01f);
  }
}

TEST_F(Screens, AtTwiceTheSizeTheCabinetIsDrawnAtTwiceTheScaleAndLandscapeIsCentred) {
  ASSERT_TRUE(engine.start("Main"));
  shoot("Main-2x", 1440, 2560);
  shoot("Main-landscape", 1920, 1080);
  SDL_Surface* big = IMG_Load((fs::path(PUBFRUIT_SHOTS) / "Main-2x.png").string().c_str());
  SDL_Surface* wide = IMG_Load((fs::path(PUBFRUIT_SHOTS) / "Main-landscape.png").string().c_str());
  ASSERT_TRUE(big && wide);
  auto pixel = [](SDL_Surface* s, int x, int y) {
    Uint32 p = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x];
    Uint8 r, g, b, a;
    SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
    return r + g + b;
  };
  // The START button's green face, at (590, 1095) in the layout.
  EXPECT_GT(pixel(big, 1180, 2190), 200);
  // Landscape: bars either side, the cabinet in the middle.
  EXPECT_LT(pixel(wide, 100, 540), 120);
  EXPECT_GT(pixel(wide, 656 + static_cast<int>(590 * 0.84375f), static_cast<int>(1095 * 0.84375f)), 200);
  SDL_FreeSurface(big);
  SDL_FreeSurface(wide);
}

}  // namespace

namespace {

// The program itself in a small window: the cabinet is fitted to it from
// the first frame on, never drawn at 1:1 and cut off.
TEST(DesktopWindow, ASmallWindowShowsTheWholeCabinetFromTheFirstFrame) {
  const fs::path dir = fs::temp_directory_path() / ("pubfruit-window-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path shot = dir / "small.png";
  std::string cmd = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy XDG_DATA_HOME='" + (dir / "data").string() + "' '" +
                    PUBFRUIT_DESKTOP "' --mute --start Main --window 405x720 --screenshot '" + shot.string() +
                    "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SDL_Surface* s = IMG_Load(shot.string().c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->w, 405);
  EXPECT_EQ(s->h, 720);
  auto bright = [&](int x, int y) {
    Uint32 p = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x];
    Uint8 r, g, b, a;
    SDL_GetRGBA(p, s->format, &r, &g, &b, &a);
    return r + g + b;
  };
  // The dark START lamp's face at (590, 1095) of the layout, scaled by 0.5625,
  // and the gold line under the logo at (360, 107).
  EXPECT_GT(bright(static_cast<int>(590 * 0.5625), static_cast<int>(1095 * 0.5625)), 60);
  EXPECT_GT(bright(360 * 405 / 720, static_cast<int>(107 * 0.5625)), 300);
  SDL_FreeSurface(s);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Drawing again only what changed gives the very pixels of a whole new draw:
// a spin on the open cabinet, and START's lamp flashing under each panel
// and its dimming layer.
TEST(DesktopRedraw, APartDrawnAgainMatchesAWholeDrawPixelForPixel) {
  headless::Engine engine;
  register_game_scenes(engine.director());
  record::write_first_game_record(engine.store());
  auto font = Font::from_file(art::find_font(PUBFRUIT_ASSET_DIR));
  Painter painter(font.get());
  QuietLog log;
  struct Target {
    SDL_Surface* surface;
    SDL_Renderer* renderer;
  };
  auto make = [] {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
    return Target{s, SDL_CreateSoftwareRenderer(s)};
  };
  Target kept = make(), fresh = make();
  ASSERT_TRUE(kept.renderer && fresh.renderer);
  {
    SpriteCache kept_sprites(kept.renderer, painter, log, ""), fresh_sprites(fresh.renderer, painter, log, "");
    SceneView kept_view(kept.renderer, kept_sprites), fresh_view(fresh.renderer, fresh_sprites);
    ASSERT_TRUE(engine.start("Main"));
    engine.scene()->control("panel_leaderboard_start").set_shown(false);
    engine.scene()->control("blackout").set_shown(false);
    kept_view.draw(*engine.scene(), ViewPlace{}, 0, 0, nullptr, true);
    engine.tap("StartButton");
    for (double t : {0.05, 0.2, 0.4, 0.9, 1.5, 3.0}) {
      engine.advance(t - engine.time() > 0 ? t - engine.time() : 0);
      kept_view.draw(*engine.scene(), ViewPlace{}, 0, 0, nullptr, true);
      fresh_view.draw(*engine.scene(), ViewPlace{}, 0, 0, nullptr, false);
      // Fresh each time: a whole draw on a new target.
      SDL_RenderPresent(kept.renderer);
      SDL_RenderPresent(fresh.renderer);
      int differ = 0;
      for (int y = 0; y < 1280; ++y) {
        const auto* a =
            reinterpret_cast<const Uint32*>(static_cast<Uint8*>(kept.surface->pixels) + y * kept.surface->pitch);
        const auto* b =
            reinterpret_cast<const Uint32*>(static_cast<Uint8*>(fresh.surface->pixels) + y * fresh.surface->pitch);
        for (int x = 0; x < 720; ++x)
          if (a[x] != b[x] && ++differ < 4) ADD_FAILURE() << "pixel " << x << "," << y << " at " << t;
      }
      EXPECT_EQ(differ, 0) << "at " << t << " s";
    }
    // In a smaller window, as a player's usually is: the dimming layer is
    // a few pixels enlarged.
    const ViewPlace small{0.5625f, 0, 0};
    kept_sprites.set_scale(small.scale), fresh_sprites.set_scale(small.scale);
    for (const char* open : {"OptionsButton", "PayTableButton", "HowToPlayButton"}) {
      ASSERT_TRUE(engine.start("Main"));
      engine.scene()->control("panel_leaderboard_start").set_shown(false);
      engine.scene()->control("blackout").set_shown(false);
      engine.advance(1);
      engine.tap(open);
      engine.advance(0.1);
      ASSERT_TRUE(engine.scene()->control("blackout").visible()) << open;
      kept_view.draw(*engine.scene(), small, 0, 0, nullptr, true);
      Control& start = engine.scene()->control("StartButton");
      for (const char* lamp : {"start", "start1", "start"}) {
        start.set_sprite(lamp);
        kept_view.draw(*engine.scene(), small, 0, 0, nullptr, true);
        fresh_view.draw(*engine.scene(), small, 0, 0, nullptr, false);
        SDL_RenderPresent(kept.renderer);
        SDL_RenderPresent(fresh.renderer);
        EXPECT_EQ(std::memcmp(kept.surface->pixels, fresh.surface->pixels,
                              static_cast<std::size_t>(kept.surface->pitch) * 1280),
                  0)
            << "START lit \"" << lamp << "\" under the panel of " << open;
      }
    }
  }
  for (Target t : {kept, fresh}) {
    SDL_DestroyRenderer(t.renderer);
    SDL_FreeSurface(t.surface);
  }
}

}  // namespace
