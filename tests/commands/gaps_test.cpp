// gaps_generate as the page calls it: the index guard, the owner refresh
// from the cloud (or none when local-only), the two refusals before any
// question, and the report.
#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "auth/tokens.h"
#include "index_harness.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/assistant/agents.h"
#include "store/mail/upsert.h"
#include "store/settings.h"
#include "support/fake_cloud.h"
#include "support/index/conversations.h"
#include "support/signed_in_cloud.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Runs gaps_generate against a mailbox in which one person writes in three conversations and the
// founder replies in each, and checks the report, the stored question and the settings. The
// fixture starts local-only with an in-memory keychain and a fake cloud, and sign_in lifts the
// local-only switch for the tests that need the account. When signed in, a run first asks the
// cloud who the owner is and saves the answer; the stored owner addresses then separate the
// founder's mail from other people's. A run also needs a chief of staff, whose account the
// question is filed under.
constexpr std::string_view kNoOwnAddress =
    "Ovel does not know your own email address yet. Connect a mailbox, or sign in.";

// Only the account varies; the id is fixed, so each test has a single chief of staff.
agents::Agent chief(std::string account) {
  return agents::Agent{.id = "cos-1", .account = std::move(account), .name = "Ada", .role = "cos",
                       .created_by = "seed", .created_at = "2026-01-01T00:00:00.000Z",
                       .updated_at = "2026-01-01T00:00:00.000Z"};
}

class GapsGenerate : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("OVEL_LOCAL_ONLY", "1"); }

  // Dana in three conversations, and the founder's own reply in each.
  void seed_mail(std::string_view founder = "founder@example.com") {
    // Six messages in three threads. The founder's replies are also stored as direction in, so
    // their address, checked against the owner set, is what marks them as the founder's own.
    for (int t = 0; t < 3; ++t)
      for (std::string from : {std::string("dana@x.test"), std::string(founder)}) {
        const store::NewMessage m{.id = fmt::format("{}-{}", from, t), .account = "cos-acct",
                                  .thread_id = fmt::format("t{}", t), .subject = "Catching up", .from_email = from,
                                  .from_name = from == "dana@x.test" ? "Dana Reyes" : "Me",
                                  .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-01T10:00:00Z")),
                                  .snippet = "Shall we meet?", .direction = "in"};
        auto put = store::upsert_messages(c_.store(), std::span(&m, 1));
        ASSERT_TRUE(put) << put.error();
      }
  }
  void file_under(std::string account) { ASSERT_TRUE(store::put_agent(c_.store(), chief(std::move(account)))); }
  // Unwraps the read and keeps the inner optional, so a setting that was never stored shows as
  // nullopt.
  std::optional<std::string> setting(std::string_view key) { return store::sync_get(c_.store(), key).value(); }
  void sign_in() {
    // Undoes what SetUp set; with the local-only switch still on, the run would not ask the cloud
    // at all.
    env_.unset("OVEL_LOCAL_ONLY");
    env_.unset("OVEL_ENV");
    testkit::sign_in_at(cloud_);
  }
  // Counts only account requests to the API host, adding 1 for each matching path and 0 for any
  // other.
  std::size_t me_calls() const {
    std::size_t n = 0;
    for (const auto& r : cloud_.requests_to(cloud_.api_host())) n += r.path == "/v1/me";
    return n;
  }

  testkit::EnvGuard env_;
  keychain::ScopedBackend keychain_{std::make_shared<platform::MemorySecretBackend>()};
  testkit::FakeCloud cloud_;
  // Initialised from cloud_, so it has to be declared after it.
  testkit::FakeCloud::Pointed here_ = cloud_.point_here();
  IndexCommands c_;
};

TEST_F(GapsGenerate, LocalOnlyAsksTheCloudNothingAndFilesUnderTheChiefOfStaff) {
  seed_mail(" Founder@EXAMPLE.com");  // the founder's own mail, as a mailbox may spell it
  ASSERT_TRUE(store::sync_set(c_.store(), "owner.emails", "founder@example.com"));
  file_under("cos-acct");
  // Only Dana is considered: the founder's address differs in case and has a leading blank, but
  // still matches the owner set.
  EXPECT_EQ(text::dump_json(c_.ok("gaps_generate")), R"({"considered":1,"alreadyKnown":0,"raised":1})");
  EXPECT_TRUE(cloud_.requests().empty());
  // The subject is the address, while the question uses the display name from the mail.
  EXPECT_EQ(testkit::read_text(c_.store(), "SELECT account || ' ' || subject || ' ' || question FROM gaps"),
            "cos-acct dana@x.test Who is Dana Reyes, and how do you know them?");
}

