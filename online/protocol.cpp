#include "online/protocol.h"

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

std::string url_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    const bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                       b == '-' || b == '.' || b == '_' || b == '~';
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
      const std::size_t eq2 = element.find('=', eq + 1);
      out.entries.push_back(ScoreEntry{
          std::string(element.substr(0, eq)),
          std::string(element.substr(
              eq + 1, eq2 == std::string_view::npos ? std::string_view::npos : eq2 - eq - 1))});
    }
    if (colon == std::string_view::npos) break;
    pos = colon + 1;
  }
  return out;
}

bool name_accepted(const HttpResult& r) { return r.ok && r.body == kNameAccepted; }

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

ScoreOutcome read_score_answer(const HttpResult& r) {
  if (!r.ok) return ScoreOutcome::Failed;
  return r.body == kScoreLower ? ScoreOutcome::Lower : ScoreOutcome::Recorded;
}

std::string score_answer_log(const HttpResult& r) {
  if (!r.ok) return "Something went wrong while submitting the score";
  return "Results from SubmitScore\n" + r.body;
}

}  // namespace pf::online
