#include "apps/desktop/shell.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "apps/common/commands.h"
#include "apps/common/service_link.h"
#include "apps/common/settings.h"
#include "apps/desktop/desktop_services.h"
#include "apps/desktop/local_board.h"
#include "apps/desktop/mixer_audio.h"
#include "art/font.h"
#include "art/painter.h"
#include "apps/desktop/scene_view.h"
#include "apps/desktop/window_place.h"
#include "platform/engine.h"
#include "platform/curl/curl_http.h"
#include "platform/sqlite/sqlite_store.h"
#include "scenes/game_scenes.h"
#include "scenes/keys.h"

#ifndef PUBFRUIT_ASSET_DIR
#define PUBFRUIT_ASSET_DIR ""
#endif

namespace pf::desktop {

namespace {

using command::parse_long;
using command::take_word;
using command::trim;
using command::value_arg;

bool parse_number(const std::string& s, double& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size() && !s.empty() && std::isfinite(out);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  auto k = static_cast<std::size_t>(std::clamp(p, 0.0, 1.0) * static_cast<double>(v.size() - 1) + 0.5);
  return v[k];
}

long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

constexpr int kMinWindowW = 320, kMinWindowH = 480;

// The name a key has in the game's keyboard map (scenes/keys.cpp): SDL's
// own name, the keypad's keys as the main ones, the device's back key as
// Escape.
std::string key_name(SDL_Keycode k) {
  std::string name = SDL_GetKeyName(k);
  if (name.rfind("Keypad ", 0) == 0) name.erase(0, 7);
  if (name == "Enter") return "Return";
  if (name == "AC Back") return "Escape";
  return name;
}

std::string script_usage();  // the script commands' lines, made from their table below

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

std::string usage() {
  return std::string(
             "usage: pubfruit [options]\n"
             "  --data DIR         keep the record in DIR/record.db (default $XDG_DATA_HOME/pubfruit,\n"
             "                     or ~/.local/share/pubfruit)\n"
             "  --settings FILE    read the settings from FILE (default $XDG_CONFIG_HOME/pubfruit/\n"
             "                     settings.json, or ~/.config/pubfruit/settings.json, when present)\n"
             "  --set KEY=VALUE    override one setting (for example service_base=https://...)\n"
             "  --start SCENE      the first scene (default MainMenu)\n"
             "  --window WxH       the window's size (default: fitted to the display, portrait)\n"
             "  --scale S          window pixels per layout pixel, 0.25 to 4 (2 opens a 1440x2560\n"
             "                     window); default: GDK_SCALE, else the display's DPI / 96\n"
             "  --mute             open no audio device\n"
             "  --gpu              draw through the graphics driver (default: in software, which\n"
             "                     keeps the game small where the driver is a software one)\n"
             "  --assets DIR       sounds (DIR/Sounds/NAME.wav) and pictures (DIR/Sprites/NAME.png)\n"
             "                     used instead of the made ones\n"
             "  --script FILE      run commands in the window, one a line:\n") +
         script_usage() +
         "  --screenshot FILE  after the script and --after seconds, save the window as a PNG and quit\n"
         "  --after SECONDS    seconds of play before the screenshot (default 0)\n"
         "  --frames N         quit after N frames\n"
         "  --stats            print frame times, start-up time and memory at exit, and what the\n"
         "                     frame that opened each panel cost\n"
         "  --no-paint-ahead   paint a panel's pictures when it opens, not ahead while idle\n"
         "  --log-stderr       write the game's log to standard error too (it is kept in\n"
         "                     DATA/pubfruit.log)\n"
         "  --help             this text\n"
         "Keys: Space or Enter starts a spin, 1 2 3 hold the reels, T transfers the bank to credits,\n"
         "Escape closes the open panel (or is the back key), F11 switches full screen.\n"
         "Without a display or sound device the game runs unseen or silent.\n";
}

// The made sounds beside an installed program (PREFIX/share/pubfruit/assets),
// else the build tree's.
std::string default_asset_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto installed = exe.parent_path().parent_path() / "share" / "pubfruit" / "assets";
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return PUBFRUIT_ASSET_DIR;
}

float display_scale(float option, const char* gdk_scale, const char* gdk_dpi_scale, float dpi) {
  if (option > 0) return option;
  auto number = [](const char* text, double fallback) {
    double v = 0;
    return text && parse_number(text, v) && v >= 0.25 && v <= 8 ? v : fallback;
  };
  if (gdk_scale || gdk_dpi_scale) return static_cast<float>(number(gdk_scale, 1) * number(gdk_dpi_scale, 1));
  return dpi > 96 ? dpi / 96.0f : 1.0f;
}

WindowSize default_window(int usable_h, float scale, bool scale_asked) {
  int h = static_cast<int>(std::lround(kLayoutHeight * scale));
  if (!scale_asked) h = std::min(h, std::max(320, usable_h - 60));
  return {h * 9 / 16, h};
}

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options o;
  o.asset_dir = default_asset_dir();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--mute") o.mute = true;
    else if (a == "--gpu") o.gpu = true;
    else if (a == "--stats") o.stats = true;
    else if (a == "--no-paint-ahead") o.paint_ahead = false;
    else if (a == "--log-stderr") o.log_stderr = true;
    else if (a == "--data") {
      if (!value(o.data_dir)) return std::nullopt;
    } else if (a == "--settings") {
      if (!value(o.settings_file)) return std::nullopt;
    } else if (a == "--set") {
      if (!value(v)) return std::nullopt;
      if (v.find('=') == std::string::npos) {
        error = "--set needs KEY=VALUE, not " + v;
        return std::nullopt;
      }
      o.set.push_back(v);
    } else if (a == "--assets") {
      if (!value(o.asset_dir)) return std::nullopt;
    } else if (a == "--start") {
      if (!value(o.start_scene)) return std::nullopt;
    } else if (a == "--script") {
      if (!value(o.script)) return std::nullopt;
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return std::nullopt;
    } else if (a == "--after") {
      if (!value(v)) return std::nullopt;
      if (!parse_number(v, o.after) || o.after < 0 || o.after > 3600) {
        error = "--after needs seconds from 0 to 3600, not " + v;
        return std::nullopt;
      }
    } else if (a == "--frames") {
      if (!value(v)) return std::nullopt;
      if (!parse_long(v, o.frames) || o.frames < 0) {
        error = "--frames needs a count, not " + v;
        return std::nullopt;
      }
    } else if (a == "--scale") {
      if (!value(v)) return std::nullopt;
      double s = 0;
      if (!parse_number(v, s) || s < 0.25 || s > 4) {
        error = "--scale needs a number from 0.25 to 4, not " + v;
        return std::nullopt;
      }
      o.scale = static_cast<float>(s);
    } else if (a == "--window") {
      if (!value(v)) return std::nullopt;
      auto x = v.find('x');
      long w = 0, h = 0;
      if (x == std::string::npos || !parse_long(v.substr(0, x), w) || !parse_long(v.substr(x + 1), h) || w < 90 ||
          h < 160 || w > 8192 || h > 8192) {
        error = "--window needs WIDTHxHEIGHT (at least 90x160), not " + v;
        return std::nullopt;
      }
      o.window_w = static_cast<int>(w);
      o.window_h = static_cast<int>(h);
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  return o;
}

namespace {

// Everything one run of the window owns, torn down in reverse order.
class App {
public:
  App(const Options& o, std::chrono::steady_clock::time_point started) : o_(o), started_(started) {}
  ~App();
  int run();

private:
  bool init();
  bool load_settings();
  bool open_window();
  bool start_game();
  void handle(const SDL_Event& e);
  void focus(const std::string& name);
  void switch_fullscreen();
  void follow_text_fields();
  void follow_reels();
  void game_frame();
  bool render(bool force);
  bool save_png(const std::string& file);
  void run_script_lines();
  void script_line(const std::string& line);
  friend struct ScriptCommands;  // the script commands, below
  void print_stats();

