// The service's score and board answers: the parser, the screens' readings of
// it, and a leaderboard screen shown with the answer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "online/protocol.h"
#include "platform/headless/headless.h"
#include "scenes/game_scenes.h"

using namespace pf;

// Three flags from the input choose success or failure, the status check and the board; what
// remains is the service's answer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool ok = in.ConsumeBool();
  const bool must_be_zero = in.ConsumeBool();
  const bool weekly = in.ConsumeBool();
  const std::string body = in.ConsumeRemainingBytesAsString();

  const online::ScoreList list = online::parse_score_list(body);
  for (const auto& e : list.entries) {
    // Neither field of a parsed entry may still hold a colon.
    if (e.name.find(':') != std::string::npos || e.score.find(':') != std::string::npos) std::abort();
    (void)online::winner_text(e);
  }
  // The same body is placed in the second field for a failure and in the third for a success, with
  // the other left empty.
  HttpResult r{ok, ok ? "" : body, ok ? body : ""};
  const auto answer =
      online::read_board_answer(r, must_be_zero ? online::StatusCheck::MustBeZero : online::StatusCheck::Ignore);
  // Reading the answer may drop entries but must not yield more than the bare parser found in the
  // same body.
  if (answer.entries.size() > list.entries.size()) std::abort();
  headless::RecordingLog log;
  (void)online::latest_winner(r, log);
  (void)online::read_score_answer(r);
  (void)online::score_answer_log(r);
  (void)online::name_accepted(r);

  // The board on screen, rows and all.
  headless::Engine e;
  register_game_scenes(e.director());
  // The record is filled before the start, so the scene opens with a player name already stored.
  e.store().set_int("firstrun", 1);
  e.store().set_string("playername", "ANN");
  e.start(weekly ? "Leaderboard_Weekly" : "Leaderboard_Alltime");
  e.director().settle();
  // Loops over a copy, since answering a request may change the pending list.
  for (const auto& p : std::vector<headless::PendingRequest>(e.http().pending())) {
    if (ok) e.http().reply(p.id, body);
    else e.http().fail(p.id, body);
  }
  e.director().settle();
  e.advance(0.5);
  return 0;
}
