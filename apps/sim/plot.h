// The plot of a report's series, drawn by gnuplot when it is installed.
#pragma once

#include <string>

#include "apps/sim/report.h"

namespace pf::sim {

enum class PlotResult { Drawn, NoGnuplot, Failed };

// Draws return to player and win budget against spins into `path` (SVG, or
// PNG when the name ends in ".png"). Anything but Drawn comes with a message.
PlotResult draw_plot(const Report& r, const std::string& path, std::string& message);

}  // namespace pf::sim
