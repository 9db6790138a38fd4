// Win collection: the WINNER animation, then the announcement, the bonus, the
// slide towards the bank and the count into the bank, each count step booked
// in the regulator's money fields, and the finish that arms what comes next.
#include <array>

#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

namespace {

constexpr const char* kPound = "\xC2\xA3";

// Frames 1 to 16 of the WINNER animation; 17 to 38 alternate, 39 closes it.
constexpr std::array<const char*, 16> kWinnerFrames = {
    "     N              N", "     I   N      N   E", "     W  I   NN  N   E", "     *  I   NN   E  R",
    "     W  I   NN   E  R", "     * W I   NN E R *", "     * W I N  N E R *", "     * W I N N E R  *",
    "     * * WI NN E R * ", "     * * W INNE R * *", "     * *  WINNER * * ", "      * * WINNER ** *",
    "     * ** WINNER * * ", "     * ** WINNER ** *", "      *** WINNER ** *", "      *** WINNER *** ",
};

// The step taken off the win meter: bigger wins count faster.
double count_step_size(double win) {
  if (win > 50) return 2.0;
  if (win > 20) return 1.0;
  if (win > 5) return 0.5;
  return 0.2;
}

// The bonus that tops 1.60 up to 2.00 and 2.40 up to 3.00.
bool bonus_check(state::Record& m) {
  if (m.win == 1.6) {
    m.bonuswin = 0.4;
    m.ul = 1;
    return true;
  }
  if (m.win == 2.4) {
    m.bonuswin = 0.6;
    m.ul = 1;
    return true;
  }
  return false;
}

// One click of the bonus: a tenth moves from the bonus into the win meter.
void bonus_click(state::Record& m) {
  m.win = round2(m.win + 0.1);
  m.bonuswin = round2(m.bonuswin - 0.1);
}

// The money side of one count step; the display and the click are the
// caller's.
void count_booking(state::Record& m) {
  m.bonuswin = 0;
  const double x = count_step_size(m.win);
  m.win = round2(m.win - x);
  m.win_bank = m.win_bank - x;
  m.bank = round2(m.bank + x);
  double h = round2(m.hopper);
  if (h > 0) h -= x;
  if (h < 0) h = 1.0;  // an empty hopper stays empty; a negative one is refilled
  m.hopper = h;
  m.money_out = m.money_out + x;
  m.percentage = m.money_out / m.money_in * 100;
  if (m.win < 0) m.win = 0;
}

std::string bank_and_win(const state::Record& m, const char* gap) {
  std::string s = kPound;
  s += format_N(m.bank);
  s += gap;
  s += kPound;
  s += format_N(m.win);
  return s;
}

// The phases of wintobank_timer, by the value of its tick counter `ul`.
constexpr int kWonFirst = 6, kWonLast = 28;                   // "YOU'VE WON" and the win flash
constexpr int kBonusFirst = 29, kBonusLast = 47;              // the bonus win shown
constexpr int kBonusClicksFirst = 48, kBonusClicksLast = 64;  // the bonus clicked into the meter
constexpr int kLine = 65;                                     // the display line again
constexpr int kSlideFirst = 66, kSlideLast = 74;              // the bank moves over for the win
constexpr int kCount = 75;                                    // one step into the bank, repeated
constexpr int kTillFirst = 76, kTillLast = 90;                // the till and the credits line
constexpr int kFinish = 91;

}  // namespace

void ReelController::bind_collection() {
  bind_timer("cashwin_timer", &ReelController::cashwin_timer);
  bind_timer("wintobank_timer", &ReelController::wintobank_timer);
}

