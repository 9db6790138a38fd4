// Hold offers, the three hold buttons (which nudge while nudges are held),
// the pair count that earns the let-'em-spin feature, and the cancel button.
#include "machine/reel_controller.h"
#include "machine/reel_strip.h"

namespace pf {

namespace {

// At least two reels of the win line show the symbol.
bool pair_of(const state::Reels& m, std::string_view s) {
  return (m.reelone == s) + (m.reeltwo == s) + (m.reelthree == s) >= 2;
}

}  // namespace

void ReelController::bind_holds() {
  bind_press("HoldButton1", &ReelController::buttonHold1Down);
  bind_press("HoldButton2", &ReelController::buttonHold2Down);
  bind_press("HoldButton3", &ReelController::buttonHold3Down);
  bind_press("CancelButton", &ReelController::buttonCancelDown);
}

void ReelController::hold_decide() {
  holder = false;
  // Each draw is made only when its budget test passes.
  if (win_bank > 10 && RandNumber(0, 4) == 1) holder = true;
  if (win_bank > 25 && RandNumber(0, 3) == 1) holder = true;
  if (win_bank > 75 && RandNumber(0, 2) == 1) holder = true;

  // A player building pairs is helped on, unless the budget is short.
  if ((timesheld == 1 || timesheld == 2) && pair_of(*this, "pound")) holder = true;
  if (timesheld == 1 && (pair_of(*this, "rbar") || pair_of(*this, "ybar"))) holder = true;
  if (timesheld == 2) {
    if ((pair_of(*this, "bell") && win_bank < 40) || (pair_of(*this, "rbar") && win_bank < 15) ||
        (pair_of(*this, "bseven") && win_bank < 10) || (pair_of(*this, "rseven") && win_bank < 30) ||
        (pair_of(*this, "red") && win_bank < 40) || (pair_of(*this, "blue") && win_bank < 30))
      holder = false;
  }

  if (holder) {
    for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) {
      b->set_enabled(true);
      b->set_sprite("holdbutton_light");
    }
  }
}

void ReelController::buttonHold1Down() { hold_press(1); }
void ReelController::buttonHold2Down() { hold_press(2); }
void ReelController::buttonHold3Down() { hold_press(3); }

void ReelController::hold_press(int reel) {
  Button* button = reel == 1 ? &HoldButton1 : reel == 2 ? &HoldButton2 : &HoldButton3;
  if (!button->enabled()) return;
  std::string& flag = reel == 1 ? hold1 : reel == 2 ? hold2 : hold3;
  Image& mask1 = reel == 1 ? R1M1 : reel == 2 ? R2M1 : R3M1;
  Image& mask2 = reel == 1 ? R1M2 : reel == 2 ? R2M2 : R3M2;
  auto wobble = [this, reel] {
    if (reel == 1) wobble1();
    else if (reel == 2) wobble2();
    else wobble3();
  };

  roundup();

  // Holding anything breaks the don't-hold-any feature; the cancel button
  // can bring it back.
  if (winafternudge == "true" || cancelwinafternudge == "true") {
    wobble();
    flag = "true";
    button->set_enabled(false);
    button->set_sprite("holdbutton_light");
    winafternudge = "false";
    cancelwinafternudge = "true";
    spinthewin = "false";
    scene.cancel_invoke("dontholdany_timer");
    dha = 0;
    displayline = "     *** BAD HOLD ***";
    update_display();
    playSound("badhold");
    CancelButton.set_enabled(true);
    mask1.set_sprite("mask_dark");
    mask2.set_sprite("mask_dark");
    return;
  }

  // While nudges are held the hold buttons nudge.
  if (nudgenumber > 0) {
    if (reel == 1) nudgeone();
    else if (reel == 2) nudgetwo();
    else nudgethree();
    return;
  }

  wobble();
  button->set_enabled(false);
  button->set_sprite("holdbutton_light");
  mask1.set_sprite("mask_dark");
  mask2.set_sprite("mask_dark");
  CancelButton.set_enabled(true);
  playSound(reel == 1 ? "hold1sound" : reel == 2 ? "hold2sound" : "hold3sound");
  flag = "true";
  hold3times();
}

void ReelController::hold3times() {
  // The feature is already earned: a further hold loses it.
  if (timesheld == 3) {
    displayline = "     *** BAD HOLD ***";
    update_display();
    playSound("badhold");
    spinthewin = "false";
    return;
  }

  const bool h1 = hold1 == "true", h2 = hold2 == "true", h3 = hold3 == "true";
  const std::string* first = nullptr;
  const std::string* second = nullptr;
  if (h1 && h2 && hold3 == "false") {
    first = &reelone;
    second = &reeltwo;
  } else if (h1 && h3 && hold2 == "false") {
    first = &reelone;
    second = &reelthree;
  } else if (h2 && h3 && hold1 == "false") {
    first = &reeltwo;
    second = &reelthree;
  }
  if (first && symbol_family(*first) == symbol_family(*second) && *first != "blue" && *first != "red") ++timesheld;

  if (timesheld == 3) {
    spinthewin = "true";
    scene.invoke_repeating("letemspin_timer", 0, 0.02);
    holder = true;
    playSound("okedoke");
    winafternudge = "false";
  }
}

void ReelController::buttonCancelDown() {
  if (!CancelButton.enabled()) return;
  if (nudgenumber > 0) {
    // The look-up: one stop on and back, to show what a nudge would bring.
    playSound2("repeat");
    CancelButton.set_enabled(false);
    CancelButton.set_sprite("lookup1");
    for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) {
      b->set_enabled(false);
      b->set_sprite("holdbutton_dark");
    }
    lookup(nudgespeed);
    return;
  }

  show_creds();
  scene.cancel_invoke("letemspin_timer");
  ls = 1;
  CancelButton.set_enabled(false);
  CancelButton.set_sprite("cancel1");
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) {
    b->set_enabled(true);
    b->set_sprite("holdbutton_dark");
  }
  for (Image* mask : {&R1M1, &R1M2, &R2M1, &R2M2, &R3M1, &R3M2}) mask->set_sprite("mask_light");

  // Only a held pair of identical symbols gives its count back.
  const bool h1 = hold1 == "true", h2 = hold2 == "true", h3 = hold3 == "true";
  if (timesheld > 0 &&
      ((h1 && h2 && reelone == reeltwo) || (h1 && h3 && reelone == reelthree) || (h2 && h3 && reeltwo == reelthree))) {
    --timesheld;
    spinthewin = "false";
  }
  playSound("cancelsound");

  if (cancelwinafternudge == "true") {
    spinthewin = "true";
    winafternudge = "true";
    cancelwinafternudge = "false";
    scene.invoke_repeating("dontholdany_timer", 0, 0.03);
    playSound("okedoke");
  }
  hold1 = "false";
  hold2 = "false";
  hold3 = "false";
}

void ReelController::resethold() {
  holder = false;
  hold1 = "false";
  hold2 = "false";
  hold3 = "false";
  for (Button* b : {&HoldButton1, &HoldButton2, &HoldButton3}) b->set_sprite("holdbutton_dark");
  for (Image* mask : {&R1M1, &R1M2, &R2M1, &R2M2, &R3M1, &R3M2}) mask->set_sprite("mask_light");
}

}  // namespace pf
