// Players at the cabinet. A player looks at the machine (its fields and the
// state of its controls) and answers what it would press; the runner presses
// it through the same handlers a touch reaches.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "machine/reel_controller.h"

namespace pf::sim {

class Player {
public:
  explicit Player(std::uint64_t seed) : rng_(seed) {}
  virtual ~Player() = default;
  virtual std::string_view name() const = 0;

  // Seconds from a button lighting up to the press.
  virtual double reaction();
  // Reels (1 to 3) to hold on a hold offer, in the order pressed.
  virtual std::vector<int> holds(const ReelController& m) = 0;
  // The reel to nudge (1 to 3) with nudges held; 0 asks for the look-up
  // first. `looked` tells whether this offer's nudges were looked up.
  virtual int nudge(const ReelController& m, bool looked) = 0;
  // The count the player waits for to stop the skill nudges (1 to 4), or 0
  // to stop them at a moment of its choosing (stop_delay).
  virtual int skill_target() const { return 0; }
  // Seconds from Start lighting up to the press that stops a cycling nudge
  // feature.
  virtual double stop_delay();

protected:
  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  std::mt19937_64 rng_;
};

// Never holds, nudges the first lit reel, stops the cycling nudges at a
// random moment and answers the repeat chance at once.
class CasualPlayer final : public Player {
public:
  using Player::Player;
  std::string_view name() const override { return "casual"; }
  std::vector<int> holds(const ReelController& m) override;
  int nudge(const ReelController& m, bool looked) override;
};

// Holds matching pairs, looks the nudges up and nudges toward the best line
// it can reach, stops skill nudges on 4 and never breaks a don't-hold-any.
class ExpertPlayer final : public Player {
public:
  using Player::Player;
  std::string_view name() const override { return "expert"; }
  std::vector<int> holds(const ReelController& m) override;
  int nudge(const ReelController& m, bool looked) override;
  int skill_target() const override { return 4; }
  double reaction() override;
};

std::vector<std::string> player_names();
// nullptr for an unknown name.
std::unique_ptr<Player> make_player(std::string_view name, std::uint64_t seed);

// What the line of three stops pays, by the paytable card on the cabinet.
double line_pays(int stop1, int stop2, int stop3);

}  // namespace pf::sim
