// The desktop shell: its pictures, sounds and link rule, a drawn scene read
// back pixel by pixel, and the program itself run with SDL's dummy drivers.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/desktop/desktop_services.h"
#include "apps/desktop/link_rule.h"
#include "apps/desktop/scene_view.h"
#include "apps/desktop/shell.h"
#include "art/font.h"
#include "art/painter.h"
#include "art/synth.h"
#include "platform/headless/headless.h"
#include "platform/sqlite/sqlite_store.h"
#include "scenes/game_scenes.h"

namespace fs = std::filesystem;
using namespace pf;
using namespace pf::desktop;
using namespace pf::art;

// posix_spawnp needs the environment passed in, and POSIX leaves this declaration to the program.
// It stands outside the namespaces because the variable belongs to the C library.
extern char** environ;

namespace {

// Keeps a copy of each line, because the view it is handed need not outlive the call. Tests count
// the lines, so a message logged twice shows up as a failure.
class CollectLog final : public Log {
public:
  void line(std::string_view t) override { lines.emplace_back(t); }
  std::vector<std::string> lines;
};

// The game's font, as the desktop finds it.
const Font* game_font() {
  // Loaded on the first call and shared by the tests after that. It is null when no font can be
  // loaded, which the sprite test checks first.
  static const std::unique_ptr<Font> font = Font::from_file(find_font(PUBFRUIT_ASSET_DIR));
  return font.get();
}

// --- links ---

TEST(DesktopLinks, OnlyHttpAndHttpsAddressesWithAHostAreOpened) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://pubfruit.example", true},
      {"http://pubfruit.example/games?id=1#top", true},
      {"HTTPS://PUBFRUIT.EXAMPLE", true},
      {"https://[::1]:8080/", true},
      {"", false},
      {"pubfruit.example", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://pubfruit.example", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443/", false},
      {"--help", false},
      {" https://pubfruit.example", false},
      {"https://pubfruit.example/a b", false},
      {"https://pubfruit.example\n--new-window", false},
  };
  for (const Case& c : cases) EXPECT_EQ(link_allowed(c.address), c.allowed) << c.address;
}

TEST(DesktopLinks, AnAllowedLinkGoesToXdgOpenAsOneArgumentAndOthersAreLoggedNotRun) {
  CollectLog log;
  std::vector<std::vector<std::string>> spawned;
  // Stands in for the starting of programs, so the test sees the exact argument list and no
  // browser opens.
  DesktopDevice device(log, "id", true, [&](const std::vector<std::string>& argv) {
    spawned.push_back(argv);
    return pid_t{-1};  // nothing really started
  });
  device.open_link("https://pubfruit.example/?a=1&b=$(reboot)");
  ASSERT_EQ(spawned.size(), 1u);
  // The "$(reboot)" arrives unchanged inside one argument. No shell reads it, so "&" and "$" have
  // no special meaning.
  EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", "https://pubfruit.example/?a=1&b=$(reboot)"}));

  log.lines.clear();
  EXPECT_FALSE(device.open_link("file:///etc/shadow"));
  // The count is still 1 from the link above: the address was turned down before anything was
  // started.
  EXPECT_EQ(spawned.size(), 1u);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("refused"), std::string::npos);
}

// An xdg-open that ends with an error (no browser to hand the address to) is
// a link not opened: the menu says so, and the log says why.
TEST(DesktopLinks, AnXdgOpenThatFailsIsALinkNotOpened) {
  CollectLog log;
  // Makes a starter that ignores the arguments and runs the named program instead. The process is
  // real, so the device has a true exit status to wait for: `false` ends with 1 and `true` with 0.
  auto run = [](const char* program) {
    return [program](const std::vector<std::string>&) {
      pid_t pid = -1;
      char* argv[] = {const_cast<char*>(program), nullptr};
      // posix_spawnp returns 0 on success and an error number otherwise; -1 tells the device that
      // nothing was started.
      return posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0 ? pid : pid_t{-1};
    };
  };
  DesktopDevice failing(log, "id", true, run("false"));
  EXPECT_FALSE(failing.open_link("https://pubfruit.example/"));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("xdg-open could not open https://pubfruit.example/ (status 1)"), std::string::npos)
      << log.lines[0];
  DesktopDevice working(log, "id", true, run("true"));
  EXPECT_TRUE(working.open_link("https://pubfruit.example/"));
}

