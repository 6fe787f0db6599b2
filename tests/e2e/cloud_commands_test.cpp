// The cloud data commands in the real program, local-only, over an index
// the test seeded before the program started: what the index can answer is
// answered from it, and the cloud's reads say the founder is not signed in.
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "store/assistant/generated.h"
#include "store/store.h"
#include "support/index/seed.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

// The UTC date `days` from now, "YYYY-MM-DD".
std::string utc_day(int days) {
  const auto t = std::chrono::system_clock::now() + std::chrono::days(days);
  return text::iso_millis(std::chrono::time_point_cast<std::chrono::nanoseconds>(t)).substr(0, 10);
}

TEST(CloudCommands, TheIndexAnswersTheBriefAndItsMailWhileTheCloudReadsAreNotSignedIn) {
  Desktop desktop;
  {
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    auto s = testkit::seed_index(*seeded);
    ASSERT_TRUE(s) << s.error();
    // Today's and tomorrow's, so that a test that runs across midnight still
    // finds the program's today.
    for (const std::string& day : {utc_day(0), utc_day(1)}) {
      auto put = store::put_generated(
          *seeded, store::GeneratedDoc{.kind = "brief", .id = day, .for_date = day,
                                       .data = R"({"headline":"Bo needs the contract","content":"Reply to Bo.","model":"m"})",
                                       .generated_at = "2026-01-01T06:00:00.000Z",
                                       .updated_at = "2026-01-01T06:00:00.000Z"});
      ASSERT_TRUE(put) << put.error();
    }
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"TZ=UTC"});

  Json brief = s->invoke("brief");
  ASSERT_TRUE(brief.contains("ok")) << brief.dump();
  const std::string id = brief["ok"]["id"];
  EXPECT_TRUE(id == "local:" + utc_day(0) || id == "local:" + utc_day(1)) << id;
  EXPECT_EQ(brief["ok"]["is_today"], true);
  EXPECT_EQ(brief["ok"]["headline"], "Bo needs the contract");

  Json mail = s->invoke("email", {{"id", "imap:acct-1:INBOX:7:4"}});
  ASSERT_TRUE(mail.contains("ok")) << mail.dump();
  EXPECT_EQ(mail["ok"].size(), 17u) << mail.dump();
  EXPECT_EQ(mail["ok"]["id"], "imap:acct-1:INBOX:7:4");
  EXPECT_EQ(mail["ok"]["from"]["email"], "bo@client.example");

  Json tasks = s->invoke("tasks");
  ASSERT_TRUE(tasks.contains("err")) << tasks.dump();
  EXPECT_EQ(tasks["err"]["kind"], "NotSignedIn");
  EXPECT_EQ(tasks["err"]["message"], "not signed in");
}

}  // namespace
}  // namespace ovel::e2e
