// The settings every app reads: one JSON file plus command-line overrides.
#pragma once

#include <string>
#include <vector>

#include "platform/curl/curl_http.h"
#include "scenes/game_scenes.h"

namespace pf {

struct AppSettings {
  GameSettings game;
  CurlSettings http;
  // Where the desktop keeps the record; empty means the XDG data folder.
  std::string data_folder;
  // The desktop's loudness of its sound effects and of its spoken lines,
  // 0 (silent) to 1 (as made).
  double effects_volume = 1.0, voice_volume = 1.0;
};

// The settings file's usual place: $XDG_CONFIG_HOME/pubfruit/settings.json,
// else ~/.config/pubfruit/settings.json; empty when neither can be named.
std::string default_settings_path();

// The player's data folder: $XDG_DATA_HOME/pubfruit, else
// ~/.local/share/pubfruit; empty when neither can be named.
std::string default_data_folder();

// Reads `path` over the defaults in `into`. A missing file keeps the
// defaults (not an error when `required` is false); a malformed file or a
// value of the wrong type is named in `message` and the defaults stand.
// Answers false when something was wrong.
bool load_settings(const std::string& path, bool required, AppSettings& into, std::string& message);

// Applies "--set KEY=VALUE" style overrides (the file's keys, dotted: for
// example "service_base=https://..." or "hidden.reset_count=4").
bool apply_setting(const std::string& assignment, AppSettings& into, std::string& message);

// The keys a settings file may hold, for --help texts.
std::vector<std::string> setting_keys();

}  // namespace pf
