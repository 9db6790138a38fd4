// The main menu: first start, the two game buttons with the parked quick
// game, the sound switch, links, the quit panel, the hidden reset and names.
#include <gtest/gtest.h>

#include "online/protocol.h"

#include "machine_fixture.h"
#include "record/money.h"
#include "scenes/main_menu.h"

namespace pf {
namespace {

using testing::first_run_record;

// Runs the real scenes on a headless engine. The constructor registers them and lets `record`
// write the store, both before any scene starts, because the menu reads its saved values at the
// start. A null `record` leaves the store untouched, as on a very first start. `m` is null until
// start() and belongs to the menu scene, so after a switch the tests read the store and the scene
// name instead.
struct Menu {
  explicit Menu(const std::function<void(Store&)>& record = first_run_record, const GameSettings& settings = {}) {
    register_game_scenes(engine.director(), settings);
    if (record) record(engine.store());
  }
  MenuController& start() {
    engine.start("MainMenu");
    m = engine.controller_as<MenuController>();
    return *m;
  }
  std::string scene() { return engine.scene()->name(); }
  // Returns each sound event as its operation, a space and its name, and empties the record. Tests
  // also call it just to discard earlier events before the step they check.
  std::vector<std::string> sounds() {
    std::vector<std::string> out;
    for (const auto& e : engine.audio().take()) out.push_back(e.op + " " + e.name);
    return out;
  }
  headless::Engine engine;
  MenuController* m = nullptr;
};

TEST(MenuFirstStart, WritesTheFirstRunRecordAndAsksForACurrency) {
  Menu menu(nullptr);
  menu.engine.random().queue(41);  // the temporary name's number - 1
  auto& m = menu.start();
  Store& s = menu.engine.store();
  EXPECT_EQ(s.get_int("firstrun"), 1);
  EXPECT_EQ(s.get_int("credits"), 50);
  EXPECT_EQ(s.get_string("bank"), "0");
  EXPECT_EQ(s.get_string("money_in"), "200");
  EXPECT_EQ(s.get_string("money_out"), "160");
  EXPECT_EQ(s.get_string("hopper"), "250");
  // The first run leaves these two keys unset rather than writing a default. The missing currency
  // is what the panel below asks for.
  EXPECT_FALSE(s.get("vibrate_status").has_value());
  EXPECT_FALSE(s.get("currency_selection").has_value());
  EXPECT_EQ(s.get_string("playername"), "PLA42");
  EXPECT_TRUE(m.set_currency.shown());
  EXPECT_TRUE(m.blackout.shown());
  EXPECT_FALSE(m.panel_quitgame.shown());

  // Discards the sounds of the start, so that the click is the only event left to compare.
  menu.sounds();
  menu.engine.tap("button_euro");
  EXPECT_EQ(s.get_string("currency_selection"), "eur");
  EXPECT_FALSE(m.set_currency.shown());
  EXPECT_FALSE(m.blackout.shown());
  EXPECT_EQ(menu.sounds(), std::vector<std::string>{"once click"});
}

TEST(MenuFirstStart, LaterStartsLoadTheRecordAndKeepTheName) {
  Menu menu([](Store& s) {
    first_run_record(s);
    s.set_string("playername", "Jo");
    // Differs from the 50 of a first run, so a record written over again would be noticed.
    s.set_int("credits", 17);
  });
  auto& m = menu.start();
  EXPECT_EQ(m.credits, 17);
  EXPECT_EQ(m.playername, "Jo");
  EXPECT_FALSE(m.set_currency.shown());
  // The music comes first among the sounds of the start.
  EXPECT_EQ(menu.sounds().front(), "play loop102");
}

TEST(MenuStart, WithoutNetworkTheWinnerLineSaysSo) {
  Menu menu;
  // Set before the start, because the winner line is filled while the scene starts.
  menu.engine.device().set_network(false);
  auto& m = menu.start();
  EXPECT_EQ(m.winnerlabel.text(), "No Internet connection.");
}

TEST(MenuNames, TemporaryNameRange) {
  // The lowest and highest draws. The number is the draw plus one, so they give PLA1 and
  // PLA9000000.
  for (int draw : {0, 8999999}) {
    Menu menu;
    menu.engine.random().queue(draw);
    auto& m = menu.start();
    EXPECT_EQ(m.playername, "PLA" + std::to_string(draw + 1));
  }
}

TEST(MenuNames, WhatCountsAsTemporaryAndWhatATypedNameLoses) {
  // A name is temporary when it is empty, a single space or begins with capital "PLA". "P" and
  // "PL" are shorter than that prefix and must count as real names.
  EXPECT_TRUE(is_temporary_name(""));
  EXPECT_TRUE(is_temporary_name(" "));
  EXPECT_TRUE(is_temporary_name("PLA12"));
  EXPECT_TRUE(is_temporary_name("PLAYER"));
  EXPECT_FALSE(is_temporary_name("P"));
  EXPECT_FALSE(is_temporary_name("PL"));
  EXPECT_FALSE(is_temporary_name("pla1"));
  EXPECT_EQ(clean_typed_name("J:o,,e"), "Joe");
  // The boards' answers put ':' between entries and '=' before a score, so a name that kept these
  // characters could not be told from the text around it.
  EXPECT_EQ(clean_typed_name("Jo=1250"), "Jo1250");
  EXPECT_EQ(clean_typed_name(":,:"), "");
}

// The first four values are stored before the menu starts: the current money, then the parked
// quick game. The last two are what the game must begin with.
struct QuickCase {
  int credits;
  double bank;
  int savecredits;
  double savebank;
  int want_credits;
  double want_bank;
};
// Named in ctest by what it starts from.
void PrintTo(const QuickCase& c, std::ostream* os) {
  *os << c.credits << " credits, bank " << c.bank << ", parked " << c.savecredits << " and " << c.savebank;
}

class MenuQuickGame : public ::testing::TestWithParam<QuickCase> {};

// Whatever the case, the parked game is used up: its credits and bank are back at zero once the
// normal game has started.
TEST_P(MenuQuickGame, StartsTheNormalGameWithTheRightMoney) {
  const auto c = GetParam();
  Menu menu([&](Store& s) {
    first_run_record(s);
    s.set_string("playername", "Jo");
    s.set_int("credits", c.credits);
    s.set_string("bank", money_text(c.bank));
    s.set_int("savecredits", c.savecredits);
    s.set_string("savebank", money_text(c.savebank));
  });
  menu.start();
  menu.engine.tap("QuickGameButton");
  Store& s = menu.engine.store();
  EXPECT_EQ(menu.scene(), "Main");
  EXPECT_EQ(s.get_string("game_type"), "normal");
  EXPECT_EQ(s.get_int("credits"), c.want_credits);
  // An unreadable bank becomes -1, which no case expects, so it fails instead of passing for an
  // empty one.
  EXPECT_EQ(parse_money(s.get_string("bank")).value_or(-1), c.want_bank);
  EXPECT_EQ(s.get_int("savecredits"), 0);
  EXPECT_EQ(s.get_string("savebank"), "0");
}

// "Broke" means no credits and less than one pound: 0.99 brings 50 new credits and keeps the 0.99,
// while 1.0 brings none. Parked money replaces the current money, so 30 and 4.0 give way to 12 and
// 3.5. Negative credits count as 0 before the broke test, so -7 with 3.0 in the bank starts with 0
// credits.
INSTANTIATE_TEST_SUITE_P(Cases, MenuQuickGame,
                         ::testing::Values(QuickCase{0, 0.99, 0, 0, 50, 0.99},  // broke: fresh start
                                           QuickCase{0, 1.0, 0, 0, 0, 1.0},     // a pound left: no
                                           QuickCase{7, 2.5, 0, 0, 7, 2.5},
                                           QuickCase{30, 4.0, 12, 3.5, 12, 3.5},  // the parked game
                                           QuickCase{-7, 0, 0, 0, 50, 0},         // damaged: none, so broke
                                           QuickCase{-7, 3.0, 0, 0, 0, 3.0}));

// A challenge plays with its own 50 credits. The current 23 credits and 4.5 move to the save keys,
// where the next quick game finds them.
TEST(MenuChallenge, ParksTheQuickGameAndStartsWithFifty) {
  Menu menu([](Store& s) {
    first_run_record(s);
    s.set_string("playername", "Jo");
    s.set_int("credits", 23);
    s.set_string("bank", "4.5");
  });
  menu.start();
  menu.engine.tap("ChallenegeButton");
  Store& s = menu.engine.store();
  EXPECT_EQ(menu.scene(), "Main");
  EXPECT_EQ(s.get_string("game_type"), "leaderboard");
  EXPECT_EQ(s.get_int("credits"), 50);
  EXPECT_EQ(s.get_int("savecredits"), 23);
  EXPECT_EQ(s.get_string("savebank"), "4.5");
}

// The save keys hold only one game. When they already hold one, the current money is dropped
// instead of parked, or the waiting 12 and 3.5 would be lost.
TEST(MenuChallenge, AWaitingQuickGameStaysUnchanged) {
  Menu menu([](Store& s) {
    first_run_record(s);
    s.set_string("playername", "Jo");
    s.set_int("credits", 3);  // an interrupted challenge's money: dropped
    s.set_string("bank", "9");
    s.set_int("savecredits", 12);
    s.set_string("savebank", "3.5");
  });
  menu.start();
  menu.engine.tap("ChallenegeButton");
  Store& s = menu.engine.store();
  EXPECT_EQ(s.get_int("credits"), 50);
  EXPECT_EQ(s.get_string("bank"), "0");
  EXPECT_EQ(s.get_int("savecredits"), 12);
  EXPECT_EQ(s.get_string("savebank"), "3.5");
}

TEST(MenuChallenge, NeedsANetworkAndARegisteredName) {
  {
    Menu menu;
    auto& m = menu.start();
    // Cut off after the start: the button looks at the network when it is pressed. The name is a
    // temporary one here too, yet it is the network panel that opens.
    menu.engine.device().set_network(false);
    menu.engine.log().take();
    menu.engine.tap("ChallenegeButton");
    EXPECT_EQ(menu.scene(), "MainMenu");
    EXPECT_TRUE(m.panel_nointernet.shown());
    EXPECT_EQ(menu.engine.log().take(), std::vector<std::string>{"Error. Check internet connection!"});
    // Closing the panel must also lift the blackout behind it.
    menu.engine.tap("close_panel");
    EXPECT_FALSE(m.panel_nointernet.shown());
    EXPECT_FALSE(m.blackout.shown());
  }
  {
    Menu menu;  // the first-run record has no name: a temporary one is made
    auto& m = menu.start();
    menu.engine.tap("ChallenegeButton");
    EXPECT_EQ(menu.scene(), "MainMenu");
    EXPECT_TRUE(m.panel_entername.shown());
    EXPECT_TRUE(m.blackout.shown());
  }
  {
    Menu menu([](Store& s) {
      first_run_record(s);
      s.set_string("playername", "Al");  // short, but not a temporary one
    });
    menu.start();
    menu.engine.tap("ChallenegeButton");
    EXPECT_EQ(menu.scene(), "Main");
  }
}

TEST(MenuBoards, OpenOnlyWithANetwork) {
  // A fresh menu for each button, so a panel left open by one can't satisfy the check for the
  // other.
  for (const char* button : {"LocalButton", "GlobalButton"}) {
    Menu menu;
    auto& m = menu.start();
    menu.engine.device().set_network(false);
    menu.engine.tap(button);
    EXPECT_EQ(menu.scene(), "MainMenu");
    EXPECT_TRUE(m.panel_nointernet.shown());
  }
  Menu menu;
  menu.start();
  menu.engine.tap("StatisticsButton");
  EXPECT_EQ(menu.scene(), "Statistics");
}

TEST(MenuSound, TheSwitchStoresOnlyItsKey) {
  Menu menu;
  auto& m = menu.start();
  menu.sounds();
  menu.engine.tap("sound_off");
  // Switching off only stops the music, without a click. Switching on starts it again, also
  // without one.
  EXPECT_EQ(menu.sounds(), std::vector<std::string>{"stop "});
  EXPECT_EQ(menu.engine.store().get_string("sound_status"), "off");
  // The two buttons work as a pair: each press redraws both, so that one looks active and the
  // other not.
  EXPECT_EQ(m.soundonbutton.sprite(), "on_deactive");
  EXPECT_EQ(m.soundoffbutton.sprite(), "off_active");
  menu.engine.tap("sound_on");
  EXPECT_EQ(menu.sounds(), std::vector<std::string>{"play loop102"});
  EXPECT_EQ(m.soundonbutton.sprite(), "on_active");
  EXPECT_EQ(menu.engine.store().get_string("sound_status"), "on");
}

// Every address is different, so the device's list of opened links shows which button opened which
// one, and in what order.
GameSettings with_links() {
  GameSettings g;
  g.menu.website = "https://maker.test/";
  g.menu.facebook = "https://social.test/maker";
  g.menu.twitter = "https://other.test/maker";
  g.menu.store_list = "https://store.test/maker";
  g.menu.review = "https://store.test/pubfruit";
  return g;
}

TEST(MenuLinks, SoundOffLeavesOnlyTheTwoAlwaysClickingButtons) {
  Menu menu(
      [](Store& s) {
        first_run_record(s);
        s.set_string("sound_status", "off");
      },
      with_links());
  menu.start();
  // The flag says whether the button clicks although the sound is off. The links open either way,
  // as the list after the loop shows.
  const std::pair<const char*, bool> cases[] = {{"WebsiteButton", false},
                                                {"FacebookButton", true},
                                                {"TwitterButton", false},
                                                {"LinkButton", true},
                                                {"review_button", false}};
  for (const auto& [button, clicks] : cases) {
    menu.sounds();
    menu.engine.tap(button);
    EXPECT_EQ(menu.sounds().size(), clicks ? 1u : 0u) << button;
  }
  EXPECT_EQ(menu.engine.device().links,
            (std::vector<std::string>{"https://maker.test/", "https://social.test/maker", "https://other.test/maker",
                                      "https://store.test/maker", "https://store.test/pubfruit"}));
}

// Out of the box no address is set: the five buttons are shown disabled and
// open nothing.
TEST(MenuLinks, ButtonsWithoutAnAddressAreDisabledAndOpenNothing) {
  // The default settings are used here, with no link set.
  Menu menu;
  menu.start();
  for (const char* button : {"WebsiteButton", "FacebookButton", "TwitterButton", "LinkButton", "review_button"}) {
    Button& b = menu.engine.scene()->button(button);
    EXPECT_FALSE(b.enabled()) << button;
    EXPECT_LT(b.color().r, 0.5f) << button << " is not shown dark";
    // Pressing a disabled button must do nothing at all: no link is opened, and the status line
    // for a failed link stays hidden.
    menu.engine.tap(button);
  }
  EXPECT_TRUE(menu.engine.device().links.empty());
  EXPECT_FALSE(menu.engine.scene()->control("link_status").visible());
}

TEST(MenuLinks, ALinkThatCannotBeOpenedIsSaidAndLogged) {
  Menu menu(first_run_record, with_links());
  menu.start();
  // Makes the device refuse to open links, so the press takes the failure path.
  menu.engine.device().links_open = false;
  menu.engine.log().take();
  menu.engine.tap("TwitterButton");
  const Control& status = menu.engine.scene()->control("link_status");
  EXPECT_TRUE(status.visible());
  EXPECT_EQ(status.text(), "The link could not be opened.");
  EXPECT_EQ(menu.engine.log().take(), std::vector<std::string>{"could not open the link https://other.test/maker"});
}

TEST(MenuQuit, BackKeyAsksAndYesQuits) {
  Menu menu;
  auto& m = menu.start();
  menu.engine.back();
  // The key press is handled in a frame, so the panel can't be checked before one has run.
  menu.engine.frames(1);
  EXPECT_TRUE(m.panel_quitgame.shown());
  menu.engine.tap("no_button");
  EXPECT_FALSE(m.panel_quitgame.shown());
  EXPECT_FALSE(menu.engine.device().quit_requested);
  // Answering no must leave the key working: the panel has to open a second time before yes can be
  // pressed.
  menu.engine.back();
  menu.engine.frames(1);
  menu.engine.tap("yes_button");
  EXPECT_TRUE(menu.engine.device().quit_requested);
}

TEST(MenuReset, TakesTheCountThenOneLess) {
  MenuSettings settings;
  settings.reset_count = 3;
  headless::Engine engine;
  // The menu is registered by hand so that it gets a reset count of 3 in place of the default.
  engine.director().register_scene("MainMenu", SceneDef{menu_layout(), [settings](Scene& s) {
                                                          return std::make_unique<MenuController>(s, settings);
                                                        }});
  first_run_record(engine.store());
  engine.store().set_string("playername", "Jo");
  engine.store().set_string("currency_selection", "usd");
  engine.store().set_int("credits", 31);
  engine.start("MainMenu");
  auto* m = engine.controller_as<MenuController>();
  engine.tap("reset_button");
  engine.tap("reset_button");
  // Two presses are one short of the count, so nothing has changed yet.
  EXPECT_EQ(engine.store().get_string("currency_selection"), "usd");
  engine.tap("reset_button");  // the third press resets
  EXPECT_FALSE(engine.store().get("currency_selection").has_value());
  EXPECT_EQ(engine.store().get_string("playername"), "");
  // The reset clears the currency and the name but keeps the money and the first-run mark, so the
  // next start is not taken for a first run.
  EXPECT_EQ(engine.store().get_int("credits"), 31);
  EXPECT_EQ(engine.store().get_int("firstrun"), 1);
  EXPECT_EQ(m->ab, 1);
  // The currency is put back so that the second reset has something to remove.
  engine.store().set_string("currency_selection", "usd");
  engine.tap("reset_button");
  engine.tap("reset_button");  // one press fewer the second time
  EXPECT_FALSE(engine.store().get("currency_selection").has_value());
}

}  // namespace
}  // namespace pf

