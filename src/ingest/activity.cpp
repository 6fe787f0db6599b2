// The process-wide place activities go: one atomic pointer, so that passes
// on any thread read it without a lock; null means the default, which
// records nothing.
#include "ingest/activity.h"

#include <atomic>

#include "activity/activity.h"

namespace ovel::ingest {
namespace {

// Routes each new activity to whatever sink the atomic pointer names, or to a base Activity whose
// step does nothing. The registry sink wraps a guard in each activity, so progress goes to the
// guard and dropping the activity destroys it.
std::atomic<Activities*> g_activities{nullptr};

class RegistryActivity final : public Activity {
 public:
  explicit RegistryActivity(activity::Guard guard) : guard_(std::move(guard)) {}
  void step(std::uint64_t done, std::uint64_t total) override { guard_.step(done, total); }

 private:
  activity::Guard guard_;
};

class Registry final : public Activities {
 public:
  std::unique_ptr<Activity> begin(const ActivityStart& start) override {
    return std::make_unique<RegistryActivity>(activity::begin(start.kind, start.description, start.subject));
  }
};

}  // namespace

void Activity::step(std::uint64_t, std::uint64_t) {}

std::unique_ptr<Activity> begin_activity(const ActivityStart& start) {
  // Loaded once, so a swap on another thread cannot change the sink between the test and the call;
  // acquire pairs with the release in set_activities.
  Activities* a = g_activities.load(std::memory_order_acquire);
  std::unique_ptr<Activity> activity = a ? a->begin(start) : nullptr;
  // A sink that returns null is covered too, so callers can step the result without a test.
  return activity ? std::move(activity) : std::make_unique<Activity>();
}

Activities& registry_activities() {
  static Registry registry;
  return registry;
}

void set_activities(Activities* activities) { g_activities.store(activities, std::memory_order_release); }

ScopedActivities::ScopedActivities(Activities& activities)
    : previous_(g_activities.exchange(&activities, std::memory_order_acq_rel)) {}

ScopedActivities::~ScopedActivities() { g_activities.store(previous_, std::memory_order_release); }

}  // namespace ovel::ingest
