// The ordered pipeline: every consumer takes every item in order whichever thread runs it, filling
// stays within its slots, and a failure anywhere stops it and comes back to the caller.
#include "pipeline/pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fbxbake::detail {
namespace {

struct Recorded {
  std::array<size_t, kPipelineSlots> slots{};   // the item each slot holds
  std::array<std::vector<size_t>, 2> consumed;  // per consumer, the items in the order taken
  std::atomic<int> firstRuns = 0;
};

OrderedPipeline Recording(size_t count, Recorded& r, bool twoConsumers) {
  OrderedPipeline pipeline;
  pipeline.count = count;
  pipeline.fill = [&r](size_t item, size_t slot) { r.slots[slot] = item; };
  for (size_t c = 0; c < (twoConsumers ? 2u : 1u); ++c) {
    pipeline.consumers[c] = [&r, c](size_t item, size_t slot) {
      // The slot still holds this item: it is not refilled before every consumer has taken it.
      EXPECT_EQ(r.slots[slot], item);
      r.consumed[c].push_back(item);
    };
  }
  return pipeline;
}

TEST(OrderedPipeline, EveryConsumerTakesEveryItemInOrder) {
  struct Case {
    size_t count;
    bool twoConsumers;
    bool worker;
  };
  Worker worker;
  for (const Case& c : {Case{0, true, true}, Case{1, false, false}, Case{1, true, true},
                        Case{5, true, false}, Case{1000, false, true}, Case{1000, true, true}}) {
    SCOPED_TRACE(std::to_string(c.count) + (c.twoConsumers ? " items, two consumers" : " items") +
                 (c.worker ? ", with the worker" : ", on this thread"));
    Recorded r;
    std::vector<size_t> all(c.count);
    for (size_t i = 0; i < c.count; ++i) all[i] = i;
    RunOrderedPipeline(Recording(c.count, r, c.twoConsumers), c.worker ? &worker : nullptr,
                       [&r] { ++r.firstRuns; });
    EXPECT_EQ(r.consumed[0], all);
    EXPECT_EQ(r.consumed[1], c.twoConsumers ? all : std::vector<size_t>{});
    EXPECT_EQ(r.firstRuns, 1);  // on the worker, or here once the items are done
  }
}

TEST(OrderedPipeline, AFailureStopsItAndComesBack) {
  struct Case {
    std::string name;
    size_t failingFill = SIZE_MAX;      // the item whose fill throws
    size_t failingConsumer = SIZE_MAX;  // the item whose consumption throws
    bool failingFirst = false;
  };
  Worker worker;
  for (const Case& c : {Case{"a fill", 7}, Case{"a consumer", SIZE_MAX, 3},
                        Case{"the worker's own work", SIZE_MAX, SIZE_MAX, true}}) {
    for (Worker* helper : {static_cast<Worker*>(nullptr), &worker}) {
      SCOPED_TRACE(c.name + (helper != nullptr ? ", with the worker" : ", on this thread"));
      Recorded r;
      OrderedPipeline pipeline = Recording(100, r, /*twoConsumers=*/true);
      const PipelineTask fill = pipeline.fill;
      pipeline.fill = [&](size_t item, size_t slot) {
        if (item == c.failingFill) throw std::runtime_error("fill");
        fill(item, slot);
      };
      const PipelineTask consume = pipeline.consumers[0];
      pipeline.consumers[0] = [&](size_t item, size_t slot) {
        if (item == c.failingConsumer) throw std::runtime_error("consumer");
        consume(item, slot);
      };
      EXPECT_THROW(RunOrderedPipeline(pipeline, helper,
                                      [&] {
                                        if (c.failingFirst) throw std::runtime_error("first");
                                      }),
                   std::runtime_error);
      // Nothing after the failing item was consumed (the worker's own work may fail after the
      // last item), and the worker is free for the next run.
      if (c.failingConsumer != SIZE_MAX) {
        EXPECT_EQ(r.consumed[0].size(), c.failingConsumer);
      }
      if (c.failingFill != SIZE_MAX) {
        EXPECT_LE(r.consumed[1].size(), c.failingFill);
      }
    }
  }
  Recorded r;
  RunOrderedPipeline(Recording(10, r, false), &worker);
  EXPECT_EQ(r.consumed[0].size(), 10u);
}

// ---- Tasks ahead --------------------------------------------------------------------------------

TEST(TasksAhead, EachTaskIsDoneOnceByTheWorkerOrByTheCaller) {
  constexpr size_t kCount = 300;
  Worker worker;
  for (Worker* helper : {static_cast<Worker*>(nullptr), &worker}) {
    for (bool backwards : {false, true}) {
      SCOPED_TRACE(std::string(helper ? "with the worker" : "on this thread") +
                   (backwards ? ", claimed last first" : ", claimed in order"));
      std::array<std::atomic<int>, kCount> done{};
      size_t claimed = 0;
      {
        TasksAhead tasks(helper, kCount, [&](size_t task) { ++done[task]; });
        for (size_t k = 0; k < kCount; ++k) {
          const size_t task = backwards ? kCount - 1 - k : k;
          if (tasks.Claim(task)) {
            ++claimed;
            EXPECT_EQ(done[task], 0);
            ++done[task];
          } else {
            EXPECT_EQ(done[task], 1);  // the worker's work is there once it says so
          }
        }
      }
      for (size_t task = 0; task < kCount; ++task) EXPECT_EQ(done[task], 1) << task;
      if (!helper) {
        EXPECT_EQ(claimed, kCount);
      }
    }
  }
}

TEST(TasksAhead, ATaskThatFailsOnTheWorkerIsLeftToTheCaller) {
  Worker worker;
  std::atomic<int> runs = 0;
  TasksAhead tasks(&worker, 3, [&](size_t) {
    ++runs;
    throw std::runtime_error("no memory");
  });
  while (runs == 0) std::this_thread::yield();  // the worker has begun task 0
  EXPECT_TRUE(tasks.Claim(0));
  EXPECT_TRUE(tasks.Claim(2));  // the worker took nothing after the failure
  EXPECT_TRUE(tasks.Claim(1));
  EXPECT_EQ(runs, 1);
}

TEST(TasksAhead, EndingItLeavesTheWorkerFree) {
  Worker worker;
  std::atomic<int> runs = 0;
  {
    TasksAhead tasks(&worker, 1000, [&](size_t) { ++runs; });
  }
  EXPECT_LE(runs, 1000);
  Recorded r;
  RunOrderedPipeline(Recording(10, r, false), &worker);
  EXPECT_EQ(r.consumed[0].size(), 10u);
}

}  // namespace
}  // namespace fbxbake::detail
