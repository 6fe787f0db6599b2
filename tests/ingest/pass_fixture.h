// A fresh index with one connected mail account, a scripted source for it,
// a sink and an activity log that record what the pass sends, and reads of
// single cells through a connection of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/activity.h"
#include "ingest/events.h"
#include "ingest/pass.h"
#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "store/sqlite.h"
#include "store/store.h"
#include "support/mail/scripted_source.h"
#include "support/temp_home.h"

namespace ovel::ingest::testing {

using Op = testkit::ScriptedSource::Op;

// The instant every pass test runs at.
inline constexpr std::string_view kNow = "2026-03-01T09:00:00.000Z";

// A listed message of the account "acct" from someone else.
store::NewMessage message(std::string id, std::string received_at, std::optional<std::string> subject = "Budget review",
                          std::string thread = "");

// One activity as it was begun, with the progress it was given.
struct Begun {
  std::string kind;
  std::string description;
  std::optional<std::string> subject;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> steps;
};

class ActivityLog final : public Activities {
 public:
  std::unique_ptr<Activity> begin(const ActivityStart& start) override;
  std::deque<Begun> begun;  // stable addresses: each activity keeps its entry
};

// Public throughout, so that the rows of a table of cases can reach it.
class PassTest : public ::testing::Test {
 public:
  PassTest();

  store::Store& store() { return *store_; }
  store::Conn& db() { return db_; }

  // Runs the pass for the account as it is stored now, with the recording
  // sink (or none) and `stop`.
  Result<SyncReport> run(bool with_sink = true, std::stop_token stop = {});

  // The account's row as stored; none once it is removed.
  std::optional<store::MailAccount> account();
  // SQLite's quote() of a column of a message ("<none>" without the row).
  std::string cell(std::string_view id, std::string_view column);
  // The value under a sync_state key ("<none>" when absent).
  std::string state(std::string_view key);
  // The ids of the stored messages, sorted and joined with spaces.
  std::string ids();
  // Each event's JSON, in the order sent; and the kinds alone.
  std::vector<std::string> events_json() const;
  std::vector<std::string> kinds() const;
  // The last event's JSON ("" when none was sent).
  std::string last_event() const;

  // A TEMP trigger on the Store's own connection that makes `event` ON
  // `table` fail with `message`.
  void fail_on(std::string_view event, std::string_view table, std::string_view message);

  testkit::TempDir dir_;
  rt::FakeClock clock_;
  rt::ScopedClock pin_{clock_};
  std::optional<store::Store> store_;
  store::Conn db_;
  store::MailAccount account_;
  testkit::ScriptedSource source_;
  std::vector<SyncEvent> events_;
  ActivityLog activities_;
  ScopedActivities installed_{activities_};
};

}  // namespace ovel::ingest::testing
