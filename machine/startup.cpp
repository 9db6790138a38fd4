// The machine's state record, its start-up, a new quick game and RandNumber.
#include "machine/reel_controller.h"
#include "machine/reel_strip.h"
#include "platform/rand_number.h"
#include "record/record.h"

namespace pf {

namespace {
// Grid images are named from 1 while the array counts from 0, so element 0 is "grid1" and element
// 8 is "grid9". Only addresses are kept, so the scene's images must outlive the controller.
std::array<Image*, 9> bind_grid(Scene& s) {
  std::array<Image*, 9> g{};
  for (int i = 0; i < 9; ++i) g[static_cast<std::size_t>(i)] = &s.image("grid" + std::to_string(i + 1));
  return g;
}
// These names count from 0 and carry the index in brackets, unlike the grid: the first cash lamp
// is "cash[0]". N comes from the member being initialised, so the array and the names looked up
// have the same length.
template <std::size_t N>
std::array<Image*, N> bind_row(Scene& s, const char* name) {
  std::array<Image*, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = &s.image(std::string(name) + "[" + std::to_string(i) + "]");
  return a;
}
}  // namespace

// The member's own name is also its scene name, so renaming a control in the list changes what is
// looked up. Each expansion ends in a comma, which is why no comma stands between the control list
// and grid below.
#define PF_BIND_CONTROL(kind, name) name(s.control(#name)),
ReelController::ReelController(Scene& s, const MachineSettings& settings, const ServiceSettings& service)
    : scene(s),
      PF_MACHINE_CONTROLS(PF_BIND_CONTROL) grid(bind_grid(s)),
      cash(bind_row<kCashLamps>(s, "cash")),
      LED(bind_row<kLedCells>(s, "LED")),
      settings_(settings),
      service_(service) {
  // Set before the timers and presses are bound, though load_data runs later, from start().
  online = service_.online;
  define_timers();
  define_press_handlers();
}
#undef PF_BIND_CONTROL

// The names bound here are the strings other methods pass to invoke_repeating and cancel_invoke:
// startbut3 starts "Start_Delay" by name, and the method cancels itself the same way. A timer
// renamed in one place only would no longer be found by the other. Binding starts nothing.
void ReelController::define_timers() {
  struct Entry {
    const char* name;
    void (ReelController::*run)();
    // Start_Delay is Game work because its second tick enables Start and resyncs the reels, so it
    // decides when the next spin can happen.
    Work work;
  };
  // The wobbles only move the reel pictures (and buzz the phone).
  static constexpr Entry kTimers[] = {
      {"Start_Delay", &ReelController::Start_Delay, Work::Game},
      {"wobble1_animation", &ReelController::wobble1_animation, Work::Presentation},
      {"wobble2_animation", &ReelController::wobble2_animation, Work::Presentation},
      {"wobble3_animation", &ReelController::wobble3_animation, Work::Presentation},
      {"wins2", &ReelController::wins2, Work::Game},
  };
  for (const auto& t : kTimers) bind_timer(t.name, t.run, t.work);
  bind_credits();
  bind_display();
  bind_lamps();
  bind_collection();
  bind_holds();
  bind_nudges();
  bind_hold_features();
  bind_nudge_features();
  bind_jackpot();
  bind_streaks();
  bind_repeat();
  bind_submissions();
  bind_panels();
}

// The callback holds this and the method pointer, so the controller must stay at the same address
// for as long as the scene can run its timers.
void ReelController::bind_timer(const char* name, void (ReelController::*run)(), Work work) {
  scene.define_timer(
      name, [this, run] { (this->*run)(); }, work);
}

// Holds this in the same way as bind_timer, with the same demand on the controller's lifetime.
void ReelController::bind_press(const char* name, void (ReelController::*press)()) {
  scene.on_press(name, [this, press] { (this->*press)(); });
}

void ReelController::define_press_handlers() {
  struct Entry {
    const char* name;
    void (ReelController::*press)();
  };
  // The option handlers are listed twice, once under the button's control name and once under the
  // method's name, so "soundonbutton" and "menu_sound_on" do the same thing. StartButton goes
  // through buttonStartDown, which drops a press while the button is disabled.
  static constexpr Entry kPresses[] = {
      {"StartButton", &ReelController::buttonStartDown},
      {"soundonbutton", &ReelController::menu_sound_on},
      {"soundoffbutton", &ReelController::menu_sound_off},
      {"vibrateonbutton", &ReelController::menu_vibrate_on},
      {"vibrateoffbutton", &ReelController::menu_vibrate_off},
      {"gbpbutton", &ReelController::menu_gbp},
      {"usdbutton", &ReelController::menu_usd},
      {"eurbutton", &ReelController::menu_eur},
      {"menu_sound_on", &ReelController::menu_sound_on},
      {"menu_sound_off", &ReelController::menu_sound_off},
      {"menu_vibrate_on", &ReelController::menu_vibrate_on},
      {"menu_vibrate_off", &ReelController::menu_vibrate_off},
      {"menu_gbp", &ReelController::menu_gbp},
      {"menu_usd", &ReelController::menu_usd},
      {"menu_eur", &ReelController::menu_eur},
      {"new_game", &ReelController::new_game},
  };
  // The method pointer is copied into the callback, so nothing refers to the loop variable after
  // the loop ends.
  for (const auto& e : kPresses) scene.on_press(e.name, [this, press = e.press] { (this->*press)(); });
}

void ReelController::start() {
  // 60 frames a second.
  scene.set_target_frame_rate(60);
  insertcoinarrow.set_shown(false);
  light_grid();
  // The developer controls start hidden.
  autobutton.set_shown(false);
  debugbutton2.set_shown(false);
  debugbutton3.set_shown(false);
  debugbutton4.set_shown(false);
  testlabel.set_shown(false);
  // The options, currency, game type, credits and reel stops used below all come from the stored
  // record, so the load must stay ahead of them.
  load_data();
  cash_light();
  // Both totals must be below 1 for the record to count as new; with money_in at 0.5 and money_out
  // at 3 the record is kept as loaded.
  if (money_in < 1.0 && money_out < 1.0) start_fresh_record();
  show_options();
  show_currency();
  // Every panel starts hidden, at the centre of the view.
  for (Control* c : {&panel_gameover, &panel_leaderboard_start, &panel_leaderboard_end, &panel_leaderboard_score,
                     &wintable, &panel_options, &panel_menu, &blackout}) {
    c->set_shown(false);
    c->centre();
  }
  // Has to follow the loop above, which hides the blackout and the start panel that this call may
  // show.
  check_game_type();
  // Nothing to hold or cancel yet; a challenge waits for its start panel.
  CancelButton.set_enabled(false);
  HoldButton1.set_enabled(false);
  HoldButton2.set_enabled(false);
  HoldButton3.set_enabled(false);
  // In a challenge Start is turned off here whatever the credits, even when the start panel is not
  // shown.
  if (game_type == "leaderboard" || credits == 0) StartButton.set_enabled(false);
  // The same arrow that end_of_game starts, for a machine opened with no credits but enough in the
  // bank for one small step. A challenge gets none.
  if (bank >= kSmallStep.takes && credits < 1 && game_type != "leaderboard")
    scene.invoke_repeating("flash_arrow", 0, 0.5);
  show_creds();
  scene.invoke_repeating("ButtonFlasher", 0, 0.07);
  // The stops must be repaired before resync_reels turns them into scroll positions. Stop 4 gives
  // 1 - 4 * 0.0625 = 0.75, but an unrepaired 17 would give -0.0625, outside the strip.
  read_reel_stops();
  resync_reels();
  light_cabinet();
  // Runs last, because the steps above put lamps, buttons and panels in their opening state and
  // would overwrite any of them it changes.
  resume();
}

// A fresh record starts the regulator at 80 per cent.
void ReelController::start_fresh_record() {
  // Credits and the bank are left as loaded; new_game is what sets those.
  hopper = kFresh.hopper;
  win_bank = 0;
  cashbox = 0;
  // spin() works out the percentage as money_out / money_in * 100 before it books the stake, so
  // these two amounts fix the opening figure. A money_in of zero would make the first spin divide
  // by zero.
  money_in = kFresh.money_in;
  money_out = kFresh.money_out;
  totalspins = 0;
  lastwin = 0;
  streak_bank = 0;
  currentscore = 0;
  // A single space means no name has been given: count_spin reports no tally for it, nor for an
  // empty name.
  playername = " ";
  vibrate_status = "on";
  // Written at once, so the fresh figures are kept even if the machine is closed before a spin.
  save_data();
}

// The option buttons show the stored options.
void ReelController::show_options() {
  // Any text other than "on", an empty one included, shows as off. Vibration below follows the
  // same rule.
  const bool sound = sound_status == "on";
  soundonbutton.set_sprite(sound ? "on_active" : "on_deactive");
  soundoffbutton.set_sprite(sound ? "off_deactive" : "off_active");
  const bool vibrate = vibrate_status == "on";
  vibrateonbutton.set_sprite(vibrate ? "on_active" : "on_deactive");
  vibrateoffbutton.set_sprite(vibrate ? "off_deactive" : "off_active");
}

// The reels show the stored stops. A stop never written reads 0; one off the
// strip can only come from a damaged record, and starts where a new machine
// does, said in the log.
void ReelController::read_reel_stops() {
  // The first row spells out std::pair so that the two braced rows after it can take its type.
  // Each pair holds the member's address, so the loop repairs the member itself.
  for (auto [pos, key] : {std::pair{&reel1pos, "reel1pos"}, {&reel2pos, "reel2pos"}, {&reel3pos, "reel3pos"}}) {
    // Zero is left out of the log because it only means the stop was never written; 17 or -3 is
    // reported. All three end up as 1 below.
    if (*pos != 0 && (*pos < 1 || *pos > kStops))
      scene.log().line(std::string("stored reel stop ") + key + " is " + std::to_string(*pos) +
                       ", not 1 to 16; it reads as 1");
    if (*pos < 1 || *pos > kStops) *pos = 1;
  }
}

// The cabinet's buttons and lamps as the machine opens.
void ReelController::light_cabinet() {
  StartButton.set_sprite("start1");
  HoldButton1.set_sprite("holdbutton_dark");
  HoldButton2.set_sprite("holdbutton_dark");
  HoldButton3.set_sprite("holdbutton_dark");
  CancelButton.set_sprite("cancel1");
  TransferButton.set_sprite("coin_dark");
  nudgenow.set_sprite("nudge_dark");
  NudgePanel.set_sprite("N_0");
  HoldButton1.set_enabled(false);
  HoldButton2.set_enabled(false);
  HoldButton3.set_enabled(false);
  CancelButton.set_enabled(false);
  // Withdrawn first: a bank too small for a step offers nothing.
  disable_transferbutton();
  if (bank > 0) enable_transferbutton();
  // All nine masks are reset, opacity as well as sprite, whereas startbut2 relights only the first
  // two of each reel.
  for (Image* m : {&R1M1, &R1M2, &R1M3, &R2M1, &R2M2, &R2M3, &R3M1, &R3M2, &R3M3}) {
    m->set_opacity(1);
    m->set_sprite("mask_light");
  }
}

// Reads recall.challenge, so load_data must have run. end_of_game clears that flag when a
// challenge ends.
void ReelController::check_game_type() {
  scene.label("challenge_sign").set_shown(game_type == "leaderboard");
  // A challenge whose spins had begun goes on where it was.
  if (game_type == "leaderboard" && !recall.challenge) {
    blackout.set_shown(true);
    panel_leaderboard_start.set_shown(true);
  }
}

// Only the game is reset: the hopper, win_bank, money_in, money_out and totalspins carry on, so
// the regulator continues across games. Nothing is saved here.
void ReelController::new_game() {
  playSound("insert_coin");
  credits = kFresh.credits;
  bank = 0;
  gamespins = 0;
  winafternudge = "false";
  // A hold left at "true" would keep its reel still in random_travel on the first spin of the new
  // game.
  hold1 = "false";
  hold2 = "false";
  hold3 = "false";
  show_creds();
  StartButton.set_enabled(true);
}

// Draws come from the scene's generator, so the source of chance can be changed there without
// touching the callers.
int ReelController::RandNumber(int Low, int High) { return rand_number(scene.random(), Low, High); }

namespace {
using FieldRows = std::vector<FieldTable<state::Record>::Row>;
// The service, the counters and the money of a win.
FieldRows service_and_money_rows() {
  using RC = state::Record;
  // Each row ties a text name to a member pointer rather than an address, so one table serves
  // whichever controller field() passes to it.
  return {
      {"game_version", &RC::game_version},
      {"game_platform", &RC::game_platform},
      {"online", &RC::online},
      {"scriptEnabled", &RC::scriptEnabled},
      {"URL", &RC::URL},
      {"URL2", &RC::URL2},
      {"URL3", &RC::URL3},
      {"gamespins", &RC::gamespins},
      {"spins_since_submission", &RC::spins_since_submission},
      {"win", &RC::win},
      {"totalwin", &RC::totalwin},
      {"win_amount", &RC::win_amount},
      {"bonuswin", &RC::bonuswin},
      {"nudgewin", &RC::nudgewin},
      {"oldbank", &RC::oldbank},
      {"potential_win", &RC::potential_win},
      {"best_win", &RC::best_win},
  };
}

// The reels: where they stand, move and glow.
FieldRows reel_rows() {
  using RC = state::Record;
  // The stops themselves, such as reel1pos, are not listed because they are stored keys, which
  // field() takes from the record's description.
  return {
      {"reel1poscurrent", &RC::reel1poscurrent},
      {"reel2poscurrent", &RC::reel2poscurrent},
      {"reel3poscurrent", &RC::reel3poscurrent},
      {"reel1moves", &RC::reel1moves},
      {"reel2moves", &RC::reel2moves},
      {"reel3moves", &RC::reel3moves},
      {"reel1stop", &RC::reel1stop},
      {"reel2stop", &RC::reel2stop},
      {"reel3stop", &RC::reel3stop},
      {"reel1_x", &RC::reel1_x},
      {"reel2_x", &RC::reel2_x},
      {"reel3_x", &RC::reel3_x},
      {"reel1_wobble", &RC::reel1_wobble},
      {"reel2_wobble", &RC::reel2_wobble},
      {"reel3_wobble", &RC::reel3_wobble},
      {"colour1", &RC::colour1},
      {"colour2", &RC::colour2},
      {"colour3", &RC::colour3},
      {"s1pos", &RC::s1pos},
      {"s2pos", &RC::s2pos},
      {"s3pos", &RC::s3pos},
      {"spinfruit1", &RC::spinfruit1},
      {"spinfruit2", &RC::spinfruit2},
      {"spinfruit3", &RC::spinfruit3},
      {"symbol", &RC::symbol},
      {"colour", &RC::colour},
      {"spos", &RC::spos},
      {"reelonetest", &RC::reelonetest},
      {"reeltwotest", &RC::reeltwotest},
      {"reelthreetest", &RC::reelthreetest},
      {"colour1test", &RC::colour1test},
      {"colour2test", &RC::colour2test},
      {"colour3test", &RC::colour3test},
      {"reelspeed", &RC::reelspeed},
      {"streakreelspeed", &RC::streakreelspeed},
      {"nudgespeed", &RC::nudgespeed},
      {"reelpitch", &RC::reelpitch},
  };
}

// Holds, nudges and the features' flags.
FieldRows hold_and_nudge_rows() {
  using RC = state::Record;
  // The flags come in two kinds: hold1 and yesnoenabled are text holding "true" or "false", while
  // holder and repeatstop are real bools. Code that sets a field by name must use the kind the
  // member has.
  return {
      {"hold1", &RC::hold1},
      {"hold2", &RC::hold2},
      {"hold3", &RC::hold3},
      {"holder", &RC::holder},
      {"timesheld", &RC::timesheld},
      {"nudgenumber", &RC::nudgenumber},
      {"chosennudge", &RC::chosennudge},
      {"skillnudgenumber", &RC::skillnudgenumber},
      {"potential_nudgenumber", &RC::potential_nudgenumber},
      {"nudgetype", &RC::nudgetype},
      {"nudges_needed_for_win", &RC::nudges_needed_for_win},
      {"nudges_needed_for_streak", &RC::nudges_needed_for_streak},
      {"streak_available", &RC::streak_available},
      {"combinations", &RC::combinations},
      {"r1pos", &RC::r1pos},
      {"r2pos", &RC::r2pos},
      {"r3pos", &RC::r3pos},
      {"rc", &RC::rc},
      {"spinthewin", &RC::spinthewin},
      {"winafternudge", &RC::winafternudge},
      {"cancelwinafternudge", &RC::cancelwinafternudge},
      {"skillnudgesenabled", &RC::skillnudgesenabled},
      {"pseudonudgesenabled", &RC::pseudonudgesenabled},
      {"yesnoenabled", &RC::yesnoenabled},
      {"add_nudges_enabled", &RC::add_nudges_enabled},
      {"current_feature", &RC::current_feature},
      {"streak_type", &RC::streak_type},
      {"cashlevel", &RC::cashlevel},
      {"displayline", &RC::displayline},
      {"geek", &RC::geek},
      {"aa", &RC::aa},
      {"repeatstop", &RC::repeatstop},
      {"repeater", &RC::repeater},
      {"jpnc", &RC::jpnc},
      {"flashwinenabled", &RC::flashwinenabled},
      {"pause_buttonflasher", &RC::pause_buttonflasher},
      {"timeout", &RC::timeout},
      {"displayed", &RC::displayed},
      {"startrep", &RC::startrep},
      {"featurestart", &RC::featurestart},
      {"sd", &RC::sd},
      {"counter6", &RC::counter6},
      {"ticker1000", &RC::ticker1000},
      {"ticker1001", &RC::ticker1001},
      {"ticker1002", &RC::ticker1002},
      {"counter999", &RC::counter999},
      {"counter888", &RC::counter888},
      {"counter101", &RC::counter101},
      {"t1", &RC::t1},
      {"fa", &RC::fa},
      {"fw", &RC::fw},
      {"gflash", &RC::gflash},
      {"bf", &RC::bf},
      {"jpx", &RC::jpx},
      {"jpy", &RC::jpy},
      {"ps", &RC::ps},
      {"ls", &RC::ls},
      {"il", &RC::il},
      {"dha", &RC::dha},
      {"xs", &RC::xs},
      {"countern", &RC::countern},
      {"nudgetext", &RC::nudgetext},
      {"ul", &RC::ul},
      {"p", &RC::p},
      {"counter8", &RC::counter8},
      {"yn", &RC::yn},
  };
}

}  // namespace

// The table is built on the first call and shared afterwards. A new state member can be reached by
// name only once it has a row in the record's description or in one of the three lists above. The
// result is optional, so callers must handle a name that is not found.
std::optional<FieldRef> ReelController::field(std::string_view name) {
  // The record's keys come from the record's description; these are the rest.
  static const FieldTable<state::Record> kFields(record::field_rows<state::Record, record::Machine>(),
                                                 {service_and_money_rows(), reel_rows(), hold_and_nudge_rows()});
  return kFields.find(*this, name);
}

void ReelController::load_data() {
  record::load<ReelController, record::Machine>(*this, scene.store(), scene.log());
  recall = record::load_recall(scene.store(), scene.log());
  // jpnc is kept in the store as recall.jackpot_waits. save_data copies it back the other way, and
  // the two copies must stay paired or the value is lost between sessions.
  jpnc = recall.jackpot_waits;
}

// The record's keys and what is under way land together, in one batch.
void ReelController::save_data() {
  Store& store = scene.store();
  // The batch lasts until the function returns, so the key writes, the recall write and both end
  // calls fall inside it.
  StoreBatch batch(store);
  // Asked before write_keys changes the store, then handed to the recall write further down.
  const bool trusted = recall_written_.trusts(store);
  // Must come before the recall write, or the store would keep the value from an earlier save.
  recall.jackpot_waits = jpnc;
  record::write_keys<ReelController, record::Machine>(*this, store, record_written_);
  recall_written_.write(recall, store, trusted);
  // Both trackers are ended only after both writes, so each is given the store as the whole save
  // left it.
  record_written_.end(store);
  recall_written_.end(store);
}

// Closed by the phone or the browser: saved as at the machine's own save
// points, which a challenge does not have.
void ReelController::save_before_close() {
  // Skipping the save leaves a challenge's stored state as its last own write left it.
  if (game_type != "leaderboard") save_data();
}

}  // namespace pf