TEST_F(GapsGenerate, TheRefusalsBeforeAnyQuestion) {
  // The owner's address is checked first. Once it is stored the call gets further and stops at the
  // missing chief of staff, and neither refusal leaves a gap behind.
  EXPECT_EQ(c_.err("gaps_generate"), kNoOwnAddress);
  seed_mail();
  ASSERT_TRUE(store::sync_set(c_.store(), "owner.emails", "founder@example.com"));
  EXPECT_EQ(c_.err("gaps_generate"), "Ovel has nowhere to file a question yet. Connect a mailbox, or sign in.");
  EXPECT_EQ(testkit::read_text(c_.store(), "SELECT COUNT(*) FROM gaps"), "0");

  // An index that was never opened has its own message, unlike one with no mail in it.
  IndexCommands never(std::make_shared<store::Index>());
  EXPECT_EQ(never.err("gaps_generate"), "the local index was never opened");
  EXPECT_TRUE(cloud_.requests().empty());
}

TEST_F(GapsGenerate, SignedInTheOwnerSetIsRefreshedFromTheAccount) {
  sign_in();
  seed_mail("b@x");
  file_under("cos-acct");
  Json account = testkit::FakeCloud::default_account();
  // The founder writes as b@x, the second address of the account, and no owner set is stored
  // beforehand. The run can recognise the replies only by refreshing first, and it saves the list
  // joined with commas.
  account["user"]["emails"] = {"a@x", "b@x"};
  cloud_.set_account(account);
  EXPECT_EQ(text::dump_json(c_.ok("gaps_generate")), R"({"considered":1,"alreadyKnown":0,"raised":1})")
      << "b@x's replies are the founder's own";
  EXPECT_EQ(setting("account.id"), "org-1");
  EXPECT_EQ(setting("owner.emails"), "a@x,b@x");

  account["user"]["email"] = "solo@x";
  // With an empty list the single email field is used instead. The new value replaces the old set
  // and is not merged into it: a@x and b@x are gone.
  account["user"]["emails"] = Json::array();
  cloud_.set_account(account);
  c_.ok("gaps_generate");
  EXPECT_EQ(setting("owner.emails"), "solo@x");
  // Two runs made two account requests, so the refresh happens once in each run and is not cached
  // between them.
  EXPECT_EQ(me_calls(), 2u);
}

TEST_F(GapsGenerate, ARefusedAccountCostsOneLineAndTheStoredOwnerSetIsUsed) {
  sign_in();
  // Replaces the tokens that sign_in stored, so it must come after it. The expiry is an hour
  // ahead, so the token does not look expired locally and the refusal comes from the server's 401.
  ASSERT_TRUE(auth::store(auth::Tokens{"stale", "unknown-refresh", auth::now() + 3600, {}}));
  cloud_.api().reply("GET", "/v1/me", {.status = 401, .body = R"({"error":"token expired"})",
                                       .content_type = "application/json"});
  seed_mail();
  ASSERT_TRUE(store::sync_set(c_.store(), "owner.emails", "founder@example.com"));
  file_under("cos-acct");

  ::testing::internal::CaptureStderr();
  // The failed refresh does not fail the command: the stored owner set is enough to raise the
  // question.
  const Json report = c_.ok("gaps_generate");
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text::dump_json(report), R"({"considered":1,"alreadyKnown":0,"raised":1})");
  EXPECT_TRUE(said.starts_with("could not refresh the owner set from Ovel: ")) << said;
  // Exactly one newline, at the end, so an error text that spans lines cannot spread over the log.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(said.ends_with("\n")) << said;
  EXPECT_EQ(setting("owner.emails"), "founder@example.com");
  // A refused account leaves the settings as they were: no account id appears and the owner set
  // stays as stored.
  EXPECT_EQ(setting("account.id"), std::nullopt);
}

}  // namespace
}  // namespace ovel::commands
