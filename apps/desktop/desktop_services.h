// The desktop's clock, randomness, log, HTTP stand-in and device.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/services.h"

namespace pf::desktop {

class SystemClock final : public Clock {
public:
  double utc_now() const override;
  LocalDateTime local_now() const override;
};

// Fresh identifiers from the system's entropy; draws queued by a script
// come first.
class SystemRandom final : public Random {
public:
  Guid new_guid() override;
  std::optional<int> scripted_draw(int low, int high) override;
  void queue(int v) { queue_.push_back(v); }

private:
  std::deque<int> queue_;
};

// Lines to standard error, prefixed with the program's name.
class StderrLog final : public Log {
public:
  void line(std::string_view text) override;
  bool quiet = false;
};

// The game's own lines (a failed request each time the service cannot be
// reached, ...) go to a file in the data folder rather than to the terminal;
// standard error hears only where the file is, once, or every line with
// `echo`. Without a file every line goes to standard error.
class GameLog final : public Log {
public:
  explicit GameLog(StderrLog& shell) : shell_(shell) {}
  ~GameLog() override;
  // Opens (appends to) `path`; a file over 1 MB is first moved to PATH.old.
  bool open(const std::string& path);
  void line(std::string_view text) override;
  bool echo = false;
  const std::string& path() const { return path_; }

private:
  StderrLog& shell_;
  std::FILE* file_ = nullptr;
  std::string path_;
  bool told_ = false;
};

// Whether a network interface other than loopback is up.
bool has_network();

class DesktopDevice final : public Device {
public:
  // Starts a program with an argument vector; answers the child's id or -1.
  using Spawner = std::function<pid_t(const std::vector<std::string>& argv)>;
  DesktopDevice(Log& log, std::string device_id, bool network, Spawner spawn = {});
  ~DesktopDevice() override;

  bool network_available() const override { return network_; }
  std::string device_id() const override { return device_id_; }
  // No motor to run: the reel window shakes for a moment instead.
  void vibrate(int milliseconds) override;
  void open_link(std::string_view address) override;
  void quit() override { quit_requested_ = true; }

  bool quit_requested() const { return quit_requested_; }
  // Seconds of shake still to run, counted down by the shell's frames.
  double shake_left() const { return shake_left_; }
  void tick(double dt);
  // Collects finished browser launches.
  void reap();

private:
  Log& log_;
  std::string device_id_;
  bool network_;
  Spawner spawn_;
  bool quit_requested_ = false;
  double shake_left_ = 0;
  std::vector<pid_t> children_;
};

// posix_spawnp of argv[0] with argv, no shell in between.
pid_t spawn_program(const std::vector<std::string>& argv);

// The device's identifier kept in `file`: read it, or make one and write it.
std::string load_device_id(const std::string& file, Random& random, Log& log);

}  // namespace pf::desktop
