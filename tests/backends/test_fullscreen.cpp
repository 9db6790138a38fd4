// The desktop game's F11 on an X server with no window manager, seen as a
// player sees it: the server's own picture of the screen, read back from
// the root window of a private Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// After the test framework: Xlib's macros (None, Bool, Status) would change it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

constexpr int kScreenW = 1080, kScreenH = 1920;
// How long the game gets to show a picture; the test waits for the picture,
// not for a time, and this bound only ends a run that never gets there.
constexpr auto kPatience = std::chrono::seconds(30);

// Tries each PATH entry in turn and gives the first executable match, or an empty string, which
// SetUp takes as a reason to skip.
std::string found_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // With no colon left, substr(0, npos) takes the whole remainder, so the last entry is tried
    // too before rest becomes empty and ends the loop.
    const fs::path p = fs::path(rest.substr(0, colon)) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
    rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
  }
  return {};
}

// Starts argv[0], a path that is not looked up in PATH, with stderr discarded and stdout sent to
// out_fd, or discarded when none is given. Gives -1 on failure.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int out_fd = -1) {
  // The caller's settings go ahead of the inherited ones, so a lookup that takes the first match,
  // as glibc's getenv does, finds the test's DISPLAY and not the developer's.
  std::vector<std::string> all_env(env);
  for (char** e = environ; *e; ++e) all_env.emplace_back(*e);
  // These hold pointers into argv and all_env, so all_env must be complete first: growing it later
  // would move its strings and leave the pointers dangling.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : all_env) envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, STDOUT_FILENO);
  else posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn returns an error number instead of setting errno; pid goes back to -1 so that
  // stop() leaves it alone.
  if (posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void stop(pid_t& pid) {
  // The guard matters: kill(-1) would signal every process the user may signal. Resetting pid
  // below makes a second stop() do nothing.
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  pid = -1;
}

// Waits until `ready` holds; false when the game never got there.
bool eventually(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last look, since the deadline may have passed during the sleep.
  return ready();
}

struct Picture {
  int w = 0, h = 0;
  std::vector<unsigned> rgb;  // 0xRRGGBB a pixel
  // Rows lie one after another: in a picture 1080 wide, (2, 1) is index 1082. There is no range
  // check.
  unsigned at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; }
};

Picture grab(Display* d, int x, int y, int w, int h) {
  Picture p;
  XImage* img =
      XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
  // The empty picture counts as dark in lit_box and as wholly different in differing, so a polling
  // caller just tries again.
  if (!img) return p;
  p.w = w, p.h = h;
  p.rgb.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) p.rgb[static_cast<std::size_t>(j) * w + i] = XGetPixel(img, i, j) & 0xFFFFFF;
  XDestroyImage(img);
  return p;
}

struct Box {
  // Starts inside out, so the first lit pixel sets all four sides; with none lit, x1 and y1 stay
  // -1 and the tests for a filled screen fail.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};

// Where the screen is not black.
Box lit_box(const Picture& p) {
  Box b;
  // Looking at every second pixel can miss an edge by one, well within the 40 pixel margin the
  // test allows.
  for (int y = 0; y < p.h; y += 2)
    for (int x = 0; x < p.w; x += 2)
      if (p.at(x, y) != 0) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

// The share of pixels of two pictures of one size that differ plainly.
double differing(const Picture& a, const Picture& b) {
  if (a.w != b.w || a.h != b.h || a.rgb.empty()) return 1;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    // The largest gap in a single channel decides. 0x102030 against 0x105030 differs by 48 in
    // green and doesn't count; 0x105130 differs by 49 and does.
    int most = 0;
    for (int shift : {0, 8, 16})
      most = std::max(
          most, std::abs(static_cast<int>((a.rgb[i] >> shift) & 0xFF) - static_cast<int>((b.rgb[i] >> shift) & 0xFF)));
    if (most > 48) ++n;
  }
  return static_cast<double>(n) / static_cast<double>(a.rgb.size());
}

struct Geometry {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Geometry&) const = default;
};

