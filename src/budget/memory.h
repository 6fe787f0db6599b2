// What the work budget remembers between rounds: per pass, what kind of work
// still waits, the last reason a pass had to wait, and whether the local
// model may be unloaded. Kept in memory only, empty at each start.
//
// One Memory serves the process (memory()): the loop's admission and
// bookkeeping, the after-sweep and the readings that commands build on other
// threads all share it. Its mutex is held only for the short moment a
// function of remember() runs, never across a store or network call, so a
// reading sees every update whole or not at all. Tests make their own.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "budget/vocabulary.h"

namespace ovel::budget {

// A list of (pass key, waiting), at most one entry per key, in the order the
// keys were first set. Entries only change value; none is removed.
class Notes {
 public:
  void set(std::string_view key, Waiting w);
  std::optional<Waiting> get(std::string_view key) const;
  bool empty() const { return entries_.empty(); }
  // The highest level over every entry; none when there are none.
  std::optional<Waiting> highest() const;
  const std::vector<std::pair<std::string, Waiting>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, Waiting>> entries_;
};

struct Remembered {
  // What waited at the pass's last admission or after its last full run.
  Notes queue;
  // What will still wait once an admitted run has done what it was
  // admitted for.
  Notes after;
  // When a budgeted pass last finished (store form, "...sss" with "Z").
  std::optional<std::string> finished_at;
  // Why the last admission that reached the budget made its pass wait
  // (paused, low_battery, battery_waits or resting); none when it admitted it.
  std::optional<State> last_verdict;
  // A budgeted pass finished since the last after-sweep.
  bool sweep_owed = false;
};

class Memory {
 public:
  // Runs fn(Remembered&) under the mutex and answers what it answers. fn
  // must be short and must not call back into this Memory.
  template <class F>
  decltype(auto) remember(F&& fn) {
    std::lock_guard lock(mu_);
    return std::forward<F>(fn)(remembered_);
  }

  Remembered copy() {
    return remember([](const Remembered& r) { return r; });
  }

 private:
  std::mutex mu_;
  Remembered remembered_;
};

// The process's one memory.
Memory& memory();

// Sets the key's queue note, or its after note.
void note_queue(Memory& memory, std::string_view key, Waiting w);
void set_after(Memory& memory, std::string_view key, Waiting w);

// After a budgeted pass ran: the sweep is owed and the pass finished now
// (rt::clock()); a queue pass that did its job without more to do takes its
// after note (none when it has none) as its queue note. A queue pass that
// failed or stopped with more keeps the note admission gave it.
void finished(Memory& memory, std::string_view key, bool queue_pass, bool ok, bool more);

}  // namespace ovel::budget
