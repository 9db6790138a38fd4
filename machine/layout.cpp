// The machine scene's controls: kind, place in the 720 x 1280 layout and the
// sprite or text each shows before the start-up sets it.
#include <string>

#include "machine/reel_controller.h"
#include "record/money.h"

namespace pf {

namespace {

using K = ControlKind;

// The layout as it is built, in drawing order: a control, or a panel and
// the controls on it.
class Builder {
public:
  void add(std::string name, K kind, Rect r, std::string sprite = {}, std::string text = {}, bool shown = true) {
    controls.push_back(ControlSpec{std::move(name), kind, r, std::move(sprite), std::move(text), shown, {}});
  }
  // A panel; the children that follow lie on it.
  void panel(std::string name, K kind, Rect r, std::string sprite) {
    add(name, kind, r, std::move(sprite));
    parent_ = std::move(name);
  }
  void child(std::string name, K kind, Rect r, std::string sprite = {}, std::string text = {}) {
    controls.push_back(ControlSpec{std::move(name), kind, r, std::move(sprite), std::move(text), true, parent_});
  }
  std::vector<ControlSpec> controls;

private:
  std::string parent_;
};

// The logo, the message display, the reel window and the cash ladder.
void add_meters_and_reels(Builder& l) {
  l.add("top_logo", K::Image, {0, 0, 720, 110}, "top_logo");
  for (std::size_t i = 0; i < kLedCells; ++i)
    l.add("LED[" + std::to_string(i) + "]", K::Image, {9.0f + 27.0f * static_cast<float>(i), 120, 26, 44}, "");

  // The reel window: three reels, each with its strip, three row masks and
  // the light grid behind the symbols.
  for (int n = 1; n <= 3; ++n) {
    float x = 150.0f + 190.0f * static_cast<float>(n - 1);
    std::string r = std::to_string(n);
    l.add("Reel" + r, K::ReelView, {x, 210, 180, 420});
    l.add("Reel" + r + "Image", K::Image, {x, 210, 180, 420}, "MASTER_GBP");
    l.add("R" + r + "M1", K::Image, {x, 210, 180, 140}, "mask_light");
    l.add("R" + r + "M3", K::Image, {x, 350, 180, 140}, "mask_light");
    l.add("R" + r + "M2", K::Image, {x, 490, 180, 140}, "mask_light");
    l.add("reelcolour" + r, K::Image, {x, 210, 180, 420}, "none");
  }
  for (int g = 1; g <= 9; ++g) {
    int row = (g - 1) / 3, col = (g - 1) % 3;
    l.add("grid" + std::to_string(g), K::Image,
          {150.0f + 190.0f * static_cast<float>(col), 210.0f + 140.0f * static_cast<float>(row), 180, 140}, "none");
  }

  // The cash ladder, level 1 at the bottom.
  for (int i = 0; i < 11; ++i)
    l.add("cash[" + std::to_string(i) + "]", K::Image, {12, 580.0f - 37.0f * static_cast<float>(i), 126, 34},
          "cash/cash_gbp/Light/cash" + std::to_string(i + 1) + "gbp");
}

// The nudge lamps, the cabinet's buttons and its captions.
void add_buttons_and_captions(Builder& l) {
  l.add("NudgePanel", K::Image, {150, 645, 180, 90}, "N_0");
  l.add("nudgenow", K::Image, {340, 645, 180, 90}, "nudge_dark");
  // Shown while a challenge game is played, so the player knows the bank
  // is a score.
  l.add("challenge_sign", K::Label, {530, 645, 180, 90}, {}, "CHALLENGE GAME", false);
  l.add("insertcoinarrow", K::Image, {205, 770, 90, 60}, "arrow", {}, false);

  l.add("TransferButton", K::Button, {20, 745, 180, 110}, "coin_dark");
  for (int n = 1; n <= 3; ++n)
    l.add("HoldButton" + std::to_string(n), K::Button, {150.0f + 190.0f * static_cast<float>(n - 1), 880, 180, 110},
          "holdbutton_dark");
  l.add("CancelButton", K::Button, {20, 1010, 200, 130}, "cancel1");
  l.add("StartButton", K::Button, {510, 1010, 190, 130}, "start1");

  // The cabinet's own buttons.
  l.add("MenuButton", K::Button, {230, 1010, 120, 130}, "menu_button");
  l.add("OptionsButton", K::Button, {355, 1010, 150, 130}, "options_button");
  l.add("PayTableButton", K::Button, {20, 880, 110, 110}, "paytable_button");

  // Captions of the cabinet: what the meters hold, what a spin costs and
  // where the win line runs.
  l.add("bank_caption", K::Label, {9, 165, 200, 42}, {}, "BANK");
  l.add("credits_caption", K::Label, {511, 165, 200, 42}, {}, "CREDITS");
  l.add("winline_left", K::Image, {138, 395, 12, 50}, "winline_left");
  l.add("winline_right", K::Image, {710, 395, 10, 50}, "winline_right");
  l.add("price_caption", K::Label, {480, 1150, 230, 90}, {}, "A SPIN: 1 CREDIT (" + format_N(kStake) + ")");
  l.add("streak_caption", K::Label, {300, 745, 410, 110}, {}, "ALL 3 REELS ON RED OR BLUE: WIN STREAK");
  l.add("HowToPlayButton", K::Button, {20, 1150, 240, 100}, "how_to_play_light");
}

void add_developer_controls(Builder& l) {
  // Developer controls, hidden at start-up, part of the cabinet's art and
  // under the dimming layer like every other control.
  l.add("testlabel", K::Label, {10, 1170, 700, 100});
  l.add("autobutton", K::Button, {250, 1180, 100, 60}, "auto");
  l.add("debugbutton", K::Button, {660, 0, 60, 60}, "screw");
  l.add("debugbutton2", K::Button, {360, 1180, 100, 60}, "debug2");
  l.add("debugbutton3", K::Button, {470, 1180, 100, 60}, "debug3");
  l.add("debugbutton4", K::Button, {580, 1180, 100, 60}, "debug4");
  l.add("cheatbutton", K::Button, {0, 0, 60, 60}, "screw");
}

void add_panels(Builder& l) {
  // The overlay panels, each with its own buttons, over the dimming layer.
  // A panel's picture holds its title in its top 100 units; everything
  // else it says is a caption laid out beside its buttons.
  l.add("blackout", K::Image, {0, 0, 720, 1280}, "blackout");
  // The paytable's picture is text from top to bottom but for a band at
  // its foot, where its close button sits.
  l.panel("wintable", K::Image, {60, 150, 600, 900}, "wins_gbp");
  l.child("close_wintable", K::Button, {270, 950, 180, 90}, "close");
  l.panel("panel_options", K::Panel, {60, 300, 600, 680}, "panel_options");
  l.child("options_sound_caption", K::Label, {90, 400, 540, 46}, {}, "SOUND");
  l.child("soundonbutton", K::Button, {120, 450, 200, 90}, "on_active");
  l.child("soundoffbutton", K::Button, {400, 450, 200, 90}, "off_deactive");
  l.child("options_vibrate_caption", K::Label, {90, 556, 540, 46}, {}, "VIBRATE");
  l.child("vibrateonbutton", K::Button, {120, 606, 200, 90}, "on_active");
  l.child("vibrateoffbutton", K::Button, {400, 606, 200, 90}, "off_deactive");
  l.child("options_currency_caption", K::Label, {90, 712, 540, 46}, {}, "CURRENCY");
  l.child("gbpbutton", K::Button, {100, 762, 160, 90}, "gbp_on");
  l.child("usdbutton", K::Button, {280, 762, 160, 90}, "usd_off");
  l.child("eurbutton", K::Button, {460, 762, 160, 90}, "eur_off");
  l.child("close_options", K::Button, {270, 870, 180, 90}, "close");
  l.panel("panel_menu", K::Panel, {60, 340, 600, 560}, "panel_menu");
  l.child("panel_menu_text", K::Label, {90, 460, 540, 200}, {}, "Your credits and bank are kept for next time.");
  l.child("menu_yes", K::Button, {130, 720, 180, 100}, "yes");
  l.child("menu_no", K::Button, {410, 720, 180, 100}, "no");
  l.panel("panel_gameover", K::Panel, {60, 340, 600, 560}, "panel_gameover");
  l.child("panel_gameover_text", K::Label, {90, 460, 540, 200}, {},
          "You are out of credits. Play again for 50 credits?");
  l.child("button_panel_play", K::Button, {120, 720, 200, 100}, "play");
  l.child("button_panel_close", K::Button, {410, 725, 180, 90}, "close");
  l.panel("panel_leaderboard_start", K::Panel, {60, 340, 600, 560}, "panel_leaderboard_start");
  l.child("panel_leaderboard_start_text", K::Label, {90, 460, 540, 200}, {},
          "50 credits to play. Your bank at the end is your score.");
  l.child("button_start_challenege", K::Button, {260, 720, 200, 100}, "start_challenge");
  l.panel("panel_leaderboard_end", K::Panel, {60, 340, 600, 560}, "panel_leaderboard_end");
  l.child("score_no", K::Label, {90, 460, 540, 220});
  l.child("end_submit_highscore", K::Button, {120, 720, 200, 100}, "leaderboard");
  l.child("end_end", K::Button, {400, 720, 200, 100}, "menu");
  l.panel("panel_leaderboard_score", K::Panel, {60, 340, 600, 560}, "panel_leaderboard_score");
  l.child("score_yes", K::Label, {90, 460, 540, 220});
  l.child("score_submit_highscore", K::Button, {120, 720, 200, 100}, "leaderboard");
  l.child("score_end", K::Button, {400, 720, 200, 100}, "menu");
}

std::vector<ControlSpec> build() {
  Builder l;
  add_meters_and_reels(l);
  add_buttons_and_captions(l);
  add_developer_controls(l);
  add_panels(l);
  // The how-to-play panel, which the menu shares, is added by the scenes.
  return std::move(l.controls);
}

}  // namespace

const std::vector<ControlSpec>& machine_layout() {
  static const std::vector<ControlSpec> layout = build();
  return layout;
}

}  // namespace pf
