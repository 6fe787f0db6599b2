// Personalisation and the gap run in the real program, local-only, over an
// index the test seeded before the program started.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "store/assistant/agents.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/index/seed.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

// WebDriver hands objects back with keys in an order of its own: compare
// values, not text.
nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

// The seeded mailbox, a chief of staff filing under it, and Dana writing in
// three conversations.
void seed(const fs::path& file) {
  auto s = store::Store::open(file);
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(testkit::seed_index(*s));
  const std::string acct(testkit::kSeedAccount);
  ASSERT_TRUE(store::put_agent(*s, agents::Agent{.id = "cos-e2e", .account = acct, .name = "Ada", .role = "cos",
                                                 .created_by = "seed", .created_at = "2026-01-01T00:00:00.000Z",
                                                 .updated_at = "2026-01-01T00:00:00.000Z"}));
  for (int t = 0; t < 3; ++t) {
    const store::NewMessage m{.id = fmt::format("imap:acct-1:INBOX:8:{}", t), .account = acct,
                              .thread_id = fmt::format("t-dana-{}", t), .subject = "Catching up",
                              .from_email = "dana@partner.example", .from_name = "Dana Reyes",
                              .received_at = store::ReceivedAt(*text::parse_rfc3339("2026-02-04T10:00:00Z")),
                              .snippet = "Shall we meet next week?", .direction = "in"};
    ASSERT_TRUE(store::upsert_messages(*s, std::span(&m, 1)));
  }
}

TEST(PersonalAndGaps, TheProgramStoresThePrefsAndRaisesTheSeededSenders) {
  Desktop desktop;
  seed(desktop.index_file());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));

  Json set = s->invoke("personal_set", {{"prefs", {{"tone", "warm"}, {"callMe", " Fran "}}}});
  ASSERT_TRUE(set.contains("ok")) << set.dump();
  const auto want = nlohmann::json::parse(
      R"({"prefs":{"callMe":"Fran","tone":"warm","length":"default","traits":[],"avoid":[],"instructions":""},)"
      R"("block":"How the founder wants you to talk to them. This changes your voice, never what you may do or )"
      R"(what is true.\n- Call them Fran.\n- Be warm and personal."})");
  EXPECT_EQ(value_of(set["ok"]), want);
  Json got = s->invoke("personal_get");
  ASSERT_TRUE(got.contains("ok")) << got.dump();
  EXPECT_EQ(value_of(got["ok"]), want);

  Json report = s->invoke("gaps_generate");
  ASSERT_TRUE(report.contains("ok")) << report.dump();
  EXPECT_EQ(value_of(report["ok"]), nlohmann::json::parse(R"({"considered":1,"alreadyKnown":0,"raised":1})"));
}

}  // namespace
}  // namespace ovel::e2e
