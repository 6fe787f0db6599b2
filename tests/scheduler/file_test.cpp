// The filing run of the triage pass: its gates (local-only mode, no mail
// account), the cloud task list behind it, and how its sentence joins the
// triage outcome.
#include "scheduler/file.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "store/sqlite.h"
#include "support/fake_cloud.h"
#include "support/signed_in_cloud.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using testing::Harness;

// Drives file() against a real index, a fake cloud and an in-memory keychain, so a gate shows in
// two places: the sentence returned and the requests that reach the task list. SetUp signs in and
// sets the owner's address before each test; ask() then plants what a run can file. Local-only
// mode is cleared there too, so a test that wants it sets it itself. The tests call file()
// repeatedly on one index, so what an earlier call filed or left waiting decides what the next one
// says.
class FilingStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    testkit::sign_in_at(cloud_);
    h_.set("owner.emails", "me@founder.example");
  }

  // An ask of a correspondent's that the run files, received an hour ago.
  void ask(std::string_view id, std::string_view action) {
    const std::string sender = fmt::format("{}@partner.example", id);
    const std::string at = text::iso_millis(rt::clock().now() - std::chrono::hours(1));
    testkit::put_mail(h_.store(), testkit::StoredMail{.id = fmt::format("m-{}", id), .chain_id = fmt::format("c-{}", id),
                                                      .from_email = sender, .subject = "Note", .received_at = at,
                                                      .direction = "in"});
    // The owner's own mail to the same sender, in a chain of its own (s-ann beside c-ann): the
    // sender is someone the owner has written to, while the chain that asks still holds no reply.
    testkit::put_mail(h_.store(), testkit::StoredMail{.id = fmt::format("s-{}", id), .chain_id = fmt::format("s-{}", id),
                                                      .from_email = "me@founder.example", .to_emails = sender,
                                                      .received_at = at, .direction = "out"});
    // With "ann" and "send the signed contract" this row points at chain c-ann and message m-ann
    // and quotes "Please send the signed contract today."; both seen times equal the mail's.
    testkit::writer_exec(
        h_.store(),
        fmt::format("INSERT INTO obligations (id, account, chain_id, action_text, evidence_quote, evidence_message_id, "
                    "owed_by, ball_in_court, confidence, first_seen_at, last_seen_at, addressed) VALUES ('{0}', "
                    "'acct', 'c-{0}', '{1}', 'Please {1} today.', 'm-{0}', 'me@founder.example', 'me', 0.95, '{2}', "
                    "'{2}', 'directly')",
                    id, action, at));
  }
  std::size_t task_requests() {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests_to(cloud_.api_host())) n += r.path.starts_with("/v1/tasks") ? 1 : 0;
    return n;
  }

  testkit::EnvGuard env_;
  keychain::ScopedBackend secrets_{std::make_shared<platform::MemorySecretBackend>()};
  testkit::FakeCloud cloud_;
  // Built from cloud_, so it must stay declared after it; it is then also destroyed first.
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  Harness h_;
  const noise::Owner owner_{"me@founder.example"};
};

TEST_F(FilingStepTest, TheSentenceFollowsTheTriageOutcomeWhichKeepsOkAndMore) {
  EXPECT_EQ(with_filing(PassOutcome{"3 kept of 12, more to read", true, true}, "added 2 to your tasks"),
            (PassOutcome{"3 kept of 12, more to read \u00b7 added 2 to your tasks", true, true}));
  // With nothing filed the outcome passes through unchanged, without a dangling separator.
  EXPECT_EQ(with_filing(did("0 kept of 3"), std::nullopt), did("0 kept of 3"));
}

TEST_F(FilingStepTest, FilesOnTheCloudListOnlyOutsideLocalOnlyModeAndWithAnAccount) {
  EXPECT_EQ(file(h_.app(), h_.store(), owner_, {}), std::nullopt);  // no mail, no account
  ask("ann", "send the signed contract");
  ask("bob", "book the offsite venue");

  env_.set("OVEL_LOCAL_ONLY", "1");
  EXPECT_EQ(file(h_.app(), h_.store(), owner_, {}), std::nullopt);
  // Two asks are waiting by now, so only the mode can have held the run back, and it did so before
  // any task request.
  EXPECT_EQ(task_requests(), 0u);

  env_.unset("OVEL_LOCAL_ONLY");
  // The same two asks are filed now: the local-only run left them waiting.
  EXPECT_EQ(file(h_.app(), h_.store(), owner_, {}), "added 2 to your tasks");
  EXPECT_EQ(testkit::read_text(h_.store(), "SELECT count(*) FROM task_filings WHERE filed_by = 'ovel'"), "2");
  EXPECT_EQ(file(h_.app(), h_.store(), owner_, {}), std::nullopt);  // nothing more to say
}

TEST_F(FilingStepTest, WithoutASessionTheRunSaysItCouldNotReachTheList) {
  ask("ann", "send the signed contract");
  ASSERT_NO_FATAL_FAILURE(testkit::sign_out());
  ::testing::internal::CaptureStderr();
  const auto said = file(h_.app(), h_.store(), owner_, {});
  // Taken straight after the call, so the capture holds the run's output and is closed before any
  // check can fail.
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "could not reach your task list to add what Ovel is sure of");
  // The returned sentence stays general; the cause goes to stderr, where only its opening words
  // are checked.
  EXPECT_NE(err.find("could not add to your tasks: "), std::string::npos) << err;
  EXPECT_EQ(task_requests(), 0u);
}

}  // namespace
}  // namespace ovel::scheduler