  const Options& o_;
  std::chrono::steady_clock::time_point started_;
  void start_local_board(const std::string& data);
  void set_window_icon();
  void paint_ahead();

  StderrLog log_;
  GameLog game_log_{log_};
  LocalBoard board_;
  std::string local_board_why_;
  // Sprites of the scene's hidden controls, still to be painted ahead.
  std::vector<std::string> ahead_;
  std::uint64_t ahead_generation_ = ~0ull;
  float ahead_scale_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool sdl_ = false, img_ = false;
  std::unique_ptr<MixerAudio> audio_;
  std::unique_ptr<SqliteStore> store_;
  AppSettings settings_;
  std::unique_ptr<Http> http_;
  std::unique_ptr<DesktopDevice> device_;
  SystemClock clock_;
  SystemRandom random_;
  std::unique_ptr<art::Font> font_;
  std::unique_ptr<art::Painter> painter_;
  std::unique_ptr<SpriteCache> sprites_;
  std::unique_ptr<SceneView> view_;
  std::unique_ptr<Director> director_;

  bool quit_ = false;
  bool settings_refused_ = false;  // a bad --settings file or --set: status 2
  bool back_pending_ = false;
  bool lockstep_ = false;
  bool vsync_ = false;
  bool software_ = false;
  int status_ = 0;
  std::uint64_t generation_ = 0;
  Ticks frame_index_ = 0;
  long frames_done_ = 0;
  std::string focused_;  // the text field taking typed text
  std::set<std::string> fields_shown_;
  std::vector<float> reel_y_;
  int still_frames_ = 0;
  bool fullscreen_ = false;
  SDL_Rect windowed_{0, 0, 0, 0};  // where the window was before full screen

