// A team of threads that runs the tasks of one loop at a time.  The calling
// thread is worker 0; the others wait between loops.  Which worker runs
// which task is left to chance, so tasks must write disjoint outputs and
// leave any reduction to the caller, in task order.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace waveprob::engine {

class thread_team {
 public:
  explicit thread_team(int size);
  ~thread_team();
  thread_team(const thread_team&) = delete;
  thread_team& operator=(const thread_team&) = delete;

  int size() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs task(k, worker) for k = 0 .. count-1 and returns when all are done.
  // The first exception a task throws is thrown here, once the others have
  // finished.  While the calling thread has no task left and waits for the
  // others, it calls `waiting` every few milliseconds.
  void run(
      int count, const std::function<void(int task, int worker)>& task,
      const std::function<void()>& waiting = [] {});

  // One per processor core (at least one).
  static int default_size();

 private:
  void work(int worker);
  void take_tasks(int worker);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  const std::function<void(int, int)>* task_ = nullptr;
  int count_ = 0;
  int next_ = 0;             // the next task to hand out
  int busy_ = 0;             // workers still inside the current loop
  unsigned generation_ = 0;  // counts loops, so a worker starts each once
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace waveprob::engine
