/*
 * Builds and reads both ends of the leaderboard protocol: the form fields and history address the
 * game sends, and the reading of such forms back into a checked GameRequest. The field builders
 * define the layout, since field_names runs them with blank values and read_request accepts a body
 * only when its keys match that list. A body is split, then unescaped, then checked for its keys,
 * client labels, name and numbers, as far as its kind carries them. Answers are a status and
 * name=score entries parted by colons, written by board_body and read by parse_score_list.
 */
#include "online/protocol.h"

#include <algorithm>
#include <array>
#include <forward_list>
#include <optional>

#include "record/money.h"

namespace pf::online {

std::string int_text(long long v) { return std::to_string(v); }

std::string money_field(double v) { return money_text(v); }

std::string online_text(bool online) { return online ? "1" : "0"; }

FormFields check_name_fields(const Client& c, std::string_view name, const NameCounters& n) {
  return {
      {"action", "0"},
      {"game", std::string(kGame)},
      {"online", online_text(c.online)},
      {"playername", std::string(name)},
      {"spins", int_text(n.totalspins)},
      {"money_in", money_field(n.money_in)},
      {"money_out", money_field(n.money_out)},
      {"cashbox", money_field(n.cashbox)},
      {"hopper", money_field(n.hopper)},
      {"game_platform", c.game_platform},
      {"game_version", c.game_version},
      {"uid", c.uid},
  };
}

FormFields board_fetch_fields(const Client& c, std::string_view viewer) {
  return {
      {"action", "1"},
      {"online", online_text(c.online)},
      {"playername", std::string(viewer)},
      {"game", std::string(kGame)},
      {"game_platform", c.game_platform},
      {"game_version", c.game_version},
      {"uid", c.uid},
  };
}

// Sends action "0" like the name check and the spin report, so the action alone cannot tell the
// three apart; read_request depends on the kinds its caller lists.
FormFields submit_score_fields(const Client& c, std::string_view name, int score) {
  return {
      {"action", "0"},
      {"game", std::string(kGame)},
      {"online", online_text(c.online)},
      {"playername", std::string(name)},
      {"score", int_text(score)},
      {"game_platform", c.game_platform},
      {"game_version", c.game_version},
      {"uid", c.uid},
  };
}

FormFields submit_spins_fields(const Client& c, std::string_view name, const SpinTally& t) {
  // During a challenge game savebank holds the waiting quick game's bank.
  const double bank = t.savebank > t.bank ? t.savebank : t.bank;
  return {
      {"action", "0"},
      {"game", std::string(kGame)},
      {"online", online_text(c.online)},
      {"playername", std::string(name)},
      {"spins", int_text(t.totalspins)},
      {"bank", money_field(bank)},
      {"win_bank", money_field(t.win_bank)},
      {"ads_shown", "0"},
      {"ads_clicked", "0"},
      {"money_in", money_field(t.money_in)},
      {"money_out", money_field(t.money_out)},
      {"cashbox", money_field(t.cashbox)},
      {"hopper", money_field(t.hopper)},
      {"game_platform", c.game_platform},
      {"game_version", c.game_version},
      {"uid", c.uid},
  };
}

// Escapes byte by byte, so a multi-byte UTF-8 character becomes several escapes: the pound sign,
// bytes C2 A3, gives "%C2%A3". A space becomes "%20", not "+".
std::string url_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // The cast keeps bytes above 0x7F positive; with a signed char the shift below would give a
    // negative index into kHex.
    const auto b = static_cast<unsigned char>(ch);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                       b == '.' || b == '_' || b == '~';
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

std::string history_url(std::string_view base, const Client& c) {
  std::string url(base);
  url += kHistoryPath;
  url += "?action=1&game=";
  url += url_escape(kGame);
  url += "&Platform=";
  url += url_escape(c.game_platform);
  url += "&online=";
  url += online_text(c.online);
  return url;
}

// Turns "0:A=12:B=5" into status "0" and two entries. An empty body gives an empty status and no
// entries, and a trailing colon leaves an empty element that ends the list.
ScoreList parse_score_list(std::string_view body) {
  ScoreList out;
  std::size_t pos = 0;
  bool first = true;
  for (;;) {
    const std::size_t colon = body.find(':', pos);
    const std::string_view element =
        body.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    if (first) {
      out.status = std::string(element);
      first = false;
    } else {
      const std::size_t eq = element.find('=');
      // An element without "=" ends the list.
      if (eq == std::string_view::npos) break;
      // A second "=" cuts the score short, so "A=12=x" gives the score "12".
      const std::size_t eq2 = element.find('=', eq + 1);
      out.entries.push_back(ScoreEntry{
          std::string(element.substr(0, eq)),
          std::string(element.substr(eq + 1, eq2 == std::string_view::npos ? std::string_view::npos : eq2 - eq - 1))});
    }
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return out;
}

bool name_accepted(const HttpResult& r) { return r.ok && r.body == kNameAccepted; }

// A failed request or a status other than "0" under MustBeZero leaves the entries empty and puts
// the reason in the log. Under another check the status is not looked at.
BoardAnswer read_board_answer(const HttpResult& r, StatusCheck check) {
  BoardAnswer out;
  if (!r.ok) {
    out.log.push_back("Something went wrong\n" + r.error);
    return out;
  }
  ScoreList list = parse_score_list(r.body);
  if (check == StatusCheck::MustBeZero && list.status != "0") {
    out.log.push_back(r.body + "\nThere were no scores returned!!!");
    return out;
  }
  out.entries = std::move(list.entries);
  return out;
}

std::string winner_text(const ScoreEntry& e) { return e.name + " with £" + e.score; }

std::optional<std::string> latest_winner(const HttpResult& r, Log& log) {
  BoardAnswer a = read_board_answer(r, StatusCheck::MustBeZero);
  for (const auto& line : a.log) log.line(line);
  if (a.entries.empty()) return std::nullopt;
  // The label is set for each entry in turn, so it ends on the last.
  return winner_text(a.entries.back());
}

// Reads the code out of error texts such as "HTTP status 404" or "HTTP 404 Not Found". Other
// wording gives nullopt, which read_score_answer takes as a failure, not a refusal.
std::optional<int> http_status(std::string_view error) {
  // The longer prefix must come first: "HTTP " also matches the start of "HTTP status 404", where
  // the next three characters are "sta" and would end the search with nullopt.
  for (std::string_view prefix : {std::string_view("HTTP status "), std::string_view("HTTP ")}) {
    if (error.substr(0, prefix.size()) != prefix) continue;
    const std::string_view digits = error.substr(prefix.size(), 3);
    if (digits.size() != 3) return std::nullopt;
    int v = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + (c - '0');
    }
    // A fourth digit means this is not a status, so "HTTP 4040" is not read as 404.
    if (error.size() > prefix.size() + 3 && error[prefix.size() + 3] >= '0' && error[prefix.size() + 3] <= '9')
      return std::nullopt;
    return v;
  }
  return std::nullopt;
}

ScoreOutcome read_score_answer(const HttpResult& r) {
  if (!r.ok) {
    // A time-out (408) or a rate limit (429) is the service not taking it
    // yet; any other 4xx is its refusal.
    const auto status = http_status(r.error);
    const bool refused = status && *status >= 400 && *status < 500 && *status != 408 && *status != 429;
    return refused ? ScoreOutcome::Refused : ScoreOutcome::Failed;
  }
  // A delivered body other than the lower-score answer counts as recorded, whatever its text.
  return r.body == kScoreLower ? ScoreOutcome::Lower : ScoreOutcome::Recorded;
}

std::string score_answer_log(const HttpResult& r) {
  if (!r.ok) return "Something went wrong while submitting the score";
  return "Results from SubmitScore\n" + r.body;
}

namespace {

// The code point of the UTF-8 sequence starting at text[i] and its length,
// or a length of 0 when it is not a well-formed one.
struct Decoded {
  char32_t cp = 0;
  std::size_t n = 0;
};

// Decodes one sequence; i must lie inside the text. The lead byte sets the length, the smallest
// code point that length may hold and the first payload bits. For bytes C2 A3, cp starts at 2 and
// becomes 2 * 64 + 0x23 = 0xA3.
Decoded utf8_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  char32_t min = 0;
  char32_t cp = 0;
  if (b < 0x80) return {b, 1};
  if ((b & 0xE0) == 0xC0) n = 2, min = 0x80, cp = b & 0x1F;
  else if ((b & 0xF0) == 0xE0) n = 3, min = 0x800, cp = b & 0x0F;
  else if ((b & 0xF8) == 0xF0) n = 4, min = 0x10000, cp = b & 0x07;
  else return {};
  if (i + n > text.size()) return {};
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (c & 0x3F);
  }
  // Rejects overlong forms, such as C0 80, which decodes to 0 where two bytes need at least 0x80,
  // along with surrogates and values beyond the last Unicode code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {cp, n};
}

