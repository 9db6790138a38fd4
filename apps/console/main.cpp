// pubfruit-console [--settings FILE] [--set KEY=VALUE] [--store PATH] [--seed N] [--start SCENE] [--live] [SCRIPT]
// Reads commands from SCRIPT, or from standard input when none is given.
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "apps/common/settings.h"
#include "apps/console/console.h"

namespace {
// The stream is the caller's choice: --help prints to standard output and exits 0, while a bad
// command line prints the same text to standard error and exits 2.
void usage(std::ostream& out) {
  out << "usage: pubfruit-console [--settings FILE] [--set KEY=VALUE] [--store PATH] [--seed N]\n"
         "                        [--start SCENE] [--live] [SCRIPT]\n"
         "  --settings FILE  read settings from FILE (default: none; the built-in defaults)\n"
         "  --set KEY=VALUE  override one setting (service_base, hidden.reset_count, ...)\n"
         "  --store PATH   keep the record in a SQLite file (default: in memory)\n"
         "  --seed N       seed the source of fresh identifiers\n"
         "  --start SCENE  start a scene before the first command (MainMenu, Main, ...)\n"
         "  --live         send the game's requests to the service (service_base) over HTTPS and\n"
         "                 wait for each answer, instead of waiting for reply and fail\n"
         "  SCRIPT         a file of commands, one a line (default: standard input)\n"
         "commands:\n"
      << pf::console::command_usage();
}
}  // namespace

int main(int argc, char** argv) {
  pf::console::Options options;
  std::string script, start_scene, seed, settings_file;
  std::vector<std::string> overrides;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the word after the option and moves i onto it, so the loop's own ++i then passes it
    // by. With "--seed 7" at positions 1 and 2, i goes from 1 to 2 here and the loop goes on at 3.
    // When the option is the last word it answers false and leaves out untouched.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    } else if (a == "--store") {
      // An empty path is turned away because an empty store_path means a record held in memory.
      if (!value(options.store_path) || options.store_path.empty()) return usage(std::cerr), 2;
    } else if (a == "--settings") {
      if (!value(settings_file)) return usage(std::cerr), 2;
    } else if (a == "--set") {
      std::string kv;
      if (!value(kv)) return usage(std::cerr), 2;
      // Kept until the settings file has been read, so --set wins over the file wherever it stands
      // on the command line.
      overrides.push_back(kv);
    } else if (a == "--live") {
      options.live = true;
    } else if (a == "--seed") {
      if (!value(seed)) return usage(std::cerr), 2;
    } else if (a == "--start") {
      if (!value(start_scene)) return usage(std::cerr), 2;
    } else if (!a.empty() && a[0] == '-') {
      std::cerr << "unknown option " << a << "\n";
      usage(std::cerr);
      return 2;
    } else if (script.empty()) {
      // The first plain word is the script; a second one falls to the branch below and ends with
      // status 2.
      script = a;
    } else {
      usage(std::cerr);
      return 2;
    }
  }

  // The console reads a settings file only when told to, so scripts repeat
  // whatever the player's own settings are.
  pf::AppSettings settings;
  std::string message;
  if (!settings_file.empty() && !pf::load_settings(settings_file, true, settings, message)) {
    std::cerr << message << "\n";
    return 2;
  }
  for (const auto& kv : overrides)
    if (!pf::apply_setting(kv, settings, message)) {
      std::cerr << message << "\n";
      return 2;
    }
  options.settings = settings.game;
  options.http = settings.http;

  pf::console::Console console(options);
  if (const std::string note = console.store_notice(); !note.empty()) std::cerr << note << "\n";
  // The seed goes in before the start scene, so the scene already starts from the seeded source.
  // Both run ahead of the script and write to the same output.
  if (!seed.empty()) console.run_line("seed " + seed, std::cout);
  if (!start_scene.empty()) console.run_line("start " + start_scene, std::cout);

  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "cannot read " << script << "\n";
      return 2;
    }
    return console.run_stream(in, std::cout);
  }
  // Asks for a prompt only when standard input is a terminal, so piped commands get none.
  return console.run_stream(std::cin, std::cout, isatty(STDIN_FILENO) != 0);
}