  std::vector<std::string> script_;
  std::size_t script_pos_ = 0;
  long wait_frames_ = 0;
  long shot_countdown_ = -1;
  std::string pending_shot_;

  std::vector<double> frame_ms_, update_ms_, drawn_ms_;
  // The drawn frames that showed a panel on top, each opening in turn.
  std::vector<std::pair<std::string, std::vector<double>>> openings_;
  const Control* top_shown_ = nullptr;
  void note_opening(double ms);
  double first_frame_ms_ = -1;
};

App::~App() {
  director_.reset();
  view_.reset();
  sprites_.reset();
  painter_.reset();
  font_.reset();
  audio_.reset();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (img_) IMG_Quit();
  if (sdl_) SDL_Quit();
}

bool App::load_settings() {
  std::string message;
  const bool given = !o_.settings_file.empty();
  std::string path = given ? o_.settings_file : default_settings_path();
  if (!path.empty() && !pf::load_settings(path, given, settings_, message)) {
    log_.line(message);
    // A file named on the command line that cannot be used is a bad command line.
    if (given) return !(settings_refused_ = true);
  }
  for (const auto& kv : o_.set)
    if (!apply_setting(kv, settings_, message)) {
      log_.line(message);
      return !(settings_refused_ = true);
    }
  return true;
}

bool App::init() { return load_settings() && open_window() && start_game(); }

// SDL, the window and its renderer.
bool App::open_window() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // NOTE: the cabinet is a few hundred sprites a frame; drawing them in
  // software costs about 3 ms and keeps the GL driver (with Mesa's
  // llvmpipe, some 90 MB) out of the process.
  if (!o_.gpu) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  SDL_SetHint(SDL_HINT_ANDROID_TRAP_BACK_BUTTON, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
    // No display: the game still runs, unseen (screenshots still work).
    log_.line(std::string("no display (") + SDL_GetError() + "); running without a window");
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
      log_.line(std::string("cannot start SDL: ") + SDL_GetError());
      return false;
    }
  }
  sdl_ = true;
  img_ = (IMG_Init(IMG_INIT_PNG) & IMG_INIT_PNG) != 0;

  lockstep_ = !o_.script.empty() || !o_.screenshot.empty() || o_.frames >= 0;
  int w = o_.window_w, h = o_.window_h;
  if (w == 0) {
    if (lockstep_) {
      w = static_cast<int>(kLayoutWidth), h = static_cast<int>(kLayoutHeight);
    } else {
      SDL_Rect usable{0, 0, 1280, 1000};
      SDL_GetDisplayUsableBounds(0, &usable);
      float dpi = 0;
      if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0) dpi = 0;
      const float scale = display_scale(o_.scale, std::getenv("GDK_SCALE"), std::getenv("GDK_DPI_SCALE"), dpi);
      const WindowSize size = default_window(usable.h, scale, o_.scale > 0);
      w = size.w, h = size.h;
    }
  }
  window_ = SDL_CreateWindow("Pub Fruit", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) {
    log_.line(std::string("cannot open a window: ") + SDL_GetError());
    return false;
  }
  Uint32 flags = SDL_RENDERER_ACCELERATED | (lockstep_ ? 0u : static_cast<Uint32>(SDL_RENDERER_PRESENTVSYNC));
  renderer_ = SDL_CreateRenderer(window_, -1, flags);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  if (!renderer_) {
    log_.line(std::string("cannot draw in the window: ") + SDL_GetError());
    return false;
  }
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) == 0) {
    vsync_ = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    software_ = (info.flags & SDL_RENDERER_SOFTWARE) != 0;
  }
  // NOTE: no logical size: the view is placed from the renderer's output
  // size on every frame, so a window manager that resizes the window after
  // it opens (or a first size that arrives late) cannot leave the scene
  // drawn at 1:1, and pictures are made at the pixels they fill.
  SDL_SetWindowMinimumSize(window_, kMinWindowW, kMinWindowH);
  return true;
}

