// The budget's memory (see memory.h).
#include "budget/memory.h"

#include <algorithm>

#include "rt/clock.h"
#include "text/time.h"

namespace ovel::budget {

// Keeps the notes that admission and finished passes leave for the reading. Admission sets a
// pass's queue and after notes, and finished later copies the after note over the queue note, so
// it has to follow the admission of the same run.
void Notes::set(std::string_view key, Waiting w) {
  auto it = std::ranges::find(entries_, key, &std::pair<std::string, Waiting>::first);
  if (it != entries_.end()) {
    it->second = w;
  } else {
    entries_.emplace_back(std::string(key), w);
  }
}

std::optional<Waiting> Notes::get(std::string_view key) const {
  auto it = std::ranges::find(entries_, key, &std::pair<std::string, Waiting>::first);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::optional<Waiting> Notes::highest() const {
  if (entries_.empty()) return std::nullopt;
  // The maximum of an empty range is undefined, so the check above must stay first.
  return std::ranges::max(entries_, {}, &std::pair<std::string, Waiting>::second).second;
}

Memory& memory() {
  // Built on first use, which the language makes safe across threads.
  static Memory process;
  return process;
}

void note_queue(Memory& memory, std::string_view key, Waiting w) {
  memory.remember([&](Remembered& r) { r.queue.set(key, w); });
}

void set_after(Memory& memory, std::string_view key, Waiting w) {
  memory.remember([&](Remembered& r) { r.after.set(key, w); });
}

void finished(Memory& memory, std::string_view key, bool queue_pass, bool ok, bool more) {
  // Read and formatted before the mutex is taken, to keep the hold short.
  std::string now = text::iso_millis(rt::clock().now());
  memory.remember([&](Remembered& r) {
    r.sweep_owed = true;
    r.finished_at = std::move(now);
    if (queue_pass && ok && !more) r.queue.set(key, r.after.get(key).value_or(Waiting::none));
  });
}

}  // namespace ovel::budget
