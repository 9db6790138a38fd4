// pubfruit, the desktop game: the options, and the window's loop around the
// director's one frame entry.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pf::desktop {

struct Options {
  std::string data_dir;          // the record: record.db in it; empty: the settings' or XDG's
  std::string settings_file;     // empty: the usual place, when the file exists
  std::vector<std::string> set;  // KEY=VALUE overrides of the settings
  std::string asset_dir;         // sounds and pictures that override the made ones
  std::string start_scene;
  int window_w = 0, window_h = 0;  // 0: fitted to the display
  float scale = 0;                 // window pixels per layout pixel; 0: the display's
  bool mute = false;
  bool gpu = false;
  bool stats = false;
  bool paint_ahead = true;  // the hidden panels' pictures painted while idle
  bool log_stderr = false;
  long frames = -1;  // quit after this many frames
  std::string script;
  std::string screenshot;
  double after = 0;
  bool help = false;
};

std::string usage();

// The display's scale (window pixels per layout pixel a sharp picture wants):
// --scale when given, else GDK_SCALE times GDK_DPI_SCALE when set, else the
// display's DPI over 96 (at least 1).
float display_scale(float option, const char* gdk_scale, const char* gdk_dpi_scale, float dpi);
// The window's size when none is asked for: the layout at that scale, no
// taller than the display's usable height (less room for a title bar),
// portrait 9:16. An explicit --scale is kept whole.
struct WindowSize {
  int w, h;
};
WindowSize default_window(int usable_h, float scale, bool scale_asked);

// Reads argv; on a bad option answers nullopt and the message in `error`.
// Defaults for the folders come from the XDG variables and HOME.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// Runs the game until the window closes; the process's exit status.
int run(const Options& options, std::chrono::steady_clock::time_point started);

}  // namespace pf::desktop
