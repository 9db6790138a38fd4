// pubfruit-sim: plays the machine scene on the headless engine, millions of
// spins at full fidelity, and reports what it pays.
//   pubfruit-sim --spins N [--seed S] [--player NAME] [--threads T] [--block N]
//                [--first-block B] [--json FILE] [--csv FILE] [--plot FILE]
//   pubfruit-sim merge [--json FILE] [--csv FILE] [--plot FILE] A.json B.json ...
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "apps/sim/challenge.h"
#include "apps/sim/plot.h"
#include "apps/sim/report.h"
#include "apps/sim/runner.h"

namespace {

using pf::sim::Count;

void usage(std::ostream& out) {
  out << "usage: pubfruit-sim --spins N [--seed S] [--player NAME] [--threads T] [--block N]\n"
         "                    [--first-block B] [--json FILE] [--csv FILE] [--plot FILE] [--quiet]\n"
         "       pubfruit-sim merge [--json FILE] [--csv FILE] [--plot FILE] REPORT.json ...\n"
         "       pubfruit-sim challenge --challenges N [--record first|played] [--warmup SPINS]\n"
         "                    [--seed S] [--player NAME] [--threads T] [--block N]\n"
         "  --spins N        spins to play (whole number above 0)\n"
         "  --seed S         seed of the run (default 1); the same seed gives the same report\n"
         "  --player NAME    casual (default) or expert\n"
         "  --threads T      machines played side by side (default 1)\n"
         "  --block N        spins of each fresh machine (default 10000)\n"
         "  --first-block B  number of the run's first block (default 0), to split a run:\n"
         "                   the reports of blocks 0.. and B.. merge into the report of both\n"
         "  --json FILE      write the full report as JSON\n"
         "  --csv FILE       write return to player and win budget against spins\n"
         "  --plot FILE      draw them with gnuplot (SVG, or PNG for a .png name)\n"
         "  --every-frame    step every frame instead of jumping over quiet frames\n"
         "  --presentation   run the lamps, flashers and sounds too (the same report, slower)\n"
         "  --quiet          no progress line\n";
}

// A bad command line: the message, a hint, and status 2.
int bad(const std::string& message) {
  std::cerr << "pubfruit-sim: " << message << "\n(pubfruit-sim --help tells the options)\n";
  return 2;
}

// Accepts `text` only when all of it is a decimal number of at least `low`. The check of `end`
// refuses "12x", and from_chars itself refuses an empty text, a leading space or plus sign, and a
// number too large for Count. On a refusal `out` keeps its old value, so callers can pass an
// option's field directly.
bool whole(const std::string& text, Count low, Count& out) {
  Count v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size() || v < low) return false;
  out = v;
  return true;
}

// The seed's counterpart of whole(), for the full unsigned 64-bit range with 0 allowed. from_chars
// takes no minus sign for an unsigned type, so "-1" is refused instead of wrapping to a huge seed.
bool unsigned_whole(const std::string& text, std::uint64_t& out) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return false;
  out = v;
  return true;
}

// The file names asked for; an empty one means that output is not wanted, and both the check and
// the writing skip it.
struct Outputs {
  std::string json, csv, plot;
};

// Empty when `path` can be written (made, or replaced), else why not.
std::string unwritable(const std::string& path) {
  namespace fs = std::filesystem;
  // With an error code passed in, a path that does not exist comes back as a status and not as an
  // exception.
  std::error_code ec;
  const fs::path p(path);
  fs::path folder = p.parent_path();
  // A bare name such as "run.json" has no parent part; its folder is the current one.
  if (folder.empty()) folder = ".";
  const auto status = fs::status(p, ec);
  if (fs::is_directory(status)) return "it is a folder";
  // A file that exists is rewritten in place, so its own write permission decides and the folder's
  // is not asked.
  if (fs::exists(status)) return ::access(path.c_str(), W_OK) == 0 ? "" : "it cannot be written";
  if (!fs::is_directory(folder, ec)) return "there is no folder " + folder.string();
  // Making a new file takes write and search permission on the folder, hence both bits.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "the folder " + folder.string() + " cannot be written";
  return {};
}