// Searches the root's direct children, which is enough here because no window manager wraps the
// game's window in a frame of its own. Gives 0 until a window of that exact title is viewable.
Window game_window(Display* d) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attr;
    if (XFetchName(d, children[i], &name) && name && std::string(name) == "Pub Fruit" &&
        XGetWindowAttributes(d, children[i], &attr) && attr.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

Geometry geometry(Display* d, Window w) {
  XWindowAttributes attr;
  if (!w || !XGetWindowAttributes(d, w, &attr)) return {};
  return {attr.x, attr.y, attr.width, attr.height};
}

class FullScreen : public ::testing::Test {
protected:
  void SetUp() override {
    xvfb_ = found_program("Xvfb");
    xdotool_ = found_program("xdotool");
    if (xvfb_.empty() || xdotool_.empty())
      GTEST_SKIP() << "needs Xvfb and xdotool (scripts/setup.sh test installs them)";
    // The server writes its display number into this pipe. The test's own copy of the write end is
    // closed after the spawn, or the read loop would wait forever if the server died without
    // answering.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // -displayfd: the server picks a free display and says which.
    server_ = spawn({xvfb_, "-displayfd", "1", "-screen", "0",
                     std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24", "-nolisten", "tcp"},
                    {}, fds[1]);
    ::close(fds[1]);
    ASSERT_GT(server_, 0);
    // Read a byte at a time up to the newline, because the running server may keep its end open
    // and no end of file would come.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    display_name_ = ":" + number;
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
    // The process id keeps parallel runs apart, and the game's data and config go below this
    // directory, so each run starts without saved state.
    dir_ = fs::temp_directory_path() / ("pubfruit-fullscreen-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override {
    // The game goes before the server it draws on. This also runs after a skip or a failed SetUp,
    // where the -1 pids and null display make the steps do nothing.
    stop(game_);
    if (display_) XCloseDisplay(display_);
    stop(server_);
    fs::remove_all(dir_);
  }
  void start_game() {
    game_ = spawn({PUBFRUIT_DESKTOP, "--mute", "--window", "720x1280", "--set", "service_base=none"},
                  {"DISPLAY=" + display_name_, "SDL_AUDIODRIVER=dummy", "XDG_DATA_HOME=" + (dir_ / "data").string(),
                   "XDG_CONFIG_HOME=" + (dir_ / "config").string()});
    ASSERT_GT(game_, 0);
  }
  void press_f11() {
    const std::string cmd = "DISPLAY=" + display_name_ + " '" + xdotool_ + "' key F11";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  Picture screen() { return grab(display_, 0, 0, kScreenW, kScreenH); }

  std::string xvfb_, xdotool_, display_name_;
  Display* display_ = nullptr;
  pid_t server_ = -1, game_ = -1;
  fs::path dir_;
};

// F11 fills the screen with the whole cabinet, and F11 again gives back the
// window where it was, showing what it showed before.
TEST_F(FullScreen, F11WithNoWindowManagerFillsTheScreenAndGivesTheWindowBack) {
  start_game();
  Window w = 0;
  ASSERT_TRUE(eventually([&] { return (w = game_window(display_)) != 0; })) << "the window never showed";
  const Geometry windowed = geometry(display_, w);
  ASSERT_EQ(windowed.w, 720);
  ASSERT_EQ(windowed.h, 1280);
  Picture before;
  // Focus follows the pointer with no window manager: the window takes the key.
  XWarpPointer(display_, None, w, 0, 0, 0, 0, 360, 640);
  XSync(display_, False);
  // The picture that passes stays in `before` for the comparison at the end. Lit pixels must reach
  // past x = 360, so a black or barely drawn window doesn't count.
  ASSERT_TRUE(eventually([&] {
    before = grab(display_, windowed.x, windowed.y, windowed.w, windowed.h);
    return lit_box(before).x1 > windowed.w / 2;
  })) << "the window never drew the menu";

  press_f11();
  const Geometry whole{0, 0, kScreenW, kScreenH};
  Box lit;
  // Size and picture are both required, since a window can have its new size before anything is
  // drawn in it. Lit pixels must start before 40 on both axes and reach past x = 1040 and y =
  // 1880.
  const bool filled = eventually([&] {
    lit = lit_box(screen());
    return geometry(display_, w) == whole && lit.x0 < 40 && lit.y0 < 40 && lit.x1 > kScreenW - 40 &&
           lit.y1 > kScreenH - 40;
  });
  const Geometry g = geometry(display_, w);
  EXPECT_TRUE(filled) << "window " << g.w << "x" << g.h << "+" << g.x << "+" << g.y << ", picture lit from " << lit.x0
                      << "," << lit.y0 << " to " << lit.x1 << "," << lit.y1;

  press_f11();
  double changed = 1;
  // The same rectangle of the screen is compared, so the window must be back in place as well as
  // redrawn. Of its 921,600 pixels, fewer than 92,160 may differ plainly.
  const bool back = eventually([&] {
    changed = differing(before, grab(display_, windowed.x, windowed.y, windowed.w, windowed.h));
    return geometry(display_, w) == windowed && changed < 0.1;
  });
  const Geometry h = geometry(display_, w);
  EXPECT_TRUE(back) << "window " << h.w << "x" << h.h << "+" << h.x << "+" << h.y << ", " << changed * 100
                    << " % of its picture unlike the one before full screen";
}

}  // namespace
