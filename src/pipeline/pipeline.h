// One ordered pipeline, and the one second thread of a run that helps it.
//
// A pipeline hands `count` items, in order, from a fill (splitting a block of polygons, spelling a
// chunk of text) to one or two consumers (the weld; the static and the skinned mesh file). Items
// are filled a few ahead into slots reused from item to item; each consumer takes every item in
// order, never two at once, while two consumers may work at once on different items. Whichever
// thread is free does whichever task is ready, so filling ahead, consuming and (for two consumers)
// both consumers proceed at once. The weld of the mesh layer and the chunks of the writers both run
// through it; it knows nothing of either.
//
// The second thread is a Worker, started once for a run and lent to one pipeline at a time, so that
// a file of many small meshes pays for no thread per mesh. A caller passes it only for work large
// enough to share; small work runs on the calling thread alone.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>

namespace fbxbake::detail {

// The second thread of a run: started when made, idle until a pipeline lends it a task, ended
// with the object. When the system gives no thread, it takes no task and every pipeline runs on
// its calling thread alone.
class Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `task` on the worker thread and returns at once; false, doing nothing, when there is no
  // thread. The task must not throw. At most one task at a time: Wait before the next.
  bool Start(std::function<void()> task);

  // Waits until the task started last has returned.
  void Wait();

 private:
  struct Thread;
  std::unique_ptr<Thread> thread_;
};

// Slots per pipeline: how far filling runs ahead of the oldest item not yet consumed by all.
inline constexpr size_t kPipelineSlots = 4;

// A task of the pipeline on item `item`, whose data is in slot `slot` (item % kPipelineSlots).
using PipelineTask = std::function<void(size_t item, size_t slot)>;

struct OrderedPipeline {
  size_t count = 0;
  PipelineTask fill;
  std::array<PipelineTask, 2> consumers;  // an empty one takes nothing
};

// Runs the pipeline to its end on this thread and, when `worker` is given and has a thread, on the
// worker too, which first runs `first` (work of its own that this thread need not wait for before
// it starts the items). Without a worker thread, `first` runs here once the items are done. Stops
// at the first exception of a fill, a consumer or `first`, and rethrows it here once the worker
// has left the pipeline. Returns once every item is consumed, or the pipeline stopped.
void RunOrderedPipeline(const OrderedPipeline& pipeline, Worker* worker = nullptr,
                        const std::function<void()>& first = {});

// Independent tasks done ahead on the worker, in their order, while the calling thread goes on
// with work of its own; when the caller comes to one, Claim tells whether the worker did it
// (waiting for it when it is under way) or the caller must, because the worker has not begun it.
// The large arrays of a mesh are read through it while the rest of the mesh is.
class TasksAhead {
 public:
  // Starts the worker on tasks 0 .. count - 1 of `run`, in that order; `run` runs on the worker
  // alone. Without a worker thread nothing runs ahead. A task that throws on the worker is left to
  // the caller, and the worker takes no further task.
  TasksAhead(Worker* worker, size_t count, std::function<void(size_t task)> run);
  // Lets the worker finish the task it is on, and no other, and waits for it: a task that was
  // never needed may never run.
  ~TasksAhead();
  TasksAhead(const TasksAhead&) = delete;
  TasksAhead& operator=(const TasksAhead&) = delete;

  // Settles task `task`: false once the worker has done it (waiting while it is under way); true
  // when the worker has not begun it, and then never will: the task is the caller's to do.
  bool Claim(size_t task);

 private:
  struct Board;
  std::unique_ptr<Board> board_;
  Worker* worker_ = nullptr;
  bool helped_ = false;
};

}  // namespace fbxbake::detail
