// The one process-wide record of local-model work: what is under way (a
// server starting, an install, a model download), the last failure, and when
// ensure_running last decided to start the server. The front end reads it
// through the server status; nothing of it is stored on disk.
//
// Invariants: setting work clears the error; a failure clears work and keeps
// its sentence until the next set_work; clearing work leaves the error.
// The mutex is held only for the few reads and writes of each operation,
// never across a wait on the network or a timer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "rt/clock.h"
#include "text/json_record.h"

namespace ovel::ollama {

// "starting" while a server is started (and while an install gets going);
// "downloading", "verifying", "installing" during an install; "pulling"
// while the mail model downloads.
enum class Phase : std::uint8_t { starting, downloading, verifying, installing, pulling };

constexpr std::array<std::string_view, 5> json_variant_names(text::Tag<Phase>) {
  return {"starting", "downloading", "verifying", "installing", "pulling"};
}

// One piece of work in progress. JSON: phase, done, total (null when absent).
struct Work {
  Phase phase = Phase::starting;
  std::optional<std::uint64_t> done;   // bytes received so far, where the phase measures any
  std::optional<std::uint64_t> total;  // bytes expected, once known

  friend bool operator==(const Work&, const Work&) = default;
};

constexpr auto json_shape(text::Tag<Work>) {
  return text::shape<Work>("Work",                                //
                           text::member("phase", &Work::phase),  //
                           text::member("done", &Work::done),    //
                           text::member("total", &Work::total));
}

// What the probes of one base address have found since the program started.
struct Sighting {
  std::optional<rt::Instant> answered_at;  // when a probe last found a server answering there
  bool program = false;                    // and whether find() found a program to start then
  bool silent = false;                     // the latest probe found none
};

struct Shared {
  std::optional<Work> work;                // absent when nothing is under way
  std::optional<std::string> error;        // the last failure's sentence
  std::optional<rt::Monotonic> last_start; // ensure_running's last start attempt (rt::clock())
  std::map<std::string, Sighting, std::less<>> sightings;  // by base address
};

// Runs `fn` on the record under the mutex and answers what it answers.
void with_locked(const std::function<void(Shared&)>& fn);

template <class F>
std::invoke_result_t<F&, Shared&> with(F&& fn) {
  using R = std::invoke_result_t<F&, Shared&>;
  if constexpr (std::is_void_v<R>) {
    with_locked([&](Shared& s) { fn(s); });
  } else {
    std::optional<R> out;
    with_locked([&](Shared& s) { out.emplace(fn(s)); });
    return std::move(*out);
  }
}

// Called with the work after every change of it (none when it went), under
// the record's mutex, so it must not touch the record. For tests that follow
// the phases; nullptr removes it.
using WorkObserver = std::function<void(const std::optional<Work>&)>;
void set_work_observer(WorkObserver observer);

// Work becomes {phase, done, total}; the error goes.
void set_work(Phase phase, std::optional<std::uint64_t> done = std::nullopt,
              std::optional<std::uint64_t> total = std::nullopt);
// Work becomes absent; the error stays.
void clear_work();
// Writes "ollama: {sentence}" to standard error, clears work and keeps the
// sentence as the error.
void fail(std::string sentence);

}  // namespace ovel::ollama