// The pictures, the sound, the record, the service and the director on the
// first scene.
bool App::start_game() {
  std::string font = art::find_font(o_.asset_dir);
  if (!font.empty()) font_ = art::Font::from_file(font);
  if (!font_)
    log_.line(font.empty() ? "no font file found (install fonts-dejavu-core); texts are drawn in dots"
                           : "cannot read the font " + font + "; texts are drawn in dots");
  painter_ = std::make_unique<art::Painter>(font_.get());
  set_window_icon();
  sprites_ = std::make_unique<SpriteCache>(renderer_, *painter_, log_, o_.asset_dir);
  view_ = std::make_unique<SceneView>(renderer_, *sprites_);

  audio_ = std::make_unique<MixerAudio>(log_, o_.asset_dir);
  if (o_.mute) log_.line("--mute: sound is silent");
  else audio_->open();
  audio_->bank().set_volumes(static_cast<float>(settings_.effects_volume), static_cast<float>(settings_.voice_volume));

  std::string data = !o_.data_dir.empty()             ? o_.data_dir
                     : !settings_.data_folder.empty() ? settings_.data_folder
                                                      : default_data_folder();
  if (data.empty()) data = ".";
  std::error_code ec;
  std::filesystem::create_directories(data, ec);
  if (ec) log_.line("cannot make the data folder " + data + " (" + ec.message() + ")");
  game_log_.echo = o_.log_stderr;
  game_log_.open((std::filesystem::path(data) / "pubfruit.log").string());
  store_ = std::make_unique<SqliteStore>((std::filesystem::path(data) / "record.db").string(), log_);
  if (!store_->notice().empty()) log_.line(store_->notice());
  std::string id = load_device_id((std::filesystem::path(data) / "device-id").string(), random_, log_);
  start_local_board(data);
  // Without a service the game plays as it does without a network, and
  // says so once in its log; a service on this machine needs no network.
  const std::string& base = settings_.game.service.service_base;
  const ServiceReach reach = service_reach(base);
  if (reach == ServiceReach::None) game_log_.line(service_reach_line(base) + local_board_why_);
  device_ = std::make_unique<DesktopDevice>(log_, id, network_for_service(reach, has_network()));
  if (reach == ServiceReach::None) http_ = std::make_unique<NoServiceHttp>();
  else http_ = std::make_unique<CurlHttp>(settings_.http);

  Services services{audio_.get(), store_.get(), http_.get(), device_.get(), &clock_, &random_, &game_log_};
  director_ = std::make_unique<Director>(services);
  register_game_scenes(*director_, settings_.game);

  std::string start = o_.start_scene;
  if (start.empty()) start = director_->has_scene("MainMenu") ? "MainMenu" : "Main";
  if (!director_->has_scene(start)) {
    log_.line("no scene named " + start);
    return false;
  }
  if (!o_.script.empty()) {
    std::ifstream in(o_.script);
    if (!in) {
      log_.line("cannot read the script " + o_.script);
      return false;
    }
    for (std::string line; std::getline(in, line);) script_.push_back(line);
  }
  director_->start(start);
  return true;
}

// The pictures of the panels a scene keeps hidden are painted ahead, one a
// frame while the game is idle, so a panel's first opening does not stall a
// frame (0.1 to 0.25 s a panel at twice the size).
void App::paint_ahead() {
  Scene* s = director_->scene();
  if (!s) return;
  if (ahead_generation_ != director_->generation() || ahead_scale_ != sprites_->book().scale()) {
    ahead_generation_ = director_->generation();
    ahead_scale_ = sprites_->book().scale();
    ahead_.clear();
    for (const auto& c : s->controls())
      if (!c->visible() && !c->sprite().empty()) ahead_.push_back(c->sprite());
    return;
  }
  if (ahead_.empty()) return;
  sprites_->book().warm(ahead_.back());
  ahead_.pop_back();
}

// The game's own icon, painted as the menu entry's is, on the window.
void App::set_window_icon() {
  std::optional<art::Image> icon = painter_->paint("app_icon", 0.5f);
  if (!icon) return;
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormatFrom(icon->rgba.data(), icon->w, icon->h, 32, icon->w * 4, SDL_PIXELFORMAT_RGBA32);
  if (!s) return;
  SDL_SetWindowIcon(window_, s);
  SDL_FreeSurface(s);
}

// No service set: the game starts the pubfruit-board installed beside it,
// as scripts/play.sh does, and plays against it.
void App::start_local_board(const std::string& data) {
  auto& service = settings_.game.service;
  if (!service.service_base.empty()) return;
  const std::string program = board_beside_program();
  std::string why;
  const std::string address = program.empty() ? std::string() : board_.start(program, data, 10000, why);
  if (program.empty()) why = "pubfruit-board is not installed beside pubfruit";
  if (address.empty()) {
    local_board_why_ = " (" + why + ")";
    return;
  }
  service.service_base = address;
  service.development_base = address;
  game_log_.line("leaderboard service on this machine at " + address + " (database " + data + "/board.db)");
}

