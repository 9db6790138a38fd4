// The reels glide stop by stop, one step at a time, stop from left to right
// with rising stop sounds and a wobble, and hand over when the last stops.
#include <algorithm>
#include <cmath>

#include "machine/reel_controller.h"
#include "machine/reel_strip.h"

namespace pf {

float round5(float v) { return static_cast<float>(std::nearbyint(static_cast<double>(v) * 100000.0) / 100000.0); }

namespace {
// The passes a step of `time` seconds takes: the loop
// `while (i < 1) i += rate * dt` with one pass a frame. -1 when it would not
// end (a speed set to nothing or below).
Ticks step_passes(float time) {
  const float rate = 1.0f / time;
  if (!(rate > 0) || rate < 1e-3f) return -1;
  Ticks n = 0;
  for (float i = 0; i < 1.0f; ++n) i += rate * static_cast<float>(kFrameSeconds);
  return n;
}
}  // namespace

// A spin's whole travel is one object: its steps, their speeds and so the
// frame it ends on are known when it starts. Where it is drawn it is
// stepped frame by frame; without pictures it is one jump to its end, where
// every step's stops are made in order.
void ReelController::MoveToTarget(float time) {
  step_setup(time);
  const float later = current_feature == "winstreak" ? streakreelspeed : reelspeed;
  const Ticks first = step_passes(time), next = step_passes(later);
  const int steps_left = std::max({reel1moves, reel2moves, reel3moves});
  if (first > 0 && (steps_left == 0 || next > 0) &&
      scene.jump_passes("MoveToTarget", first + steps_left * next, [this] { travel_jumped(); }))
    return;
  scene.start_animation("MoveToTarget", [this](double dt) { return travel_frame(dt); });
}

void ReelController::step_setup(float time) {
  if (reel1moves > 0) {
    reel1_x += kStopHeight;
    --reel1moves;
    --reel1poscurrent;
  }
  if (reel2moves > 0) {
    reel2_x += kStopHeight;
    --reel2moves;
    --reel2poscurrent;
  }
  if (reel3moves > 0) {
    reel3_x += kStopHeight;
    --reel3moves;
    --reel3poscurrent;
  }
  if (reel1poscurrent < 1) reel1poscurrent += kStops;
  if (reel2poscurrent < 1) reel2poscurrent += kStops;
  if (reel3poscurrent < 1) reel3poscurrent += kStops;
  reel1_x = round5(reel1_x);
  reel2_x = round5(reel2_x);
  reel3_x = round5(reel3_x);
  move.time = time;
  move.i = 0;
  move.rate = 1.0f / time;
  move.startPosition1 = Reel1.y();
  move.startPosition2 = Reel2.y();
  move.startPosition3 = Reel3.y();
}

// The moving reels' pictures at k (0 to 1) of the way through the step.
void ReelController::step_picture(float k) {
  if (!reel1stop) Reel1.set_position(Reel1.x(), move.startPosition1 + (reel1_x - move.startPosition1) * k);
  if (!reel2stop) Reel2.set_position(Reel2.x(), move.startPosition2 + (reel2_x - move.startPosition2) * k);
  if (!reel3stop) Reel3.set_position(Reel3.x(), move.startPosition3 + (reel3_x - move.startPosition3) * k);
}

// One frame of the travel: while (i < 1) { i += rate * dt; glide; next
// frame } for each step, then the step's end, which begins the next step
// within the same frame.
bool ReelController::travel_frame(double dt) {
  if (move.i < 1.0f) {
    move.i += move.rate * static_cast<float>(dt);
    step_picture(std::min(move.i, 1.0f));
    return true;
  }
  step_stops();
  init_grid_current();
  light_grid_current();
  if (!next_step()) {
    spin_end();
    return false;
  }
  // The next step's first pass falls in this frame.
  return travel_frame(kFrameSeconds);
}

// Every step's end in order; the lamps under the reels show only the last.
void ReelController::travel_jumped() {
  do {
    step_picture(1.0f);
    step_stops();
  } while (next_step());
  init_grid_current();
  light_grid_current();
  spin_end();
}

void ReelController::step_stops() {
  // 1. Position 1.0 shows the same picture as 0.
  if (reel1_x == 1.0f) {
    reel1_x = 0;
    Reel1.set_position(Reel1.x(), 0);
  }
  if (reel2_x == 1.0f) {
    reel2_x = 0;
    Reel2.set_position(Reel2.x(), 0);
  }
  if (reel3_x == 1.0f) {
    reel3_x = 0;
    Reel3.set_position(Reel3.x(), 0);
  }

  // 2. Reels whose travel ran out stop, left to right, each a little higher.
  if (reel1moves == 0 && !reel1stop) {
    reelpitch = 1.0f;
    playSoundReel("reelstop1");
    reel1stop = true;
    wobble1();
  }
  if (reel2moves == 0 && !reel2stop) {
    reelpitch = 1.1f;
    playSoundReel("reelstop1");
    reel2stop = true;
    wobble2();
  }
  if (reel3moves == 0 && !reel3stop) {
    reelpitch = 1.2f;
    playSoundReel("reelstop1");
    reel3stop = true;
    wobble3();
  }
}

bool ReelController::next_step() {
  // 4. The speed of each next step is chosen anew.
  if (reel1moves > 0 || reel2moves > 0 || reel3moves > 0) {
    step_setup(current_feature == "winstreak" ? streakreelspeed : reelspeed);
    return true;
  }
  return false;
}

void ReelController::spin_end() {
  // 5. The end of the spin.
  StartButton.set_sprite("start1");
  scene.cancel_invoke("reel_lamp_effect");
  for (Image* m : {&R1M1, &R1M2, &R1M3, &R2M1, &R2M2, &R2M3, &R3M1, &R3M2, &R3M3}) m->set_sprite("mask_light");

  if (current_feature == "winstreak") {
    lastwin = win;
    totalwin += win;
    playSound("winner2");
    for (Image* m : {&R1M1, &R1M2, &R2M1, &R2M2, &R3M1, &R3M2}) m->set_sprite("mask_dark");
    cash_dark();
    flashwinenabled = true;
    scene.invoke_repeating("flash_win_timer", 0, 0.1);
    scene.invoke_repeating("cashwin_timer", 0, 0.04);
    return;
  }
  if (spinthewin == "true") {
    init_grid();
    light_grid();
    spinthewin = "false";
    wins();
    spin_valued();
    return;
  }
  startbut2();
}

void ReelController::wobble1() {
  ticker1000 = 0;
  reel1_wobble = reel1_x;
  scene.invoke_repeating("wobble1_animation", 0, 0.04);
}

void ReelController::wobble2() {
  ticker1001 = 0;
  reel2_wobble = reel2_x;
  scene.invoke_repeating("wobble2_animation", 0, 0.04);
}

void ReelController::wobble3() {
  ticker1002 = 0;
  reel3_wobble = reel3_x;
  scene.invoke_repeating("wobble3_animation", 0, 0.05);
}

namespace {
// One tick of a reel's wobble: up 0.001 for five ticks, down for five.
// Answers false on the tick that ends it.
bool wobble_tick(ReelController& m, int& ticker, float& wobble, ReelView& view, const char* timer) {
  const int t = ticker;
  if (t == 2 && m.view().vibrate_status == "on") m.scene.device().vibrate(40);
  if (t == 10) {
    m.scene.cancel_invoke(timer);
    return false;
  }
  wobble += t <= 4 ? 0.001f : -0.001f;
  wobble = round5(wobble);
  view.set_position(0, wobble);
  ++ticker;
  return true;
}
}  // namespace

void ReelController::wobble1_animation() { wobble_tick(*this, ticker1000, reel1_wobble, Reel1, "wobble1_animation"); }
void ReelController::wobble2_animation() { wobble_tick(*this, ticker1001, reel2_wobble, Reel2, "wobble2_animation"); }
void ReelController::wobble3_animation() { wobble_tick(*this, ticker1002, reel3_wobble, Reel3, "wobble3_animation"); }

}  // namespace pf