// Works on bytes, not code points: the bytes of a multi-byte UTF-8 character are all 0x80 or
// higher, so such characters pass through whole.
bool breaks_board(char ch) {
  const auto b = static_cast<unsigned char>(ch);
  return ch == ':' || ch == '=' || b < 0x20 || b == 0x7F;
}

// C0, DEL and C1 control characters, and the characters the form and the
// board answer use as separators.
bool refused_character(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == ':' || cp == ',' || cp == '=';
}

// Marks that turn the direction of the text that follows.
bool direction_control(char32_t cp) {
  return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

// Spaces, zero-width and invisible format characters, and combining marks
// standing alone: none of them shows a player anything.
bool invisible(char32_t cp) {
  return cp == ' ' || cp == 0xA0 || cp == 0xAD || cp == 0x034F || cp == 0x115F || cp == 0x1160 || cp == 0x1680 ||
         cp == 0x180E || (cp >= 0x2000 && cp <= 0x200D) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         (cp >= 0x205F && cp <= 0x2064) || cp == 0x3000 || cp == 0x3164 || (cp >= 0xFE00 && cp <= 0xFE0F) ||
         cp == 0xFEFF || cp == 0xFFA0 || (cp >= 0xE0000 && cp <= 0xE0FFF) || (cp >= 0x0300 && cp <= 0x036F);
}

FormFields names_only(const FormFields& f) {
  FormFields out;
  for (const auto& [k, v] : f) out.emplace_back(k, std::string());
  return out;
}

std::vector<std::string> keys_of(const FormFields& f) {
  std::vector<std::string> out;
  for (const auto& [k, v] : f) out.push_back(k);
  return out;
}

}  // namespace