// F11. Where no window manager acts on the switch, the window covers its
// display itself and goes back to where it was: SDL draws for the new size
// either way, and the server would show only the old window's part of it.
void App::switch_fullscreen() {
  const bool unmanaged = unmanaged_window(window_);
  if (!fullscreen_) {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
  }
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (!unmanaged) return;
  if (fullscreen_) {
    SDL_Rect display{0, 0, 0, 0};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) == 0)
      place_unmanaged_window(window_, display);
  } else {
    // SDL keeps the full-screen size as the window's: the old one is set
    // back through SDL, so that its size and the server's agree.
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    place_unmanaged_window(window_, windowed_);
  }
  view_->invalidate();
}

void App::focus(const std::string& name) {
  if (name == focused_) return;
  focused_ = name;
  if (focused_.empty()) SDL_StopTextInput();
  else SDL_StartTextInput();
}

void App::handle(const SDL_Event& e) {
  Scene* s = director_->scene();
  switch (e.type) {
    case SDL_QUIT: quit_ = true; break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_EXPOSED)
        view_->invalidate();
      break;
    case SDL_KEYDOWN: {
      const SDL_Keycode key = e.key.keysym.sym;
      if (key == SDLK_F11) {
        if (!e.key.repeat) switch_fullscreen();
      } else if (!focused_.empty() && key == SDLK_BACKSPACE) {
        Control* c = s ? s->find(focused_) : nullptr;
        if (c && !c->text().empty()) {
          std::string t = c->text();
          // Drops one whole UTF-8 character.
          std::size_t n = t.size() - 1;
          while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
          t.erase(n);
          c->set_text(t);
        }
      } else if (s && !(e.key.repeat && focused_.empty())) {
        const KeyAction act = key_action(*s, key_name(key), focused_);
        if (act.leave_field) focus({});
        if (act.back) back_pending_ = true;
        if (!act.press.empty()) director_->press(act.press);
      }
      break;
    }
    case SDL_TEXTINPUT:
      if (!focused_.empty()) {
        if (Control* c = s ? s->find(focused_) : nullptr) c->set_text(c->text() + e.text.text);
      }
      break;
    case SDL_MOUSEBUTTONDOWN: {
      if (e.button.button != SDL_BUTTON_LEFT || !s) break;
      // Window points to layout units, through the view's placing.
      int ww = 0, wh = 0, ow = 0, oh = 0;
      SDL_GetWindowSize(window_, &ww, &wh);
      SDL_GetRendererOutputSize(renderer_, &ow, &oh);
      float px = static_cast<float>(e.button.x) * (ww > 0 ? static_cast<float>(ow) / static_cast<float>(ww) : 1.0f);
      float py = static_cast<float>(e.button.y) * (wh > 0 ? static_cast<float>(oh) / static_cast<float>(wh) : 1.0f);
      ViewPlace vp = ViewPlace::fit(ow, oh);
      Control* c = view_->hit(*s, (px - vp.ox) / vp.scale, (py - vp.oy) / vp.scale);
      if (c && c->kind() == ControlKind::TextField) {
        focus(c->name());
        break;
      }
      focus({});
      if (c) director_->press(c->name());
      break;
    }
    default: break;
  }
}

void App::game_frame() {
  if (generation_ != director_->generation()) {
    generation_ = director_->generation();
    frame_index_ = 0;
    reel_y_.clear();
    focus({});
    fields_shown_.clear();
  }
  follow_text_fields();
  ++frame_index_;
  FrameInput in{back_pending_};
  back_pending_ = false;
  auto t0 = std::chrono::steady_clock::now();
  director_->frame(frame_index_ * kTicksPerFrame, kFrameSeconds, in);
  if (o_.stats) frame_ms_.push_back(ms_since(t0));
  follow_reels();
  device_->tick(kFrameSeconds);
  device_->reap();
  if (device_->quit_requested()) quit_ = true;
}

// While any reel view moves, the reels whirr; the game's sound switch
// holds for it as for every sound.
void App::follow_reels() {
  Scene* s = director_->scene();
  bool moving = false;
  std::size_t i = 0;
  if (s)
    for (const auto& c : s->controls())
      if (c->kind() == ControlKind::ReelView) {
        if (i >= reel_y_.size()) reel_y_.push_back(c->y());
        moving = moving || reel_y_[i] != c->y();
        reel_y_[i++] = c->y();
      }
  // A reel handing over to the next one may stand still for a frame.
  still_frames_ = moving ? 0 : still_frames_ + 1;
  if (moving && !audio_->reel_spin() && store_ && store_->get_string("sound_status") == "off") return;
  if (moving) audio_->set_reel_spin(true);
  else if (still_frames_ >= 3) audio_->set_reel_spin(false);
}