namespace pf {
namespace {

// Answers the pending request whose address ends with `path`.
int request_to(headless::Engine& e, std::string_view path) {
  // Returns the id of the first pending request whose address ends with the path. The length is
  // compared first, since the subtraction would wrap around for an address shorter than the path.
  for (const auto& r : e.http().pending())
    if (r.url.size() >= path.size() && r.url.compare(r.url.size() - path.size(), path.size(), path) == 0) return r.id;
  // Second try for addresses with a query after the path: "history.php" is followed by
  // "?action=1&..." and so is found only here.
  for (const auto& r : e.http().pending())
    if (r.url.find(path) != std::string::npos) return r.id;
  // 0 stands for no match, so tests check the id against 0 before they rely on it.
  return 0;
}

TEST(MenuOnline, TheLatestWinnerLineEndsOnTheLastEntry) {
  Menu menu;
  auto& m = menu.start();
  const int id = request_to(menu.engine, "/android/history.php?action=1&game=moravel&Platform=Android&online=1");
  ASSERT_NE(id, 0);
  // The answer has the same form as the boards': a status, then "name=score" entries. Of the
  // three, the line ends on the last, Al, whose 12.5 is shown as it came.
  menu.engine.http().reply(id, "0:Jo=1250:Sam=300:Al=12.5");
  EXPECT_EQ(m.winnerlabel.text(), "Al with £12.5");
}

TEST(MenuOnline, AFailedHistoryLeavesTheLineAndLogs) {
  Menu menu;
  auto& m = menu.start();
  // A known text, so that a line left alone can be told from one written again.
  m.winnerlabel.set_text("before");
  menu.engine.log().take();
  menu.engine.http().fail(request_to(menu.engine, "history.php"), "timed out");
  EXPECT_EQ(m.winnerlabel.text(), "before");
  EXPECT_EQ(menu.engine.log().take(), std::vector<std::string>{"Something went wrong\ntimed out"});
}

TEST(MenuOnline, LeavingTheMenuDropsTheHandlersOfItsRequests) {
  Menu menu;
  menu.start();
  // The id is taken while the menu is open. The request outlives the scene; only its handler goes
  // away.
  const int history = request_to(menu.engine, "history.php");
  menu.engine.tap("StatisticsButton");
  ASSERT_EQ(menu.scene(), "Statistics");
  menu.engine.log().take();
  EXPECT_TRUE(menu.engine.http().fail(history, "late"));  // the answer still comes
  EXPECT_TRUE(menu.engine.log().take().empty());          // and nobody hears it
}

TEST(MenuOnline, TheTemporaryNameIsRegisteredEvenOffline) {
  Menu menu;
  // Set before the start, and the request is still made: registering the name does not wait for a
  // network.
  menu.engine.device().set_network(false);
  menu.engine.random().queue(6);
  menu.start();
  const int id = request_to(menu.engine, "/android/checkname.php");
  ASSERT_NE(id, 0);
  const auto& fields = menu.engine.http().pending().back().fields;
  // Guards the index below. The name is the fourth field.
  ASSERT_GE(fields.size(), 4u);
  EXPECT_EQ(fields[3], (std::pair<std::string, std::string>{"playername", "PLA7"}));
}

// Opens the menu with the temporary name PLA77 and presses the challenge button, so each test
// begins on the name panel. The current money is 20 credits and 2.5; the arguments set the parked
// game, and 0 means that none waits. The base constructor runs the lambda at once, so the
// `savebank` pointer is not needed later.
struct NamePanel : Menu {
  explicit NamePanel(int savecredits = 0, const char* savebank = "0")
      : Menu([=](Store& s) {
          first_run_record(s);
          s.set_string("playername", "PLA77");
          s.set_int("credits", 20);
          s.set_string("bank", "2.5");
          s.set_int("savecredits", savecredits);
          s.set_string("savebank", savebank);
        }) {
    start();
    engine.tap("ChallenegeButton");
  }
  // Puts the text straight into the field, so no typing rules apply before the button is pressed.
  void submit(const std::string& typed) {
    m->inputfield.set_text(typed);
    engine.tap("submit_button");
  }
  // A frame follows the answer, so that a change of scene has happened by the time the test looks.
  void answer_check(const char* body) {
    engine.http().reply(request_to(engine, "/android/checkname.php"), body);
    engine.frames(1);
  }
};

TEST(MenuNames, AnAcceptedNameStartsTheChallenge) {
  NamePanel p;
  ASSERT_TRUE(p.m->panel_entername.shown());
  p.submit("Jo:e,=");
  // The cleaned name is held by the controller as soon as it is submitted, before the service has
  // answered.
  EXPECT_EQ(p.m->playername, "Joe");
  p.answer_check("OK");
  Store& s = p.engine.store();
  EXPECT_EQ(p.scene(), "Main");
  EXPECT_EQ(s.get_string("playername"), "Joe");
  EXPECT_EQ(s.get_string("game_type"), "leaderboard");
  EXPECT_EQ(s.get_int("credits"), 50);
  EXPECT_EQ(s.get_string("bank"), "0");
  // With no game waiting, the 20 credits and 2.5 are parked, just as when a registered player
  // presses the challenge button.
  EXPECT_EQ(s.get_int("savecredits"), 20);
  EXPECT_EQ(s.get_string("savebank"), "2.5");
}

TEST(MenuNames, AcceptedOrClaimedKeepAWaitingQuickGame) {
  for (bool claim : {false, true}) {
    NamePanel p(12, "3.5");
    p.submit("Joe");
    if (claim) {
      // The claim is offered only after a refusal, so this path needs the "taken" answer first.
      p.answer_check("taken");
      p.engine.tap("claim_button");
    } else {
      p.answer_check("OK");
    }
    Store& s = p.engine.store();
    EXPECT_EQ(p.scene(), "Main");
    // The parked 12 and 3.5 must survive both ways into the challenge, while the current 20 and
    // 2.5 are dropped.
    EXPECT_EQ(s.get_int("savecredits"), 12) << claim;
    EXPECT_EQ(s.get_string("savebank"), "3.5") << claim;
    EXPECT_EQ(s.get_int("credits"), 50);
  }
}

TEST(MenuNames, ATakenOrFailedCheckOffersTheClaim) {
  // Only the exact text "OK" accepts a name. Other case, a trailing space or line break and an
  // empty body all count as taken.
  for (const char* body : {"ok", "OK\n", "OK ", ""}) {
    NamePanel p;
    p.submit("Joe");
    p.answer_check(body);
    EXPECT_EQ(p.scene(), "MainMenu") << body;
    EXPECT_TRUE(p.m->claimbutton.shown());
    EXPECT_EQ(p.m->label1.text(),
              "Sorry, that name is taken.  If this is your name from a previous install, you may claim it.  "
              "Otherwise, please choose another name.");
    EXPECT_EQ(p.m->label1.color(), (Rgba{1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f}));
  }
  NamePanel p;
  p.submit("Joe");
  // A request that fails ends in the same offer as a taken name, so a player without a connection
  // can still go on.
  p.engine.http().fail(request_to(p.engine, "/android/checkname.php"), "no route");
  EXPECT_TRUE(p.m->claimbutton.shown());
}

// A name the boards refuse outright (a look-alike of another script) could
// never score, so claiming it is not offered.
TEST(MenuNames, ANameTheServiceRefusesIsSaidUnusableAndNotOfferedForAClaim) {
  NamePanel p;
  p.submit("Joe");
  // Status 400 is told apart from other failures: it means that the name itself was refused, so no
  // claim button appears.
  p.engine.http().fail(request_to(p.engine, "/android/checkname.php"), "HTTP status 400");
  EXPECT_EQ(p.scene(), "MainMenu");
  EXPECT_FALSE(p.m->claimbutton.shown());
  EXPECT_EQ(p.m->label1.text(), "That name cannot be used: the leaderboards refuse it.");
}

TEST(MenuNames, RefusedNamesNeverReachTheService) {
  for (const char* typed : {"", " ", "Enter Name", ":,:"}) {
    NamePanel p;
    // Requests from the menu's start may still be pending, so the count is compared with this one
    // and not with zero.
    const auto before = p.engine.http().pending().size();
    p.submit(typed);
    EXPECT_EQ(p.engine.http().pending().size(), before) << typed;
    EXPECT_EQ(p.m->label1.text(), "You must enter a name to continue..");
  }
}

// What the service would refuse is refused on the panel, with the reason,
// before any request, by the same rule the service applies; what it takes
// (24 bytes, however many letters) goes to the check.
TEST(MenuNames, TheNameFieldTakesWhatTheServiceTakes) {
  // The limit is in bytes, not letters: "ë" takes two, so the name with seven digits has 24 bytes
  // and passes, while an eighth digit makes 25. A tab and a byte that is not valid UTF-8 are
  // refused too. The last literal is split because the "b" after \xFF would otherwise be read as
  // part of the escape.
  struct Case {
    std::string typed;
    bool sent;
  } cases[] = {
      {std::string(24, 'a'), true},
      {std::string(25, 'a'), false},
      {std::string(30, 'J'), false},
      {"Zo\xC3\xAB Smith-Jones 1234567", true},  // 24 bytes, 23 letters
      {"Zo\xC3\xAB Smith-Jones 12345678", false},
      {"tab\there", false},
      {"bad\xFF"
       "byte",
       false},
  };
  for (const auto& c : cases) {
    // The claim button has to apply the same rule, or a refused name could get in that way.
    for (const char* button : {"submit_button", "claim_button"}) {
      NamePanel p;
      const auto before = p.engine.http().pending().size();
      p.m->inputfield.set_text(c.typed);
      p.engine.tap(button);
      const auto refusal = online::name_refusal(c.typed);
      // An empty result means that the name is accepted. This ties each case to the shared rule
      // before the panel is checked against it.
      ASSERT_EQ(!refusal, c.sent) << c.typed;
      // The checks below concern refusals only.
      if (c.sent) continue;
      EXPECT_EQ(p.engine.http().pending().size(), before) << c.typed << " " << button;
      EXPECT_EQ(p.scene(), "MainMenu") << c.typed << " " << button;
      EXPECT_EQ(p.m->label1.text(), name_refusal_text(*refusal)) << c.typed;
      EXPECT_FALSE(online::valid_player_name(c.typed)) << "the service refuses it too";
    }
  }
}

TEST(MenuNames, AClaimWithAnEmptyFieldStartsTheGameAndTheNextMenuRenames) {
  NamePanel p;
  p.m->inputfield.set_text("");
  // An empty field is no obstacle to a claim: the game starts and the empty name is stored.
  p.engine.tap("claim_button");
  EXPECT_EQ(p.scene(), "Main");
  EXPECT_EQ(p.engine.store().get_string("playername"), "");
  // Queued before the menu starts again, since an empty name counts as temporary and is replaced
  // during the start: a draw of 99 gives PLA100.
  p.engine.random().queue(99);
  p.engine.start("MainMenu");
  EXPECT_EQ(p.engine.store().get_string("playername"), "PLA100");
}

}  // namespace
}  // namespace pf
