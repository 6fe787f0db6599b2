// The process-wide registry of live chat and agent runs, through which the
// window cancels a run, steers it with a line of text, or answers one of its
// pending approvals while the run's own task drives it. Lookups never wait
// for the run: the registry sits behind a read/write lock and each handle
// guards its own steering queue and approvals.
#pragma once

#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::commands {

class RunHandle {
 public:
  // Sets the cancel flag; the run reads it at its next check.
  void cancel() { cancelled_.store(true); }
  bool cancelled() const { return cancelled_.load(); }

  // Queues a line for the run to fold in before its next model round.
  void steer(std::string text);
  // Everything queued so far, oldest first; the queue is left empty.
  std::vector<std::string> take_steering();

  // Registers a pending approval under `call_id`; the future holds the
  // founder's decision once resolve_approval delivers it. Registering a call
  // id again replaces the earlier wait (which then never resolves).
  std::future<bool> await_approval(std::string call_id);
  // Delivers the decision and removes the pending approval; false when none
  // is pending under that id.
  bool resolve_approval(std::string_view call_id, bool approved);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::deque<std::string> steering_;
  std::map<std::string, std::promise<bool>, std::less<>> approvals_;
};

class RunRegistry {
 public:
  // Registers a new run (replacing one of the same id) and answers its handle.
  std::shared_ptr<RunHandle> start(std::string run_id);
  void finish(std::string_view run_id);
  std::shared_ptr<RunHandle> find(std::string_view run_id) const;

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, std::shared_ptr<RunHandle>, std::less<>> runs_;
};

// The process's registry.
RunRegistry& run_registry();

}  // namespace ovel::commands
