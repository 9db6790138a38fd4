// The reel strip, the win-line look-up, the regulator's stop correction and
// the drive of the reels onto chosen symbols.
#include "machine/reel_controller.h"
#include "machine/reel_strip.h"

namespace pf {

namespace {

// Moves a reel k extra stops: its travel grows, its stop falls (1 -> 16).
void run_on(int& moves, int& pos, int k) {
  moves += k;
  pos -= k;
  if (pos < 1) pos += kStops;
}

bool one_family(const std::string& a, const std::string& b, const std::string& c) {
  return symbol_family(a) == symbol_family(b) && symbol_family(b) == symbol_family(c);
}

}  // namespace

std::string ReelController::assign_fruit(int reelposition, int reelnumber) {
  spos = 0;
  colour = "";
  if (reelposition >= 1 && reelposition <= kStops) {
    const StripStop& stop = kStrip[static_cast<std::size_t>(reelposition - 1)];
    symbol = stop.symbol;
    colour = stop.colour;
    spos = stop.place;
  }
  switch (reelnumber) {
    case 1:
      colour1 = colour;
      s1pos = spos;
      break;
    case 2:
      colour2 = colour;
      s2pos = spos;
      break;
    case 3:
      colour3 = colour;
      s3pos = spos;
      break;
    case 4: colour1test = colour; break;
    case 5: colour2test = colour; break;
    case 6: colour3test = colour; break;
    default: break;
  }
  return symbol;
}

void ReelController::reel_control() {
  // Every rule reads the line as it stood when the pass began.
  const bool free1 = hold1 == "false", free2 = hold2 == "false", free3 = hold3 == "false";
  const bool held1 = hold1 == "true", held2 = hold2 == "true", held3 = hold3 == "true";
  const bool family = one_family(reelone, reeltwo, reelthree);
  const bool coloured = colour1 != "" && colour2 != "" && colour3 != "";
  const bool high_symbol =
      reelone == "bell" || reelone == "rseven" || reelone == "bseven" || reelone == "rbar" || reelone == "ybar";
  const double wb = win_bank;

  if (free1 && held2 && held3 && family && wb < 35.0) run_on(reel1moves, reel1pos, 1);
  if (free1 && held2 && held3 && coloured && wb < 40.0) run_on(reel1moves, reel1pos, 3);
  if (held1 && free2 && held3 && high_symbol && family && wb < 35.0) run_on(reel2moves, reel2pos, 1);
  if (free1 && free2 && held3 && coloured && wb < 45.0) run_on(reel2moves, reel2pos, 3);
  if (held1 && free2 && held3 && coloured && wb < 40.0) run_on(reel2moves, reel2pos, 3);
  if (free3 && coloured && wb < 50.0) run_on(reel3moves, reel3pos, 3);
  if (free3 && family && wb < 35.0) run_on(reel3moves, reel3pos, 1);

  reelone = assign_fruit(reel1pos, 1);
  reeltwo = assign_fruit(reel2pos, 2);
  reelthree = assign_fruit(reel3pos, 3);
}

void ReelController::set_reels_by_fruit() {
  const bool free1 = hold1 == "false", free2 = hold2 == "false", free3 = hold3 == "false";
  reel1stop = hold1 != "false";
  reel2stop = hold2 != "false";
  reel3stop = hold3 != "false";

  // 2. The run-up.
  if (free1) run_on(reel1moves, reel1pos, 4);
  if (free2) run_on(reel2moves, reel2pos, 4);
  if (free3) run_on(reel3moves, reel3pos, 4);
  if (current_feature != "spinwin") {
    for (int pass = 0; pass < 2; ++pass) {
      if (free1) run_on(reel1moves, reel1pos, 6);
      if (free2) run_on(reel2moves, reel2pos, 8);
      if (free3) run_on(reel3moves, reel3pos, 10);
    }
  }

  // 3-5. Each search steps its reel, with every free reel to its right, until
  // the wanted symbol is on the win line, so the reels stop left to right.
  // NOTE: a wanted symbol that is not on the strip would never be found; after
  // one full turn the reel is back where its search began and stays there.
  if (free1) {
    for (int step = 0; step < kStops; ++step) {
      run_on(reel1moves, reel1pos, 1);
      if (free2) run_on(reel2moves, reel2pos, 1);
      if (free3) run_on(reel3moves, reel3pos, 1);
      reelone = assign_fruit(reel1pos, 1);
      if (reelone == spinfruit1) break;
    }
  }
  if (free2) {
    for (int step = 0; step < kStops; ++step) {
      run_on(reel2moves, reel2pos, 1);
      if (free3) run_on(reel3moves, reel3pos, 1);
      reeltwo = assign_fruit(reel2pos, 2);
      if (reeltwo == spinfruit2) break;
    }
  }
  if (free3) {
    for (int step = 0; step < kStops; ++step) {
      run_on(reel3moves, reel3pos, 1);
      reelthree = assign_fruit(reel3pos, 3);
      if (reelthree == spinfruit3) break;
    }
  }
  // A streak's prize is decided here and kept as a win to collect; any
  // other forced spin keeps where its reels stop.
  if (current_feature == "winstreak") {
    keep_win();
  } else {
    recall.phase = record::kSpinning;
    keep_under_way();
  }
  if (current_feature != "spinwin") playSound("overdrive");
  MoveToTarget(streakreelspeed);
}

}  // namespace pf