// A text field that comes into view takes the keyboard; one that goes out
// of view gives it back.
void App::follow_text_fields() {
  Scene* s = director_->scene();
  if (!s) return;
  if (!focused_.empty()) {
    Control* c = s->find(focused_);
    if (!c || !c->visible()) focus({});
  }
  for (const auto& c : s->controls()) {
    if (c->kind() != ControlKind::TextField) continue;
    bool shown = c->visible();
    bool was = fields_shown_.count(c->name()) > 0;
    if (shown && !was && focused_.empty()) focus(c->name());
    if (shown) fields_shown_.insert(c->name());
    else fields_shown_.erase(c->name());
  }
}

// Draws the frame; false when nothing on it changed since the last one
// (and nothing forces a draw), leaving the last picture where it is.
bool App::render(bool force) {
  Scene* s = director_->scene();
  float sx = 0, sy = 0;
  if (device_->shake_left() > 0) {
    double t = device_->shake_left();
    sx = static_cast<float>(std::sin(t * 120.0) * 6.0);
    sy = static_cast<float>(std::cos(t * 90.0) * 2.0);
  }
  // Pictures are painted at the window's pixels per layout pixel (a
  // high-density screen gets sharper ones) and placed by the same fit.
  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  const ViewPlace where = ViewPlace::fit(ow, oh);
  sprites_->set_scale(where.scale);
  const std::string note = store_ ? store_->notice() : std::string();
  Control* focused = s && !focused_.empty() ? s->find(focused_) : nullptr;
  if (s && view_->unchanged(*s, where, sx, sy, focused, std::hash<std::string>{}(note)) && !force) return false;
  // A software window keeps its last picture between frames: only what
  // changed is drawn again (a full draw when the strip below is shown).
  if (s) view_->draw(*s, where, sx, sy, focused, software_ && note.empty());
  // A record that is not being kept says so on every screen, in a strip
  // along the top that takes no touches.
  if (!note.empty()) {
    const SDL_FRect strip = where.map({0, 0, kLayoutWidth, 44});
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, 120, 0, 0, 220);
    SDL_RenderFillRectF(renderer_, &strip);
    if (SDL_Texture* t =
            sprites_->text_box(note, static_cast<int>(strip.w), static_cast<int>(strip.h), Rgba{1, 0.92f, 0.02f, 1}))
      SDL_RenderCopyF(renderer_, t, nullptr, &strip);
  }
  return true;
}

bool App::save_png(const std::string& file) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(renderer_, &w, &h);
  SDL_Surface* shot = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!shot) return false;
  bool ok = SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, shot->pixels, shot->pitch) == 0 &&
            IMG_SavePNG(shot, file.c_str()) == 0;
  SDL_FreeSurface(shot);
  if (!ok) {
    log_.line("cannot save the screenshot " + file + " (" + SDL_GetError() + ")");
    status_ = 1;
  }
  return ok;
}

