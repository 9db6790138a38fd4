/*
 * Runs the menu's panels, sound, name entry and the start of a game. The constructor ties control
 * names to handlers; start() then loads the stored record or writes a first one, and may hand over
 * to "Main" at once if something was under way. Handlers work on the controller's copy of the
 * record, so one that changes the game calls save_data() before it switches scene. A quick game is
 * parked in savecredits and savebank while a challenge is played, and comes back through
 * QuickGameButton(). A typed name passes local checks, then the service, and only then starts a
 * challenge.
 */
#include "scenes/main_menu.h"

#include "online/names.h"
#include "online/submissions.h"
#include "record/recall.h"
#include "platform/rand_number.h"
#include "record/record.h"
#include "rules/rules.h"
#include "scenes/how_to_play.h"

namespace pf {

namespace {
constexpr Rgba kYellow{255.0f / 255.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f};
constexpr const char* kMusic = "Sounds/loop102";
constexpr const char* kClick = "Sounds/click";
}  // namespace

// True for an empty name, a single space, or a name beginning with "PLA". The prefix test looks at
// position 0 only and is case-sensitive, so "PLA12" matches while "Pla12" and "XPLA" do not.
bool is_temporary_name(const std::string& name) { return name.empty() || name == " " || name.rfind("PLA", 0) == 0; }

// The reason goes in mid-sentence and the full stop is added here, so callers pass a clause
// without one: "the leaderboards refuse it" gives "That name cannot be used: the leaderboards
// refuse it."
std::string name_refusal_text(const std::string& why) { return "That name cannot be used: " + why + "."; }

std::string clean_typed_name(std::string_view typed) {
  // "=" separates a name from its score on the boards, so it goes too.
  std::string out;
  // Characters are only dropped, so the result is never longer than the input: "A:b=1" becomes
  // "Ab1". Spaces stay, and input made only of the three separators comes out empty.
  out.reserve(typed.size());
  for (char c : typed)
    if (c != ':' && c != ',' && c != '=') out += c;
  return out;
}

MenuController::MenuController(Scene& s, const MenuSettings& settings, const ServiceSettings& service)
    : scene(s),
      winnerlabel(s.label("winnerlabel")),
      label1(s.label("label1")),
      soundonbutton(s.button("soundonbutton")),
      soundoffbutton(s.button("soundoffbutton")),
      claimbutton(s.button("claimbutton")),
      inputfield(s.control("inputfield")),
      panel_entername(s.panel("panel_entername")),
      panel_nointernet(s.panel("panel_nointernet")),
      panel_quitgame(s.panel("panel_quitgame")),
      set_currency(s.panel("set_currency")),
      blackout(s.panel("blackout")),
      settings_(settings),
      service_(service) {
  // client() passes this flag on with each request, so it is taken from the service settings
  // before start() can send one.
  online = service_.online;
  URL2 = service_.service_base + std::string(online::kCheckNamePath);
  using M = MenuController;
  struct Entry {
    const char* name;
    void (M::*press)();
  };
  // Sound and claim handlers are listed twice, once under the method's name and once under the
  // control's. The controls placed below are "soundonbutton", "soundoffbutton" and "claimbutton".
  static constexpr Entry kPresses[] = {
      {"QuickGameButton", &M::QuickGameButton},
      {"ChallenegeButton", &M::ChallenegeButton},
      {"StatisticsButton", &M::StatisticsButton},
      {"LocalButton", &M::LocalButton},
      {"GlobalButton", &M::GlobalButton},
      {"WebsiteButton", &M::WebsiteButton},
      {"FacebookButton", &M::FacebookButton},
      {"TwitterButton", &M::TwitterButton},
      {"LinkButton", &M::LinkButton},
      {"review_button", &M::review_button},
      {"reset_button", &M::reset_button},
      {"sound_on", &M::sound_on},
      {"soundonbutton", &M::sound_on},
      {"sound_off", &M::sound_off},
      {"soundoffbutton", &M::sound_off},
      {"yes_button", &M::yes_button},
      {"no_button", &M::no_button},
      {"button_pound", &M::button_pound},
      {"button_dollar", &M::button_dollar},
      {"button_euro", &M::button_euro},
      {"close_panel", &M::close_panel},
      {"submit_button", &M::submit_button},
      {"claim_button", &M::claim_button},
      {"claimbutton", &M::claim_button},
  };
  // The member pointer is copied into the lambda, but the controller is held through this, so it
  // must still exist whenever the scene reports a press.
  for (const auto& e : kPresses) scene.on_press(e.name, [this, p = e.press] { (this->*p)(); });
  // The field starts empty; its hint is not part of what is typed.
  inputfield.set_placeholder("Enter Name");
  scene.on_press("close_entername", [this] { close_entername(); });
  // HowToPlayButton has no row in kPresses. Passing click() in lets that panel make the menu's
  // click sound, which is silent while sound is off.
  attach_how_to_play(scene, [this] { click(); });
}

// The name panel's own close: back to the menu, nothing registered.
void MenuController::close_entername() {
  // The typed text and any message in label1 are left alone, so they are still there when the
  // panel is opened again.
  click();
  panel_entername.set_shown(false);
  blackout.set_shown(false);
}

void MenuController::start() {
  // 1. Every panel starts hidden and centred.
  for (Control* c : {&claimbutton, &panel_entername, &panel_nointernet, &panel_quitgame, &set_currency, &blackout})
    c->set_shown(false);
  // claimbutton is hidden above but not centred, because it has its own place in the name panel's
  // row of buttons.
  for (Control* c : {&panel_entername, &panel_nointernet, &panel_quitgame, &set_currency, &blackout}) c->centre();
  firstrun = scene.store().get_int("firstrun");
  if (firstrun != 0) {
    load_data();
    // A game closed with a spin, a win, a transfer or a challenge under way
    // opens again where it was.
    if (record::load_recall(scene.store(), scene.log()).under_way()) {
      // Returning here skips the music, the requests and the temporary name; the menu is being
      // left at once.
      scene.switch_scene("Main");
      return;
    }
  } else {
    // A first start sets the counters only. credits is not touched here; QuickGameButton() hands
    // out the fresh amount when it finds no credits and less than 1.0 in the bank.
    currentscore = 0;
    hopper = kFresh.hopper;
    win_bank = 0;
    cashbox = 0;
    money_in = kFresh.money_in;
    money_out = kFresh.money_out;
    firstrun = 1;
    totalspins = 0;
    lastwin = 0;
    streak_bank = 0;
    sound_status = "on";
    // Saved before a currency is picked; choose_currency() writes that choice later under its own
    // key.
    save_data();
    set_currency.set_shown(true);
    blackout.set_shown(true);
  }
  // sound_status is settled by now in both branches, loaded or set to "on", so a first start also
  // gets music.
  if (sound_status == "on") {
    AudioChannel& music = scene.channel(1);
    music.set_sound(kMusic);
    music.set_loop(true);
    music.play();
  }
  show_sound_buttons();
  if (scene.device().network_available()) {
    _GetScores();
    // A challenge score the service did not answer goes now.
    online::send_unsent_score(scene.http(), scene.store(), service_.service_base, client(), scene.log());
  } else {
    winnerlabel.set_text("No Internet connection.");
  }
  // Narrower than is_temporary_name() on purpose of this test: a "PLA" name is already a temporary
  // one and is kept. This stands outside the network check, so a nameless player gets a name
  // offline too.
  if (playername.empty() || playername == " ") make_temporary_name();
}

void MenuController::frame(const FrameInput& in) {
  // The back key only opens the question; quitting itself happens in yes_button().
  if (in.back_key) {
    panel_quitgame.set_shown(true);
    blackout.set_shown(true);
  }
}

void MenuController::click() {
  if (sound_status == "on") scene.channel(1).play_once(kClick);
}

void MenuController::show_sound_buttons() {
  // Any value other than "on" counts as off, so exactly one of the two buttons has its active
  // sprite.
  const bool on = sound_status == "on";
  soundonbutton.set_sprite(on ? "on_active" : "on_deactive");
  soundoffbutton.set_sprite(on ? "off_deactive" : "off_active");
}

void MenuController::show_no_internet() {
  // The blackout goes with the panel, and close_panel() has to hide both again.
  blackout.set_shown(true);
  panel_nointernet.set_shown(true);
  scene.log().line("Error. Check internet connection!");
}

void MenuController::QuickGameButton() {
  scene.channel(1).stop();
  click();
  // A broke player gets a fresh start.
  if (credits == 0 && bank < 1.0) credits = kFresh.credits;
  // Restoring comes after the fresh start above, so a parked game replaces those credits. With
  // credits 0, bank 0.5, savecredits 2 and savebank 3, credits goes to the fresh amount and then
  // to 2, and bank to 3. Clearing the parked pair keeps the same game from being restored twice.
  if (quick_game_waiting()) {
    credits = savecredits;
    bank = savebank;
    savebank = 0;
    savecredits = 0;
  }
  game_type = "normal";
  save_data();
  scene.switch_scene("Main");
}

void MenuController::ChallenegeButton() {
  click();
  // Both checks return before game_type, credits or bank change, so a player who is turned back
  // keeps the current game as it was.
  if (!scene.device().network_available()) {
    show_no_internet();
    return;
  }
  if (is_temporary_name(playername)) {
    blackout.set_shown(true);
    panel_entername.set_shown(true);
    return;
  }
  scene.channel(1).stop();
  game_type = "leaderboard";
  // A quick game already waiting stays as it is; the current one is dropped.
  if (!quick_game_waiting()) {
    // With nothing parked, credits 5 and bank 2.5 move to savecredits and savebank; the challenge
    // then begins with the fresh credits and an empty bank.
    savecredits = credits;
    savebank = bank;
  }
  credits = kFresh.credits;
  bank = 0;
  save_data();
  scene.switch_scene("Main");
}

void MenuController::StatisticsButton() {
  scene.channel(1).stop();
  click();
  // No network check, unlike the two boards: that screen reads its figures from the stored record.
  scene.switch_scene("Statistics");
}

void MenuController::LocalButton() {
  click();
  // Checked before the channel is stopped, so the music plays on behind the no-internet panel.
  // This button opens the weekly board, GlobalButton() the all-time one.
  if (!scene.device().network_available()) {
    show_no_internet();
    return;
  }
  scene.channel(1).stop();
  scene.switch_scene("Leaderboard_Weekly");
}

void MenuController::GlobalButton() {
  click();
  if (!scene.device().network_available()) {
    show_no_internet();
    return;
  }
  scene.channel(1).stop();
  scene.switch_scene("Leaderboard_Alltime");
}

void MenuController::close_panel() {
  panel_nointernet.set_shown(false);
  blackout.set_shown(false);
}

void MenuController::WebsiteButton() {
  click();
  scene.device().open_link(settings_.website);
}

void MenuController::FacebookButton() {
  scene.channel(1).play_once(kClick);  // clicks even with sound off
  scene.device().open_link(settings_.facebook);
}

void MenuController::TwitterButton() {
  click();
  scene.device().open_link(settings_.twitter);
}

void MenuController::LinkButton() {
  scene.channel(1).play_once(kClick);  // clicks even with sound off
  scene.device().open_link(settings_.store_list);
}

void MenuController::review_button() {
  click();
  // The third answer on the quit panel: it opens the link and puts the panel away without calling
  // quit().
  scene.device().open_link(settings_.review);
  panel_quitgame.set_shown(false);
  blackout.set_shown(false);
}

void MenuController::yes_button() {
  if (sound_status == "on") {
    scene.channel(1).stop();
    scene.channel(1).play_once(kClick);
  }
  // The panel is hidden before quit(), so the menu is clear if the platform keeps the app alive.
  panel_quitgame.set_shown(false);
  blackout.set_shown(false);
  scene.device().quit();
}

void MenuController::no_button() {
  click();
  panel_quitgame.set_shown(false);
  blackout.set_shown(false);
}

void MenuController::sound_on() {
  AudioChannel& music = scene.channel(1);
  music.set_sound(kMusic);
  music.set_loop(true);
  music.play();
  // Must be set before show_sound_buttons(), which reads it. Only this one key is written, not the
  // whole record.
  sound_status = "on";
  show_sound_buttons();
  scene.store().set_string("sound_status", "on");
}

void MenuController::sound_off() {
  scene.channel(1).stop();
  sound_status = "off";
  show_sound_buttons();
  scene.store().set_string("sound_status", "off");
}

// Shared end of the three currency buttons. The code is stored at once under its own key, with no
// call to save_data().
void MenuController::choose_currency(const char* code) {
  click();
  set_currency.set_shown(false);
  blackout.set_shown(false);
  currency_selection = code;
  scene.store().set_string("currency_selection", currency_selection);
}

void MenuController::button_pound() { choose_currency("gbp"); }
void MenuController::button_dollar() { choose_currency("usd"); }
void MenuController::button_euro() { choose_currency("eur"); }

void MenuController::reset_button() {
  ab += 1;
  // Acts on the exact press that reaches the count, and the count then restarts at 1, not 0. With
  // reset_count 5, the first reset takes five presses and the next one four.
  if (ab != settings_.reset_count) return;
  scene.store().delete_all();
  currentscore = 0;
  // An empty name is what makes start() create a new temporary one.
  playername = "";
  save_data();
  click();
  ab = 1;
}

// --- names ---

void MenuController::make_temporary_name() {
  playername = online::temporary_name(RandNumber(0, online::kTemporaryNameRange));
  // Stored before the request goes out, so the player keeps the name whatever becomes of the
  // request.
  scene.store().set_string("playername", playername);
  _assign_temp_name(playername);
}

void MenuController::submit_button() {
  click();
  // The name is not stored here; start_challenge_for_name() saves it once the service has accepted
  // it. Each early return leaves the panel open for another try.
  playername = clean_typed_name(inputfield.text());
  if (online::is_refused_name(playername)) {
    label1.set_text("You must enter a name to continue..");
    label1.set_color(kYellow);
    return;
  }
  // What the service would refuse is said here, before any request.
  if (say_refusal()) return;
  _CheckName(playername);
}

void MenuController::claim_button() {
  click();
  // Read afresh from the field, so the claim is for the text as it stands now, not for the name
  // last checked. No request is made before the challenge starts.
  playername = clean_typed_name(inputfield.text());
  // A claim of a name the service would refuse could never score (an
  // empty claim gives a new temporary name at the next start).
  if (!online::is_refused_name(playername) && say_refusal()) return;
  start_challenge_for_name();
}

bool MenuController::say_refusal() {
  // An empty result means no objection. True tells the caller to stop, with the reason already on
  // the panel.
  const auto why = online::name_refusal(playername);
  if (!why) return false;
  label1.set_text(name_refusal_text(*why));
  label1.set_color(kYellow);
  return true;
}

// An accepted or claimed name starts the challenge at once. A quick game
// already waiting keeps its place: parking over it would lose it.
void MenuController::start_challenge_for_name() {
  game_type = "leaderboard";
  // With savecredits 4 already waiting and credits at 9, the 4 stays and the 9 is replaced by the
  // fresh amount.
  if (!quick_game_waiting()) {
    savecredits = credits;
    savebank = bank;
  }
  bank = 0;
  credits = kFresh.credits;
  // Also stores playername, which submit_button() or claim_button() had set in memory only.
  save_data();
  scene.switch_scene("Main");
}

// --- record ---

int MenuController::RandNumber(int Low, int High) { return rand_number(scene.random(), Low, High); }

// The record::Menu tag selects the fields; load, save and field() must keep to the same tag to
// agree on them.
void MenuController::load_data() { record::load<MenuController, record::Menu>(*this, scene.store(), scene.log()); }
void MenuController::save_data() { record::save<MenuController, record::Menu>(*this, scene.store(), record_written_); }

std::optional<FieldRef> MenuController::field(std::string_view name) {
  using M = MenuController;
  // Built once, on the first call. It holds member pointers, not values, which is why find() needs
  // the object as well.
  static const FieldTable<M> kFields(record::field_rows<M, record::Menu>(),
                                     {
                                         {"game_version", &M::game_version},
                                         {"game_platform", &M::game_platform},
                                         {"online", &M::online},
                                         {"URL2", &M::URL2},
                                         {"currency_selection", &M::currency_selection},
                                         {"ab", &M::ab},
                                     });
  return kFields.find(*this, name);
}

// --- requests (the wire forms live in online/) ---

online::Client MenuController::client() const {
  // Built anew for each request, so a change to the version, platform or online member reaches the
  // next one.
  return online::Client{game_version, game_platform, online, scene.device().device_id()};
}

online::NameCounters MenuController::name_counters() const {
  // Filled by position, so the order must follow the struct's; two swapped amounts of the same
  // type would still compile.
  return online::NameCounters{totalspins, money_in, money_out, cashbox, hopper};
}

void MenuController::_CheckName(const std::string& name) {
  // The answer arrives through the callback, which works on this controller. Only Accepted leaves
  // the panel; the other paths write to label1 and wait for the player.
  online::check_name(
      scene.http(), service_.service_base, client(), name, name_counters(), [this](online::NameAnswer answer) {
        if (answer == online::NameAnswer::Accepted) {
          start_challenge_for_name();
          return;
        }
        if (answer == online::NameAnswer::Refused) {
          label1.set_text(name_refusal_text("the leaderboards refuse it"));
          label1.set_color(kYellow);
          return;
        }
        // Reached by any answer other than Accepted or Refused. Of this controller's methods, only
        // this path shows claimbutton.
        label1.set_text(
            "Sorry, that name is taken.  If this is your name from a previous install, you may claim it.  "
            "Otherwise, please choose another name.");
        label1.set_color(kYellow);
        claimbutton.set_shown(true);
      });
}

void MenuController::_assign_temp_name(const std::string& name) {
  // No callback is given, so the menu does not act on the outcome.
  online::assign_temp_name(scene.http(), service_.service_base, client(), name, name_counters());
}

void MenuController::_GetScores() {
  scene.http().get(online::history_url(service_.service_base, client()), [this](const HttpResult& r) {
    // When no line can be drawn from the answer, the label keeps the text it had.
    if (auto line = online::latest_winner(r, scene.log())) winnerlabel.set_text(*line);
  });
}

// --- layout ---

const std::vector<ControlSpec>& menu_layout() {
  static const std::vector<ControlSpec> layout = [] {
    using K = ControlKind;
    std::vector<ControlSpec> l;
    std::string parent;  // the panel the next controls belong to
    auto add = [&](std::string name, K kind, Rect r, std::string sprite = {}, std::string text = {}) {
      // parent is captured by reference, so each control takes the panel current at the moment it
      // is added.
      l.push_back(ControlSpec{std::move(name), kind, r, std::move(sprite), std::move(text), true, parent});
    };
    auto panel = [&](std::string name, Rect r) {
      // Cleared first so that a panel is not made a child of the one before it. The name is moved
      // only after add() has copied it as both name and sprite.
      parent.clear();
      add(name, K::Panel, r, name);
      parent = std::move(name);
    };
    add("menu_background", K::Image, {0, 0, 720, 1280}, "menu_background");
    // The logo doubles as the hidden reset button, counted in reset_button().
    add("reset_button", K::Button, {160, 40, 400, 200}, "menu_logo");
    add("winnerlabel", K::Label, {40, 260, 640, 60}, {}, "");
    add("QuickGameButton", K::Button, {160, 350, 400, 110}, "quickgame");
    add("ChallenegeButton", K::Button, {160, 480, 400, 110}, "challenge");
    add("LocalButton", K::Button, {160, 610, 190, 110}, "weekly");
    add("GlobalButton", K::Button, {370, 610, 190, 110}, "alltime");
    add("StatisticsButton", K::Button, {160, 740, 400, 110}, "statistics");
    add("sound_caption", K::Label, {160, 866, 400, 40}, {}, "SOUND");
    add("soundonbutton", K::Button, {160, 910, 190, 90}, "on_active");
    add("soundoffbutton", K::Button, {370, 910, 190, 90}, "off_deactive");
    add("HowToPlayButton", K::Button, {160, 1016, 400, 90}, "how_to_play_light");
    add("WebsiteButton", K::Button, {60, 1120, 130, 110}, "website");
    add("FacebookButton", K::Button, {220, 1120, 130, 110}, "facebook");
    add("TwitterButton", K::Button, {380, 1120, 130, 110}, "twitter");
    add("LinkButton", K::Button, {540, 1120, 130, 110}, "moregames");
    add("blackout", K::Image, {0, 0, 720, 1280}, "blackout");
    // Children use screen positions, not offsets from the panel's corner: button_pound at x 100, y
    // 600 lies inside a panel reaching from x 60 to 660 and y 380 to 900.
    panel("set_currency", {60, 380, 600, 520});
    add("button_pound", K::Button, {100, 600, 160, 120}, "gbp_on");
    add("button_dollar", K::Button, {280, 600, 160, 120}, "usd_on");
    add("button_euro", K::Button, {460, 600, 160, 120}, "eur_on");
    panel("panel_nointernet", {60, 440, 600, 400});
    add("panel_nointernet_text", K::Label, {90, 545, 540, 140}, {}, "Check your connection and try again.");
    add("close_panel", K::Button, {260, 700, 200, 90}, "close");
    panel("panel_quitgame", {60, 440, 600, 400});
    add("yes_button", K::Button, {100, 700, 160, 90}, "yes");
    add("no_button", K::Button, {280, 700, 160, 90}, "no");
    add("review_button", K::Button, {460, 700, 160, 90}, "review");
    panel("panel_entername", {60, 340, 600, 600});
    add("panel_entername_text", K::Label, {90, 442, 540, 80}, {}, "Pick a name for the leaderboards.");
    add("inputfield", K::TextField, {100, 530, 520, 80}, "inputfield", "");
    add("label1", K::Label, {90, 620, 540, 165}, {}, "");
    add("submit_button", K::Button, {80, 800, 170, 100}, "submit");
    add("claimbutton", K::Button, {275, 800, 170, 100}, "claim");
    add("close_entername", K::Button, {470, 800, 170, 100}, "close");
    parent.clear();
    add_how_to_play(l);
    return l;
  }();
  return layout;
}

}  // namespace pf