TEST(DesktopDevice, VibrationShakesTheReelWindowForAMoment) {
  CollectLog log;
  DesktopDevice device(log, "id", false);
  EXPECT_EQ(device.shake_left(), 0);
  device.vibrate(40);
  EXPECT_GT(device.shake_left(), 0);
  // Sixty ticks of a sixtieth make one second. The shake must end at exactly 0 by then, so the
  // countdown may not run on below zero.
  for (int i = 0; i < 60; ++i) device.tick(1.0 / 60);
  EXPECT_EQ(device.shake_left(), 0);
}

// --- pictures ---

std::vector<std::string> cabinet_sprites() {
  std::vector<std::string> names = {"MASTER_GBP",
                                    "MASTER_USD",
                                    "MASTER_EUR",
                                    "wins_gbp",
                                    "wins_usd",
                                    "wins_eur",
                                    "mask_light",
                                    "mask_dark",
                                    "none",
                                    "red",
                                    "blue",
                                    "N_0",
                                    "N_1",
                                    "N_2",
                                    "N_3",
                                    "N_4",
                                    "N_12",
                                    "N_123",
                                    "N_1234",
                                    "nudge_light",
                                    "nudge_dark",
                                    "start",
                                    "start1",
                                    "cancel",
                                    "cancel1",
                                    "lookup",
                                    "lookup1",
                                    "holdbutton_light",
                                    "holdbutton_dark",
                                    "coin_light",
                                    "coin_dark",
                                    "on_active",
                                    "on_deactive",
                                    "off_active",
                                    "off_deactive",
                                    "gbp_on",
                                    "gbp_off",
                                    "usd_on",
                                    "usd_off",
                                    "eur_on",
                                    "eur_off",
                                    "reset_light",
                                    "reset_dark",
                                    "back_light",
                                    "back_dark",
                                    "arrow",
                                    "top_logo",
                                    "blackout",
                                    "panel_options",
                                    "panel_menu",
                                    "panel_gameover",
                                    "panel_leaderboard_start",
                                    "panel_leaderboard_end",
                                    "panel_leaderboard_score"};
  for (char c = 'a'; c <= 'z'; ++c) names.push_back(std::string("led_segments/led") + c);
  for (char c = '0'; c <= '9'; ++c) names.push_back(std::string("led_segments/led") + c);
  // Signs go by words where letters and digits stand for themselves. "none" is the dark cell.
  for (const char* s : {"pound", "dollar", "none", "right", "left", "dot", "equals", "backslash", "forwardslash",
                        "exclamation", "comma", "minus", "dash", "question", "underscore", "star", "plus"})
    names.push_back(std::string("led_segments/led") + s);
  // The notes run from 1 to 11 in a light and a dark form; the test of unknown names asks for
  // number 12, one past the end.
  for (int n = 1; n <= 11; ++n) {
    names.push_back("cash/cash_gbp/Light/cash" + std::to_string(n) + "gbp");
    names.push_back("cash/cash_gbp/Dark/cash" + std::to_string(n) + "gbp");
  }
  return names;
}

TEST(DesktopPainter, PaintsEveryCabinetSpriteAndNothingForUnknownNames) {
  ASSERT_NE(game_font(), nullptr) << "the DejaVu font (fonts-dejavu-core)";
  Painter painter(game_font());
  for (const auto& name : cabinet_sprites()) EXPECT_TRUE(painter.paint(name).has_value()) << name;
  // Near misses of real names: a sign that is not spelled as a word, a note past the last, and a
  // currency without a cabinet. The painter returns nothing for them; drawing something in their
  // place is the sprite cache's work, tested further down.
  for (const char* bad : {"led_segments/led:", "cash/cash_gbp/Light/cash12gbp", "N_5", "MASTER_JPY", "nonsense"})
    EXPECT_FALSE(painter.paint(bad).has_value()) << bad;
}

