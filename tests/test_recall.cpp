// Game recall: a game closed at any moment of a spin, a collection, a
// transfer or a challenge opens again (through the main menu, as a restart
// does) and ends with the record the uninterrupted game ends with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "record_compare.h"
#include "record/money.h"
#include "online/protocol.h"
#include "scenes/main_menu.h"

namespace pf {
namespace {

using testing::Machine;
using testing::Record;
using testing::same_record;
using testing::show;

void copy_into(const Record& from, Store& to) {
  for (const auto& [k, v] : from) {
    if (const int* i = std::get_if<int>(&v)) to.set_int(k, *i);
    else to.set_string(k, std::get<std::string>(v));
  }
}

struct Play {
  const char* name;
  void (*record)(Store&);
  void (*play)(Machine&);  // what the player does once the machine is open
  double rest;             // by then the uninterrupted game is at rest
};

void quick_record(Store& s) {
  testing::first_run_record(s);
  s.set_string("playername", "Ann");
}

void challenge_record(Store& s) {
  quick_record(s);
  s.set_string("game_type", "leaderboard");
  s.set_int("challenge_under_way", 1);
  s.set_int("credits", 1);
  s.set_string("bank", "12.5");
  s.set_int("savecredits", 20);
}

void transfer_record(Store& s) {
  quick_record(s);
  s.set_int("credits", 0);
  s.set_string("bank", "10");
}

void losing_spin(Machine& mc) {
  inside::state(*mc.m).win_bank = -1000;  // the regulator keeps the line losing
  mc.rand({1, 2, 3});
  mc.engine.tap("StartButton");
}

void winning_spin(Machine& mc) {
  ReelController& m = *mc.m;
  inside::state(m).reel1pos = 9;
  inside::state(m).reel2pos = 1;
  inside::state(m).reel3pos = 1;
  inside::state(m).win_bank = 60;
  mc.rand({0, 3, 1});
  mc.engine.tap("StartButton");
}

void transfer(Machine& mc) { mc.engine.tap("TransferButton"); }

// Opens the machine on `record` (straight into the machine, or through the
// menu as a restart does) and lets the player's move run for `seconds`.
Record run(const Play& p, double seconds, const Record* resumed = nullptr, int* submissions = nullptr) {
  Machine mc([&](Store& s) {
    if (resumed) copy_into(*resumed, s);
    else p.record(s);
  });
  if (resumed) {
    // A game at rest stays on the menu; one under way is opened again.
    headless::MemoryStore kept;
    copy_into(*resumed, kept);
    const bool under_way = record::load_recall(kept, mc.engine.log()).under_way();
    mc.engine.start("MainMenu");
    mc.engine.advance(0.1);
    mc.m = mc.engine.controller_as<ReelController>();
    EXPECT_EQ(mc.m != nullptr, under_way) << p.name;
  } else {
    mc.start();
    mc.m->panel_leaderboard_start.set_shown(false);
    if (mc.m->view().credits > 0) mc.m->StartButton.set_enabled(true);
    p.play(mc);
  }
  mc.engine.advance(seconds);
  if (submissions) {
    *submissions = 0;
    for (const auto& r : mc.engine.http().pending())
      if (r.url.find("weekly.php") != std::string::npos) ++*submissions;
  }
  return mc.engine.store().dump();
}

TEST(Recall, AGameClosedAtAnyMomentEndsWithTheRecordOfTheUninterruptedGame) {
  const Play plays[] = {
      {"a losing spin", quick_record, losing_spin, 10},
      {"a winning spin", quick_record, winning_spin, 15},
      {"a transfer", transfer_record, transfer, 3},
      {"a challenge's last spin", challenge_record, losing_spin, 10},
  };
  for (const Play& p : plays) {
    int whole_submissions = 0;
    const Record whole = run(p, p.rest, nullptr, &whole_submissions);
    for (double at = 0.05; at < p.rest; at += 0.15) {
      SCOPED_TRACE(std::string(p.name) + ", closed at " + std::to_string(at) + " s");
      const Record closed = run(p, at);
      int submissions = 0;
      const Record resumed = run(p, p.rest, &closed, &submissions);
      ASSERT_TRUE(same_record(resumed, whole))
          << "\n  resumed: " << show(resumed) << "\n  whole:   " << show(whole) << "\n  closed:  " << show(closed);
      // A challenge's score goes once more after the restart, unless the
      // game that was closed had it answered (no answer comes here).
      EXPECT_EQ(submissions, whole_submissions);
    }
  }
}

// Leaving by the menu button with the reels still going, a win on the meter
// or a transfer half made: the record the menu gets holds what the
// uninterrupted game ends with (a feature's further offers aside).
TEST(Recall, LeavingMidSpinOrMidCountKeepsTheMoneyOfTheWholeSpin) {
  const Play plays[] = {
      {"a winning spin", quick_record, winning_spin, 15},
      {"a transfer", transfer_record, transfer, 3},
  };
  for (const Play& p : plays) {
    const Record whole = run(p, p.rest);
    for (double at : {0.3, 1.0, 2.5, 4.0, 5.5}) {
      if (at >= p.rest) continue;
      Machine mc(p.record);
      mc.start();
      mc.m->StartButton.set_enabled(true);
      p.play(mc);
      mc.engine.advance(at);
      mc.engine.tap("MenuButton");
      mc.engine.advance(0.1);
      const Record left = mc.engine.store().dump();
      for (const char* key : {"credits", "bank", "money_in", "money_out", "hopper", "totalspins"}) {
        auto value = [&](const Record& r) {
          for (const auto& kv : r)
            if (kv.first == key) return kv.second;
          return StoreValue{};
        };
        EXPECT_EQ(value(left), value(whole)) << p.name << ", left at " << at << " s: " << key;
      }
      EXPECT_FALSE(mc.engine.store().get("recall_phase")) << p.name << " " << at;
    }
  }
}

TEST(Recall, AChallengeClosedBetweenSpinsResumesAsAChallenge) {
  Machine mc([](Store& s) {
    challenge_record(s);
    s.set_int("credits", 30);
    s.set_string("bank", "4");
  });
  mc.engine.start("MainMenu");
  mc.engine.advance(0.1);
  auto* m = mc.engine.controller_as<ReelController>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->view().game_type, "leaderboard");
  EXPECT_EQ(m->view().credits, 30);
  EXPECT_EQ(m->view().bank, 4);
  EXPECT_FALSE(m->panel_leaderboard_start.shown()) << "no fresh 50 credits";
  EXPECT_TRUE(m->StartButton.enabled());
}

TEST(Recall, AnUndeliveredScoreIsSentWhenTheServiceIsNextReachedUntilItIsAnswered) {
  struct Case {
    const char* error;  // nullptr: answered
    bool kept;
  } cases[] = {{"timed out", true}, {"HTTP status 502", true}, {"HTTP status 400", false}, {nullptr, false}};
  for (const auto& c : cases) {
    Machine mc([](Store& s) {
      quick_record(s);
      s.set_int("unsent_score", 12);
      s.set_string("unsent_name", "Ann");
    });
    mc.engine.device().set_network(false);
    mc.engine.start("MainMenu");
    EXPECT_TRUE(mc.engine.http().pending().empty()) << "no network, nothing sent";
    mc.engine.device().set_network(true);
    mc.engine.start("MainMenu");
    const headless::PendingRequest* sent = nullptr;
    for (const auto& r : mc.engine.http().pending())
      if (r.url.find("weekly.php") != std::string::npos) sent = &r;
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(online::field_value(sent->fields, "playername"), "Ann");
    EXPECT_EQ(online::field_value(sent->fields, "score"), "12");
    const int id = sent->id;
    if (c.error) mc.engine.http().fail(id, c.error);
    else mc.engine.http().reply(id, "0:Score recorded");
    EXPECT_EQ(mc.engine.store().get("unsent_score").has_value(), c.kept) << (c.error ? c.error : "answered");
  }
}

TEST(Recall, AnOlderRecordOrADamagedRecallLoadsAtRest) {
  struct Case {
    const char* key;
    StoreValue value;
  } cases[] = {
      {"recall_phase", std::string("sideways")},
      {"recall_win", std::string("lots")},
      {"recall_win", std::string("-3")},
      {"recall_runs", 7},
  };
  for (const auto& c : cases) {
    Machine mc([&](Store& s) {
      quick_record(s);
      s.set_string("recall_phase", "collect");
      s.set_string("recall_win", "2");
      s.set_int("recall_runs", 1);
      if (const int* i = std::get_if<int>(&c.value)) s.set_int(c.key, *i);
      else s.set_string(c.key, std::get<std::string>(c.value));
    });
    mc.engine.start("MainMenu");
    mc.engine.advance(5);
    EXPECT_NE(mc.engine.controller_as<MenuController>(), nullptr) << c.key << ": nothing to finish";
    EXPECT_FALSE(mc.engine.log().take().empty()) << c.key << ": the log says why";
    EXPECT_EQ(mc.engine.store().get_string("bank"), "0") << c.key;
  }
  // A record from before recall has none of the keys: the menu stays.
  Machine old(quick_record);
  old.engine.start("MainMenu");
  EXPECT_NE(old.engine.controller_as<MenuController>(), nullptr);
}

}  // namespace
}  // namespace pf