// Every output is checked before a long run, so the run is not lost to a typo.
bool outputs_writable(const Outputs& o, std::string& message) {
  for (const std::string* f : {&o.json, &o.csv, &o.plot}) {
    if (f->empty()) continue;
    if (const std::string why = unwritable(*f); !why.empty()) {
      message = "cannot write " + *f + ": " + why;
      return false;
    }
  }
  return true;
}

// Writes the summary and the files asked for; answers the exit status.
int write_outputs(const pf::sim::Report& r, const Outputs& o) {
  pf::sim::write_summary(r, std::cout);
  // A failed output sets the status but does not return, so the outputs after it are still tried.
  int status = 0;
  if (!o.json.empty()) {
    std::ofstream out(o.json);
    pf::sim::write_json(r, out);
    if (!out) {
      std::cerr << "pubfruit-sim: cannot write " << o.json << "\n";
      status = 1;
    }
  }
  if (!o.csv.empty()) {
    std::ofstream out(o.csv);
    pf::sim::write_csv(r, out);
    if (!out) {
      std::cerr << "pubfruit-sim: cannot write " << o.csv << "\n";
      status = 1;
    }
  }
  if (!o.plot.empty()) {
    std::string message;
    // Without gnuplot the rest of the report stands; a plot that fails is an error.
    const pf::sim::PlotResult drawn = pf::sim::draw_plot(r, o.plot, message);
    if (drawn != pf::sim::PlotResult::Drawn) std::cerr << "pubfruit-sim: " << message << "\n";
    if (drawn == pf::sim::PlotResult::Failed) status = 1;
  }
  return status;
}

// Sorts the arguments into output names and report paths, then adds the reports one by one to
// `total`. A bad command line gives status 2; a report that cannot be read, parsed or merged gives
// 1. Both return before write_outputs, so a merge of only some of the reports is never written.
int merge_main(const std::vector<std::string>& args) {
  Outputs out;
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Points at the field the option fills, or is null when the argument is no file option.
    std::string* target = a == "--json" ? &out.json : a == "--csv" ? &out.csv : a == "--plot" ? &out.plot : nullptr;
    if (target) {
      if (i + 1 >= args.size() || args[i + 1].empty()) return bad(a + " needs a file name");
      *target = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" does not get here: the size test lets it through as a report's file name.
      return bad("unknown option " + a + " for merge");
    } else {
      inputs.push_back(a);
    }
  }
  if (inputs.empty()) return bad("merge needs at least one report");
  if (std::string message; !outputs_writable(out, message)) return bad(message);
  // Starts as a default report, so the first file passes through the same can_merge and merge as
  // the others.
  pf::sim::Report total;
  for (const auto& path : inputs) {
    std::ifstream in(path);
    if (!in) {
      std::cerr << "pubfruit-sim: cannot read " << path << "\n";
      return 1;
    }
    // The false turns exceptions off: bad text gives a discarded value, which is tested below to
    // name the file at fault.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, false);
    pf::sim::Report r;
    std::string message;
    if (j.is_discarded()) {
      std::cerr << "pubfruit-sim: " << path << " is not JSON\n";
      return 1;
    }
    if (!pf::sim::from_json(j, r, message)) {
      std::cerr << "pubfruit-sim: " << path << ": " << message << "\n";
      return 1;
    }
    if (!pf::sim::can_merge(total, r, message)) {
      std::cerr << "pubfruit-sim: " << path << " cannot be merged: " << message << "\n";
      return 1;
    }
    pf::sim::merge(total, r);
  }
  return write_outputs(total, out);
}

