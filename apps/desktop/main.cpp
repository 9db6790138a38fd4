// pubfruit: the game in a desktop window. `pubfruit --help` lists the options.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/desktop/shell.h"

int main(int argc, char** argv) {
  auto started = std::chrono::steady_clock::now();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = pf::desktop::parse_options(args, error);
  if (!options) {
    std::fprintf(stderr, "pubfruit: %s\n%s", error.c_str(), pf::desktop::usage().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(pf::desktop::usage().c_str(), stdout);
    return 0;
  }
  return pf::desktop::run(*options, started);
}
