// The process-wide place activities go: one atomic pointer, so that passes
// on any thread read it without a lock; null means the default, which
// records nothing.
#include "ingest/activity.h"

#include <atomic>

namespace ovel::ingest {
namespace {

std::atomic<Activities*> g_activities{nullptr};

}  // namespace

void Activity::step(std::uint64_t, std::uint64_t) {}

std::unique_ptr<Activity> begin_activity(const ActivityStart& start) {
  Activities* a = g_activities.load(std::memory_order_acquire);
  std::unique_ptr<Activity> activity = a ? a->begin(start) : nullptr;
  return activity ? std::move(activity) : std::make_unique<Activity>();
}

void set_activities(Activities* activities) { g_activities.store(activities, std::memory_order_release); }

ScopedActivities::ScopedActivities(Activities& activities)
    : previous_(g_activities.exchange(&activities, std::memory_order_acq_rel)) {}

ScopedActivities::~ScopedActivities() { g_activities.store(previous_, std::memory_order_release); }

}  // namespace ovel::ingest
