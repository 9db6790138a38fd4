#include "apps/board/board_gate.h"

namespace pf::board {

namespace {

using Clock = std::chrono::steady_clock;

// Enough to spread a commit's cost thin, few enough that the first of them
// does not wait long for the last.
constexpr std::size_t kBatchJobs = 256;

long long now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

}  // namespace

// Shared with the threads, which may outlive the gate when the database
// never comes back.
struct DbGate::State {
  long limit_ms = 0;
  std::size_t queue_limit = 0;
  std::function<std::string()> probe;
  std::mutex mutex;
  std::condition_variable work, idle;
  std::deque<Job> queue;
  std::optional<Batch> batch;
  std::vector<std::unique_ptr<std::atomic<long long>>> busy_since;  // 0: idle
  int running = 0;
  int alive = 0;  // threads not yet ended
  bool stopping = false;
  std::atomic<long long> probe_since{0};  // 0: not probing
  std::atomic<bool> overran{false};       // a request's time ran out before its work ended
  std::string probe_failure = "not yet probed";

  void worker(std::size_t i) {
    // Kept from batch to batch, so that a batch's lists are not grown anew.
    std::vector<Job> jobs;
    std::vector<Delivery> deliveries;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        work.wait(lock, [&] { return stopping || !queue.empty(); });
        if (queue.empty()) return ended();
        // All that waits, up to a bound, goes in one batch.
        const std::size_t n = batch ? std::min(queue.size(), kBatchJobs) : 1;
        for (std::size_t k = 0; k < n; ++k) {
          jobs.push_back(std::move(queue.front()));
          queue.pop_front();
        }
        ++running;
      }
      busy_since[i]->store(now_ms());
      const bool batched = batch && batch->begin();
      for (auto& job : jobs)
        if (auto d = job()) deliveries.push_back(std::move(d));
      const bool committed = !batched || batch->end();
      busy_since[i]->store(0);
      // Work ended, or the database answered a batch's opening (even with
      // a refusal): the next request may try it again.
      if (batch || !deliveries.empty()) overran.store(false);
      for (auto& d : deliveries) d(committed);
      jobs.clear();
      deliveries.clear();
      std::lock_guard lock(mutex);
      --running;
      idle.notify_all();
    }
  }

  void prober() {
    for (;;) {
      probe_since.store(now_ms());
      std::string why = probe();
      probe_since.store(0);
      std::unique_lock lock(mutex);
      probe_failure = std::move(why);
      if (idle.wait_for(lock, std::chrono::milliseconds(500), [&] { return stopping; })) return ended();
    }
  }

  // Called with the mutex held.
  void ended() {
    --alive;
    idle.notify_all();
  }

  // Why the database counts as slow or down now, or "".
  std::string trouble() {
    if (overran.load()) return "a request's work ran past " + std::to_string(limit_ms) + " ms";
    const long long now = now_ms();
    const long long since = probe_since.load();
    if (since && now - since > limit_ms) return "no answer within " + std::to_string(limit_ms) + " ms";
    for (const auto& b : busy_since) {
      const long long t = b->load();
      if (t && now - t > limit_ms) return "a request has waited over " + std::to_string(limit_ms) + " ms";
    }
    std::lock_guard lock(mutex);
    return probe_failure;
  }
};

DbGate::DbGate(int workers, long limit_ms, std::function<std::string()> probe, std::optional<Batch> batch)
    : state_(std::make_shared<State>()) {
  state_->limit_ms = limit_ms;
  state_->batch = std::move(batch);
  state_->probe = std::move(probe);
  workers = std::max(1, workers);
  // Each connection has one request at a time, so the connection cap bounds
  // the queue already; the time limit, not the queue's length, decides what
  // waits too long. This only keeps a runaway in check.
  state_->queue_limit = 1 << 16;
  for (int i = 0; i < workers; ++i) state_->busy_since.push_back(std::make_unique<std::atomic<long long>>(0));
  state_->alive = workers + 1;
  for (int i = 0; i < workers; ++i) std::thread([s = state_, i] { s->worker(static_cast<std::size_t>(i)); }).detach();
  state_->probe_failure.clear();
  std::thread([s = state_] { s->prober(); }).detach();
}

DbGate::~DbGate() { stop(std::chrono::milliseconds(0)); }

bool DbGate::stop(std::chrono::milliseconds bound) {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->work.notify_all();
  state_->idle.notify_all();
  return state_->idle.wait_for(lock, bound, [&] { return state_->alive == 0; });
}

bool DbGate::run(Job job) {
  if (!state_->trouble().empty()) return false;
  std::lock_guard lock(state_->mutex);
  if (state_->queue.size() >= state_->queue_limit) return false;
  state_->queue.push_back(std::move(job));
  state_->work.notify_one();
  return true;
}

std::string DbGate::health() const { return state_->trouble(); }

void DbGate::overran() { state_->overran.store(true); }

bool DbGate::drained(std::chrono::milliseconds bound) {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, bound, [&] { return state_->queue.empty() && state_->running == 0; });
}

}  // namespace pf::board