// The script commands the window takes, from the console's command list:
// each answers "" or what was wrong. They reach the window through this one
// friend.
struct ScriptCommands {
  using Line = command::Line;
  static std::string start(App& a, Line& l) {
    std::string name = take_word(l.rest);
    if (!a.director_->start(name)) return "no scene named " + name;
    return {};
  }
  static std::string tap(App& a, Line& l) {
    std::string name = take_word(l.rest);
    if (a.director_->press(name) == Director::PressResult::Unknown) return "no control or handler named " + name;
    return {};
  }
  static std::string back(App& a, Line&) {
    a.back_pending_ = true;
    return {};
  }
  static std::string type(App& a, Line& l) {
    Scene* scene = a.director_->scene();
    std::string name = take_word(l.rest), text, bad;
    Control* c = scene ? scene->find(name) : nullptr;
    if (!c || c->kind() != ControlKind::TextField) return "no text field named " + name;
    if (!value_arg(l.rest, text, bad)) return "malformed text: " + bad;
    c->set_text(text);
    return {};
  }
  static std::string wait(App& a, Line& l) {
    double s = 0;
    std::string bad;
    if (!command::parse_wait_seconds(trim(l.rest), s, bad)) return bad;
    a.wait_frames_ = std::lround(s * 60.0);
    return {};
  }
  static std::string frames(App& a, Line& l) {
    long n = 0;
    std::string bad;
    if (!command::parse_frame_count(trim(l.rest), n, bad)) return bad;
    a.wait_frames_ = n;
    return {};
  }
  static std::string rand(App& a, Line& l) {
    std::vector<int> values;
    const bool ok = command::parse_rand_values(l.rest, values);
    for (int v : values) a.random_.queue(v);
    return ok ? std::string() : "rand needs whole numbers";
  }
  static std::string store(App& a, Line& l) {
    static const std::string kSetUsage = "store set KEY int N | store set KEY str TEXT";
    std::string sub = take_word(l.rest);
    if (sub == "clear") {
      a.store_->delete_all();
      return {};
    }
    if (sub != "set") return "store set|clear";
    std::string key = take_word(l.rest), type = take_word(l.rest), text, bad;
    if (key.empty() || !value_arg(l.rest, text, bad)) return kSetUsage;
    int n = 0;
    if (type == "int" && command::parse_int(text, n)) a.store_->set_int(key, n);
    else if (type == "str") a.store_->set_string(key, text);
    else return kSetUsage;
    return {};
  }
  // A key down as the window gets it from the keyboard (SDL's key names).
  static std::string key(App& a, Line& l) {
    const std::string name = trim(l.rest);
    const SDL_Keycode k = SDL_GetKeyFromName(name.c_str());
    if (k == SDLK_UNKNOWN) return "no key named " + name;
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = k;
    a.handle(e);
    return {};
  }
  static std::string screenshot(App& a, Line& l) {
    std::string file = trim(l.rest);
    if (file.empty()) return "screenshot needs a file";
    a.pending_shot_ = file;
    return {};
  }
  static std::string quit(App& a, Line&) {
    a.quit_ = true;
    return {};
  }

  static const command::CommandTable<App>& table() {
    static const command::CommandTable<App> t = {
        {"start", start},
        {"tap", tap},
        {"back", back},
        {"key", key},
        {"type", type},
        {"wait", wait},
        {"frames", frames},
        {"rand", rand},
        {"store", store, "store set KEY int N | store set KEY str TEXT | store clear"},
        {"screenshot", screenshot},
        {"quit", quit},
    };
    return t;
  }
};

void App::script_line(const std::string& raw) {
  std::string rest = trim(raw);
  if (rest.empty() || rest.front() == '#') return;
  std::string cmd = take_word(rest);
  command::Line line{rest};
  std::string why = "unknown command " + cmd;
  if (auto run = ScriptCommands::table().find(cmd)) why = run(*this, line);
  if (!why.empty()) {
    log_.line("script: " + why + " (" + trim(raw) + ")");
    status_ = 1;
  }
  director_->settle();
}

std::string script_usage() { return ScriptCommands::table().usage_lines("      "); }

void App::run_script_lines() {
  while (wait_frames_ == 0 && script_pos_ < script_.size() && !quit_ && pending_shot_.empty())
    script_line(script_[script_pos_++]);
  if (wait_frames_ > 0) --wait_frames_;
  if (wait_frames_ == 0 && script_pos_ >= script_.size() && shot_countdown_ < 0 && !o_.screenshot.empty())
    shot_countdown_ = std::lround(o_.after * 60.0);
}

// A drawn frame whose top panel is not the last one's opened that panel.
void App::note_opening(double ms) {
  Scene* s = director_->scene();
  const Control* top = s ? top_panel(*s) : nullptr;
  if (top == top_shown_) return;
  top_shown_ = top;
  if (!top) return;
  auto it = std::find_if(openings_.begin(), openings_.end(), [&](const auto& o) { return o.first == top->name(); });
  if (it == openings_.end()) it = openings_.insert(openings_.end(), {top->name(), {}});
  it->second.push_back(ms);
}

