// The machine scene's controls: kind, place in the 720 x 1280 layout and the
// sprite or text each shows before the start-up sets it.
#include <string>

#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

namespace {

std::vector<ControlSpec> build() {
  using K = ControlKind;
  std::vector<ControlSpec> l;
  auto add = [&](std::string name, K kind, Rect r, std::string sprite = {}, std::string text = {}, bool shown = true) {
    l.push_back(ControlSpec{std::move(name), kind, r, std::move(sprite), std::move(text), shown, {}});
  };

  add("top_logo", K::Image, {0, 0, 720, 110}, "top_logo");
  for (std::size_t i = 0; i < kLedCells; ++i)
    add("LED[" + std::to_string(i) + "]", K::Image, {9.0f + 27.0f * static_cast<float>(i), 120, 26, 44}, "");

  // The reel window: three reels, each with its strip, three row masks and
  // the light grid behind the symbols.
  for (int n = 1; n <= 3; ++n) {
    float x = 150.0f + 190.0f * static_cast<float>(n - 1);
    std::string r = std::to_string(n);
    add("Reel" + r, K::ReelView, {x, 210, 180, 420});
    add("Reel" + r + "Image", K::Image, {x, 210, 180, 420}, "MASTER_GBP");
    add("R" + r + "M1", K::Image, {x, 210, 180, 140}, "mask_light");
    add("R" + r + "M3", K::Image, {x, 350, 180, 140}, "mask_light");
    add("R" + r + "M2", K::Image, {x, 490, 180, 140}, "mask_light");
    add("reelcolour" + r, K::Image, {x, 210, 180, 420}, "none");
  }
  for (int g = 1; g <= 9; ++g) {
    int row = (g - 1) / 3, col = (g - 1) % 3;
    add("grid" + std::to_string(g), K::Image,
        {150.0f + 190.0f * static_cast<float>(col), 210.0f + 140.0f * static_cast<float>(row), 180, 140}, "none");
  }

  // The cash ladder, level 1 at the bottom.
  for (int i = 0; i < 11; ++i)
    add("cash[" + std::to_string(i) + "]", K::Image, {12, 580.0f - 37.0f * static_cast<float>(i), 126, 34},
        "cash/cash_gbp/Light/cash" + std::to_string(i + 1) + "gbp");

  add("NudgePanel", K::Image, {150, 645, 180, 90}, "N_0");
  add("nudgenow", K::Image, {340, 645, 180, 90}, "nudge_dark");
  // Shown while a challenge game is played, so the player knows the bank
  // is a score.
  add("challenge_sign", K::Label, {530, 645, 180, 90}, {}, "CHALLENGE GAME", false);
  add("insertcoinarrow", K::Image, {205, 770, 90, 60}, "arrow", {}, false);

  add("TransferButton", K::Button, {20, 745, 180, 110}, "coin_dark");
  for (int n = 1; n <= 3; ++n)
    add("HoldButton" + std::to_string(n), K::Button, {150.0f + 190.0f * static_cast<float>(n - 1), 880, 180, 110},
        "holdbutton_dark");
  add("CancelButton", K::Button, {20, 1010, 200, 130}, "cancel1");
  add("StartButton", K::Button, {510, 1010, 190, 130}, "start1");

  // The cabinet's own buttons.
  add("MenuButton", K::Button, {230, 1010, 120, 130}, "menu_button");
  add("OptionsButton", K::Button, {355, 1010, 150, 130}, "options_button");
  add("PayTableButton", K::Button, {20, 880, 110, 110}, "paytable_button");

  // Captions of the cabinet: what the meters hold, what a spin costs and
  // where the win line runs.
  add("bank_caption", K::Label, {9, 165, 200, 42}, {}, "BANK");
  add("credits_caption", K::Label, {511, 165, 200, 42}, {}, "CREDITS");
  add("winline_left", K::Image, {138, 395, 12, 50}, "winline_left");
  add("winline_right", K::Image, {710, 395, 10, 50}, "winline_right");
  add("price_caption", K::Label, {480, 1150, 230, 90}, {}, "A SPIN: 1 CREDIT (" + format_N(kStake) + ")");
  add("streak_caption", K::Label, {300, 745, 410, 110}, {}, "ALL 3 REELS ON RED OR BLUE: WIN STREAK");
  add("HowToPlayButton", K::Button, {20, 1150, 240, 100}, "how_to_play_light");

  // Developer controls, hidden at start-up, part of the cabinet's art and
  // under the dimming layer like every other control.
  add("testlabel", K::Label, {10, 1170, 700, 100});
  add("autobutton", K::Button, {250, 1180, 100, 60}, "auto");
  add("debugbutton", K::Button, {660, 0, 60, 60}, "screw");
  add("debugbutton2", K::Button, {360, 1180, 100, 60}, "debug2");
  add("debugbutton3", K::Button, {470, 1180, 100, 60}, "debug3");
  add("debugbutton4", K::Button, {580, 1180, 100, 60}, "debug4");
  add("cheatbutton", K::Button, {0, 0, 60, 60}, "screw");

  // The overlay panels, each with its own buttons, over the dimming layer.
  // A panel's picture holds its title in its top 100 units; everything
  // else it says is a caption laid out beside its buttons.
  add("blackout", K::Image, {0, 0, 720, 1280}, "blackout");
  std::string parent;
  auto child = [&](std::string name, K kind, Rect r, std::string sprite = {}, std::string text = {}) {
    l.push_back(ControlSpec{std::move(name), kind, r, std::move(sprite), std::move(text), true, parent});
  };
  auto panel = [&](std::string name, K kind, Rect r, std::string sprite) {
    parent.clear();
    add(name, kind, r, std::move(sprite));
    parent = std::move(name);
  };
  // The paytable's picture is text from top to bottom but for a band at
  // its foot, where its close button sits.
  panel("wintable", K::Image, {60, 150, 600, 900}, "wins_gbp");
  child("close_wintable", K::Button, {270, 950, 180, 90}, "close");
  panel("panel_options", K::Panel, {60, 300, 600, 680}, "panel_options");
  child("options_sound_caption", K::Label, {90, 400, 540, 46}, {}, "SOUND");
  child("soundonbutton", K::Button, {120, 450, 200, 90}, "on_active");
  child("soundoffbutton", K::Button, {400, 450, 200, 90}, "off_deactive");
  child("options_vibrate_caption", K::Label, {90, 556, 540, 46}, {}, "VIBRATE");
  child("vibrateonbutton", K::Button, {120, 606, 200, 90}, "on_active");
  child("vibrateoffbutton", K::Button, {400, 606, 200, 90}, "off_deactive");
  child("options_currency_caption", K::Label, {90, 712, 540, 46}, {}, "CURRENCY");
  child("gbpbutton", K::Button, {100, 762, 160, 90}, "gbp_on");
  child("usdbutton", K::Button, {280, 762, 160, 90}, "usd_off");
  child("eurbutton", K::Button, {460, 762, 160, 90}, "eur_off");
  child("close_options", K::Button, {270, 870, 180, 90}, "close");
  panel("panel_menu", K::Panel, {60, 340, 600, 560}, "panel_menu");
  child("panel_menu_text", K::Label, {90, 460, 540, 200}, {}, "Your credits and bank are kept for next time.");
  child("menu_yes", K::Button, {130, 720, 180, 100}, "yes");
  child("menu_no", K::Button, {410, 720, 180, 100}, "no");
  panel("panel_gameover", K::Panel, {60, 340, 600, 560}, "panel_gameover");
  child("panel_gameover_text", K::Label, {90, 460, 540, 200}, {}, "You are out of credits. Play again for 50 credits?");
  child("button_panel_play", K::Button, {120, 720, 200, 100}, "play");
  child("button_panel_close", K::Button, {410, 725, 180, 90}, "close");
  panel("panel_leaderboard_start", K::Panel, {60, 340, 600, 560}, "panel_leaderboard_start");
  child("panel_leaderboard_start_text", K::Label, {90, 460, 540, 200}, {},
        "50 credits to play. Your bank at the end is your score.");
  child("button_start_challenege", K::Button, {260, 720, 200, 100}, "start_challenge");
  panel("panel_leaderboard_end", K::Panel, {60, 340, 600, 560}, "panel_leaderboard_end");
  child("score_no", K::Label, {90, 460, 540, 220});
  child("end_submit_highscore", K::Button, {120, 720, 200, 100}, "leaderboard");
  child("end_end", K::Button, {400, 720, 200, 100}, "menu");
  panel("panel_leaderboard_score", K::Panel, {60, 340, 600, 560}, "panel_leaderboard_score");
  child("score_yes", K::Label, {90, 460, 540, 220});
  child("score_submit_highscore", K::Button, {120, 720, 200, 100}, "leaderboard");
  child("score_end", K::Button, {400, 720, 200, 100}, "menu");
  parent.clear();
  // The how-to-play panel, which the menu shares, is added by the scenes.
  return l;
}

}  // namespace

const std::vector<ControlSpec>& machine_layout() {
  static const std::vector<ControlSpec> layout = build();
  return layout;
}

}  // namespace pf