// The share of bright pixels in a part of a picture.
double bright_share(const art::Image& img, SDL_Rect r) {
  // A pixel is bright when its three colours add up to more than 360 of a possible 765, so an even
  // grey of 120 is still dark and 121 is bright. Parts beyond the right or lower edge are left
  // out, and an area with no pixels gives 0 and not a division by zero. The corner of the area
  // must not be negative.
  int bright = 0, all = 0;
  for (int y = r.y; y < r.y + r.h && y < img.h; ++y)
    for (int x = r.x; x < r.x + r.w && x < img.w; ++x) {
      const std::uint8_t* p = img.pixel(x, y);
      bright += (p[0] + p[1] + p[2]) > 360;
      ++all;
    }
  return all ? static_cast<double>(bright) / all : 0;
}

// The share of bright pixels in a part of a surface.
double bright_share(SDL_Surface* s, SDL_Rect r) {
  int bright = 0, all = 0;
  for (int y = r.y; y < r.y + r.h && y < s->h; ++y)
    for (int x = r.x; x < r.x + r.w && x < s->w; ++x) {
      // The pitch counts bytes, so the row is found through a byte pointer, and only then is the
      // address read as 32-bit pixels. This needs a surface with four bytes per pixel, like the
      // one the fixture makes. SDL_GetRGBA sorts out the order of the colours.
      Uint32 p = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x];
      Uint8 r8, g8, b8, a8;
      SDL_GetRGBA(p, s->format, &r8, &g8, &b8, &a8);
      bright += (r8 + g8 + b8) > 360;
      ++all;
    }
  return all ? static_cast<double>(bright) / all : 0;
}

TEST(DesktopPainter, LedGlyphsLightTheirDotsAndTheDarkCellLightsNone) {
  Painter painter(game_font());
  auto dark = painter.paint("led_segments/lednone");
  auto one = painter.paint("led_segments/led1");
  auto eight = painter.paint("led_segments/led8");
  ASSERT_TRUE(dark && one && eight);
  // Taken from the dark cell and used for all three glyphs, so their shares are measured over the
  // same area and can be compared.
  SDL_Rect all{0, 0, dark->w, dark->h};
  // Compared with exactly 0: one bright pixel in the dark cell would be too many, since a later
  // test tells lit cells from dark ones by this.
  EXPECT_EQ(bright_share(*dark, all), 0);
  EXPECT_GT(bright_share(*one, all), 0.02);
  EXPECT_GT(bright_share(*eight, all), bright_share(*one, all));  // 8 has more dots than 1
}

// --- sounds ---

TEST(DesktopSynth, EverySoundOfTheGameIsMadeAndPitchedCopiesAreShorter) {
  const char* names[] = {"click",    "winsound", "till",        "voice_bonuswin", "lose",        "winner",
                         "winner2",  "JACKPOT",  "explosion",   "overdrive",      "reelstop1",   "startsound",
                         "select",   "LIKE-IT",  "insert_coin", "hold1sound",     "hold2sound",  "hold3sound",
                         "badhold",  "okedoke",  "cancelsound", "nudge_effect",   "nudge_music", "nudgenowsound",
                         "addnudge", "repeat",   "yesno",       "yesrepeat",      "norepeat",    "swoosh",
                         "clap",     "loop102",  "loop100"};
  // One buffer serves for all sounds, so each call must replace what the last one left. At 22050
  // samples a second, 200 samples are about nine milliseconds.
  std::vector<float> pcm;
  for (const char* n : names) {
    ASSERT_TRUE(synthesize(n, 22050, pcm)) << n;
    EXPECT_GT(pcm.size(), 200u) << n;
    float peak = 0;
    for (float v : pcm) peak = std::max(peak, std::fabs(v));
    // The peak must be loud enough to hear and stay within 1, the full range of float samples,
    // beyond which playback would clip.
    EXPECT_GT(peak, 0.05f) << n;
    EXPECT_LE(peak, 1.0f) << n;
  }
  EXPECT_FALSE(synthesize("Sounds/nonsense", 22050, pcm));
  ASSERT_TRUE(synthesize("reelstop1", 44100, pcm));
  // A higher pitch plays the same samples faster: 1200 samples at a pitch of 1.2 become about
  // 1000. Two samples are allowed for rounding.
  EXPECT_NEAR(static_cast<double>(repitch(pcm, 1.2f).size()), static_cast<double>(pcm.size()) / 1.2, 2.0);
}

