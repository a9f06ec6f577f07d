/*
 * Runs one loop's tasks at a time on fixed threads, the caller being worker 0. run publishes the
 * task and a new generation under mutex_, and every thread claims indices from next_. run then
 * waits for busy_ to reach zero before rethrowing the first failure.
 */
#include "engine/thread_team.h"

#include <chrono>

namespace waveprob::engine {

thread_team::thread_team(int size) {
  // A size of 1 or less starts no thread; the caller alone then runs every task.
  workers_.reserve(size > 1 ? size - 1 : 0);
  try {
    for (int w = 1; w < size; ++w) workers_.emplace_back([this, w] { work(w); });
  } catch (...) {
    // No more threads to be had: stop those that started, then report.
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : workers_) t.join();
    throw;
  }
}

thread_team::~thread_team() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  start_.notify_all();
  for (std::thread& t : workers_) t.join();
}

int thread_team::default_size() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

void thread_team::take_tasks(int worker) {
  for (;;) {
    int k;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Once a task has failed, no further index is handed out, so the remaining tasks are
      // skipped.
      if (next_ >= count_ || failure_) return;
      k = next_++;
    }
    try {
      (*task_)(k, worker);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
    }
  }
}

void thread_team::run(int count, const std::function<void(int, int)>& task,
                      const std::function<void()>& waiting) {
  if (count <= 0) return;
  // Here the tasks run inline on the caller, so `waiting` is never called and an exception leaves
  // run at once.
  if (workers_.empty() || count == 1) {
    for (int k = 0; k < count; ++k) task(k, 0);
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_ = 0;
    // Only the extra threads are counted: the caller finishes its own share in take_tasks before
    // it waits.
    busy_ = static_cast<int>(workers_.size());
    failure_ = nullptr;
    ++generation_;
  }
  start_.notify_all();
  take_tasks(0);
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_.wait_for(lock, std::chrono::milliseconds(20), [this] { return busy_ == 0; })) {
    lock.unlock();
    waiting();
    lock.lock();
  }
  task_ = nullptr;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void thread_team::work(int worker) {
  unsigned seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      start_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
    }
    take_tasks(worker);
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      --busy_;
    }
    finished_.notify_one();
  }
}

}  // namespace waveprob::engine
