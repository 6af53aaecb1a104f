#include "reader/reader_workers.hpp"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/platform.hpp"

namespace honmon {

struct reader_workers::crew {
  std::mutex mutex;
  std::condition_variable work;
  std::condition_variable idle;  // the queue emptied and no task runs, while a fork waits
  std::deque<std::function<void()>> queue;
  unsigned running = 0;
  bool started = false;
  bool closing = false;
  bool holding = false;  // a fork waits: no task is taken in
  worker_threads threads;
};

namespace {

// Every reader_workers of the process, for the fork's steps.
struct registry {
  std::mutex mutex;
  std::vector<reader_workers*> all;
};

registry& workers_registry() {
  static registry kept;
  return kept;
}

void before_fork() {
  registry& r = workers_registry();
  r.mutex.lock();  // until after the fork: none is made or ended meanwhile
  for (reader_workers* w : r.all) w->hold_for_fork();
}

void in_parent() {
  registry& r = workers_registry();
  for (reader_workers* w : r.all) w->go_on_after_fork();
  r.mutex.unlock();
}

void in_child() {
  registry& r = workers_registry();
  for (reader_workers* w : r.all) w->start_afresh_in_child();
  r.mutex.unlock();
}

void add_to_registry(reader_workers* w) {
  static const bool registered = platform::on_fork(before_fork, in_parent, in_child);
  (void)registered;  // unregistered, a child reads without decoding ahead only if it forked meanwhile
  registry& r = workers_registry();
  const std::lock_guard lock(r.mutex);
  r.all.push_back(w);
}

}  // namespace

reader_workers::reader_workers(unsigned count) : most_(count < 1 ? 1 : count), crew_(std::make_unique<crew>()) {
  add_to_registry(this);
}

reader_workers::~reader_workers() {
  {
    registry& r = workers_registry();
    const std::lock_guard lock(r.mutex);
    r.all.erase(std::find(r.all.begin(), r.all.end(), this));
  }
  if (!crew_) return;
  {
    const std::lock_guard lock(crew_->mutex);
    crew_->closing = true;
    crew_->queue.clear();
  }
  crew_->work.notify_all();
  crew_->threads.join();
}

void reader_workers::serve(crew& served) {
  std::unique_lock lock(served.mutex);
  for (;;) {
    served.work.wait(lock, [&] { return served.closing || !served.queue.empty(); });
    if (served.closing) return;
    std::function<void()> task = std::move(served.queue.front());
    served.queue.pop_front();
    ++served.running;
    lock.unlock();
    task();
    lock.lock();
    --served.running;
    if (served.holding && served.running == 0 && served.queue.empty()) served.idle.notify_all();
  }
}

bool reader_workers::post(std::function<void()> task) noexcept {
  if (!crew_) return false;
  crew& c = *crew_;
  {
    const std::lock_guard lock(c.mutex);
    if (c.holding) return false;
    if (!c.started) {
      c.started = true;
      for (unsigned i = 0; i < most_ && c.threads.start([&c] { serve(c); }); ++i) {
      }
    }
    if (c.threads.count() == 0) return false;
    try {
      c.queue.push_back(std::move(task));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  c.work.notify_one();
  return true;
}

bool reader_workers::holding_for_fork() {
  if (!crew_) return false;
  const std::lock_guard lock(crew_->mutex);
  return crew_->holding;
}

// The lock stays taken until after the fork: no thread holds it then.
void reader_workers::hold_for_fork() noexcept {
  if (!crew_) return;
  crew& c = *crew_;
  std::unique_lock lock(c.mutex);
  c.holding = true;
  c.idle.wait(lock, [&] { return c.running == 0 && c.queue.empty(); });
  lock.release();
}

void reader_workers::go_on_after_fork() noexcept {
  if (!crew_) return;
  crew_->holding = false;
  crew_->mutex.unlock();
}

// The parent's crew is left as it is, never used or ended here: its threads
// are not in this process, and ending its condition variables would wait
// for their waiters.
void reader_workers::start_afresh_in_child() noexcept {
  if (!crew_) return;
  (void)crew_.release();
  try {
    crew_ = std::make_unique<crew>();
  } catch (const std::bad_alloc&) {
    // No crew: this reader reads without decoding ahead.
  }
}

}  // namespace honmon