// --- a drawn scene ---

// Draws a scene of the headless engine with the desktop's view, in software.
class DrawnScene : public ::testing::Test {
protected:
  void SetUp() override {
    register_game_scenes(engine.director());
    // The software renderer draws into this surface, so the tests can read the pixels straight
    // from memory. Its size is that of the cabinet's layout, so a control's place is also its
    // place in pixels.
    surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = SDL_CreateSoftwareRenderer(surface);
    ASSERT_NE(renderer, nullptr) << SDL_GetError();
    painter = std::make_unique<Painter>(game_font());
    sprites = std::make_unique<SpriteCache>(renderer, *painter, log, "");
    view = std::make_unique<SceneView>(renderer, *sprites);
  }
  void TearDown() override {
    // The order is the reverse of SetUp. The view uses the sprites, and the sprites hold textures
    // of the renderer, which takes its textures with it when it is destroyed. A test may have
    // reset both already; a second reset does nothing.
    view.reset();
    sprites.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
  void draw() {
    view->draw(*engine.scene(), 0, 0, nullptr);
    // SDL may hold drawing commands back until they are presented, so the surface is not fit to
    // read before this call.
    SDL_RenderPresent(renderer);
  }
  SDL_Rect rect_of(const char* name) {
    // Casting cuts off fractions, so an edge may be off by less than a pixel. The measures in the
    // tests leave room for that.
    SDL_FRect r = SceneView::place(engine.scene()->control(name));
    return {static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w), static_cast<int>(r.h)};
  }

  headless::Engine engine;
  CollectLog log;
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<Painter> painter;
  std::unique_ptr<SpriteCache> sprites;
  std::unique_ptr<SceneView> view;
};

TEST_F(DrawnScene, TheLedCellsOfTheCreditsLineLightExactlyTheCellsThatHoldCharacters) {
  // Stored before the scene starts, so the scene begins with these credits.
  engine.store().set_int("credits", 50);
  ASSERT_TRUE(engine.start("Main"));
  draw();
  int lit = 0;
  for (int i = 0; i < 26; ++i) {
    std::string cell = "LED[" + std::to_string(i) + "]";
    // The scene says which cells are dark and the pixels must agree: nothing bright in a dark
    // cell, more than two percent in any other. A glyph that spilled over into its neighbour would
    // show up here.
    bool dark = engine.scene()->control(cell).sprite() == "led_segments/lednone";
    double share = bright_share(surface, rect_of(cell.c_str()));
    if (dark) EXPECT_EQ(share, 0) << cell;
    else EXPECT_GT(share, 0.02) << cell << " " << engine.scene()->control(cell).sprite();
    // Adds 1 for a cell that is not dark. The count below guards against a display that is dark
    // all over, which would pass each check in the loop.
    lit += !dark;
  }
  EXPECT_GE(lit, 6);  // the sign, 0.00 and the credits at least
}

