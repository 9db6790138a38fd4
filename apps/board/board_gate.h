// Database work kept off the connections' threads: a few workers take
// jobs from a queue, and the gate knows whether the database is answering.
// While a job has run past the time limit, or the last probe failed or has
// not come back within it, the database counts as slow or down: new work is
// refused at once (503) instead of queueing behind it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pf::board {

class DbGate {
public:
  // A job does its database work and gives back how to deliver its answer
  // (nothing when it did no work); the delivery is told whether the work
  // was committed.
  using Delivery = std::function<void(bool committed)>;
  using Job = std::function<Delivery()>;
  // Several queued jobs run in one transaction, committed once; each is
  // delivered only after that commit. `begin` answers false when no batch
  // could be opened (the jobs then commit their own work).
  struct Batch {
    std::function<bool()> begin;
    std::function<bool()> end;
  };
  // `probe` answers "" when the database answers, else why not; it is run
  // every half second on a thread of its own. Without `batch`, each job
  // commits its own work.
  DbGate(int workers, long limit_ms, std::function<std::string()> probe, std::optional<Batch> batch = std::nullopt);
  ~DbGate();
  DbGate(const DbGate&) = delete;
  DbGate& operator=(const DbGate&) = delete;

  // Queues a job; false (and nothing queued) while the database is slow or
  // down or the queue is full.
  bool run(Job job);
  // "" when the database answers, else why not.
  std::string health() const;
  // A request's time ran out while its work was queued or running: the
  // database counts as slow until some work ends.
  void overran();
  // Waits up to `bound` for the queue to empty and the workers to finish;
  // false when some are still stuck.
  bool drained(std::chrono::milliseconds bound);
  // Ends the threads once the queue is done, waiting up to `bound`; false
  // when some are stuck in the database (the process must then not free
  // what they use).
  bool stop(std::chrono::milliseconds bound);

private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace pf::board