void App::print_stats() {
  std::fprintf(stderr, "pubfruit stats: %zu frames\n", frame_ms_.size());
  if (!frame_ms_.empty()) {
    double sum = 0;
    for (double v : frame_ms_) sum += v;
    std::fprintf(stderr, "  game frame cpu ms: mean %.4f  p50 %.4f  p90 %.4f  p99 %.4f  max %.4f\n",
                 sum / static_cast<double>(frame_ms_.size()), percentile(frame_ms_, 0.5), percentile(frame_ms_, 0.9),
                 percentile(frame_ms_, 0.99), percentile(frame_ms_, 1.0));
  }
  if (!update_ms_.empty()) {
    double sum = 0;
    for (double v : update_ms_) sum += v;
    std::fprintf(stderr, "  frame incl. drawing cpu ms: mean %.3f  p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n",
                 sum / static_cast<double>(update_ms_.size()), percentile(update_ms_, 0.5), percentile(update_ms_, 0.9),
                 percentile(update_ms_, 0.99), percentile(update_ms_, 1.0));
  }
  if (!drawn_ms_.empty()) {
    double sum = 0;
    for (double v : drawn_ms_) sum += v;
    std::fprintf(stderr, "  frames drawn: %zu of %zu; a drawn frame cpu ms: mean %.3f  p50 %.3f  p90 %.3f  p99 %.3f\n",
                 drawn_ms_.size(), update_ms_.size(), sum / static_cast<double>(drawn_ms_.size()),
                 percentile(drawn_ms_, 0.5), percentile(drawn_ms_, 0.9), percentile(drawn_ms_, 0.99));
  }
  for (const auto& [panel, ms] : openings_) {
    std::fprintf(stderr, "  panel %s opened, frame cpu ms: first %.1f", panel.c_str(), ms.front());
    for (std::size_t i = 1; i < ms.size(); ++i) std::fprintf(stderr, "%s%.1f", i == 1 ? ", then " : " ", ms[i]);
    std::fprintf(stderr, "\n");
  }
  std::fprintf(stderr, "  start-up to first frame: %.1f ms\n", first_frame_ms_);
  std::fprintf(stderr, "  sprites made: %zu\n", sprites_ ? sprites_->size() : 0);
  std::fprintf(stderr, "  peak resident memory: %.1f MB\n", static_cast<double>(peak_rss_kb()) / 1024.0);
}

int App::run() {
  if (!init()) return settings_refused_ ? 2 : 1;
  auto prev = std::chrono::steady_clock::now();
  double acc = 0;
  while (!quit_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    if (quit_) break;
    auto frame_start = std::chrono::steady_clock::now();
    if (lockstep_) {
      // Scripts and screenshots step one game frame per drawn frame, as fast
      // as the machine goes, so that a run repeats exactly.
      run_script_lines();
      if (!quit_) game_frame();
    } else {
      auto now = std::chrono::steady_clock::now();
      acc += std::min(0.25, std::chrono::duration<double>(now - prev).count());
      prev = now;
      int steps = 0;
      while (acc >= kFrameSeconds && steps < 8 && !quit_) {
        game_frame();
        acc -= kFrameSeconds;
        ++steps;
      }
      if (steps == 8) acc = 0;
    }
    const bool shot = !pending_shot_.empty() || shot_countdown_ == 0;
    const bool drawn = render(shot);
    if (o_.stats) {
      update_ms_.push_back(ms_since(frame_start));
      if (drawn) drawn_ms_.push_back(update_ms_.back());
      if (drawn) note_opening(update_ms_.back());
    }
    if (!pending_shot_.empty()) {
      save_png(pending_shot_);
      pending_shot_.clear();
    }
    if (shot_countdown_ == 0) {
      save_png(o_.screenshot);
      quit_ = true;
    } else if (shot_countdown_ > 0) {
      --shot_countdown_;
    }
    if (drawn) SDL_RenderPresent(renderer_);
    if (first_frame_ms_ < 0) first_frame_ms_ = ms_since(started_);
    ++frames_done_;
    if (o_.frames >= 0 && frames_done_ >= o_.frames) quit_ = true;
    if (!lockstep_ && (!vsync_ || !drawn)) {
      // No vsync: pace the loop to about 60 frames a second; with nothing
      // due for longer, sleep until then (a touch wakes it). The catch-up
      // above takes at most 8 frames, so a sleep stays below that.
      const Ticks quiet = director_->quiet_ticks();
      const double wait_ms = quiet < 0 ? 116.0 : std::min(116.0, 1000.0 * ticks_to_seconds(quiet));
      // A frame that left most of its time over, with no reel or fade
      // moving, paints one hidden panel's picture ahead (the cabinet's lamps
      // leave few frames undrawn).
      if (o_.paint_ahead && (quiet != 0 || !drawn) && ms_since(frame_start) < 8.0) paint_ahead();
      const double spent = ms_since(frame_start);
      // NOTE: SDL waits for ever on a negative time-out: a frame that took
      // longer than the quiet time ahead goes straight on.
      if (wait_ms > 16.0) {
        if (spent < wait_ms - 1.0) SDL_WaitEventTimeout(nullptr, static_cast<int>(wait_ms - spent));
      } else if (spent < 16.0) {
        SDL_Delay(static_cast<Uint32>(16.0 - spent));
      }
    }
  }
  if (o_.stats) print_stats();
  return status_;
}

}  // namespace

int run(const Options& options, std::chrono::steady_clock::time_point started) {
  App app(options, started);
  return app.run();
}

}  // namespace pf::desktop