// Gives the reason a name is refused, or nullopt when it is acceptable. The size limit counts
// bytes, so accented letters use up more of it. Invisible characters are allowed as long as at
// least one other character shows; a name of only spaces is refused.
std::optional<std::string> name_refusal(std::string_view name) {
  if (name.empty()) return "no name given";
  if (name.size() > kMaxNameBytes) return "too long";
  bool visible = false;
  for (std::size_t i = 0; i < name.size();) {
    const Decoded d = utf8_at(name, i);
    if (d.n == 0) return "unreadable characters";
    if (refused_character(d.cp)) return "character not allowed";
    if (direction_control(d.cp)) return "no direction marks";
    if (!invisible(d.cp)) visible = true;
    i += d.n;
  }
  if (!visible) return "nothing visible";
  return std::nullopt;
}

bool valid_player_name(std::string_view name) { return !name_refusal(name); }

// Runs each builder once with blank values and keeps only the keys, so the sender and the reader
// share one layout. The lists are static, so the returned reference outlives the call.
const std::vector<std::string>& field_names(RequestKind kind) {
  static const Client c;
  static const std::vector<std::string> check = keys_of(check_name_fields(c, "", {}));
  static const std::vector<std::string> fetch = keys_of(board_fetch_fields(c, ""));
  static const std::vector<std::string> score = keys_of(submit_score_fields(c, "", 0));
  static const std::vector<std::string> spins = keys_of(submit_spins_fields(c, "", {}));
  switch (kind) {
    case RequestKind::CheckName: return check;
    case RequestKind::BoardFetch: return fetch;
    case RequestKind::SubmitScore: return score;
    case RequestKind::SubmitSpins: return spins;
  }
  return check;
}

const std::vector<std::string>& history_keys() {
  static const std::vector<std::string> keys = [] {
    // Read back from the address the game builds.
    const std::string url = history_url("", Client{});
    // The part after "?" has the shape of a form, so parse_form can split it into its keys:
    // action, game, Platform and online.
    const auto form = parse_form(std::string_view(url).substr(url.find('?') + 1));
    return keys_of(names_only(form ? *form : FormFields{}));
  }();
  return keys;
}

