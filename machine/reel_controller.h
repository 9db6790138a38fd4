// The machine: one controller that owns the whole state of the fruit machine
// and the handles of every control it drives. Its methods are spread over one
// source per topic (spin_cycle.cpp, reel_strip.cpp, ...).
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/engine.h"
#include "platform/service_settings.h"
#include "record/recall.h"
#include "record/record.h"
#include "rules/rules.h"

namespace pf {

struct MachineSettings {
  // The hidden tap sequence that shows the regulator read-out: the taps of
  // activate_cheat0 and activate_cheat that must stand together.
  int cheat_count0 = 5;
  int cheat_count = 7;
};

// ================= the state record =================
// The machine's state in named sections, one struct a section, each changed
// only by the topic sources named in its heading (scripts/check-sections.py
// holds the headings to it). ReelController holds them all, so every field
// keeps its own name in the machine's methods.
namespace state {

// Version and service settings. Changed by machine/startup.cpp, online/submissions.cpp.
struct Service {
  // The version, platform and addresses come from online/protocol.h.
  std::string game_version;
  std::string game_platform;
  bool online = true;
  bool scriptEnabled = true;
  std::string URL, URL2, URL3;
};

// Options. Changed by cabinet/sound.cpp, machine/startup.cpp.
struct Options {
  std::string sound_status = "on";
  std::string vibrate_status = "on";
  std::string currency_selection = "gbp";
};

// Player and game mode. Changed by machine/credits.cpp, machine/panels.cpp, machine/spin_cycle.cpp,
// machine/startup.cpp, online/submissions.cpp.
struct Player {
  std::string playername;
  double currentscore = 0;
  std::string game_type;
  std::string view_highscores;
  double savebank = 0;
  int savecredits = 0;
  bool globalholder = false;
  int totalspins = 0;
  int gamespins = 0;
  int spins_since_submission = 0;
  int sd = 0;  // tick counter of Start_Delay
};

// Money. Changed by machine/credits.cpp, machine/jackpot.cpp, machine/panels.cpp, machine/paytable.cpp,
// machine/recall.cpp, machine/reel_animation.cpp, machine/regulator.cpp, machine/repeat_chance.cpp,
// machine/spin_cycle.cpp, machine/startup.cpp, machine/win_collection.cpp, machine/win_streaks.cpp.
struct Money {
  int credits = kFresh.credits;
  double bank = 0;
  double money_in = 0;
  double money_out = 0;
  double percentage = 0;
  double hopper = 0;
  double cashbox = 0;
  double win_bank = 0;
  double profit_bank = 0;
  double streak_bank = 0;
  double lastwin = 0;
  double win = 0;
  double win_amount = 0, bonuswin = 0, nudgewin = 0;
  double oldbank = 0;
  int counter6 = 0;  // tick counter of banktocredits_timer
};

// Reels. Changed by cabinet/lamps.cpp, machine/nudges.cpp, machine/panels.cpp, machine/recall.cpp,
// machine/reel_animation.cpp, machine/reel_strip.cpp, machine/spin_cycle.cpp, machine/win_streaks.cpp.
struct Reels {
  int reel1pos = 1, reel2pos = 1, reel3pos = 1;
  int reel1poscurrent = 1, reel2poscurrent = 1, reel3poscurrent = 1;
  int reel1moves = 0, reel2moves = 0, reel3moves = 0;
  bool reel1stop = false, reel2stop = false, reel3stop = false;
  float reel1_x = 0, reel2_x = 0, reel3_x = 0;
  float reel1_wobble = 0, reel2_wobble = 0, reel3_wobble = 0;
  std::string reelone, reeltwo, reelthree;
  std::string colour1, colour2, colour3;
  int s1pos = 0, s2pos = 0, s3pos = 0;
  std::string spinfruit1, spinfruit2, spinfruit3;
  std::string symbol = "nil", colour;
  int spos = 0;
  std::string reelonetest, reeltwotest, reelthreetest;
  std::string colour1test, colour2test, colour3test;
  float reelspeed = 0.06f;
  float streakreelspeed = 0.04f;
  float nudgespeed = 0.25f;
  float reelpitch = 1;
  int ticker1000 = 0, ticker1001 = 0, ticker1002 = 0;  // the wobble timers
};

// Holds. Changed by machine/hold_features.cpp, machine/holds.cpp, machine/jackpot.cpp, machine/nudges.cpp,
// machine/panels.cpp, machine/paytable.cpp, machine/reel_animation.cpp, machine/spin_cycle.cpp, machine/startup.cpp,
// machine/win_collection.cpp, machine/win_streaks.cpp.
struct Holds {
  std::string hold1 = "false", hold2 = "false", hold3 = "false";
  bool holder = false;
  int timesheld = 0;
  std::string spinthewin = "false";
  int ls = 0, il = 0, dha = 0;  // tick counters of the hold features
};

// Nudges. Changed by machine/holds.cpp, machine/jackpot.cpp, machine/nudge_features.cpp, machine/nudges.cpp,
// machine/panels.cpp, machine/paytable.cpp, machine/spin_cycle.cpp, machine/startup.cpp, machine/win_collection.cpp,
// machine/win_streaks.cpp.
struct Nudges {
  int nudgenumber = 0;
  int chosennudge = 0, skillnudgenumber = 0, potential_nudgenumber = 0, nudgetype = 0;
  int nudges_needed_for_win = 0, nudges_needed_for_streak = 0;
  std::string streak_available;
  int combinations = 0, r1pos = 0, r2pos = 0, r3pos = 0, rc = 0;
  double potential_win = 0, best_win = 0;
  std::string winafternudge = "false", cancelwinafternudge = "false";
  std::string skillnudgesenabled = "false";
  std::string pseudonudgesenabled = "false";
  std::string add_nudges_enabled = "false";
  int ps = 0, xs = 0, countern = 0, nudgetext = 0;  // tick counters of the nudge features
};

// Features: the running one, the jackpot and cash ladder, the repeat chance. Changed by machine/credits.cpp,
// machine/jackpot.cpp, machine/paytable.cpp, machine/repeat_chance.cpp, machine/spin_cycle.cpp,
// machine/win_collection.cpp, machine/win_streaks.cpp.
struct Features {
  std::string current_feature;
  int cashlevel = 0;
  int jpx = 0, jpy = 0;
  std::string yesnoenabled = "false";
  bool repeatstop = false, repeater = false;
  int timeout = 0, displayed = 0, startrep = 0;
  int yn = 0;  // tick counter of the answer display
};

// Win collection. Changed by machine/credits.cpp, machine/paytable.cpp, machine/startup.cpp,
// machine/win_collection.cpp.
struct Collection {
  bool jpnc = false;
  int ul = 0, p = 0;
  bool counting = false;  // the count into the bank has made its first step
};

// Win streaks. Changed by machine/paytable.cpp, machine/reel_animation.cpp, machine/repeat_chance.cpp,
// machine/win_streaks.cpp.
struct Streaks {
  std::string streak_type;
  double totalwin = 0;
  int featurestart = 0;
  int counter8 = 0, gflash = 0, bf = 0;
};

// The message display. Changed by cabinet/led_display.cpp, machine/hold_features.cpp, machine/holds.cpp,
// machine/jackpot.cpp, machine/nudge_features.cpp, machine/nudges.cpp, machine/panels.cpp, machine/paytable.cpp,
// machine/repeat_chance.cpp, machine/win_collection.cpp, machine/win_streaks.cpp.
struct Display {
  std::string displayline;
  std::string geek;
  int aa = 0;
};

// Lamps and flashers. Changed by cabinet/lamps.cpp, machine/credits.cpp, machine/jackpot.cpp, machine/paytable.cpp,
// machine/reel_animation.cpp, machine/repeat_chance.cpp, machine/spin_cycle.cpp, machine/win_collection.cpp.
struct Lamps {
  bool flashwinenabled = false, pause_buttonflasher = false;
  int counter101 = 1;
  int t1 = 0, fa = 0, fw = 0;
};

// In-game panels and developer controls. Changed by machine/panels.cpp.
struct Panels {
  int counter999 = 0, counter888 = 0;
};

// Every section: the state as a whole.
struct Record : Service,
                Options,
                Player,
                Money,
                Reels,
                Holds,
                Nudges,
                Features,
                Collection,
                Streaks,
                Display,
                Lamps,
                Panels {};

}  // namespace state

struct ControllerTestAccess;

// The machine's five audio channels.
inline constexpr int kEffectsChannel = 1, kButtonChannel = 2, kVoiceChannel = 3, kLoopChannel = 4, kReelStopChannel = 5;

// The cells of the message display and the lamps of the cash ladder.
inline constexpr std::size_t kLedCells = 26;
inline constexpr std::size_t kCashLamps = 11;

// The controls the machine drives, one line a control: its kind and its
// name in the layout, which is also its handle's name.
// clang-format off
#define PF_MACHINE_CONTROLS(X)                                                              \
  X(Button, StartButton) X(Button, HoldButton1) X(Button, HoldButton2) X(Button, HoldButton3) \
  X(Button, CancelButton) X(Button, TransferButton)                                         \
  /* options */                                                                             \
  X(Button, soundonbutton) X(Button, soundoffbutton) X(Button, vibrateonbutton)             \
  X(Button, vibrateoffbutton) X(Button, gbpbutton) X(Button, usdbutton) X(Button, eurbutton) \
  /* developer */                                                                           \
  X(Button, autobutton) X(Button, debugbutton) X(Button, debugbutton2) X(Button, debugbutton3) \
  X(Button, debugbutton4) X(Button, cheatbutton)                                            \
  /* reels, their artwork and masks */                                                      \
  X(ReelView, Reel1) X(ReelView, Reel2) X(ReelView, Reel3)                                  \
  X(Image, Reel1Image) X(Image, Reel2Image) X(Image, Reel3Image)                            \
  X(Image, R1M1) X(Image, R1M2) X(Image, R1M3) X(Image, R2M1) X(Image, R2M2) X(Image, R2M3)  \
  X(Image, R3M1) X(Image, R3M2) X(Image, R3M3)                                              \
  /* lamps */                                                                               \
  X(Image, reelcolour1) X(Image, reelcolour2) X(Image, reelcolour3) X(Image, insertcoinarrow) \
  X(Image, NudgePanel) X(Image, nudgenow) X(Image, top_logo)                                \
  /* panels */                                                                              \
  X(Panel, panel_gameover) X(Panel, panel_leaderboard_start) X(Panel, panel_leaderboard_end) \
  X(Panel, panel_leaderboard_score) X(Panel, panel_menu) X(Panel, panel_options)            \
  X(Panel, wintable) X(Panel, blackout)                                                     \
  /* labels */                                                                              \
  X(Label, testlabel) X(Label, score_no) X(Label, score_yes)
// clang-format on

class ReelController final : public Controller, private state::Record {
public:
  // The door. Scenes, the console and the simulator see this face: the life
  // of the scene, the controls (pressed through the director, read here),
  // the state read-only, and field() by name for the console's get and set.
  // Everything else is the topics' own: only the controller's sources
  // (machine/, cabinet/, online/) change the state or run a topic's step.
  // Tests, benchmarks and fuzzers that must set up a state or run one step
  // on its own come in through ControllerTestAccess
  // (machine/controller_access.h), the one declared way in.
  ReelController(Scene& scene, const MachineSettings& settings = {}, const ServiceSettings& service = {});

