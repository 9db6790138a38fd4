// What goes over the wire to the leaderboard service and what comes back:
// the form of every request (fields in the order the service reads them),
// the history address, and the reading of every answer. All of it is plain
// functions, so it runs without a network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace pf::online {

inline constexpr std::string_view kGame = "moravel";

inline constexpr std::string_view kCheckNamePath = "/android/checkname.php";
inline constexpr std::string_view kHistoryPath = "/android/history.php";
inline constexpr std::string_view kWeeklyPath = "/android/weekly.php";
inline constexpr std::string_view kAlltimePath = "/android/alltime.php";
inline constexpr std::string_view kSpinsPath = "/android/spins.php";
// The development endpoints of the two boards, under the development address.
inline constexpr std::string_view kLocalWeeklyPath = "/leaderboard.php";
inline constexpr std::string_view kLocalAlltimePath = "/leaderboard_alltime.php";

// The exact answers the game looks for.
inline constexpr std::string_view kNameAccepted = "OK";
inline constexpr std::string_view kScoreLower = "0:Score was lower than before";

// What every request says of the game.
inline constexpr std::string_view kGameVersion = "1.21";
inline constexpr std::string_view kGamePlatform = "Android";

// What every request says about the game and the device.
struct Client {
  std::string game_version{kGameVersion};
  std::string game_platform{kGamePlatform};
  bool online = true;
  std::string uid;  // the device identifier
};

// Text forms of values in requests.
std::string int_text(long long v);     // decimal, "-" when negative, no grouping
std::string money_field(double v);     // the record's money text: 250, 12.5, 12.32
std::string online_text(bool online);  // "1" or "0"

// The sender's copy of the record that a name request carries.
struct NameCounters {
  int totalspins = 0;
  double money_in = 0, money_out = 0, cashbox = 0, hopper = 0;
};

// The machine's counters that the spin tally carries.
struct SpinTally {
  int totalspins = 0;
  double bank = 0, savebank = 0;
  double win_bank = 0, money_in = 0, money_out = 0, cashbox = 0, hopper = 0;
};

// _CheckName and _assign_temp_name: POST to checkname.php.
FormFields check_name_fields(const Client& c, std::string_view name, const NameCounters& n);
// The board fetches of the weekly and all-time screens: POST to weekly.php
// or alltime.php (or their development endpoints).
FormFields board_fetch_fields(const Client& c, std::string_view viewer);
// _SubmitScore: POST to weekly.php.
FormFields submit_score_fields(const Client& c, std::string_view name, int score);
// _SubmitSpins: POST to spins.php. "bank" is savebank when it is strictly
// greater, else bank.
FormFields submit_spins_fields(const Client& c, std::string_view name, const SpinTally& t);

// Percent-encoding of every byte but A-Z a-z 0-9 - . _ ~ (the same escaping
// the HTTP client uses for form bodies).
std::string url_escape(std::string_view text);

// The history GET address (base + "/android/history.php?action=1&game=moravel
// &Platform=...&online=..."); each value is escaped, so plain values go as
// they are.
std::string history_url(std::string_view base, const Client& c);

// --- answers ---

// One entry of a score list; the score is shown as received.
struct ScoreEntry {
  std::string name;
  std::string score;
  bool operator==(const ScoreEntry&) const = default;
};

struct ScoreList {
  std::string status;               // the first element
  std::vector<ScoreEntry> entries;  // every entry up to the first element without "="
};

// Splits a score list body: elements at every ":" (empty ones count), the
// first the status, the rest "name=score" entries until one holds no "=".
ScoreList parse_score_list(std::string_view body);

// Whether a name check answer accepts the name: the body is exactly "OK".
// A failed request never does.
bool name_accepted(const HttpResult& r);

enum class StatusCheck { Ignore, MustBeZero };

// A board or history answer as the screen takes it: the entries to show and
// the log lines the answer gives. A failed request gives "Something went
// wrong\n" + the error; with MustBeZero a status other than "0" gives the
// body + "\nThere were no scores returned!!!" and no entries.
struct BoardAnswer {
  std::vector<ScoreEntry> entries;
  std::vector<std::string> log;
};
BoardAnswer read_board_answer(const HttpResult& r, StatusCheck check);

// The text of the menu's latest-winner line for an entry: name + " with £" + score.
std::string winner_text(const ScoreEntry& e);

// The latest-winner line from a history answer: the last entry's text, or
// nullopt when the label keeps its text (a failed request, a status other
// than "0", no entries). The answer's log lines go to `log`.
std::optional<std::string> latest_winner(const HttpResult& r, Log& log);

