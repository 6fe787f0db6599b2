// The registry of running chat and agent turns, through which the window
// reaches a turn by its run id while the turn's own task drives it: cancel
// it, steer it with a line for the model's next step, or answer a question
// it has parked for the founder.
//
//   auto [run, guard] = control::register_run(run_id);   // before the turn starts
//   ... the turn reads run->cancelled(), run->drain_steer(), waits on run->park_approval(id) ...
//   // the guard's drop, however the turn ends, takes the id out of the registry
//
//   if (auto run = control::handle(id)) run->cancel();   // the three commands
//
// Locks are held only for one map or list operation, never across a wait,
// never while an answer is handed over, and the registry's lock and a
// handle's are never held together. A handle lives as long as anyone holds
// it: a command that found it just before the turn ended still acts on it,
// harmlessly.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::harness::control {

// How a wait for the founder's approval ended.
enum class Reply {
  approved,
  declined,
  closed,     // the question was replaced or its run went, without an answer
  cancelled,  // the run was cancelled (wins over an answer that came too)
  timed_out,
  stopped,    // the waiter's own stop token
};

namespace detail {
struct Slot;
// The sending end of one question: answers it once; dropped unanswered, the
// waiter sees it closed.
class Sender {
 public:
  explicit Sender(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&&) noexcept;
  ~Sender();
  void send(bool approved) &&;

 private:
  void close();
  std::shared_ptr<Slot> slot_;
};
}  // namespace detail

// The receiving end of a parked question, held by the waiting turn.
class Approval {
 public:
  // Waits at most `limit` for the answer. Wakes at once when the run is
  // cancelled, when the question is replaced or its handle goes, and when
  // `stop` is requested.
  [[nodiscard]] Reply wait(std::chrono::milliseconds limit, std::stop_token stop = {}) const;

 private:
  friend class RunHandle;
  Approval(std::shared_ptr<detail::Slot> slot, std::stop_token cancelled)
      : slot_(std::move(slot)), cancelled_(std::move(cancelled)) {}
  std::shared_ptr<detail::Slot> slot_;
  std::stop_token cancelled_;
};

class RunHandle {
 public:
  // Sets the flag, once and for good, and wakes whatever waits on the run:
  // parked questions and a streamed round's transfer (cancel_token).
  void cancel();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Requested by cancel(); a round hands it to its HTTP wait so that a
  // cancel ends even a silent stream at once.
  std::stop_token cancel_token() const { return cancel_.get_token(); }

  // Queues a text, unchanged, for the turn's next step.
  void steer(std::string text);
  bool has_steer() const;
  // Every waiting text, oldest first, including any that came after the
  // last has_steer; leaves none.
  std::vector<std::string> drain_steer();

  // Parks a question under `call_id` and gives the end to wait on. Parking
  // again under the same id replaces the question: the older waiter sees it
  // closed.
  [[nodiscard]] Approval park_approval(std::string call_id);
  // Answers the question parked under `call_id` and forgets it; an unknown
  // id, a second answer, or an answer nobody waits for any more, does
  // nothing.
  void resolve_approval(std::string_view call_id, bool approved);

 private:
  std::atomic<bool> cancelled_{false};
  std::stop_source cancel_;
  mutable std::mutex steer_mu_;
  std::deque<std::string> steers_;
  std::mutex approvals_mu_;
  std::map<std::string, detail::Sender, std::less<>> approvals_;
};

// A fresh handle (no steers, no questions, not cancelled) under `run_id` in
// the process's registry, and the guard of the registration. A handle
// already under the id is replaced: its turn runs on with its own reference
// but can no longer be reached by id. (`register` itself is a keyword.)
struct Registration;
[[nodiscard]] Registration register_run(std::string run_id);

// Holds a registration; its drop removes whatever handle is registered under
// the id at that moment (also a later turn's registered under the same id).
class Guard {
 public:
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&&) = delete;
  Guard(const Guard&) = delete;
  ~Guard();

 private:
  friend Registration register_run(std::string run_id);
  explicit Guard(std::string run_id) : run_id_(std::move(run_id)) {}
  std::string run_id_;
  bool active_ = true;
};

struct Registration {
  std::shared_ptr<RunHandle> handle;
  Guard guard;
};

// The handle registered under `run_id`, or none.
std::shared_ptr<RunHandle> handle(std::string_view run_id);

}  // namespace ovel::harness::control
