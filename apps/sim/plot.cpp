/*
 * Draws a report's series by writing a data file and a gnuplot script into temporary files,
 * running gnuplot on the script and waiting for it to end. Each way out sets a PlotResult, and the
 * failures also set a message. The streams must be closed before gnuplot starts, and the temporary
 * files must live until it has ended, which the nested blocks and the TempFile destructors see to.
 */
#include "apps/sim/plot.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace pf::sim {

namespace {

// A gnuplot string in single quotes, where only a doubled quote is special.
std::string quoted(const std::string& s) {
  // The string it's becomes 'it''s'. Line breaks are not handled here; draw_plot refuses a path
  // that has one.
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "''";
    else out += c;
  }
  return out + "'";
}

bool ends_with(const std::string& s, const char* tail) {
  const std::string t = tail;
  // The size test comes first, as the subtraction would wrap for a string shorter than the tail.
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

struct TempFile {
  std::string path;
  explicit TempFile(const char* stem) {
    const char* dir = std::getenv("TMPDIR");
    std::string tmpl = std::string(dir && *dir ? dir : "/tmp") + "/" + stem + "XXXXXX";
    // mkstemp creates the file and overwrites the six X in place, so tmpl then holds the real
    // name. On failure path stays empty, which draw_plot tests and the destructor skips.
    int fd = mkstemp(tmpl.data());
    if (fd >= 0) {
      close(fd);
      path = tmpl;
    }
  }
  ~TempFile() {
    if (!path.empty()) std::remove(path.c_str());
  }
};

}  // namespace

PlotResult draw_plot(const Report& r, const std::string& path, std::string& message) {
  if (path.empty() || path.find_first_of("\n\r") != std::string::npos) {
    message = "the plot's file name cannot be used";
    return PlotResult::Failed;
  }
  if (r.series.empty()) {
    message = "no series to plot";
    return PlotResult::Failed;
  }
  TempFile data("pubfruit-sim-data"), script("pubfruit-sim-plot");
  if (data.path.empty() || script.path.empty()) {
    message = "cannot make a temporary file for the plot";
    return PlotResult::Failed;
  }
  {
    // At most a few thousand points: a plot shows no more.
    std::ofstream out(data.path);
    const std::size_t n = r.series.size();
    // Rounds up: 10,000 points give a stride of 3 and about 3,334 rows, while 4,000 or fewer are
    // all kept.
    const std::size_t stride = n > 4000 ? (n + 3999) / 4000 : 1;
    RunningInterval band;
    std::size_t i = 0;
    for (const SeriesPoint& p : r.series) {
      // Points that are not drawn must still be added, as the interval is built from every batch.
      const auto interval = band.add(p);
      // The first test sees i before the increment and the second after it, so the last point is
      // written whatever the stride.
      if (i++ % stride != 0 && i != n) continue;
      const double v = p.staked > 0 ? 100.0 * static_cast<double>(p.paid) / static_cast<double>(p.staked) : 0.0;
      out << p.spins << ' ' << v << ' ' << static_cast<double>(p.win_bank) / 100.0;
      if (interval) out << ' ' << 100.0 * interval->low << ' ' << 100.0 * interval->high << '\n';
      else out << " ? ?\n";
    }
  }
  {
    std::ofstream out(script.path);
    const bool png = ends_with(path, ".png") || ends_with(path, ".PNG");
    char final_rtp[64];
    std::snprintf(final_rtp, sizeof final_rtp, "%.4f", 100.0 * rtp(r));
    out << (png ? "set terminal pngcairo size 1000,700\n"
                : "set terminal svg size 1000,700 dynamic background rgb 'white'\n");
    // gnuplot reads an output name that begins with '|' as a command to run.
    const std::string output = path[0] == '|' ? "./" + path : path;
    out << "set output " << quoted(output) << "\n"
        << "set datafile separator ' '\n"
        << "set multiplot layout 2,1 title 'pubfruit-sim: " << r.spins << " spins'\n"
        << "set grid\nset key top right\nset xlabel 'spins'\nset format x '%.0s%c'\n"
        << "set ylabel 'return to player (%)'\n"
        << "set datafile missing '?'\n"
        << "plot " << quoted(data.path) << " using 1:4:5 with filledcurves fc rgb '#c8dcf0' title '95% interval', "
        << quoted(data.path) << " using 1:2 with lines lw 2 lc rgb '#1f4e9c' title 'return to player', " << final_rtp
        << " with lines dt 2 lc rgb '#555555' title 'final " << final_rtp << "%', " << 100.0 * kTargetRtp
        << " with lines dt 3 lw 2 lc rgb '#c03020' title 'target " << 100.0 * kTargetRtp << "%'\n"
        << "set ylabel 'win budget'\n"
        << "plot " << quoted(data.path) << " using 1:3 with lines title 'win budget at the batch end'\n"
        << "unset multiplot\n";
  }
  char arg0[] = "gnuplot";
  std::string script_arg = script.path;
  char* argv[] = {arg0, script_arg.data(), nullptr};
  pid_t pid = 0;
  // No shell is involved, so the script's path needs no quoting here. The call returns an error
  // number, not -1.
  if (posix_spawnp(&pid, "gnuplot", nullptr, nullptr, argv, environ) != 0) {
    message = "gnuplot is not installed, so no plot was drawn (Debian: apt-get install gnuplot-nox)";
    return PlotResult::NoGnuplot;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    message = "gnuplot could not draw " + path;
    return PlotResult::Failed;
  }
  return PlotResult::Drawn;
}

}  // namespace pf::sim
