// report_send, otel_state and the update commands through the bridge: the
// report against the fake cloud, the update commands over a scripted
// facility installed as the program installs its own.
#include <gtest/gtest.h>

#include "index_harness.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "support/fake_cloud.h"
#include "telemetry/run.h"
#include "updater/updater.h"

namespace ovel::commands::testing {
namespace {

// Three groups share this harness: a report posted to a fake cloud, a count of waiting telemetry
// events, and updates run against a scripted facility. In the first, the cloud is pointed at and a
// memory keychain put in place before the commands are built, and members are destroyed in the
// reverse order. In the update group the fixture installs the facility in a process-wide slot for
// the length of one test. Commands then ask it for a checker, which reads what the test has
// scripted at that moment.
class ReportCommands : public ::testing::Test {
 protected:
  void SetUp() override { env_.unset("OVEL_LOCAL_ONLY"); }
  testkit::EnvGuard env_;
  testkit::FakeCloud cloud_;
  testkit::FakeCloud::Pointed pointed_ = cloud_.point_here();
  keychain::ScopedBackend scoped_{std::make_shared<platform::MemorySecretBackend>()};
  IndexCommands c_;
};

TEST_F(ReportCommands, AReportIsAnsweredWithItsOutcome) {
  // A message of blanks counts as empty, and it is refused before a request is made.
  EXPECT_EQ(c_.err("report_send", R"({"message":"  "})"), "A report needs at least a sentence.");
  EXPECT_TRUE(cloud_.requests().empty());

  const Json o = c_.ok("report_send", R"({"message":" The brief is empty. ","diagnostics":"log"})");
  EXPECT_EQ(o["id"], "report-1");
  EXPECT_EQ(o["why"], nullptr);
  const Json& r = o["report"];
  EXPECT_EQ(r["message"], "The brief is empty.");
  EXPECT_EQ(r["diagnostics"], "log");
  EXPECT_EQ(r["signed_in"], false);
  EXPECT_EQ(r["os"], "linux");
  EXPECT_TRUE(r["install_id"].is_string());
  ASSERT_EQ(cloud_.requests().size(), 1u);
  // The answer carries the very object that was posted, so the page can show what left the
  // machine.
  EXPECT_EQ(text::parse_json(cloud_.requests()[0].body).value(), r);
}

TEST(OtelState, CountsWhatWaitsAndNothingWithoutAnIndex) {
  IndexCommands c;
  for (int i = 0; i < 3; ++i) telemetry::record(c.store(), telemetry::Event::synced, telemetry::Name::of("mail"));
  const Json state = c.ok("otel_state");
  EXPECT_EQ(state["waiting"], 3);
  ASSERT_TRUE(state.contains("endpoint"));
  // Without an index the count is 0 and the command still succeeds; it does not answer the index
  // error.
  IndexCommands closed(std::make_shared<store::Index>());
  EXPECT_EQ(closed.ok("otel_state")["waiting"], 0);
}

// A facility that answers as the test scripts it.
struct Scripted : updater::Facility {
  // Empty means no newer version. It is read at each check, so a test can change it between two
  // commands.
  std::optional<updater::Update> offered;
  // Counts the checkers handed out, which lets a test prove that no check was even begun.
  int built = 0;
  struct Run : updater::Checker {
    // Not owned: the facility must outlive each checker it makes. The fixture's shared pointer
    // sees to that.
    Scripted* s;
    explicit Run(Scripted* f) : s(f) {}
    Result<std::optional<updater::Update>> check() override { return s->offered; }
    Status install(const updater::Update&, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& chunk,
                   const std::function<void()>& downloaded) override {
      // Each call passes the size of one piece, not the running sum. The pieces 10, 20 and 5 add
      // up to the total of 35.
      for (std::size_t n : {10, 20, 5}) chunk(n, 35);
      downloaded();
      return {};
    }
  };
  Result<std::unique_ptr<updater::Checker>> checker(std::chrono::milliseconds) override {
    ++built;
    return std::make_unique<Run>(this);
  }
};

class UpdateCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    updater::set_facility(facility_);
  }
  // Clears the shared slot, so that later tests do not find this facility installed.
  void TearDown() override { updater::set_facility(nullptr); }
  testkit::EnvGuard env_;
  std::shared_ptr<Scripted> facility_ = std::make_shared<Scripted>();
  IndexCommands c_;
};

TEST_F(UpdateCommands, StandingAndInstallDriveTheInstalledFacility) {
  EXPECT_EQ(c_.ok("update_standing"), (Json{{"state", "current"}, {"version", "0.22.0"}}));
  EXPECT_EQ(c_.err("update_install", R"({"progress":{"channel":4}})"), "Ovel is already up to date.");
  EXPECT_TRUE(c_.events(4).empty());

  facility_->offered = updater::Update{"0.22.1", "Faster search.", Json{{"pub_date", "2026-12-20"}}};
  EXPECT_EQ(c_.ok("update_standing")["state"], "ready");
  // Local-only mode keeps the check away, not the installation.
  env_.set("OVEL_LOCAL_ONLY", "1");
  // Taken before the local-only call: an unchanged count shows that "idle" was answered without
  // building a checker.
  const int built = facility_->built;
  EXPECT_EQ(c_.ok("update_standing")["state"], "idle");
  EXPECT_EQ(facility_->built, built);
  EXPECT_EQ(c_.ok("update_install", R"({"progress":{"channel":5}})"), Json(nullptr));
  const auto steps = c_.events(5);
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps.front(), (Json{{"step", "started"}, {"total", 35}}));
  // One started step and three downloading steps come first, so index 3 is the last piece, where
  // the command has summed 10 + 20 + 5 to 35. Two more steps follow, the last of them "installed".
  EXPECT_EQ(steps[3], (Json{{"step", "downloading"}, {"got", 35}, {"total", 35}}));
  EXPECT_EQ(steps.back(), (Json{{"step", "installed"}, {"version", "0.22.1"}}));
}

TEST_F(UpdateCommands, WithoutAFacilityNothingCanBeChecked) {
  updater::set_facility(nullptr);
  const Json s = c_.ok("update_standing");
  EXPECT_EQ(s["state"], "unreachable");
  EXPECT_EQ(s["why"], "Ovel cannot check for updates: this build has no self-update facility");
}

}  // namespace
}  // namespace ovel::commands::testing