  // --- life of the scene ---
  void start() override;
  void frame(const FrameInput& in) override;
  std::optional<FieldRef> field(std::string_view name) override;
  void save_before_close() override;

  // A sound on the effects channel; the how-to-play panel the scenes lay
  // over the machine clicks through it.
  void playSound(std::string_view name);

  // The state, for reading.
  const state::Record& view() const { return *this; }

  // The nudge combinations: how many nudges reels 1, 2, 3 get, by total,
  // then reel 1's share, then reel 2's.
  static constexpr int kNudgeCombinations = 2023;
  static const std::array<int, kNudgeCombinations> rx, ry, rz;

  // ================= controls =================
  // Bound by their layout names when the scene starts (PF_MACHINE_CONTROLS).
  Scene& scene;
#define PF_DECLARE_CONTROL(kind, name) kind& name;
  PF_MACHINE_CONTROLS(PF_DECLARE_CONTROL)
#undef PF_DECLARE_CONTROL
  std::array<Image*, 9> grid;  // grid1 .. grid9
  std::array<Image*, kCashLamps> cash;
  std::array<Image*, kLedCells> LED;

private:
  friend struct ControllerTestAccess;
  // The record's description reads and writes the keys it names.
  template <class H, record::Holder kHolder>
  friend const std::vector<record::Binding<H>>& record::bindings();