// Puts a comma before every third digit from the right. Working leftward keeps the positions still
// to come valid: 1234567 becomes 1234,567 at i = 4, then 1,234,567 at i = 1. Stopping above 0
// keeps 123456 from getting a comma in front.
std::string grouped(Count n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

// pubfruit-sim challenge ...: the scores of challenge games.
int challenge_main(const std::vector<std::string>& args) {
  pf::sim::ChallengeOptions o;
  bool have_count = false;
  // Each option of this subcommand takes one value, so the arguments are read in pairs.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& a = args[i];
    // A value missing at the end becomes empty, which none of the tests below accepts, so the
    // option is refused.
    const std::string v = i + 1 < args.size() ? args[i + 1] : "";
    Count n = 0;
    // Each branch tests the name and the value together. A known option with a bad value therefore
    // falls through the whole chain to the same refusal as an unknown one.
    if (a == "--challenges" && whole(v, 1, o.challenges)) have_count = true;
    else if (a == "--seed" && unsigned_whole(v, o.seed)) continue;
    else if (a == "--player" && pf::sim::make_player(v, 0)) o.player = v;
    else if (a == "--threads" && whole(v, 1, n) && n <= 1024) o.threads = static_cast<int>(n);
    else if (a == "--record" && (v == "first" || v == "played")) o.fresh = v == "first";
    else if ((a == "--warmup" && whole(v, 0, o.warmup)) || (a == "--block" && whole(v, 1, o.block_challenges)))
      continue;
    else return bad("challenge: bad option " + a + (v.empty() ? "" : " " + v));
  }
  if (!have_count) return bad("challenge: --challenges N is needed");
  const auto t0 = std::chrono::steady_clock::now();
  pf::sim::ChallengeReport r;
  try {
    r = pf::sim::run_challenges(o);
  } catch (const std::exception& e) {
    std::cerr << "pubfruit-sim: " << e.what() << "\n";
    return 1;
  }
  pf::sim::write_challenges(o, r, std::cout);
  // The timing differs from run to run, so it goes to stderr and leaves only the results on
  // stdout.
  std::fprintf(stderr, "pubfruit-sim: %s challenges (%s spins) in %.1f s on %d threads\n",
               grouped(r.challenges).c_str(), grouped(r.spins).c_str(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), o.threads);
  return 0;
}

// Reads a run's command line into `o`: an exit status when that ends the
// program (help, or a bad argument), else nothing.
std::optional<int> read_run_args(const std::vector<std::string>& args, pf::sim::RunOptions& o, Outputs& out,
                                 bool& quiet) {
  bool have_spins = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves `i` past it. When there is none, `v`
    // stays empty, and the messages below then leave out their "not '...'" part.
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    // Help ends the reading at once: arguments after it are not looked at, while a bad one before
    // it has already been refused.
    if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    } else if (a == "--spins") {
      if (!value(v) || !whole(v, 1, o.spins))
        return bad("--spins needs a whole number above 0" + (v.empty() ? std::string() : ", not '" + v + "'"));
      have_spins = true;
    } else if (a == "--seed") {
      if (!value(v) || !unsigned_whole(v, o.seed))
        return bad("--seed needs a whole number from 0 up" + (v.empty() ? std::string() : ", not '" + v + "'"));
    } else if (a == "--player") {
      // The player made here only proves the name and is dropped at once, so its seed does not
      // matter.
      if (!value(v) || !pf::sim::make_player(v, 0)) {
        std::string names;
        for (const auto& n : pf::sim::player_names()) names += (names.empty() ? "" : ", ") + n;
        return bad("--player needs one of " + names + (v.empty() ? std::string() : ", not '" + v + "'"));
      }
      o.player = v;
    } else if (a == "--threads") {
      // Read as a Count and limited to 1024 first, so the cast to int below cannot cut the number.
      Count t = 0;
      if (!value(v) || !whole(v, 1, t) || t > 1024)
        return bad("--threads needs a whole number from 1 to 1024" + (v.empty() ? std::string() : ", not '" + v + "'"));
      o.threads = static_cast<int>(t);
    } else if (a == "--block") {
      if (!value(v) || !whole(v, 1, o.block_spins))
        return bad("--block needs a whole number above 0" + (v.empty() ? std::string() : ", not '" + v + "'"));
    } else if (a == "--first-block") {
      if (!value(v) || !whole(v, 0, o.first_block))
        return bad("--first-block needs a whole number from 0 up" + (v.empty() ? std::string() : ", not '" + v + "'"));
    } else if (a == "--json" || a == "--csv" || a == "--plot") {
      if (!value(v) || v.empty()) return bad(a + " needs a file name");
      (a == "--json" ? out.json : a == "--csv" ? out.csv : out.plot) = v;
    } else if (a == "--every-frame") {
      o.every_frame = true;
    } else if (a == "--presentation") {
      o.presentation = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else {
      return bad("unknown argument '" + a + "'");
    }
  }
  if (!have_spins) return bad("--spins N is needed");
  return std::nullopt;
}

