// The small counters the service's limits keep in memory: a token bucket
// per key (an address, a device), and a count of open connections per
// address.
#pragma once

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pf::board {

// `burst` at once, then `per_second` on average; a rate of 0 is no limit.
class RateLimiter {
public:
  RateLimiter(double per_second, double burst) : rate_(per_second), burst_(burst) {}
  bool allow(const std::string& key) {
    if (rate_ <= 0) return true;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex_);
    if (buckets_.size() > 100000) forget_full(now);
    auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now});
    Bucket& b = it->second;
    b.tokens = std::min(burst_, b.tokens + (now - b.at) * rate_);
    b.at = now;
    if (b.tokens < 1) return false;
    b.tokens -= 1;
    return true;
  }

private:
  struct Bucket {
    double tokens, at;
  };
  void forget_full(double now) {
    for (auto it = buckets_.begin(); it != buckets_.end();)
      it = it->second.tokens + (now - it->second.at) * rate_ >= burst_ ? buckets_.erase(it) : std::next(it);
  }
  double rate_, burst_;
  std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
};

// Open connections per address, each at most `share`.
class ConnectionShares {
public:
  explicit ConnectionShares(int share) : share_(share) {}
  bool take(const std::string& address) {
    std::lock_guard lock(mutex_);
    int& n = open_[address];
    if (n >= share_) return false;
    ++n;
    return true;
  }
  void give_back(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = open_.find(address);
    if (it != open_.end() && --it->second <= 0) open_.erase(it);
  }

private:
  int share_;
  std::mutex mutex_;
  std::unordered_map<std::string, int> open_;
};

}  // namespace pf::board