  // ================= operations =================

  // State and start-up
  void new_game();
  int RandNumber(int Low, int High);

  // Spin cycle
  void spin();  // the paid spin of startbut1: counters, stake, travel, reels set moving
  void startbut2();
  void Start_Delay();
  void resync_reels();  // the reel views to the stops on the win line
  // The out-of-credits step of startbut3, on the final bank. The collection
  // and the features call it when they finish a game's last win.
  void end_of_game();

  // Reel strip
  std::string assign_fruit(int reelposition, int reelnumber);
  void reel_control();
  void set_reels_by_fruit();

  // Reel animation
  void MoveToTarget(float time);
  void wobble1();
  void wobble2();
  void wobble3();
  void wobble2_animation();

  // Regulator
  void roundup();

  // Paytable
  double assign_win_values(const std::string& fruit1, const std::string& fruit2, const std::string& fruit3);
  void wins();
  void wins2();
  void win_to_cashlevel();

  // Credits and transfer
  void enable_transferbutton();
  void disable_transferbutton();

  // Stored record
  void load_data();
  void save_data();

  // Game recall (machine/recall.cpp): what is under way, kept with the record.
  record::Recall recall;
  // Keeps the win still to be counted (meter and bonus) whenever it moved,
  // so a win the display has begun to count is never lost.
  void keep_win();
  // Saves what is under way where the store guards against kills.
  void keep_under_way();
  // The line of a spin is valued: the record moves from the spin to its win
  // (kept as above), or to rest.
  void spin_valued();
  // At start-up: finishes what the record says was under way.
  void resume();
  // For leaving the screen with the reels still going: the spin's line is
  // valued and its win paid into the bank at once. The caller saves.
  void settle_spin();
  // For leaving the screen mid-transfer: the steps still to come, at once.
  void settle_transfer();

