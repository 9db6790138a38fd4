// The hold features: the typed-out LET 'EM SPIN and DON'T HOLD ANY texts,
// the YOU'RE A GENIUS run of the like-it spin, and the drive of the reels
// onto the promised line when that run ends.
#include <string>

#include "machine/reel_controller.h"
#include "machine/reel_strip.h"

namespace pf {

namespace {

// The cursor cycle of a text: a backslash, a dash, a slash, a dash.
std::string cursor(const char* text, int frame) {
  static constexpr char kCursor[] = {'\\', '-', '/', '-'};
  return std::string(text) + kCursor[frame % 4];
}

// One piece of a typed-out text: from tick `first`, the plain text for one
// tick (when `plain`), then its cursor cycle for four ticks (when `cycle`).
struct Typed {
  int first;
  const char* text;
  bool plain;
  bool cycle;
};

// The text of tick n, or false when the pieces do not cover n.
bool typed_frame(const Typed* pieces, std::size_t count, int n, std::string& out) {
  for (std::size_t k = 0; k < count; ++k) {
    const Typed& t = pieces[k];
    const int plain_ticks = t.plain ? 1 : 0;
    if (t.plain && n == t.first) {
      out = t.text;
      return true;
    }
    if (t.cycle && n >= t.first + plain_ticks && n < t.first + plain_ticks + 4) {
      out = cursor(t.text, n - t.first - plain_ticks);
      return true;
    }
  }
  return false;
}

constexpr Typed kLetEmSpin[] = {
    {1, "       ", false, true},
    {5, "       L", true, true},
    {10, "       LE", true, true},
    {15, "       LET", true, false},
    {16, "       LET ", true, true},
    {21, "       LET '", true, true},
    {26, "       LET 'E", true, true},
    {31, "       LET 'EM ", true, true},
    {36, "       LET 'EM S", true, true},
    {41, "       LET 'EM SP", true, true},
    {46, "       LET 'EM SPI", true, true},
    {51, "       LET 'EM SPIN", true, false},
};

constexpr Typed kDontHoldAny[] = {
    {1, "       ", false, true},
    {5, "       D", true, true},
    {10, "       DO", true, true},
    {15, "       DON", true, false},
    {16, "       DON", true, true},
    {21, "       DON'", true, true},
    {26, "       DON'T", true, false},
    {27, "       DON'T ", false, true},
    {31, "       DON'T H", true, true},
    {36, "       DON'T HO", false, true},
    {40, "       DON'T HOL", true, true},
    {45, "       DON'T HOLD ", false, true},
    {49, "       DON'T HOLD A", true, true},
    {54, "       DON'T HOLD AN", true, true},
    {59, "       DON'T HOLD ANY", true, false},
};

}  // namespace

void ReelController::bind_hold_features() {
  bind_timer("ilikeit_timer", &ReelController::ilikeit_timer);
  bind_timer("dontholdany_timer", &ReelController::dontholdany_timer);
  bind_timer("letemspin_timer", &ReelController::letemspin_timer);
}

void ReelController::letemspin_timer() {
  const int n = ls;
  std::string text;
  if (typed_frame(kLetEmSpin, std::size(kLetEmSpin), n, text)) displayline = text;
  else if (n >= 53 && n <= 72) displayline = n % 2 == 1 ? "" : "       LET 'EM SPIN";
  update_display();
  ++ls;
  if (n == 79) {
    show_creds();
    ls = 1;
    scene.cancel_invoke("letemspin_timer");
  }
}

void ReelController::dontholdany_timer() {
  const int n = dha;
  if (n == 76) {
    show_creds();
    dha = 1;
    scene.cancel_invoke("dontholdany_timer");
    return;
  }
  std::string text;
  if (typed_frame(kDontHoldAny, std::size(kDontHoldAny), n, text)) displayline = text;
  else if (n >= 60 && n <= 75) displayline = n % 2 == 0 ? "" : "       DON'T HOLD ANY";
  update_display();
  ++dha;
}

void ReelController::ilikeit_timer() {
  const int n = il;
  switch (n) {
    case 1: displayline = "             A"; break;
    case 2: displayline = "           E A G"; break;
    case 3: displayline = "          RE A GE"; break;
    case 4: displayline = "         'RE A GEN"; break;
    case 5: displayline = "        U'RE A GENI"; break;
    case 6: displayline = "      YOU'RE A GENIUS"; break;
    case 7: displayline = "    * YOU'RE A GENIUS *"; break;
    case 8: displayline = "   ** YOU'RE A GENIUS **"; break;
    case 23:
    case 24: displayline = "  *** YOU'RE A GENIUS ***"; break;
    default:
      if (n >= 9 && n <= 22) displayline = n % 2 == 1 ? "  +++ YOU'RE A GENIUS +++" : "  xxx YOU'RE A GENIUS xxx";
      else if (n >= 29 && n <= 44) displayline = n % 2 == 1 ? "" : "  *** YOU'RE A GENIUS ***";
      break;
  }
  update_display();
  ++il;
  if (n == 44) {
    scene.cancel_invoke("ilikeit_timer");
    il = 0;
    spin_the_win();
  }
}

void ReelController::spin_the_win() {
  // Which reels get a target in this spin; the others must not search for
  // an empty or stale one.
  bool aimed[3] = {false, false, false};
  auto aim = [&](int reel, const std::string& s) {
    (reel == 1 ? spinfruit1 : reel == 2 ? spinfruit2 : spinfruit3) = s;
    aimed[reel - 1] = true;
  };

  if (winafternudge == "true") {
    // Don't-hold-any: all three reels run to three of the paired symbol.
    hold1 = "false";
    hold2 = "false";
    hold3 = "false";
    std::string target;
    if (reeltwo == reelthree) target = reeltwo;
    if (reelone == reelthree) target = reelone;
    if (reelone == reeltwo) target = reelone;
    if (!target.empty())
      for (int reel = 1; reel <= 3; ++reel) aim(reel, target);
  } else {
    // Let-'em-spin: the free reel takes the exact symbol of a held one.
    const std::string_view f1 = symbol_family(reelone), f2 = symbol_family(reeltwo), f3 = symbol_family(reelthree);
    if (f2 == f3) aim(1, reeltwo);
    if (f1 == f3) aim(2, reelone);
    if (f1 == f2) aim(3, reelone);
    // NOTE: the feature can still be pending after its pair was cancelled
    // (two sevens or two bars of different colours), so all three reels are
    // free while the rules aimed only one. The best line the rules allow is
    // then the pair with the aimed reel completing it: each reel of the pair
    // is driven to the symbol it shows.
    if (aimed[0] || aimed[1] || aimed[2]) {
      if (!aimed[0]) aim(1, reelone);
      if (!aimed[1]) aim(2, reeltwo);
      if (!aimed[2]) aim(3, reelthree);
    }
  }

  // A reel still without a target (no pair on the line) stays where it is,
  // as a held reel would.
  std::string* flags[3] = {&hold1, &hold2, &hold3};
  std::string saved[3] = {hold1, hold2, hold3};
  for (int k = 0; k < 3; ++k)
    if (*flags[k] == "false" && !aimed[k]) *flags[k] = "true";
  set_reels_by_fruit();
  for (int k = 0; k < 3; ++k) *flags[k] = saved[k];
}

}  // namespace pf