void ReelController::cashwin_timer() {
  StartButton.set_enabled(false);
  hold1 = "false";
  hold2 = "false";
  hold3 = "false";
  auto show = [this](const char* text) {
    displayline = text;
    update_display();
  };
  if (p >= 1 && p <= 16) {
    show(kWinnerFrames[static_cast<std::size_t>(p - 1)]);
  } else if (p >= 17 && p <= 38) {
    show(p % 2 == 1 ? "      XXX WINNER XXX " : "      +++ WINNER +++ ");
  } else if (p == 39) {
    show("      *** WINNER *** ");
  } else if (p == 45) {
    scene.cancel_invoke("cashwin_timer");
    p = 0;
    show("");
    if (!bonus_check(*this)) bonuswin = 0;
    scene.invoke_repeating("wintobank_timer", 0, 0.05);
  }
  ++p;
  keep_win();
}

void ReelController::wintobank_timer() {
  auto show = [this](std::string text) {
    displayline = std::move(text);
    update_display();
  };
  auto won = [this] { return std::string("    YOU'VE WON ") + kPound + format_N(win); };
  // The win amount slides left towards the bank, one cell a tick; a frame is
  // skipped while the bank amount is too wide for it.
  auto slide = [&](const char* gap, bool fits) {
    if (fits) show(bank_and_win(*this, gap));
    else update_display();
  };

  if (ul == 1 || ul == 2) {
    StartButton.set_enabled(false);
    disable_transferbutton();
    show("    YOU'VE WON _ __");
  } else if (ul == 3) {
    show("    YOU'VE WON = ==");
    playSound("winsound");
  } else if (ul >= kWonFirst && ul <= kWonLast) {
    show(ul % 2 == 0 ? won() : std::string("    YOU'VE WON "));
  } else if (ul >= kBonusFirst && ul <= kBonusLast) {
    if (ul % 2 == 1) {
      if (bonuswin == 0) {
        ul = kLine;  // no bonus: on to the slide
      } else if (bonuswin > 0) {
        if (ul == kBonusFirst) playSoundVoice("voice_bonuswin");
        show("     " + money_text(bonuswin) + "0p BONUS WIN");
      }
    } else {
      show("           BONUS WIN");
    }
  } else if (ul >= kBonusClicksFirst && ul <= kBonusClicksLast) {
    if (ul % 2 == 0) {
      show(won());
    } else {
      update_display();
      if (bonuswin == 0) {
        ul = kBonusClicksLast;
      } else {
        bonus_click(*this);
        playSound("click");
      }
    }
  } else if (ul == kLine) {
    update_display();
  } else if (ul == kSlideFirst) {
    slide("          ", bank < 10);
  } else if (ul == kSlideFirst + 1) {
    slide("         ", bank < 100);
  } else if (ul == kSlideFirst + 2) {
    slide("        ", bank < 1000);
  } else if (ul >= kSlideFirst + 3 && ul <= kSlideLast) {
    static constexpr std::array<const char*, 6> kGaps = {"       ", "      ", "     ", "    ", "   ", "  "};
    slide(kGaps[static_cast<std::size_t>(ul - (kSlideFirst + 3))], true);
  } else if (ul == kCount) {
    counting = true;
    count_booking(*this);
    show(bank_and_win(*this, "  "));
    playSound("click");
  } else if (ul >= kTillFirst && ul <= kTillLast) {
    if (ul % 2 == 0) {
      show_creds();
      update_display();
    } else if (ul == kTillFirst + 1) {
      playSound("till");
    }
  } else if (ul == kFinish) {
    collection_finish();
  }
  ++ul;
  // The count step repeats until the meter is empty.
  if (ul == kCount + 1 && win > 0.05) ul = kCount;
  // Each step into the bank is kept (the finish keeps the rest).
  if (ul != 1) keep_win();
}

