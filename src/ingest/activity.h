// The running work a mail pass shows in the window's view of what Ovel is
// doing ("Checking for new mail", "Downloading message text" 3 of 200, ...).
//
// The pass begins an activity for each of its long steps and drops it when
// the step ends. Where activities go is process-wide, like the clock: the
// set-up installs the activity registry (registry_activities) with
// set_activities; until something is installed (and in every test that
// installs nothing) an activity records nothing and costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace ovel::ingest {

// One running piece of work. Dropping it ends it.
class Activity {
 public:
  virtual ~Activity() = default;
  // Progress: `done` of `total`.
  virtual void step(std::uint64_t done, std::uint64_t total);
};

struct ActivityStart {
  std::string_view kind;                    // "mail" for the mail pass
  std::string_view description;             // what the founder reads
  std::optional<std::string_view> subject;  // the mailbox's address
  std::optional<std::string_view> detail;
};

// Where activities go.
class Activities {
 public:
  virtual ~Activities() = default;
  // Registers the activity as running from now on. Never null.
  virtual std::unique_ptr<Activity> begin(const ActivityStart& start) = 0;
};

// Begins an activity with whatever is installed; never null.
std::unique_ptr<Activity> begin_activity(const ActivityStart& start);

// Installs where activities go; nullptr restores the default that records
// nothing. The object must outlive every activity begun through it.
void set_activities(Activities* activities);

// The window's activity registry as a place activities go: each activity is
// an entry there under its kind, description and subject, stepped as it
// goes and removed when it ends. Lives for the whole process.
Activities& registry_activities();

// Installs for the life of the object, then puts back what was there.
class ScopedActivities {
 public:
  explicit ScopedActivities(Activities& activities);
  ~ScopedActivities();
  ScopedActivities(const ScopedActivities&) = delete;
  ScopedActivities& operator=(const ScopedActivities&) = delete;

 private:
  Activities* previous_;
};

}  // namespace ovel::ingest
