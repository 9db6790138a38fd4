/*
 * Builds the how-to-play panel in two steps that must come in order: add_how_to_play puts its
 * controls into a layout, then attach_how_to_play binds the buttons once the scene made from that
 * layout exists. The press handlers share one state object holding the page number and whether the
 * screen was already dimmed. Opening and turning set the page and then call show_page, which
 * writes the page to the controls.
 */
#include "scenes/how_to_play.h"

#include <memory>

#include "record/money.h"
#include "rules/rules.h"

namespace pf {

// The figures come from the rulebook: the stake, the transfer's steps and
// the jackpot.
const std::vector<HowToPlayPage>& how_to_play_pages() {
  // A press makes kStepsAPress steps, so the texts say 1 * 2 = 2 credits for the small step and 2
  // * 2 = 4 for the big one.
  const std::string small = std::to_string(kSmallStep.credits * kStepsAPress);
  const std::string big = std::to_string(kBigStep.credits * kStepsAPress);
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::vector<HowToPlayPage> pages = {
      {"howto_winline", "START spins the reels for one credit (" + format_N(kStake) +
                            "). Only the middle row pays: the win line between the arrows."},
      {"howto_paytable",
       "Three of a kind on the win line pays its prize; any three bars or any three 7s pay too. PAY TABLE lists "
       "them all."},
      {"howto_bank", "Wins count into the BANK. TRANSFER turns the bank back into CREDITS: " + small +
                         " credits a press, or " + big + " while the bank holds more than " + format_N(kBigStepAbove) +
                         "."},
      {"howto_holds",
       "After a losing spin the HOLD buttons may light: hold the reels you want to keep, then START spins the "
       "others."},
      {"howto_nudges",
       "When nudges are on offer the HOLD buttons nudge their reel down one stop. Nudge a win onto the line!"},
      {"howto_streaks",
       "Some stops sit on a red or a blue patch. When all three reels stop on patches, a WIN STREAK of prize "
       "spins begins: all red is a RED STREAK, all blue a GREEN STREAK, a mix a MIXED STREAK."},
      {"howto_jackpot", "The ladder on the left lights the prize being paid. Three bells on the line win the " +
                            format_N(kJackpot) + " JACKPOT."},
  };
  return pages;
}

void add_how_to_play(std::vector<ControlSpec>& l) {
  using K = ControlKind;
  const std::string p = "panel_howto";
  // The panel is placed on the 720 by 1280 screen with 40 left free at both sides and 140 above
  // and below. The controls after it name it as their parent, which is also how top_panel
  // recognises a panel.
  l.push_back(ControlSpec{p, K::Panel, {40, 140, 640, 1000}, "panel_how_to_play", {}, true, {}});
  l.push_back(ControlSpec{"howto_picture", K::Image, {80, 250, 560, 420}, "howto_winline", {}, true, p});
  // The text and the page number start empty; show_page fills them before the panel is shown.
  l.push_back(ControlSpec{"howto_text", K::Label, {80, 690, 560, 230}, {}, {}, true, p});
  l.push_back(ControlSpec{"howto_page", K::Label, {80, 930, 560, 40}, {}, {}, true, p});
  l.push_back(ControlSpec{"howto_prev", K::Button, {70, 1010, 180, 90}, "back_light", {}, true, p});
  l.push_back(ControlSpec{"howto_close", K::Button, {270, 1010, 180, 90}, "close", {}, true, p});
  l.push_back(ControlSpec{"howto_next", K::Button, {470, 1010, 180, 90}, "next_light", {}, true, p});
}

namespace {

struct HowToPlay {
  Scene& scene;
  std::function<void()> click;
  int page = 0;
  // Whether "blackout" was already shown when the panel opened, so closing can leave it as it was.
  bool dimmed_before = false;

  void show_page() {
    const auto& pages = how_to_play_pages();
    const int n = static_cast<int>(pages.size());
    // The clamped value is stored back, so a turn past either end is not remembered: with 7 pages,
    // page 7 becomes 6 and the label reads "7 / 7".
    page = page < 0 ? 0 : (page >= n ? n - 1 : page);
    scene.control("howto_picture").set_sprite(pages[static_cast<std::size_t>(page)].picture);
    scene.control("howto_text").set_text(pages[static_cast<std::size_t>(page)].text);
    scene.control("howto_page").set_text(std::to_string(page + 1) + " / " + std::to_string(n));
    scene.control("howto_prev").set_enabled(page > 0);
    scene.control("howto_prev").set_sprite(page > 0 ? "back_light" : "back_dark");
    scene.control("howto_next").set_enabled(page + 1 < n);
    scene.control("howto_next").set_sprite(page + 1 < n ? "next_light" : "next_dark");
  }
};

}  // namespace

void attach_how_to_play(Scene& scene, std::function<void()> click) {
  // The handlers below hold copies of this pointer, which keeps the state alive after this
  // function returns.
  auto h = std::make_shared<HowToPlay>(HowToPlay{scene, std::move(click)});
  Control& panel = scene.control("panel_howto");
  panel.set_shown(false);
  panel.centre();
  scene.on_press("HowToPlayButton", [h] {
    if (h->click) h->click();
    Control& dim = h->scene.control("blackout");
    // Must be read before the layer is switched on below; read later it would be true at every
    // opening, and closing would leave the screen dimmed.
    h->dimmed_before = dim.shown();
    h->page = 0;
    h->show_page();
    dim.set_shown(true);
    h->scene.control("panel_howto").set_shown(true);
  });
  scene.on_press("howto_next", [h] {
    if (h->click) h->click();
    ++h->page;
    h->show_page();
  });
  scene.on_press("howto_prev", [h] {
    if (h->click) h->click();
    --h->page;
    h->show_page();
  });
  scene.on_press("howto_close", [h] {
    if (h->click) h->click();
    h->scene.control("panel_howto").set_shown(false);
    // Dimming that was there before the panel opened belongs to something else and stays.
    if (!h->dimmed_before) h->scene.control("blackout").set_shown(false);
  });
}

}  // namespace pf
