// The record of one sync run, stored under gensync.last and shown by the
// front end, and the sentence the scheduler reports for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "text/json_record.h"

namespace ovel::gensync {

struct SyncRun {
  std::string at;                          // the run's start, in the long form ("…+00:00")
  std::optional<std::string> device_name;  // as the registration answered it
  bool paid = false;                       // whether the plan includes syncing
  std::uint64_t pushed = 0;                // pushed items the service accepted
  std::uint64_t stale = 0;                 // pushed items it answered stale
  std::uint64_t pulled = 0;                // pulled items that changed sync_items
  std::uint64_t refused = 0;               // pushed items in batches it refused
  bool more = false;                       // work left for another run
  std::optional<std::string> trouble;      // the failure that ended the run

  // The trouble; else for a paid run "{pushed} sent, {pulled} received" and
  // ", {refused} refused by Ovel" when some were; else the unpaid sentence.
  std::string says() const;

  friend bool operator==(const SyncRun&, const SyncRun&) = default;
};

// Nine keys in this order, deviceName and trouble null when absent.
constexpr auto json_shape(text::Tag<SyncRun>) {
  return text::shape<SyncRun>("SyncRun", text::member("at", &SyncRun::at),
                              text::member("deviceName", &SyncRun::device_name), text::member("paid", &SyncRun::paid),
                              text::member("pushed", &SyncRun::pushed), text::member("stale", &SyncRun::stale),
                              text::member("pulled", &SyncRun::pulled), text::member("refused", &SyncRun::refused),
                              text::member("more", &SyncRun::more), text::member("trouble", &SyncRun::trouble));
}

}  // namespace ovel::gensync