  // Sound and options (playSound is public)
  void playSound2(std::string_view name);
  void playSoundVoice(std::string_view name);
  void playSoundLoop(std::string_view name);
  void playSoundReel(std::string_view name);

  // Each topic below lives in its own source and binds its own timers and
  // press handlers by name when the scene starts (bind_<topic>).
  // Credits and transfer (machine/credits.cpp)
  void TransferButtonDown();
  void insert_coin();
  void banktocredits_timer();
  void transfer_one_step();  // one step of a transfer, when the bank holds it

  // LED message display (cabinet/led_display.cpp)
  void show_creds();
  void update_display();
  // What the cells were last drawn from: a redraw of the same line in the
  // same currency leaves every cell as it is, so it only sets aa and geek.
  struct DrawnLine {
    std::string line, currency;
    bool drawn = false;
  } drawn_line;

  // Lamps and flashers (cabinet/lamps.cpp)
  void init_grid();
  void light_grid();
  void init_grid_current();
  void light_grid_current();
  void flash_arrow();
  void ButtonFlasher();
  void reel_lamp_effect();
  void flash_win_timer();
  // The figures the developer read-out was last built from: the flasher
  // writes it every tick but builds the text again only when one moved.
  struct ReadOutFigures {
    double win_bank = 0, best_win = 0;
    int nudges_needed_for_win = 0, nudges_needed_for_streak = 0;
    std::string streak_available;
    bool built = false;
  } readout_figures;
  std::string readout_text;
  void fade_grid();
  // Moves the object's colour to newColor over fadeTime seconds, one step a
  // frame; a null object ends at once.
  void fadeColor(Image* objectToFade, Rgba newColor, float fadeTime);

  // Win collection (machine/win_collection.cpp)
  void cashwin_timer();
  void wintobank_timer();
  void collection_finish();  // the last tick of wintobank_timer: the win is in the bank
  // For leaving the screen mid-collection: pays what is left on the win
  // meter (bonus included) into the bank at once, booked as the count steps
  // would have booked it, and stops the collection. The caller saves.
  void settle_collection();
  // At start-up: the win the record holds goes on being collected, from the
  // bonus check when the count had not begun, else from the count.
  void resume_collection();

  // Holds (machine/holds.cpp)
  void hold_decide();
  void resethold();

  // Nudges (machine/nudges.cpp)
  void nudges_decide();
  double calculate_nudge_win();
  void lookup(float time);
  void win_after_nudge();

  // Hold features (machine/hold_features.cpp)
  void ilikeit_timer();
  void dontholdany_timer();
  void letemspin_timer();

  // Nudge features (machine/nudge_features.cpp)
  void add_nudges_timer();
  void skill_nudges_timer();
  void pseudo_nudges_timer();
  void nudgetimer_timer();

  // Jackpot and cash ladder (machine/jackpot.cpp)
  void cash_light();
  void cash_dark();
  void jackpot();
  void lamp_on();
  void lamp_off();
  void jackpot_display_timer();

  // Win streaks (machine/win_streaks.cpp)
  void startmixedstreak();
  void bomb_effect_timer();
  void assign_colours();
  void start_winstreak_timer();
  void win_streak();
  void redstreak_timer();
  void bluestreak_timer();
  void mixedstreak_timer();

