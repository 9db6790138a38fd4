// Score and spin submissions: the end of a challenge game sends the bank as
// the score and shows the answer's panel; every 25th spin sends a tally.
#include "machine/reel_controller.h"
#include "online/protocol.h"
#include "online/submissions.h"
#include "record/recall.h"

namespace pf {

namespace online {

std::string unsent_score_text(const std::string& name, int score) {
  return "Sorry " + name + ", your score of \xC2\xA3" + int_text(score) +
         " could not be sent just now.  It is kept, and will be sent when the leaderboard can be reached.";
}

std::string refused_score_text(const std::string& name, int score) {
  return "Sorry " + name + ", the leaderboard did not take your score of \xC2\xA3" + int_text(score) + ".";
}

bool send_unsent_score(Http& http, Store& store, std::string_view service_base, const Client& client, Log& log) {
  const auto unsent = record::load_unsent_score(store);
  if (!unsent) return false;
  http.post_form(std::string(service_base) + std::string(kWeeklyPath),
                 submit_score_fields(client, unsent->name, unsent->score), [&store, &log](const HttpResult& r) {
                   log.line(score_answer_log(r));
                   if (read_score_answer(r) != ScoreOutcome::Failed) record::drop_unsent_score(store);
                 });
  return true;
}

}  // namespace online

namespace {
online::Client client_of(const state::Service& m, Device& device) {
  return online::Client{m.game_version, m.game_platform, m.online, device.device_id()};
}
}  // namespace

void ReelController::bind_submissions() {
  game_version = online::kGameVersion;
  game_platform = online::kGamePlatform;
  URL = service_.service_base + std::string(online::kWeeklyPath);
  URL2 = service_.service_base + std::string(online::kAlltimePath);
  URL3 = service_.service_base + std::string(online::kSpinsPath);
}

void ReelController::_SubmitSpins(const std::string& name) {
  online::SpinTally t;
  t.totalspins = totalspins;
  t.bank = bank;
  t.savebank = savebank;
  t.win_bank = win_bank;
  t.money_in = money_in;
  t.money_out = money_out;
  t.cashbox = cashbox;
  t.hopper = hopper;
  // The answer is not read; a failed tally waits for the next 25 spins.
  scene.http().post_form(URL3, online::submit_spins_fields(client_of(*this, scene.device()), name, t),
                         [](const HttpResult&) {});
}

void ReelController::_SubmitScore(const std::string& name, int score) {
  {
    // 1. A higher score is kept whatever the service answers, and the score
    // itself until the service has answered it, with the challenge's end.
    StoreBatch batch(scene.store());
    if (currentscore < score) currentscore = score;
    save_data();
    record::keep_unsent_score(scene.store(), {name, score});
  }
  scene.http().post_form(URL, online::submit_score_fields(client_of(*this, scene.device()), name, score),
                         [this, score](const HttpResult& r) { score_answer(r, score); });
}

void ReelController::score_answer(const HttpResult& r, int score) {
  scene.log().line(online::score_answer_log(r));
  const auto outcome = online::read_score_answer(r);
  // Only a failure to deliver keeps the score for later; a refusal is final.
  if (outcome != online::ScoreOutcome::Failed) record::drop_unsent_score(scene.store());
  if (outcome == online::ScoreOutcome::Recorded) {
    playSound("clap");
    blackout.set_shown(true);
    panel_leaderboard_score.set_shown(true);
    score_yes.set_text("Congratulations, " + playername + "!  Your score of £" + online::int_text(score) +
                       " was updated on the weekly and all-time leaderboards!");
    return;
  }
  playSound("lose");
  blackout.set_shown(true);
  panel_leaderboard_end.set_shown(true);
  switch (outcome) {
    case online::ScoreOutcome::Failed: score_no.set_text(online::unsent_score_text(playername, score)); break;
    case online::ScoreOutcome::Refused: score_no.set_text(online::refused_score_text(playername, score)); break;
    default: score_no.set_text("Unlucky " + playername + ", you did not beat your current highscore..."); break;
  }
}

}  // namespace pf
