// What the service counts for /metrics, in the Prometheus text format:
// requests by route and status, submissions, refusals by cause, the time
// database work takes, open connections.
#pragma once

#include <atomic>
#include <cstdio>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pf::board {

class Metrics {
public:
  void request(std::string_view route, int status) {
    // Each thread counts in counters of its own, found without the lock:
    // every request counts, and the threads neither queue for the lock nor
    // pass one counter between their caches. The page adds them up.
    struct Known {
      long long metrics;       // its id: an address could be reused
      std::string_view route;  // one of the service's constant names
      int status;
      std::atomic<long long>* count;
    };
    thread_local std::vector<Known> known;
    for (const auto& k : known)
      if (k.metrics == id_ && k.status == status && k.route == route)
        return void(k.count->fetch_add(1, std::memory_order_relaxed));
    std::lock_guard lock(mutex_);
    // Routes and statuses are few, so are one service's counters; the
    // thread's list only forgets those of services gone before (in tests).
    if (known.size() >= 256) known.clear();
    auto& counts = requests_[{std::string(route), status}];
    counts.emplace_back(1);
    known.push_back({id_, route, status, &counts.back()});
  }
  void refusal(const std::string& cause) {
    std::lock_guard lock(mutex_);
    ++refusals_[cause];
  }
  void submission() { ++submissions_; }
  void database_seconds(double s) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < kBuckets; ++i)
      if (s <= kBounds[i]) ++db_buckets_[i];
    db_sum_ += s;
    ++db_count_;
  }
  std::atomic<long long> open_connections{0};

  std::string text() {
    std::lock_guard lock(mutex_);
    std::string out;
    out += "# HELP pubfruit_board_requests_total Requests answered, by route and status.\n";
    out += "# TYPE pubfruit_board_requests_total counter\n";
    for (const auto& [k, counts] : requests_) {
      long long n = 0;
      for (const auto& c : counts) n += c.load(std::memory_order_relaxed);
      out += "pubfruit_board_requests_total{route=\"" + k.first + "\",status=\"" + std::to_string(k.second) + "\"} " +
             std::to_string(n) + "\n";
    }
    out += "# HELP pubfruit_board_submissions_total Scores put on a board.\n";
    out += "# TYPE pubfruit_board_submissions_total counter\n";
    out += "pubfruit_board_submissions_total " + std::to_string(submissions_.load()) + "\n";
    out += "# HELP pubfruit_board_refusals_total Requests refused, by cause.\n";
    out += "# TYPE pubfruit_board_refusals_total counter\n";
    for (const auto& [cause, n] : refusals_)
      out += "pubfruit_board_refusals_total{cause=\"" + cause + "\"} " + std::to_string(n) + "\n";
    out += "# HELP pubfruit_board_database_seconds Time a request's database work took.\n";
    out += "# TYPE pubfruit_board_database_seconds histogram\n";
    for (std::size_t i = 0; i < kBuckets; ++i)
      out += "pubfruit_board_database_seconds_bucket{le=\"" + number(kBounds[i]) + "\"} " +
             std::to_string(db_buckets_[i]) + "\n";
    out += "pubfruit_board_database_seconds_bucket{le=\"+Inf\"} " + std::to_string(db_count_) + "\n";
    out += "pubfruit_board_database_seconds_sum " + number(db_sum_) + "\n";
    out += "pubfruit_board_database_seconds_count " + std::to_string(db_count_) + "\n";
    out += "# HELP pubfruit_board_open_connections Connections open now.\n";
    out += "# TYPE pubfruit_board_open_connections gauge\n";
    out += "pubfruit_board_open_connections " + std::to_string(open_connections.load()) + "\n";
    return out;
  }

private:
  static constexpr std::size_t kBuckets = 8;
  static constexpr double kBounds[kBuckets] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.1, 0.5, 2};
  static std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  static inline std::atomic<long long> next_id_{0};
  const long long id_ = ++next_id_;
  std::mutex mutex_;
  // One counter per thread that counted the kind (a list: none moves).
  std::map<std::pair<std::string, int>, std::list<std::atomic<long long>>> requests_;
  std::map<std::string, long long> refusals_;
  std::atomic<long long> submissions_{0};
  long long db_buckets_[kBuckets] = {};
  double db_sum_ = 0;
  long long db_count_ = 0;
};

}  // namespace pf::board
