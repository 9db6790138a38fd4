// The wire forms of the leaderboard service and the reading of its answers.
#include <gtest/gtest.h>

#include "online/names.h"
#include "online/protocol.h"
#include "platform/headless/headless.h"

namespace {

using namespace pf;
using namespace pf::online;

// In order: the game version, the platform, the online switch and the device's uid, as the
// expected fields below show.
const Client kClient{"1.21", "Android", true, "dev-7"};

// FormFields is an ordered list of pairs, so the comparison covers the position of each field as
// well as its name and text. A builder that only swaps two fields fails.
TEST(Protocol, EveryRequestHasItsFieldsInOrderWithTheirTextForms) {
  // 0.1 + 0.2 is slightly more than 0.3 in binary floating point, yet the cashbox must go out as
  // "0.3". Sums of money pick up such errors, and the text form has to round them away.
  const NameCounters counters{321, 200, 160.5, 0.1 + 0.2, 250};
  SpinTally tally;
  tally.totalspins = 1000;
  tally.bank = 3.5;
  tally.savebank = 0;
  // The same rounding inside a tally: the tiny excess must not appear, so "12.32" is sent.
  tally.win_bank = 12.32 + 1e-14;
  tally.money_in = 700;
  tally.money_out = 560.25;
  tally.cashbox = 12;
  tally.hopper = 250;

  struct Case {
    const char* what;
    FormFields got;
    FormFields want;
  } cases[] = {
      {"check name",
       check_name_fields(kClient, "Jo", counters),
       {{"action", "0"},
        {"game", "moravel"},
        {"online", "1"},
        {"playername", "Jo"},
        {"spins", "321"},
        {"money_in", "200"},
        {"money_out", "160.5"},
        {"cashbox", "0.3"},
        {"hopper", "250"},
        {"game_platform", "Android"},
        {"game_version", "1.21"},
        {"uid", "dev-7"}}},
      {"board fetch",
       board_fetch_fields(kClient, "Sam"),
       {{"action", "1"},
        {"online", "1"},
        {"playername", "Sam"},
        {"game", "moravel"},
        {"game_platform", "Android"},
        {"game_version", "1.21"},
        {"uid", "dev-7"}}},
      {"submit score",
       submit_score_fields(kClient, "Jo", 12),
       {{"action", "0"},
        {"game", "moravel"},
        {"online", "1"},
        {"playername", "Jo"},
        {"score", "12"},
        {"game_platform", "Android"},
        {"game_version", "1.21"},
        {"uid", "dev-7"}}},
      {"submit spins",
       submit_spins_fields(kClient, "Jo", tally),
       {{"action", "0"},
        {"game", "moravel"},
        {"online", "1"},
        {"playername", "Jo"},
        {"spins", "1000"},
        {"bank", "3.5"},
        {"win_bank", "12.32"},
        {"ads_shown", "0"},
        {"ads_clicked", "0"},
        {"money_in", "700"},
        {"money_out", "560.25"},
        {"cashbox", "12"},
        {"hopper", "250"},
        {"game_platform", "Android"},
        {"game_version", "1.21"},
        {"uid", "dev-7"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(Protocol, OnlineSwitchAndNegativeNumbersAsText) {
  Client offline = kClient;
  offline.online = false;
  // The switch travels as "1" or "0". It is checked by position, which differs between requests:
  // index 2 in the name check, index 1 in the board fetch.
  EXPECT_EQ(check_name_fields(offline, "Jo", {})[2], (std::pair<std::string, std::string>{"online", "0"}));
  EXPECT_EQ(board_fetch_fields(offline, "Jo")[1].second, "0");
  EXPECT_EQ(submit_score_fields(kClient, "Jo", -3)[4].second, "-3");
  // Whole numbers carry no thousands separator.
  EXPECT_EQ(int_text(1234567), "1234567");
}

// A tally has two banks but the form has one bank field, so the larger is sent: 2 and 7.5 give
// "7.5" in either order. Index 5 follows the action, game, online, playername and spins fields.
TEST(Protocol, SpinTallySendsTheLargerBankAndBankWhenEqual) {
  struct Case {
    double bank, savebank;
    const char* sent;
  } cases[] = {{2, 7.5, "7.5"}, {7.5, 2, "7.5"}, {4, 4, "4"}, {0, 0, "0"}};
  for (const auto& c : cases) {
    SpinTally t;
    t.bank = c.bank;
    t.savebank = c.savebank;
    FormFields f = submit_spins_fields(kClient, "Jo", t);
    EXPECT_EQ(f[5].first, "bank");
    EXPECT_EQ(f[5].second, c.sent) << c.bank << " " << c.savebank;
  }
}

// The path is appended directly to the base address, which therefore has no slash at its end. This
// query spells Platform with a capital and carries neither version nor uid, unlike the forms.
TEST(Protocol, HistoryAddressIsThePlainQuery) {
  EXPECT_EQ(history_url("https://lb.example", kClient),
            "https://lb.example/android/history.php?action=1&game=moravel&Platform=Android&online=1");
  Client offline = kClient;
  offline.online = false;
  EXPECT_EQ(history_url("https://lb.example", offline),
            "https://lb.example/android/history.php?action=1&game=moravel&Platform=Android&online=0");
}

TEST(Protocol, EscapingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(url_escape("AZaz09-._~"), "AZaz09-._~");
  // A space becomes %20 and a plus sign %2B, so the two stay distinct even for a reader that takes
  // "+" as a space.
  EXPECT_EQ(url_escape("Jo & Sam=1:2,3 +%/?"), "Jo%20%26%20Sam%3D1%3A2%2C3%20%2B%25%2F%3F");
  EXPECT_EQ(url_escape("\xC2\xA3"), "%C2%A3");  // the pound sign in UTF-8
  // The length is given explicitly, since a plain C string would end at the zero byte and be
  // escaped as empty text.
  EXPECT_EQ(url_escape(std::string_view("\0", 1)), "%00");
}

// The text up to the first colon is the status, and it is returned without being judged. The rest
// is split at colons into name=score elements. Scores stay text, so "12.5" and "  7 " come back
// unchanged, spaces included.
TEST(Protocol, ScoreListParsing) {
  struct Case {
    const char* body;
    const char* status;
    std::vector<ScoreEntry> entries;
  } cases[] = {
      {"0:Jo=1250:Sam=300", "0", {{"Jo", "1250"}, {"Sam", "300"}}},
      {"0", "0", {}},
      {"", "", {}},
      {"1:Jo=5", "1", {{"Jo", "5"}}},
      {"error word:Jo=5", "error word", {{"Jo", "5"}}},
      {"0:Jo=12.5", "0", {{"Jo", "12.5"}}},
      // An element without "=" ends the list; the entries before it stay.
      {"0:Jo=1:broken:Sam=2", "0", {{"Jo", "1"}}},
      // An empty element is an element, and holds no "=".
      {"0::Jo=1", "0", {}},
      {"0:Jo=1:", "0", {{"Jo", "1"}}},
      // The score runs to the second "=".
      {"0:Jo=1=2", "0", {{"Jo", "1"}}},
      {"0:=5:Jo=", "0", {{"", "5"}, {"Jo", ""}}},
      {"0: Jo =  7 ", "0", {{" Jo ", "  7 "}}},
  };
  for (const auto& c : cases) {
    ScoreList l = parse_score_list(c.body);
    EXPECT_EQ(l.status, c.status) << c.body;
    EXPECT_EQ(l.entries, c.entries) << c.body;
  }
}

TEST(Protocol, BoardAnswersAndTheirLogLines) {
  // A failed request.
  BoardAnswer failed = read_board_answer(HttpResult{false, "timed out", ""}, StatusCheck::Ignore);
  EXPECT_TRUE(failed.entries.empty());
  EXPECT_EQ(failed.log, std::vector<std::string>{"Something went wrong\ntimed out"});

  // The weekly board ignores the status.
  BoardAnswer weekly = read_board_answer(HttpResult{true, "", "1:Jo=5"}, StatusCheck::Ignore);
  EXPECT_EQ(weekly.entries, (std::vector<ScoreEntry>{{"Jo", "5"}}));
  EXPECT_TRUE(weekly.log.empty());

  // The all-time board and the history need "0" exactly.
  for (const char* body : {"1:Jo=5", "", "00:Jo=5", " 0:Jo=5"}) {
    BoardAnswer a = read_board_answer(HttpResult{true, "", body}, StatusCheck::MustBeZero);
    EXPECT_TRUE(a.entries.empty()) << body;
    // The log line begins with the body as received, so for the empty body it starts with the line
    // break.
    EXPECT_EQ(a.log, std::vector<std::string>{std::string(body) + "\nThere were no scores returned!!!"});
  }
  BoardAnswer ok = read_board_answer(HttpResult{true, "", "0:Jo=5"}, StatusCheck::MustBeZero);
  EXPECT_EQ(ok.entries.size(), 1u);
  EXPECT_TRUE(ok.log.empty());

  // A status-only answer lists nothing and says nothing.
  BoardAnswer empty = read_board_answer(HttpResult{true, "", "0"}, StatusCheck::MustBeZero);
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_TRUE(empty.log.empty());
}

TEST(Protocol, NameCheckAcceptsExactlyOK) {
  EXPECT_TRUE(name_accepted(HttpResult{true, "", "OK"}));
  // The comparison covers the whole body, so a change of case, a space or a trailing line break is
  // enough to turn acceptance into refusal.
  for (const char* body : {"ok", "Ok", "OK ", "OK\n", " OK", "", "TAKEN"})
    EXPECT_FALSE(name_accepted(HttpResult{true, "", body})) << body;
  // A failed request never carries an accepting body.
  EXPECT_FALSE(name_accepted(HttpResult{false, "HTTP status 500", "OK"}));
}

// A score that was not delivered may be sent again; one the service answered
// it will not take (a 4xx) is not.
TEST(Protocol, AFailedScoreIsRefusedOnlyByA4xx) {
  // Both spellings, "HTTP status 400" and "HTTP 403", are understood. The code must be exactly
  // three digits, so 4000 and 4x0 do not count as a 4xx. 408 and 429 are exceptions within the
  // range: they stay Failed, so the score may be sent again.
  struct Case {
    const char* error;
    ScoreOutcome outcome;
  } cases[] = {
      {"timed out", ScoreOutcome::Failed},        {"Couldn't connect to server", ScoreOutcome::Failed},
      {"HTTP status 500", ScoreOutcome::Failed},  {"HTTP 503", ScoreOutcome::Failed},
      {"HTTP status 400", ScoreOutcome::Refused}, {"HTTP 403", ScoreOutcome::Refused},
      {"HTTP status 4000", ScoreOutcome::Failed}, {"HTTP status 4x0", ScoreOutcome::Failed},
      {"HTTP status 429", ScoreOutcome::Failed},  {"HTTP 408", ScoreOutcome::Failed},
  };
  for (const auto& c : cases) EXPECT_EQ(read_score_answer(HttpResult{false, c.error, ""}), c.outcome) << c.error;
}

TEST(Protocol, ScoreAnswerLowerOnlyWhenTheWholeBody) {
  EXPECT_EQ(read_score_answer(HttpResult{true, "", "0:Score was lower than before"}), ScoreOutcome::Lower);
  // Any other body of a successful request counts as Recorded, even an empty one or the same
  // sentence with a line break added.
  for (const char* body : {"0:Score was lower than before\n", "0:score was lower than before",
                           "0:Score was lower than before!", "", "1:Score updated"})
    EXPECT_EQ(read_score_answer(HttpResult{true, "", body}), ScoreOutcome::Recorded) << body;
  EXPECT_EQ(read_score_answer(HttpResult{false, "refused", ""}), ScoreOutcome::Failed);
  // The log line for a failure leaves out the error text, whereas a success logs the body under
  // its heading.
  EXPECT_EQ(score_answer_log(HttpResult{false, "refused", ""}), "Something went wrong while submitting the score");
  EXPECT_EQ(score_answer_log(HttpResult{true, "", "1:Score updated"}), "Results from SubmitScore\n1:Score updated");
}

TEST(Protocol, LatestWinnerIsTheLastEntry) {
  headless::RecordingLog log;
  // Three entries are given and the last one wins, whatever the scores. The score is copied as
  // text behind the pound sign, so 20.5 would appear as "£20.5".
  EXPECT_EQ(latest_winner(HttpResult{true, "", "0:Ann=10:Bob=20.5:Cy=300"}, log), "Cy with £300");
  // Taking the log also empties it, so each later check sees only the lines of its own call.
  EXPECT_TRUE(log.take().empty());

  EXPECT_EQ(latest_winner(HttpResult{true, "", "1:Ann=10"}, log), std::nullopt);
  EXPECT_EQ(log.take(), std::vector<std::string>{"1:Ann=10\nThere were no scores returned!!!"});

  EXPECT_EQ(latest_winner(HttpResult{false, "no route", ""}, log), std::nullopt);
  EXPECT_EQ(log.take(), std::vector<std::string>{"Something went wrong\nno route"});

  // A good status with no entries is still no winner, so callers must handle nullopt here as well
  // as after a failure.
  EXPECT_EQ(latest_winner(HttpResult{true, "", "0"}, log), std::nullopt);
}

TEST(Names, TemporaryNamesAndRefusedNames) {
  // The number drawn counts from 0 and the name from 1, so 41 gives PLA42 and the last number in
  // the range gives PLA9000000.
  EXPECT_EQ(temporary_name(0), "PLA1");
  EXPECT_EQ(temporary_name(kTemporaryNameRange - 1), "PLA9000000");
  EXPECT_EQ(temporary_name(41), "PLA42");
  // Refusal here is an exact match: a single space is refused but two spaces are not, and "enter
  // name" in small letters passes.
  for (const char* n : {"", " ", "Enter Name"}) EXPECT_TRUE(is_refused_name(n)) << '"' << n << '"';
  for (const char* n : {"  ", "enter name", "Jo", "PLA5"}) EXPECT_FALSE(is_refused_name(n)) << n;
}

TEST(Names, CheckNameAsksTheNameEndpointAndReadsTheAnswer) {
  headless::ScriptedHttp http;
  std::vector<NameAnswer> answers;
  const NameCounters counters{5, 200, 160, 0, 250};
  // Six identical requests are left open at once so that each can be given a different ending
  // below.
  for (int i = 0; i < 6; ++i)
    check_name(http, "https://lb.example", kClient, "Jo", counters, [&](NameAnswer a) { answers.push_back(a); });
  // The list of pending requests is indexed from 0, while reply and fail take request numbers that
  // start at 1.
  ASSERT_EQ(http.pending().size(), 6u);
  EXPECT_EQ(http.pending()[0].method, "POST");
  EXPECT_EQ(http.pending()[0].url, "https://lb.example/android/checkname.php");
  EXPECT_EQ(http.pending()[0].fields, check_name_fields(kClient, "Jo", counters));
  EXPECT_TRUE(answers.empty());  // nothing runs inside the call

  http.reply(1, "OK");
  http.reply(2, "OK\n");
  http.fail(3, "no network");
  http.fail(4, "HTTP status 400");  // a name the boards refuse could never score: not a claim
  http.fail(5, "HTTP status 503");  // the service is down: the name may still be the player's
  http.fail(6, "HTTP status 429");
  using A = NameAnswer;
  // The answers arrive in the order of the replies. Only a 400 gives Refused; a lost connection, a
  // 503 and a 429 give Taken, just like a body that is not exactly OK.
  EXPECT_EQ(answers, (std::vector<A>{A::Accepted, A::Taken, A::Taken, A::Refused, A::Taken, A::Taken}));

  assign_temp_name(http, "https://lb.example", kClient, "PLA42", counters);
  // The six answered requests have left the list, so the new one stands alone at index 0, but it
  // keeps the next number, 7.
  ASSERT_EQ(http.pending().size(), 1u);
  EXPECT_EQ(http.pending()[0].fields[3].second, "PLA42");
  // The result shows that request 7 was still open. There is no callback to receive the failure.
  EXPECT_TRUE(http.fail(7, "no network"));  // silent
}

}  // namespace

namespace {

TEST(ProtocolService, FormsReadBackAsTheGameWroteThem) {
  // The name contains both form separators, so the fields survive the round trip only if names and
  // values are escaped before being joined.
  const auto fields = submit_score_fields(kClient, "Jo & Sam=1", 12);
  std::string body;
  for (const auto& [k, v] : fields) body += (body.empty() ? "" : "&") + url_escape(k) + "=" + url_escape(v);
  EXPECT_EQ(parse_form(body), fields);
  // A plus sign is read as a space although url_escape writes %20, and a key with nothing after
  // its "=" keeps an empty value.
  EXPECT_EQ(parse_form("a=1+2&b=%C2%A3&c="), (FormFields{{"a", "1 2"}, {"b", "£"}, {"c", ""}}));
  // An empty body is a valid form without fields, which is different from the failed parse of the
  // broken bodies below.
  EXPECT_EQ(parse_form(""), FormFields{});
  // Two ways to be broken: a part without "=", and a percent sign not followed by two hexadecimal
  // digits. One bad part rejects the whole form, as "a=1&b" shows.
  for (const char* broken : {"a", "a=1&b", "a=%4", "a=%zz", "a=%"}) EXPECT_FALSE(parse_form(broken)) << broken;
  // The service expects exactly the builders' fields.
  EXPECT_EQ(check_fields(fields, field_names(RequestKind::SubmitScore)), "");
  EXPECT_EQ(field_names(RequestKind::SubmitSpins).size(), 16u);
  EXPECT_EQ(history_keys(), (std::vector<std::string>{"action", "game", "Platform", "online"}));
  FormFields extra = fields;
  extra.emplace_back("x", "1");
  EXPECT_EQ(check_fields(extra, field_names(RequestKind::SubmitScore)), "unknown field x");
  FormFields twice = fields;
  // The original fields are all still there, so the complaint is about the repeated action field
  // and not about a missing one.
  twice.push_back(fields[0]);
  EXPECT_EQ(check_fields(twice, field_names(RequestKind::SubmitScore)), "field action given twice");
  // Drops the last field, which is uid for a submitted score.
  FormFields missing(fields.begin(), fields.end() - 1);
  EXPECT_EQ(check_fields(missing, field_names(RequestKind::SubmitScore)), "missing field uid");
}

TEST(ProtocolService, NamesNumbersAndBoards) {
  // Colons and equals signs are refused because the score list uses them as separators. A name J:o
  // would be listed as "0:J:o=5", and the reader would stop at the element "J", which has no "=".
  struct Name {
    std::string name;
    bool ok;
  } names[] = {{"Jo", true},
               {"Zoë", true},
               {std::string(24, 'a'), true},
               {std::string(25, 'a'), false},
               {"", false},
               {"   ", false},
               {"J:o", false},
               {"J,o", false},
               {"J=o", false},
               {"J\no", false},
               {"J\x7Fo", false},
               {"J\xFFo", false},
               {"\xC2\x85", false},
               {"PLA123", true},
               {"\xE2\x80\x8B\xE2\x80\x8B", false},  // zero-width spaces only
               {"\xC2\xA0\xE3\x80\x80", false},      // no-break and ideographic spaces only
               {"\xCC\x81", false},                  // a combining accent alone
               {"Jo\xE2\x80\x8B", true},             // a zero-width space beside letters
               {"Jo\xE2\x80\xAEoJ", false},          // right-to-left override
               {"\xE2\x81\xA6Jo", false},            // left-to-right isolate
               {"Jo\xE2\x80\x8F", false},            // right-to-left mark
               {"\xD8\xB3\xD8\xA7\xD9\x85", true},   // right-to-left letters themselves
               {"J\xC0\xAFo", false}};               // an overlong "/"
  for (const auto& n : names) {
    EXPECT_EQ(valid_player_name(n.name), n.ok) << n.name;
    const auto reason = name_refusal(n.name);
    // The two functions must agree: a name has no refusal reason exactly when it is valid.
    EXPECT_EQ(!reason, n.ok) << n.name;
    // A reason is short enough for the name panel and is itself a usable name.
    if (reason) EXPECT_TRUE(reason->size() <= kMaxNameBytes && valid_player_name(*reason)) << *reason;
  }
  EXPECT_EQ(name_refusal(std::string(25, 'a')), "too long");
  EXPECT_EQ(name_refusal("Jo\xE2\x80\xAE"), "no direction marks");
  EXPECT_EQ(name_refusal("\xE2\x80\x8B"), "nothing visible");
  EXPECT_EQ(parse_whole("12"), 12);
  EXPECT_EQ(parse_whole("-3"), -3);
  // The whole text must be a number: spaces, a plus sign, a lone minus, a fraction or an exponent
  // fail it. The last value has sixteen digits and is refused for its length.
  for (const char* bad : {"", "-", "1.5", "1e3", " 1", "+1", "1234567890123456"}) EXPECT_FALSE(parse_whole(bad)) << bad;
  EXPECT_EQ(parse_money_field("160.5"), 160.5);
  EXPECT_EQ(parse_money_field("-1000"), -1000.0);
  // Money needs digits on both sides of the point and at most one point, so "1." and ".5" both
  // fail. The comma, the exponent and "nan" are refused as well.
  for (const char* bad : {"", "1,5", "1.", ".5", "1e3", "nan", "1.2.3", "1234567890123456"})
    EXPECT_FALSE(parse_money_field(bad)) << bad;
  // The second name holds both separators and a line break. They are dropped when the body is
  // written, leaving Sam, so a stored name cannot break up the list.
  const std::vector<ScoreEntry> rows = {{"Jo", "12"}, {"S:a=m\n", "3"}};
  EXPECT_EQ(board_body(rows), "0:Jo=12:Sam=3");
  // An empty board is the bare status, which the reader accepts as a good answer with no entries.
  EXPECT_EQ(board_body({}), "0");
  EXPECT_EQ(parse_score_list(board_body(rows)).entries, (std::vector<ScoreEntry>{{"Jo", "12"}, {"Sam", "3"}}));
}

}  // namespace
