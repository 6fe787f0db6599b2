// The map of quest runs under way (see live.h).
#include "quests/live.h"

#include <utility>

namespace ovel::quests::live {

LiveMap LIVE;

std::optional<LiveGuard> LiveMap::enter(std::string id, std::stop_source stop) {
  std::lock_guard lock(mu_);
  if (tasks_.contains(id)) return std::nullopt;
  // Numbered under the lock, so each entry has its own ticket, even when the same quest enters
  // again.
  const std::uint64_t ticket = ++next_ticket_;
  tasks_.emplace(id, Entry{std::move(stop), ticket});
  return LiveGuard(*this, std::move(id), ticket);
}

bool LiveMap::contains(std::string_view id) const {
  std::lock_guard lock(mu_);
  return tasks_.find(id) != tasks_.end();
}

bool LiveMap::empty() const {
  std::lock_guard lock(mu_);
  return tasks_.empty();
}

bool LiveMap::abort(std::string_view id) {
  std::stop_source stop;
  {
    std::lock_guard lock(mu_);
    auto it = tasks_.find(id);
    if (it == tasks_.end()) return false;
    // Taken out before the entry is erased, as it is needed after the lock is released. From here
    // on the quest may enter again.
    stop = std::move(it->second.stop);
    tasks_.erase(it);
  }
  // Outside the lock: a stop callback of the task may read the map.
  stop.request_stop();
  return true;
}

void LiveMap::leave(const std::string& id, std::uint64_t ticket) {
  std::lock_guard lock(mu_);
  auto it = tasks_.find(id);
  // If run 1 is aborted and the quest re-enters with ticket 2, the late guard of run 1 finds a
  // different ticket and leaves the new entry in place.
  if (it != tasks_.end() && it->second.ticket == ticket) tasks_.erase(it);
}

LiveGuard::LiveGuard(LiveMap& map, std::string id, std::uint64_t ticket)
    : map_(&map), id_(std::move(id)), ticket_(ticket) {}

// The source loses its map, so only the last holder removes the entry.
LiveGuard::LiveGuard(LiveGuard&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)), id_(std::move(other.id_)), ticket_(other.ticket_) {}

LiveGuard::~LiveGuard() {
  if (map_ != nullptr) map_->leave(id_, ticket_);
}

}  // namespace ovel::quests::live
