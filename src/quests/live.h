// The quest runs under way in this process: one map from quest id to the
// stop handle of that quest's run task, so that a read of the quest can say
// whether a run is going and the founder's stop can end it.
//
// An entry exists from the moment the runner starts a quest's task until the
// task ends (its LiveGuard is dropped, whichever way it ends) or it is
// aborted. The lock is held only for a lookup, an insertion or a removal,
// never across a wait, so any thread may call these at any time.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace ovel::quests::live {

class LiveGuard;

class LiveMap {
 public:
  // Registers the run task of quest `id`, which stops when `stop` is asked
  // to. Answers the guard that removes the entry again, or none when the
  // quest has a task in the map already (that one is left alone).
  [[nodiscard]] std::optional<LiveGuard> enter(std::string id, std::stop_source stop);
  // True while a task of the quest is in the map.
  bool contains(std::string_view id) const;
  // True while no quest has a task in the map.
  bool empty() const;
  // Removes the quest's entry and asks its task to stop; false (and nothing
  // changed) when it has none.
  bool abort(std::string_view id);

 private:
  friend class LiveGuard;
  struct Entry {
    std::stop_source stop;
    std::uint64_t ticket;
  };
  // Removes the entry only when it is still the one `ticket` made: a guard
  // of an aborted task must not remove the entry of the quest's next task.
  void leave(const std::string& id, std::uint64_t ticket);

  mutable std::mutex mu_;
  std::map<std::string, Entry, std::less<>> tasks_;
  std::uint64_t next_ticket_ = 0;
};

// Removes its entry from the map when dropped, without stopping anything.
// Move-only; a moved-from guard removes nothing.
class LiveGuard {
 public:
  LiveGuard(LiveGuard&& other) noexcept;
  LiveGuard& operator=(LiveGuard&&) = delete;
  LiveGuard(const LiveGuard&) = delete;
  LiveGuard& operator=(const LiveGuard&) = delete;
  ~LiveGuard();

 private:
  friend class LiveMap;
  LiveGuard(LiveMap& map, std::string id, std::uint64_t ticket);

  LiveMap* map_;
  std::string id_;
  std::uint64_t ticket_;
};

// The process's one map. Empty until the quest runner fills it.
extern LiveMap LIVE;

}  // namespace ovel::quests::live

namespace ovel::quests {

// Stops the run under way of quest `id` (see LiveMap::abort).
inline bool abort(std::string_view id) { return live::LIVE.abort(id); }

}  // namespace ovel::quests