void ReelController::collection_finish() {
  if (win_bank < 0) win_bank = 0;
  if (flashwinenabled) {
    scene.cancel_invoke("flash_win_timer");
    flashwinenabled = false;
  }
  cash_light();
  cashlevel = 0;
  ul = 0;
  nudgenumber = 0;
  counting = false;
  scene.cancel_invoke("wintobank_timer");
  for (Image* m : {&R1M3, &R2M3, &R3M3, &R1M1, &R1M2, &R2M1, &R2M2, &R3M1, &R3M2}) m->set_sprite("mask_light");
  // 7.-9. The win is in the bank: kept in both kinds of game.
  recall.phase = record::kAtRest;
  recall.win = 0;
  recall.feature.clear();
  save_data();
  show_creds();
  if (credits > 0) StartButton.set_enabled(true);

  // 10. The last credit's win ends the game here, once, on the bank that
  // holds it (the spin's own end step left it to us). A jackpot or a streak
  // ends it after its repeat chance instead.
  const bool feature = current_feature == "jackpot" || current_feature == "winstreak";
  if (credits <= 0 && !feature) end_of_game();
  if (credits < 80) enable_transferbutton();
  if (current_feature == "jackpot") {
    if (credits < 1) {
      if (game_type == "leaderboard") {
        // NOTE: no transfer can bring credits in a challenge game, so a
        // repeat chance waiting for them would never come and the game
        // would never end: it ends now, with the jackpot in the bank.
        current_feature = "";
        pause_buttonflasher = false;
        end_of_game();
      } else {
        // The repeat chance waits for the next transfer; meanwhile the
        // arrow points at the transfer button.
        jpnc = true;
        save_data();
        end_of_game();
      }
    } else {
      scene.invoke_repeating("start_repeatchance_timer", 0, 0.1);
      pause_buttonflasher = false;
      StartButton.set_enabled(false);
      disable_transferbutton();
    }
  }
  if (current_feature == "winstreak") {
    scene.invoke_repeating("start_repeatchance_timer", 0, 0.1);
    StartButton.set_enabled(false);
    disable_transferbutton();
  }
}

void ReelController::settle_collection() {
  const bool collecting = scene.is_invoking("wintobank_timer");
  // Before the count starts (the WINNER animation, the jackpot banner, a
  // prize spin) the bonus check is still to come.
  if (!collecting && win > 0) bonus_check(*this);
  // The bonus moves into the meter click by click, at most eight clicks.
  for (int i = 0; i < 8 && bonuswin > 0; ++i) bonus_click(*this);

  // Count steps as the count makes them: the first always once it is
  // reached, then while more than 0.05 is left.
  const bool count_done = collecting && ul > kCount;
  if (!count_done && win > 0) {
    do {
      count_booking(*this);
    } while (win > 0.05);
  }
  bonuswin = 0;
  if (win_bank < 0) win_bank = 0;

  // Nothing may count the meter again.
  scene.cancel_invoke("cashwin_timer");
  scene.cancel_invoke("wintobank_timer");
  if (flashwinenabled) {
    scene.cancel_invoke("flash_win_timer");
    flashwinenabled = false;
  }
  p = 1;
  ul = 1;
  cashlevel = 0;
  counting = false;
  if (recall.phase == record::kCollecting || recall.phase == record::kCounting) {
    recall.phase = record::kAtRest;
    recall.win = 0;
    recall.feature.clear();
  }
}

void ReelController::resume_collection() {
  win = recall.win;
  bonuswin = 0;
  counting = recall.phase == record::kCounting;
  if (!counting && bonus_check(*this)) {
    for (int i = 0; i < 8 && bonuswin > 0; ++i) bonus_click(*this);
    bonuswin = 0;
  }
  // The jackpot keeps its repeat chance; a streak ends with this prize.
  current_feature = recall.feature == "jackpot" ? recall.feature : "";
  cashlevel = 0;
  StartButton.set_enabled(false);
  disable_transferbutton();
  cash_dark();
  // The slide of the win towards the bank, or, with the meter already
  // empty, the till and the finish.
  ul = win > 0 ? kSlideFirst : kTillFirst;
  scene.invoke_repeating("wintobank_timer", 0, 0.05);
}

}  // namespace pf
