/*
 * Gives the game its desktop services from the operating system: time, random identifiers, log
 * output, a network check and a device that opens links and shakes the window. GameLog writes to
 * its file once open has succeeded and otherwise hands lines to the StderrLog it holds by
 * reference, so that object must outlive it. Links opened by DesktopDevice leave child processes
 * behind, which reap collects later without waiting for them.
 */
#include "apps/desktop/desktop_services.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

#include "apps/desktop/link_rule.h"

extern char** environ;

namespace pf::desktop {

double SystemClock::utc_now() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

LocalDateTime SystemClock::local_now() const {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  LocalDateTime out;
  // tm counts years from 1900 and months from 0, so March 2025 arrives as 125 and 2.
  out.year = tm.tm_year + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  out.weekday = tm.tm_wday;
  return out;
}

Guid SystemRandom::new_guid() {
  std::random_device rd;
  Guid g;
  // Each 32-bit draw fills four bytes, lowest byte first, so the size of a Guid must be a multiple
  // of four.
  for (std::size_t i = 0; i < g.size(); i += 4) {
    std::uint32_t v = rd();
    for (std::size_t k = 0; k < 4; ++k) g[i + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return make_guid_v4(g);
}

// A queued value is used up even when it does not fit, and the caller then gets nothing. The range
// leaves out high: 0 to 3 takes 0, 1 or 2. When high is not above low, only low itself fits.
std::optional<int> SystemRandom::scripted_draw(int low, int high) {
  if (queue_.empty()) return std::nullopt;
  int v = queue_.front();
  queue_.pop_front();
  bool fits = high <= low ? v == low : (v >= low && v < high);
  if (fits) return v;
  return std::nullopt;
}

void StderrLog::line(std::string_view text) {
  if (quiet) return;
  std::string s(text);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  std::fprintf(stderr, "pubfruit: %s\n", s.c_str());
}

GameLog::~GameLog() {
  if (file_) std::fclose(file_);
}

bool GameLog::open(const std::string& path) {
  std::error_code ec;
  // For a missing file, file_size answers the largest unsigned value and sets ec, so it is the !ec
  // test that stops the rename.
  if (std::filesystem::file_size(path, ec) > (1u << 20) && !ec) std::filesystem::rename(path, path + ".old", ec);
  file_ = std::fopen(path.c_str(), "a");
  if (file_) path_ = path;
  return file_ != nullptr;
}

void GameLog::line(std::string_view text) {
  if (!file_ || echo) shell_.line(text);
  if (!file_) return;
  std::string s(text);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  for (auto& ch : s)
    if (ch == '\n') ch = ' ';
  std::time_t now = std::time(nullptr);
  char stamp[32] = "";
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  std::fprintf(file_, "%s %s\n", stamp, s.c_str());
  std::fflush(file_);
  if (!told_ && !echo) {
    told_ = true;
    shell_.line("the game's log is kept in " + path_);
  }
}

bool has_network() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool up = false;
  for (ifaddrs* a = list; a && !up; a = a->ifa_next)
    up = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK) &&
         (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
  freeifaddrs(list);
  return up;
}

pid_t spawn_program(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

DesktopDevice::DesktopDevice(Log& log, std::string device_id, bool network, Spawner spawn)
    : log_(log),
      device_id_(std::move(device_id)),
      network_(network),
      spawn_(spawn ? std::move(spawn) : Spawner(spawn_program)) {}

DesktopDevice::~DesktopDevice() { reap(); }

// Shakes for three times the asked length: 100 ms gives 0.3 s, while 20 ms would give 0.06 s and
// is raised to 0.1. A shorter buzz does not cut a longer shake already running.
void DesktopDevice::vibrate(int milliseconds) {
  // Short buzzes still show: at least a tenth of a second.
  shake_left_ = std::max(shake_left_, std::max(0.1, static_cast<double>(milliseconds) / 1000.0 * 3));
}

void DesktopDevice::tick(double dt) { shake_left_ = std::max(0.0, shake_left_ - dt); }

void DesktopDevice::open_link(std::string_view address) {
  if (!link_allowed(address)) {
    log_.line("refused to open the link \"" + std::string(address) + "\": only http and https addresses are opened");
    return;
  }
  pid_t pid = spawn_({"xdg-open", std::string(address)});
  if (pid < 0) {
    log_.line("could not start xdg-open for " + std::string(address));
    return;
  }
  children_.push_back(pid);
}

void DesktopDevice::reap() {
  children_.erase(std::remove_if(children_.begin(), children_.end(),
                                 [](pid_t pid) {
                                   int status = 0;
                                   // waitpid answers 0 while the child still runs, so it stays in
                                   // the list; its id or -1 means nothing is left to collect.
                                   return pid <= 0 || waitpid(pid, &status, WNOHANG) != 0;
                                 }),
                  children_.end());
}

std::string load_device_id(const std::string& file, Random& random, Log& log) {
  {
    std::ifstream in(file);
    std::string id;
    // Only the length is checked: 36 is the text form of a GUID, 32 hex digits and 4 hyphens.
    if (in && std::getline(in, id) && id.size() == 36) return id;
  }
  std::string id = guid_text(random.new_guid());
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  std::ofstream out(file, std::ios::trunc);
  // The new identifier is returned even when it cannot be written, so this run goes on; a later
  // run that finds none in the file makes another.
  if (!(out << id << '\n')) log.line("cannot keep the device identifier in " + file);
  return id;
}

}  // namespace pf::desktop
