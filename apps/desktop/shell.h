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
  bool mute = false;
  bool gpu = false;
  bool stats = false;
  bool log_stderr = false;
  long frames = -1;  // quit after this many frames
  std::string script;
  std::string screenshot;
  double after = 0;
  bool help = false;
};

std::string usage();

// Reads argv; on a bad option answers nullopt and the message in `error`.
// Defaults for the folders come from the XDG variables and HOME.
std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error);

// Runs the game until the window closes; the process's exit status.
int run(const Options& options, std::chrono::steady_clock::time_point started);

}  // namespace pf::desktop
