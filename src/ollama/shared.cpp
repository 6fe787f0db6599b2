/*
 * Passes every use of one locked record through with_locked, which also reports changes of work to
 * the observer. The setters are short edits run through with(), so work and error change in one
 * locked step. The mutex is not recursive, so code inside such an edit must not call them again.
 */
#include "ollama/shared.h"

#include <cstdio>
#include <mutex>

#include <fmt/format.h>

#include "ollama/sentences.h"

namespace ovel::ollama {
namespace {

struct Cell {
  std::mutex mu;
  Shared record;
  WorkObserver observer;
};

Cell& SHARED() {
  static Cell cell;
  return cell;
}

}  // namespace

void with_locked(const std::function<void(Shared&)>& fn) {
  Cell& cell = SHARED();
  std::lock_guard lock(cell.mu);
  if (!cell.observer) {
    fn(cell.record);
    return;
  }
  // fn edits the record in place, so the old work is copied for the comparison; setting an equal
  // Work twice reports nothing the second time.
  const std::optional<Work> before = cell.record.work;
  fn(cell.record);
  if (cell.record.work != before) cell.observer(cell.record.work);
}

void set_work_observer(WorkObserver observer) {
  Cell& cell = SHARED();
  std::lock_guard lock(cell.mu);
  cell.observer = std::move(observer);
}

void set_work(Phase phase, std::optional<std::uint64_t> done, std::optional<std::uint64_t> total) {
  with([&](Shared& s) {
    s.work = Work{phase, done, total};
    s.error.reset();
  });
}

void clear_work() {
  with([](Shared& s) { s.work.reset(); });
}

void fail(std::string sentence) {
  fmt::print(stderr, fmt::runtime(sentence::kLogLine), sentence);
  std::fflush(stderr);
  with([&](Shared& s) {
    s.work.reset();
    s.error = std::move(sentence);
  });
}

}  // namespace ovel::ollama