// Pixels first, then touches. "start" is the lit picture and "start1" the dark one, and the same
// area is measured for both.
TEST_F(DrawnScene, TheStartButtonsPixelsChangeWhenItIsLitAndAPanelTakesTouchesFromTheCabinet) {
  ASSERT_TRUE(engine.start("Main"));
  Control& start = engine.scene()->control("StartButton");
  start.set_sprite("start1");
  draw();
  double dark = bright_share(surface, rect_of("StartButton"));
  start.set_sprite("start");
  draw();
  double lit = bright_share(surface, rect_of("StartButton"));
  // The lit button must have at least a fifth more of its area bright, so a stray pixel or two
  // cannot pass for a light.
  EXPECT_GT(lit, dark + 0.2);

  SDL_Rect r = rect_of("StartButton");
  float cx = static_cast<float>(r.x + r.w / 2), cy = static_cast<float>(r.y + r.h / 2);
  // hit() is asked at the middle of the button and returns the control itself, so the pointers can
  // be compared.
  EXPECT_EQ(view->hit(*engine.scene(), cx, cy), &start);
  engine.scene()->control("blackout").set_shown(true);
  // The cover takes the touch away from the button but is not returned as a target itself, so the
  // answer is null.
  EXPECT_EQ(view->hit(*engine.scene(), cx, cy), nullptr);
  engine.scene()->control("blackout").set_shown(false);
  start.set_shown(false);
  // A hidden control is passed over even with nothing on top of it.
  EXPECT_EQ(view->hit(*engine.scene(), cx, cy), nullptr);
}

TEST_F(DrawnScene, TheReelShowsTheStopOnTheWinLineInItsMiddleRow) {
  ASSERT_TRUE(engine.start("Main"));
  // Stop 9 ("blue", in the blue block) on the win line, stop 1 ("bell") elsewhere.
  engine.scene()->control("Reel1").set_position(0, 1 - 9 * 0.0625f);
  // Each stop is worth 0.0625, a sixteenth. Stop 9 gives 1 - 0.5625 = 0.4375 and stop 1 gives
  // 0.9375.
  engine.scene()->control("Reel2").set_position(0, 1 - 1 * 0.0625f);
  draw();
  auto blue_share = [&](const char* reel) {
    SDL_Rect r = rect_of(reel);
    // A reel shows three rows, so the middle third of its height is the row on the win line.
    SDL_Rect middle{r.x, r.y + r.h / 3, r.w, r.h / 3};
    int blue = 0, all = 0;
    for (int y = middle.y; y < middle.y + middle.h; ++y)
      for (int x = middle.x; x < middle.x + middle.w; ++x) {
        Uint32 p = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch)[x];
        Uint8 r8, g8, b8, a8;
        SDL_GetRGBA(p, surface->format, &r8, &g8, &b8, &a8);
        // Blue has to beat red by more than 40, so white, grey and black do not count, however
        // bright they are.
        blue += b8 > r8 + 40;
        ++all;
      }
    return static_cast<double>(blue) / all;
  };
  // More than half against less than a tenth: a picture off by a whole row would miss at least one
  // of the two.
  EXPECT_GT(blue_share("Reel1"), 0.5);
  EXPECT_LT(blue_share("Reel2"), 0.1);
}

// Closing the window lets every picture go once: SDL says nothing of a
// texture destroyed twice (or freed twice, and the program ends).
TEST_F(DrawnScene, ThePicturesGoOnceWhenTheWindowCloses) {
  engine.start("Main");
  draw();
  ASSERT_GT(sprites->size(), 0u);
  // SDL keeps its last error message even when later calls succeed, so an old one must be cleared
  // before the pictures are let go.
  SDL_ClearError();
  view.reset();
  sprites.reset();
  EXPECT_STREQ(SDL_GetError(), "");
}

TEST_F(DrawnScene, EveryScenesPicturesAreMadeWithoutPlaceholders) {
  for (const char* scene : {"MainMenu", "Main", "Statistics", "Leaderboard_Weekly", "Leaderboard_Alltime"}) {
    // A scene that is not registered is passed over, so the list may name more than the game has.
    if (!engine.director().has_scene(scene)) continue;
    ASSERT_TRUE(engine.start(scene));
    // Every panel open, so that its art is asked for too.
    for (const auto& c : engine.scene()->controls()) c->set_shown(true);
    draw();
  }
  // A picture that cannot be made is logged by the sprite cache. Each line becomes a failure of
  // its own without stopping the test, so one run names all the missing pictures.
  for (const auto& l : log.lines) ADD_FAILURE() << l;
}