// Undoes url_escape and also reads "+" as a space, as web forms write it. A "%" without two hex
// digits after it fails the whole text.
std::optional<std::string> url_unescape(std::string_view text) {
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '+') {
      out += ' ';
    } else if (ch == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

// A form read where it lies: a part without escapes is a view of the body
// itself, one with escapes is undone into `undone`. Every request the
// service reads goes through this, so it copies nothing it need not.
struct FormView {
  // These views point into the body or into `undone`, so both must outlive them.
  std::vector<std::pair<std::string_view, std::string_view>> fields;
  // A list node stays where it is when another is added. In a vector, growth could move the
  // strings and leave earlier views dangling.
  std::forward_list<std::string> undone;
  std::optional<std::string_view> read(std::string_view part) {
    if (part.find_first_of("%+") == std::string_view::npos) return part;
    auto text = url_unescape(part);
    if (!text) return std::nullopt;
    undone.push_front(std::move(*text));
    return std::string_view(undone.front());
  }
};

// Split at "&" and "=", each part unescaped; false when a part has no "="
// or a broken escape.
bool split_form(std::string_view body, FormView& out) {
  // An empty body is a form without fields, not an error. A trailing "&" does fail, because the
  // empty part after it has no "=".
  if (body.empty()) return true;
  out.fields.reserve(static_cast<std::size_t>(std::count(body.begin(), body.end(), '&')) + 1);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t amp = body.find('&', pos);
    const std::string_view part = body.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    // Only the first "=" divides the part, so "a=1=2" gives the value "1=2". Splitting comes
    // before unescaping, which lets an escaped "&" or "=" stay inside a value.
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return false;
    const auto name = out.read(part.substr(0, eq));
    const auto value = out.read(part.substr(eq + 1));
    if (!name || !value) return false;
    out.fields.emplace_back(*name, *value);
    if (amp == std::string_view::npos) return true;
    pos = amp + 1;
  }
}

// Returns an empty string when the form holds each expected key exactly once, in any order, and
// otherwise the first mismatch found. It serves both owned strings and views.
template <class Fields>
std::string fields_against(const Fields& form, const std::vector<std::string>& expected) {
  std::array<int, 32> seen{};
  if (expected.size() > seen.size()) return "too many fields expected";
  for (const auto& [k, v] : form) {
    std::size_t i = 0;
    while (i < expected.size() && expected[i] != k) ++i;
    // An unknown key is the sender's own text, so it is escaped before it goes into the message; a
    // repeated key has matched an expected one and is given as it is.
    if (i == expected.size()) return "unknown field " + url_escape(k);
    if (++seen[i] > 1) return "field " + std::string(k) + " given twice";
  }
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (!seen[i]) return "missing field " + expected[i];
  return {};
}

// Returns the first match as a view into the form, which must outlive it. An absent field and an
// empty one look the same here, so presence has to be checked by fields_against.
template <class Fields>
std::string_view value_in(const Fields& form, std::string_view name) {
  for (const auto& [k, v] : form)
    if (k == name) return v;
  return {};
}

}  // namespace

std::optional<FormFields> parse_form(std::string_view body) {
  FormView view;
  if (!split_form(body, view)) return std::nullopt;
  FormFields out;
  out.reserve(view.fields.size());
  for (const auto& [k, v] : view.fields) out.emplace_back(std::string(k), std::string(v));
  return out;
}

std::string check_fields(const FormFields& form, const std::vector<std::string>& expected) {
  return fields_against(form, expected);
}

std::string_view field_value(const FormFields& form, std::string_view name) { return value_in(form, name); }

