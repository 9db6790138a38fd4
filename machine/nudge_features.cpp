// The nudge features: skill nudges and stop-a-nudge, which the player stops
// with Start, the count-up that hands the nudges over and arms the buttons,
// and the blinking NUDGE NOW display that lasts while nudges are held.
#include <string>

#include "machine/reel_controller.h"

namespace pf {

void ReelController::bind_nudge_features() {
  bind_timer("add_nudges_timer", &ReelController::add_nudges_timer);
  bind_timer("skill_nudges_timer", &ReelController::skill_nudges_timer);
  bind_timer("pseudo_nudges_timer", &ReelController::pseudo_nudges_timer);
  bind_timer("nudgetimer_timer", &ReelController::nudgetimer_timer);
}

void ReelController::skill_nudges_timer() {
  skillnudgesenabled = "true";
  skillnudgenumber = skillnudgenumber >= 4 ? 1 : skillnudgenumber + 1;
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) {
    b->set_enabled(false);
    b->set_sprite("holdbutton_dark");
  }
  NudgePanel.set_sprite("N_" + std::to_string(skillnudgenumber));
  // The text is on for two ticks and off for two.
  if (skillnudgenumber == 1) {
    displayline = "     * SKILL NUDGES *";
    update_display();
  } else if (skillnudgenumber == 3) {
    displayline = "";
    update_display();
  }
}

void ReelController::pseudo_nudges_timer() {
  pseudonudgesenabled = "true";
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) {
    b->set_enabled(false);
    b->set_sprite("holdbutton_dark");
  }
  // Never the same number twice in a row: a repeat shows the next one up.
  int n = RandNumber(0, 4) + 1;
  if (n == ps) n = n == 4 ? 1 : n + 1;
  ps = n;
  chosennudge = n;
  NudgePanel.set_sprite("N_" + std::to_string(n));
  if (xs == 1) {
    displayline = "     * STOP A NUDGE *";
    update_display();
  } else if (xs == 3) {
    displayline = "";
    update_display();
  }
  xs = xs >= 4 ? 1 : xs + 1;
}

void ReelController::add_nudges_timer() {
  StartButton.set_enabled(false);
  displayline = "    * ADDING NUDGES *";
  update_display();
  if (countern != nudgenumber) {
    ++countern;
    switch (countern) {
      case 1: NudgePanel.set_sprite("N_1"); break;
      case 2: NudgePanel.set_sprite("N_12"); break;
      case 3: NudgePanel.set_sprite("N_123"); break;
      case 4: NudgePanel.set_sprite("N_1234"); break;
      default: break;
    }
    playSound("addnudge");
    return;
  }
  // Every nudge is shown: the next tick arms the buttons.
  HoldButton1.set_enabled(true);
  HoldButton2.set_enabled(true);
  HoldButton3.set_enabled(true);
  CancelButton.set_enabled(true);
  countern = 0;
  scene.cancel_invoke("add_nudges_timer");
  add_nudges_enabled = "false";
  scene.invoke_repeating("nudgetimer_timer", 0, 0.3);
  playSoundLoop("nudgenowsound");
}

void ReelController::nudgetimer_timer() {
  // NOTE: the phase is never reset, so a later run goes on where the last
  // one stopped.
  const int phase = nudgetext;
  if (phase >= 1 && phase <= 8) {
    if (phase % 2 == 1) {
      nudgenow.set_sprite("nudge_light");
      NudgePanel.set_sprite("N_" + std::to_string(nudgenumber));
    } else {
      nudgenow.set_sprite("nudge_dark");
      NudgePanel.set_sprite("N_0");
    }
    if (phase <= 4)
      displayline =
          nudgenumber > 1 ? "    YOU HAVE " + std::to_string(nudgenumber) + " NUDGES" : "     YOU HAVE 1 NUDGE";
    else displayline = "      * NUDGE NOW *";
    update_display();
  }
  nudgetext = phase >= 8 ? 1 : phase + 1;
  if (nudgenumber == 0) {
    NudgePanel.set_sprite("N_0");
    nudgenow.set_sprite("nudge_dark");
    scene.cancel_invoke("nudgetimer_timer");
    show_creds();
  }
}

}  // namespace pf