// A run too long to count is refused before it starts.
std::optional<int> refuse_uncountable(const pf::sim::RunOptions& o) {
  // The run's blocks are counted and numbered in 64 bits: the number past
  // its last block must fit, as its report records where the run ends.
  constexpr Count kLargest = std::numeric_limits<Count>::max();
  // The division below first adds block_spins - 1 to the spins, and that sum must not overflow.
  // Subtracting from the largest value instead keeps this test itself in range, as block_spins is
  // at least 1 when given on the command line.
  if (o.spins > kLargest - (o.block_spins - 1))
    return bad("--spins " + std::to_string(o.spins) + " in blocks of " + std::to_string(o.block_spins) +
               " is too many to count; at most " + std::to_string(kLargest - (o.block_spins - 1)));
  // Rounds up so that a part block counts as one: 25000 spins in blocks of 10000 give 34999 /
  // 10000, which is 3 blocks.
  const Count blocks = (o.spins + o.block_spins - 1) / o.block_spins;
  if (o.first_block > kLargest - blocks)
    return bad("--first-block " + std::to_string(o.first_block) + " leaves no room for the run's " +
               std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + "; at most " +
               std::to_string(kLargest - blocks));
  return std::nullopt;
}

// Plays the run, with a progress line on a terminal, and writes its outputs.
int play_run(pf::sim::RunOptions& o, const Outputs& out, bool quiet) {
  std::atomic<Count> done{0};
  // The options now point at a local of this function, so the pointer must not be used after it
  // returns. `done` is declared before `job`, whose destructor waits for the thread, so the
  // counter outlives the run.
  o.progress = &done;
  // The line redraws itself with carriage returns, which would only pile up in a log file.
  const bool show = !quiet && isatty(STDERR_FILENO) != 0;
  const auto t0 = std::chrono::steady_clock::now();
  // The async policy is needed: a deferred job would never report ready to wait_for, and the loop
  // below would not end.
  auto job = std::async(std::launch::async, [&o] { return pf::sim::run(o); });
  if (show) {
    // The wait doubles as the pause between redraws, so the line is renewed about four times a
    // second and the loop still ends as soon as the run does.
    while (job.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      // Relaxed order is enough because the number is only shown; the report itself comes through
      // the future.
      const Count n = done.load(std::memory_order_relaxed);
      // The spaces at the end cover what a longer line left behind.
      std::fprintf(stderr, "\r  %s of %s spins  %3.0f%%  %s spins/s   ", grouped(n).c_str(), grouped(o.spins).c_str(),
                   100.0 * static_cast<double>(n) / static_cast<double>(o.spins),
                   grouped(static_cast<Count>(static_cast<double>(n) / (secs > 0 ? secs : 1))).c_str());
    }
    // Overwrites the progress line with 70 blanks and puts the cursor back at its start for the
    // messages that follow.
    std::fprintf(stderr, "\r%70s\r", "");
  }
  pf::sim::Report r;
  try {
    // Waits for the run when no progress was shown, and rethrows here whatever the run threw on
    // its own thread.
    r = job.get();
  } catch (const std::exception& e) {
    std::cerr << "pubfruit-sim: " << e.what() << "\n";
    return 1;
  }
  // Taken before the outputs are written, so the time spent on files and the plot does not lower
  // the speed reported.
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const int status = write_outputs(r, out);
  if (!quiet)
    std::fprintf(stderr, "pubfruit-sim: %s spins in %.1f s on %d thread%s (%s spins/s)\n", grouped(r.spins).c_str(),
                 secs, o.threads, o.threads == 1 ? "" : "s",
                 grouped(static_cast<Count>(static_cast<double>(r.spins) / (secs > 0 ? secs : 1))).c_str());
  return status;
}

}  // namespace

// A subcommand counts only as the first argument; anything else is read as a run. The checks go
// from cheap to costly, and each can end the program before a spin is played: the arguments, then
// the block count, which relies on parsed values, then the output files.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "merge") return merge_main({args.begin() + 1, args.end()});
  if (!args.empty() && args[0] == "challenge") return challenge_main({args.begin() + 1, args.end()});

  pf::sim::RunOptions o;
  Outputs out;
  bool quiet = false;
  // An optional that holds 0 still tests true, so --help leaves here with status 0.
  if (const auto end = read_run_args(args, o, out, quiet)) return *end;
  if (const auto end = refuse_uncountable(o)) return *end;
  if (std::string message; !outputs_writable(out, message)) return bad(message);
  return play_run(o, out, quiet);
}