TEST_F(DrawnScene, AMissingSpriteIsLoggedOnceAndDrawnAsAPlaceholder) {
  ASSERT_TRUE(engine.start("Main"));
  engine.scene()->control("StartButton").set_sprite("no_such_picture");
  // Drawn twice on purpose: the cache has to remember that the name is missing, or the log would
  // grow by a line with each frame.
  draw();
  draw();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("no_such_picture"), std::string::npos);
  EXPECT_GT(bright_share(surface, rect_of("StartButton")), 0.05);
}

TEST_F(DrawnScene, ANamedStandInIsDrawnAndSaidOnceInTheLog) {
  ASSERT_TRUE(engine.start("Main"));
  engine.scene()->control("StartButton").set_sprite("spin_again_light");
  engine.scene()->control("top_logo").set_sprite("panel_bonus");
  draw();
  draw();
  ASSERT_EQ(log.lines.size(), 2u);
  // Joined into one text, because the order of the two lines depends on which control is drawn
  // first.
  const std::string both = log.lines[0] + "\n" + log.lines[1];
  EXPECT_NE(both.find("\"spin_again_light\"; drawn as a stand-in"), std::string::npos) << both;
  EXPECT_NE(both.find("\"panel_bonus\"; drawn as a stand-in"), std::string::npos) << both;
  EXPECT_GT(bright_share(surface, rect_of("StartButton")), 0.05);
}

// --- the program ---

struct ProgramRun {
  // Stays -1 when the program did not end by itself, for example after a crash, so it cannot be
  // taken for an exit code.
  int status = -1;
  std::string err;
};

// Starts the real program as a child process with its folders moved into a temporary one. Tests
// judge it from outside, by its exit status, its error output and the files it leaves.
class DesktopProgram : public ::testing::Test {
protected:
  void SetUp() override {
    // The process number and the test's name keep runs side by side apart. Deleting the folder
    // first clears what a broken run with the same number may have left, since an old record would
    // change the outcome.
    dir = fs::temp_directory_path() / ("pubfruit-desktop-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  ProgramRun run(const std::string& args, const std::string& audio = "dummy") {
    std::string err = (dir / "stderr.txt").string();
    // The data and config folders point into the test's own folder, so a run neither reads nor
    // changes the record of someone who plays on this machine. The arguments go to the shell as
    // they are, so callers put quotes around their paths.
    std::string cmd = "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=" + audio + " XDG_DATA_HOME='" + (dir / "data").string() +
                      "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' '" PUBFRUIT_DESKTOP "' " + args +
                      " >/dev/null 2>'" + err + "'";
    ProgramRun r;
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(err);
    std::stringstream ss;
    // An empty file puts the stream into a failed state, but its text is then simply empty, which
    // is the right answer for a quiet run.
    ss << in.rdbuf();
    r.err = ss.str();
    return r;
  }
  fs::path dir;
};

TEST_F(DesktopProgram, RunsFramesWithoutADisplayAndKeepsTheRecordInTheXdgDataFolder) {
  ProgramRun r = run("--frames 30 --start Main");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "data" / "pubfruit" / "record.db"));
}

TEST_F(DesktopProgram, WithoutASoundDeviceTheGameRunsSilentlyAndSaysSo) {
  // SDL cannot open a driver by this name, so setting up the sound fails in earnest. That must
  // cost the sound and not the game: the status is still 0.
  ProgramRun r = run("--frames 10 --start Main", "no_such_driver");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("no audio device"), std::string::npos) << r.err;
}

