// The pipeline's shared state and the worker thread: the project's one place that waits on a
// condition.
#include "pipeline/pipeline.h"

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace fbxbake::detail {

// ---- The worker ---------------------------------------------------------------------------------

struct Worker::Thread {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> task;
  bool busy = false;  // a task was started and has not returned
  bool ending = false;
  std::thread thread;

  void Loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return task || ending; });
      if (!task) return;
      const std::function<void()> current = std::move(task);
      task = nullptr;
      lock.unlock();
      current();
      lock.lock();
      busy = false;
      changed.notify_all();
    }
  }
};

Worker::Worker() {
  try {
    auto thread = std::make_unique<Thread>();
    thread->thread = std::thread([state = thread.get()] { state->Loop(); });
    thread_ = std::move(thread);
  } catch (const std::system_error&) {
    // No thread: every pipeline runs on its calling thread.
  }
}

Worker::~Worker() {
  if (!thread_) return;
  {
    const std::lock_guard lock(thread_->mutex);
    thread_->ending = true;
  }
  thread_->changed.notify_all();
  thread_->thread.join();
}

bool Worker::Start(std::function<void()> task) {
  if (!thread_) return false;
  const std::lock_guard lock(thread_->mutex);
  assert(!thread_->busy && "one task at a time");
  thread_->task = std::move(task);
  thread_->busy = true;
  thread_->changed.notify_all();
  return true;
}

void Worker::Wait() {
  if (!thread_) return;
  std::unique_lock lock(thread_->mutex);
  thread_->changed.wait(lock, [&] { return !thread_->busy; });
}

// ---- The pipeline -------------------------------------------------------------------------------

namespace {

// What the threads of one run of a pipeline share, under its mutex.
class PipelineRun {
 public:
  explicit PipelineRun(const OrderedPipeline& pipeline) : pipeline_(pipeline) {
    for (size_t c = 0; c < next_.size(); ++c)
      next_[c] = pipeline_.consumers[c] ? 0 : pipeline_.count;
  }

  // Does ready tasks until every item is consumed or the pipeline stops; never throws.
  void Work() noexcept {
    std::unique_lock lock(mutex_);
    try {
      while (!stop_ && !Done()) {
        if (!Step(lock)) changed_.wait(lock);
      }
    } catch (...) {
      Fail(std::current_exception());
    }
    changed_.notify_all();
  }

  // Stops the pipeline for `failure` (the first one is kept). The lock must be held.
  void Fail(std::exception_ptr failure) {
    if (!failure_) failure_ = std::move(failure);
    stop_ = true;
  }

  std::mutex& Mutex() { return mutex_; }
  void Notify() { changed_.notify_all(); }
  std::exception_ptr Failure() const { return failure_; }

 private:
  bool Done() const { return next_[0] == pipeline_.count && next_[1] == pipeline_.count; }
  size_t OldestUnconsumed() const { return std::min(next_[0], next_[1]); }

  // Runs `task` with the lock released, taking it back however the task ends.
  static void Unlocked(std::unique_lock<std::mutex>& lock, const PipelineTask& task, size_t item) {
    lock.unlock();
    try {
      task(item, item % kPipelineSlots);
    } catch (...) {
      lock.lock();
      throw;
    }
    lock.lock();
  }

  // Does one ready task, unlocked while it works: the oldest item a free consumer has not taken,
  // else the next item to fill while a slot is free. False when none is ready.
  bool Step(std::unique_lock<std::mutex>& lock) {
    for (size_t c = 0; c < next_.size(); ++c) {
      const size_t item = next_[c];
      assert(!pipeline_.consumers[c] || item <= claimed_);  // nothing is taken before it is filled
      if (busy_[c] || item >= claimed_ || !filled_[item % kPipelineSlots]) continue;
      busy_[c] = true;
      Unlocked(lock, pipeline_.consumers[c], item);
      busy_[c] = false;
      ++next_[c];
      if (OldestUnconsumed() > item) filled_[item % kPipelineSlots] = false;
      changed_.notify_all();
      return true;
    }
    if (claimed_ < pipeline_.count && claimed_ < OldestUnconsumed() + kPipelineSlots) {
      const size_t item = claimed_++;
      assert(!filled_[item % kPipelineSlots] && "a slot is refilled only once consumed");
      Unlocked(lock, pipeline_.fill, item);
      filled_[item % kPipelineSlots] = true;
      changed_.notify_all();
      return true;
    }
    return false;
  }

  const OrderedPipeline& pipeline_;
  std::array<bool, kPipelineSlots> filled_{};
  size_t claimed_ = 0;            // items below this one are taken for filling
  std::array<size_t, 2> next_{};  // per consumer: the next item it takes
  std::array<bool, 2> busy_{};    // per consumer: a thread is running it
  bool stop_ = false;
  std::exception_ptr failure_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

}  // namespace

void RunOrderedPipeline(const OrderedPipeline& pipeline, Worker* worker,
                        const std::function<void()>& first) {
  assert(pipeline.fill || pipeline.count == 0);
  PipelineRun run(pipeline);
  // `first` is work of the worker's own: a failure there stops the pipeline as one of its tasks.
  const auto runFirst = [&] {
    if (!first) return;
    try {
      first();
    } catch (...) {
      const std::lock_guard lock(run.Mutex());
      run.Fail(std::current_exception());
    }
    run.Notify();
  };
  const bool helped = worker != nullptr && worker->Start([&] {
    runFirst();
    run.Work();
  });
  run.Work();
  if (helped) {
    worker->Wait();
  } else {
    runFirst();
  }
  if (const std::exception_ptr failure = run.Failure()) std::rethrow_exception(failure);
}

// ---- Tasks ahead --------------------------------------------------------------------------------

// Which tasks have run, and which is under way, under one mutex.
struct TasksAhead::Board {
  enum class State : uint8_t { Waiting, Running, Done, Claimed };

  std::function<void(size_t)> run;
  std::vector<State> states;
  bool stopping = false;  // the worker takes no further task
  std::mutex mutex;
  std::condition_variable changed;

  // The worker's side: every task nobody has begun, in order, until told to stop.
  void Work() noexcept {
    std::unique_lock lock(mutex);
    for (size_t task = 0; task < states.size() && !stopping; ++task) {
      if (states[task] != State::Waiting) continue;
      states[task] = State::Running;
      lock.unlock();
      bool ran = true;
      try {
        run(task);
      } catch (...) {
        ran = false;
      }
      lock.lock();
      states[task] = ran ? State::Done : State::Waiting;
      stopping = stopping || !ran;
      changed.notify_all();
    }
  }
};

TasksAhead::TasksAhead(Worker* worker, size_t count, std::function<void(size_t task)> run)
    : board_(std::make_unique<Board>()), worker_(worker) {
  board_->run = std::move(run);
  board_->states.assign(count, Board::State::Waiting);
  helped_ =
      worker_ != nullptr && count > 0 && worker_->Start([board = board_.get()] { board->Work(); });
}

TasksAhead::~TasksAhead() {
  if (!helped_) return;
  {
    const std::lock_guard lock(board_->mutex);
    board_->stopping = true;
  }
  worker_->Wait();
}

bool TasksAhead::Claim(size_t task) {
  assert(task < board_->states.size());
  std::unique_lock lock(board_->mutex);
  board_->changed.wait(lock, [&] { return board_->states[task] != Board::State::Running; });
  if (board_->states[task] == Board::State::Done) return false;
  board_->states[task] = Board::State::Claimed;
  return true;
}

}  // namespace fbxbake::detail