// The HTTP status a failed request's error names ("HTTP status 503" from the
// desktop's client, "HTTP 503" from the browser's), or nullopt when the
// request got no answer at all.
std::optional<int> http_status(std::string_view error);

// The score submission answer. Failed: no answer, or the service could not
// take it then (a 5xx, 408 or 429), so it may be sent again; Refused: the
// service answered that it will not take it (any other 4xx), which is final.
enum class ScoreOutcome { Failed, Refused, Lower, Recorded };
ScoreOutcome read_score_answer(const HttpResult& r);
// Its log line: "Something went wrong while submitting the score", or
// "Results from SubmitScore\n" + the body.
std::string score_answer_log(const HttpResult& r);

// --- the service's side of the same wire ---

// What the service answers a score that beats the player's best, a name
// held by another device, and a spin tally. None of them is kScoreLower or
// kNameAccepted.
inline constexpr std::string_view kScoreRecorded = "0:Score recorded";
inline constexpr std::string_view kNameTaken = "Taken";
inline constexpr std::string_view kTallyKept = "0";
// A score above what a challenge plausibly reaches waits for the operator;
// the game reads it as recorded.
inline constexpr std::string_view kScoreHeld = "0:Score held for review";

// A name is 1 to 24 bytes of well-formed UTF-8 with at least one visible
// character, no ":", ",", "=", no control characters and no direction
// controls (which would turn the rest of a board line around). The game's
// name field and the service both ask this one function: nullopt when the
// name may be used, otherwise a short reason to show the player.
inline constexpr std::size_t kMaxNameBytes = 24;
std::optional<std::string> name_refusal(std::string_view name);
bool valid_player_name(std::string_view name);  // !name_refusal(name)

// Why the service would refuse `name` ("" and spaces aside, which the
// panel asks for itself), or nullopt when it takes it: at most 24 bytes;
// none of ':' ',' '=' or control characters.
std::optional<std::string> name_refusal(std::string_view name);

// The largest score a submission may carry: far above any bank a challenge
// game of 50 credits can reach, so only a forged or broken request meets it.
inline constexpr long long kMaxScore = 1'000'000;

// The requests the service reads, each with the fields the game's builders
// above write (so the two sides cannot drift apart).
enum class RequestKind { CheckName, BoardFetch, SubmitScore, SubmitSpins };
const std::vector<std::string>& field_names(RequestKind kind);
// The query keys of the history address, in order.
const std::vector<std::string>& history_keys();

// Undoes form encoding ("+" is a space, %XX a byte); nullopt for a broken
// escape.
std::optional<std::string> url_unescape(std::string_view text);
// A form body or a query string split at "&" and "=", each part unescaped;
// nullopt when a part has no "=" or a broken escape. An empty text is no
// fields.
std::optional<FormFields> parse_form(std::string_view body);

// A request's fields against the list its kind expects: each exactly once,
// nothing else. The answer is empty when the form fits, else what is wrong.
std::string check_fields(const FormFields& form, const std::vector<std::string>& expected);
// The value of a field (the first of that name), or "" when it is absent.
std::string_view field_value(const FormFields& form, std::string_view name);

// A game request as the service reads it: its form read once, checked
// against its kind's fields, and every value in its own type.
struct GameRequest {
  RequestKind kind = RequestKind::BoardFetch;
  Client client;
  std::string name;  // playername (for a board fetch, the viewer's; not kept)
  long long score = 0;
  long long spins = 0, ads_shown = 0, ads_clicked = 0;
  double bank = 0, win_bank = 0, money_in = 0, money_out = 0, cashbox = 0, hopper = 0;
};
struct ReadRequest {
  std::optional<GameRequest> request;
  std::string error;  // why there is none
};
// Reads a form body as the one of `kinds` its "action" names (a board
// fetch is action 1, every other request action 0).
ReadRequest read_request(std::string_view body, const std::vector<RequestKind>& kinds);

// A whole decimal integer with an optional "-", no spaces or signs else;
// nullopt when the text is not one or is beyond +-10^15.
std::optional<long long> parse_whole(std::string_view text);
// Money text as the game writes it: decimal digits with an optional "-" and
// one ".", at most 15 significant digits; nullopt otherwise.
std::optional<double> parse_money_field(std::string_view text);

// A board answer: "0" then ":name=score" for each entry in order. A name is
// written without the characters that would break the form (":", "=",
// control characters), so the answer reads back as the same entries
// whatever was stored.
std::string board_body(const std::vector<ScoreEntry>& entries);

}  // namespace pf::online