namespace {

using Form = std::vector<std::pair<std::string_view, std::string_view>>;

// A short label the game sends (platform, version, device id): printable
// ASCII only.
bool plain_label(std::string_view v, std::size_t max) {
  if (v.empty() || v.size() > max) return false;
  for (char ch : v)
    if (ch < 0x21 || ch > 0x7E) return false;
  return true;
}

// What every request carries about the game.
std::string read_client(const Form& form, Client& c) {
  if (value_in(form, "game") != kGame) return "game must be moravel";
  const auto on = value_in(form, "online");
  if (on != "0" && on != "1") return "online must be 0 or 1";
  c.online = on == "1";
  c.game_platform = value_in(form, "game_platform");
  c.game_version = value_in(form, "game_version");
  c.uid = value_in(form, "uid");
  if (!plain_label(c.game_platform, 32)) return "bad game_platform";
  if (!plain_label(c.game_version, 32)) return "bad game_version";
  if (!plain_label(c.uid, 128)) return "bad uid";
  return {};
}

// The counters a kind carries, each a whole number of at least 0 or money.
std::string read_numbers(const Form& form, GameRequest& r) {
  const std::pair<const char*, long long*> wholes[] = {
      {"spins", &r.spins}, {"ads_shown", &r.ads_shown}, {"ads_clicked", &r.ads_clicked}};
  const std::pair<const char*, double*> money[] = {{"bank", &r.bank},         {"win_bank", &r.win_bank},
                                                   {"money_in", &r.money_in}, {"money_out", &r.money_out},
                                                   {"cashbox", &r.cashbox},   {"hopper", &r.hopper}};
  const auto& expected = field_names(r.kind);
  // A field the kind does not carry is skipped and its member left alone; for SubmitScore neither
  // table has a match.
  auto carried = [&](const char* f) { return std::find(expected.begin(), expected.end(), f) != expected.end(); };
  for (auto [f, out] : wholes) {
    if (!carried(f)) continue;
    const auto v = parse_whole(value_in(form, f));
    if (!v || *v < 0) return std::string(f) + " must be a whole number";
    *out = *v;
  }
  for (auto [f, out] : money) {
    if (!carried(f)) continue;
    const auto v = parse_money_field(value_in(form, f));
    if (!v) return std::string(f) + " must be money text";
    *out = *v;
  }
  return {};
}

std::string read_fields(const Form& form, GameRequest& r) {
  // The key check comes first, so the look-ups after it can take each field as present and given
  // once.
  if (auto why = fields_against(form, field_names(r.kind)); !why.empty()) return why;
  if (auto why = read_client(form, r.client); !why.empty()) return why;
  r.name = value_in(form, "playername");
  // A board fetch stops here: its name may be empty or one that name_refusal turns away, and it
  // carries no numbers.
  if (r.kind == RequestKind::BoardFetch) return r.name.size() > 256 ? "playername too long" : "";
  if (const auto why = name_refusal(r.name)) return "playername: " + *why;
  if (r.kind == RequestKind::SubmitScore) {
    const auto score = parse_whole(value_in(form, "score"));
    if (!score || *score < 0 || *score > kMaxScore)
      return "score must be a whole number from 0 to " + int_text(kMaxScore);
    r.score = *score;
  }
  return read_numbers(form, r);
}

}  // namespace

// The first listed kind whose action matches settles the request, and a failure there does not
// move on to the next. Three kinds share action "0", so a list should hold at most one of them; a
// second would not be tried.
ReadRequest read_request(std::string_view body, const std::vector<RequestKind>& kinds) {
  FormView form;
  if (!split_form(body, form)) return {std::nullopt, "malformed form"};
  const std::string_view action = value_in(form.fields, "action");
  for (RequestKind kind : kinds) {
    if (action != (kind == RequestKind::BoardFetch ? "1" : "0")) continue;
    GameRequest r;
    r.kind = kind;
    if (auto why = read_fields(form.fields, r); !why.empty()) return {std::nullopt, why};
    return {std::move(r), {}};
  }
  return {std::nullopt, "no such action here"};
}

std::optional<long long> parse_whole(std::string_view text) {
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) i = 1;
  // Fifteen digits stay below 10^15, far inside a long long, so the sum below cannot overflow.
  // This also turns away "" and "-".
  if (i == text.size() || text.size() - i > 15) return std::nullopt;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

// Checks the shape before parse_money sees the text: an optional minus, digits, and at most one
// point with a digit on either side. "0.50" passes; ".5", "5." and "1e3" do not.
std::optional<double> parse_money_field(std::string_view text) {
  std::size_t i = 0, digits = 0, points = 0;
  if (!text.empty() && text[0] == '-') i = 1;
  bool leading = true;
  for (std::size_t k = i; k < text.size(); ++k) {
    const char ch = text[k];
    if (ch == '.') {
      if (++points > 1) return std::nullopt;
    } else if (ch >= '0' && ch <= '9') {
      if (ch != '0') leading = false;
      // Leading zeros are not counted, but digits after the point are: "0.05" counts 1 and "12.50"
      // counts 4. A double keeps 15 significant decimal digits faithfully.
      if (!leading) ++digits;
    } else {
      return std::nullopt;
    }
  }
  // The size test must stay first, since back() and text[i] need a character there.
  if (i == text.size() || digits > 15 || text.back() == '.' || text[i] == '.') return std::nullopt;
  return parse_money(text);
}

// Writes what parse_score_list reads: the name "A:B" with the score "12" gives "0:AB=12", and an
// empty list gives just "0". Separators are dropped from the data, as one left in would split an
// entry.
std::string board_body(const std::vector<ScoreEntry>& entries) {
  std::string out = "0";
  for (const auto& e : entries) {
    out += ':';
    for (char ch : e.name)
      if (!breaks_board(ch)) out += ch;
    out += '=';
    for (char ch : e.score)
      if (!breaks_board(ch)) out += ch;
  }
  return out;
}

}  // namespace pf::online