TEST_F(DesktopProgram, AScriptedSpinEndsInAScreenshotOfTheWholeCabinet) {
  // Half a second after the tap, and the 0.2 more from --after, place the picture shortly after
  // the start of the spin.
  std::ofstream(dir / "spin.txt") << "store set credits int 20\nstart Main\ntap StartButton\nwait 0.5\n";
  fs::path shot = dir / "spin.png";
  ProgramRun r = run("--script '" + (dir / "spin.txt").string() + "' --screenshot '" + shot.string() + "' --after 0.2");
  ASSERT_EQ(r.status, 0) << r.err;
  SDL_Surface* s = IMG_Load(shot.string().c_str());
  ASSERT_NE(s, nullptr) << IMG_GetError();
  // The picture has the full size of the layout, although the dummy driver has no screen to show
  // it on.
  EXPECT_EQ(s->w, 720);
  EXPECT_EQ(s->h, 1280);
  SDL_FreeSurface(s);
}

// The window's own key handler: Space does nothing under the options
// panel, Escape closes it, and then Space spins one credit away. The run
// has no leaderboard service (no board started beside the game, no answers
// arriving at moments of the machine's load): a scripted run steps its
// frames one by one, and nothing else in it may depend on the clock.
TEST_F(DesktopProgram, KeysReachTheCabinetOnlyWhenNoPanelIsOpen) {
  // The first three keys come while the options panel is open and must not cost a credit. The
  // first Escape closes the panel, the next Space spins, and three seconds let that spin run. The
  // "quit" at the end ends the program.
  std::ofstream(dir / "keys.txt") << "store set firstrun int 1\nstore set credits int 50\nstart Main\nwait 0.5\n"
                                     "tap open_options\nkey Space\nkey T\nkey 1\nwait 0.5\nkey Escape\nwait 0.5\n"
                                     "key Space\nwait 3\nkey Escape\nwait 0.2\nkey Escape\nwait 0.2\nquit\n";
  ProgramRun r = run("--mute --set service_base=none --script '" + (dir / "keys.txt").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(dir / "data" / "pubfruit" / "board.out")) << "no board was started";
  headless::RecordingLog quiet;
  // Opened after the program has ended, because a running copy keeps the record to itself, as a
  // later test shows.
  SqliteStore record((dir / "data" / "pubfruit" / "record.db").string(), quiet);
  // 50 less one. A key that got through under the panel could leave fewer, and a panel that stayed
  // open would leave 50.
  EXPECT_EQ(record.get_int("credits"), 49) << "one spin, after the panel closed\n" << r.err;
}

TEST_F(DesktopProgram, AScriptsWaitBeyondADayIsRefusedWithItsLimitAndTheScriptGoesOn) {
  // The two long waits are far beyond the limit of 86400 seconds, which is one day. The frame
  // count still fits an int but passes 5184000, a day at sixty frames a second. Were any of them
  // accepted, the run would not end in a reasonable time.
  std::ofstream(dir / "long.txt") << "start Main\nwait 1e300\nwait 1e13\nframes 2147483647\nwait 0.1\nquit\n";
  ProgramRun r = run("--script '" + (dir / "long.txt").string() + "'");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("wait needs seconds from 0 to 86400"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("frames needs a count from 0 to 5184000"), std::string::npos) << r.err;
}

TEST_F(DesktopProgram, ASecondCopyOnTheSameRecordSaysOnScreenThatProgressIsNotKept) {
  const fs::path record = dir / "data" / "pubfruit" / "record.db";
  fs::create_directories(record.parent_path());
  headless::RecordingLog quiet;
  // Must stay alive until the program has run: this object is what holds the record and makes the
  // program the second copy.
  SqliteStore first(record.string(), quiet);  // this process is the first copy
  ASSERT_EQ(first.mode(), SqliteStore::Mode::kept);
  first.set_int("firstrun", 1);
  const fs::path shot = dir / "second.png";
  ProgramRun r = run("--start MainMenu --screenshot '" + shot.string() + "' --after 0.1");
  // Being the second copy is no error; the game can be played, so the status is 0.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Progress will not be kept: the game is open in another window"), std::string::npos) << r.err;
  SDL_Surface* s = IMG_Load(shot.string().c_str());
  ASSERT_NE(s, nullptr) << IMG_GetError();
  // The picture's own pixel format is not known in advance. After this the bytes stand in the
  // order red, green, blue, alpha on any machine.
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  ASSERT_NE(rgba, nullptr);
  // The pixel at column 4, row 4: four whole rows of pitch bytes, then four pixels of four bytes
  // each.
  const auto* px = static_cast<const Uint8*>(rgba->pixels) + 4 * rgba->pitch + 4 * 4;  // near the top left
  EXPECT_GT(px[0], 90);                                                                // the dark red strip
  EXPECT_LT(px[1], 60);
  SDL_FreeSurface(rgba);
  SDL_FreeSurface(s);
  // The first copy can still read its own value after the second has come and gone.
  EXPECT_EQ(first.get_int("firstrun"), 1);
}