  // Repeat chance (machine/repeat_chance.cpp)
  void start_repeatchance_timer();
  void yes_no_timer();
  void yes_no2_timer();
  void check_repeat();

  // In-game panels and developer controls (machine/panels.cpp)
  void MenuButton();
  void menu_yes();
  void menu_no();
  void open_options();
  void close_options();
  void close_wintable();
  void button_panel_play();
  void button_panel_close();
  void button_start_challenege();
  void button_submit_highscore();
  void button_end();
  void Cheat_Button();
  void Cheat_Button2();
  void Cheat_Button3();
  void Cheat_Button5();
  void activate_cheat0();
  void activate_cheat();
  // Leaves for the main menu through the record, paying a win still being
  // counted into the bank first.
  // Finishes at once whatever is under way, for leaving the screen.
  void settle_under_way();
  void restore_parked_game();

  // The step record of the running MoveToTarget step.
  struct MoveStep {
    float time = 0, i = 0, rate = 0;
    float startPosition1 = 0, startPosition2 = 0, startPosition3 = 0;
  } move;

  // A nudge step's end, reached from the glide the nudges start.
  void nudge_step_end(int reel);

  // The topics' own steps: timers, press handlers and helpers that only the
  // controller's sources call.
  void check_game_type();
  // The parts of start(): a fresh record's first values, the options'
  // buttons, the stored reel stops, the cabinet's lamps as it opens.
  void start_fresh_record();
  void show_options();
  void read_reel_stops();
  void light_cabinet();
  void buttonStartDown();
  void startbut1();
  void startbut3();
  // The parts of spin(): the counters and the tally's report, the controls
  // darkened, the like-it spin, the stake booked, the random travel.
  void count_spin(bool paid);
  void spin_controls();
  void like_it_spin();
  void book_stake();
  void random_travel(bool free1, bool free2, bool free3);
  void wobble1_animation();
  void wobble3_animation();
  void menu_sound_on();
  void menu_sound_off();
  void menu_vibrate_on();
  void menu_vibrate_off();
  void menu_gbp();
  void menu_usd();
  void menu_eur();
  void bind_timer(const char* name, void (ReelController::*run)(), Work work = Work::Game);
  void bind_press(const char* name, void (ReelController::*press)());
  void bind_credits();
  void bind_display();
  void bind_lamps();
  void bind_collection();
  void bind_holds();
  void buttonHold1Down();
  void buttonHold2Down();
  void buttonHold3Down();
  void buttonCancelDown();
  void hold3times();
  void hold_press(int reel);  // the press of hold button 1, 2 or 3
  void bind_nudges();
  void nudgeone();
  void nudgetwo();
  void nudgethree();
  void nudge_press(void (ReelController::*step)(float));
  void nudge_one_timer(float time);
  void nudge_two_timer(float time);
  void nudge_three_timer(float time);
  void lookup2(float time);
  void glide_reels(std::string_view name, float delta, float time, std::function<void()> done);
  void bind_hold_features();
  void spin_the_win();  // the like-it spin's targets, and the reels driven onto them
  void bind_nudge_features();
  void bind_jackpot();
  void bind_streaks();
  void bind_repeat();
  void bind_panels();
  void open_wintable();
  void buttonPayTable();
  void testbutton3();
  void leave_to_menu();
  void bind_submissions();  // also fills the service section: version, platform, the addresses
  void _SubmitSpins(const std::string& name);
  void _SubmitScore(const std::string& name, int score);
  void score_answer(const HttpResult& r, int score);  // its log line and result panel

  void define_timers();
  void define_press_handlers();
  // A spin's travel (machine/reel_animation.cpp): a step's set-up, its
  // pictures, the stops at its end, the next step (false when none is left)
  // and the spin's end.
  void step_setup(float time);
  void step_picture(float k);
  bool travel_frame(double dt);
  void travel_jumped();
  void step_stops();
  bool next_step();
  void spin_end();
  void play_on(int channel, std::string_view name);
  std::string sound_asset;  // "Sounds/" + name, its room kept between sounds
  void show_currency();
  void choose_currency(const char* name);
  MachineSettings settings_;
  ServiceSettings service_;
  record::Written record_written_;  // what save_data wrote last
  record::RecallWriter recall_written_;
};

// Two-decimal and five-decimal rounding with exact halves to the even
// neighbour (record/money.h has the two-decimal one for everyone).
float round5(float v);

// The machine scene's own controls; the scenes add the how-to-play panel it
// shares with the menu.
const std::vector<ControlSpec>& machine_layout();

}  // namespace pf