TEST_F(DesktopProgram, OptionsAreListedAndABadOneIsRefusedWithStatusTwo) {
  ProgramRun help = run("--help");
  EXPECT_EQ(help.status, 0);
  ProgramRun bad = run("--frobnicate");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown option --frobnicate"), std::string::npos) << bad.err;
  // A value that is not a number, a window too small to use and a scale out of range are refused
  // with the same status as an unknown option.
  EXPECT_EQ(run("--after soon").status, 2);
  EXPECT_EQ(run("--window 10x10").status, 2);
  EXPECT_EQ(run("--scale 9").status, 2);
  ProgramRun script = run("--script '" + (dir / "missing.txt").string() + "'");
  // Any status but 0 will do for a script that cannot be opened.
  EXPECT_NE(script.status, 0);
}

// The window's size from the display: its scale from --scale, GDK_SCALE
// (times GDK_DPI_SCALE) or the DPI, no taller than the usable height unless
// a scale was asked for.
TEST(DesktopWindow, TheDefaultSizeFollowsTheDisplaysScaleAndItsUsableHeight) {
  struct Case {
    // 0 stands for no --scale on the command line, and a null pointer for an environment variable
    // that is not set.
    float option;
    const char *gdk, *gdk_dpi;
    float dpi;
    int usable_h, w, h;
  };
  const Case cases[] = {
      {0, nullptr, nullptr, 96, 1040, 551, 980},     // a 1080p screen: its height, no cap at 1280
      {0, nullptr, nullptr, 192, 2620, 1440, 2560},  // hi-DPI, tall enough: twice the layout
      {0, nullptr, nullptr, 192, 2100, 1147, 2040},  // hi-DPI 4K: the usable height, not 1280
      {0, nullptr, nullptr, 192, 1600, 866, 1540},   // hi-DPI but a shorter screen
      {0, "2", nullptr, 96, 2620, 1440, 2560},       // GDK_SCALE wins over the DPI
      {0, "1", "1.5", 192, 2100, 1080, 1920},        // GDK_DPI_SCALE multiplies it
      {0, "lots", nullptr, 96, 2100, 720, 1280},     // a bad value counts as 1
      {2, nullptr, nullptr, 96, 1040, 1440, 2560},   // --scale is kept whole
  };
  for (const Case& c : cases) {
    // At 96 dpi the scale is 1, at 192 it is 2. GDK_SCALE replaces that: "1" with "1.5" gives 1.5
    // even at 192 dpi, and so 1080 by 1920.
    const float scale = pf::desktop::display_scale(c.option, c.gdk, c.gdk_dpi, c.dpi);
    // The height is 1280 times the scale, but at most the usable height less 60, and the width
    // follows at 720 to 1280. With 1040 usable, 980 is left, and 980 * 0.5625 = 551.25 gives 551.
    // With 2620, exactly 2560 fits. The last argument says that a scale was asked for and lifts
    // the limit, so 2560 stands even on a screen with 1040.
    const auto size = pf::desktop::default_window(c.usable_h, scale, c.option > 0);
    EXPECT_EQ(size.w, c.w) << c.dpi << " dpi, usable " << c.usable_h;
    EXPECT_EQ(size.h, c.h) << c.dpi << " dpi, usable " << c.usable_h;
  }
}

}  // namespace
