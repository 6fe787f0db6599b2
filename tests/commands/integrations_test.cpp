// The integration commands as the page calls them, over a WhatsApp client
// database the test makes.
#include <filesystem>

#include <gtest/gtest.h>

#include "index_harness.h"
#include "ingest/whatsapp/whatsapp.h"
#include "store/sqlite.h"
#include "support/temp_home.h"
#include "whatsapp_fixture.h"

namespace ovel::commands {
namespace {

namespace fs = std::filesystem;
using app::Json;
using testing::IndexCommands;

class Integrations : public ::testing::Test {
 protected:
  // Points the import at a folder inside the temp home. The folder itself is not made here, so the
  // client's database counts as absent until a test builds a WaDatabase.
  Integrations() { home_.set_env(std::string(ingest::whatsapp::kContainerVariable), container().string()); }
  fs::path container() const { return home_.root() / "wa"; }
  // Reads through a separate connection, past the commands. A failed query also gives nullopt, but
  // it fails the test as well.
  std::optional<std::string> row(std::string_view column) {
    auto raw = index_.raw();
    auto v = raw.scalar<std::string>("SELECT " + std::string(column) + " FROM integrations WHERE id = 'whatsapp'");
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }

  testkit::TempHome home_;
  IndexCommands index_;
};

TEST_F(Integrations, StatusFollowsTheConsentAndTheClientsDatabase) {
  EXPECT_EQ(index_.ok("integrations_status").dump(),
            R"([{"id":"whatsapp","enabled":false,"optedInAt":null,"available":false}])");
  ingest::testing::WaDatabase db(container());
  db.close();
  EXPECT_EQ(index_.ok("integrations_status")[0]["available"], true);

  EXPECT_EQ(index_.ok("set_integration", R"({"id":"whatsapp","enabled":true})"), nullptr);
  const auto first = row("opted_in_at");
  ASSERT_TRUE(first);
  EXPECT_EQ(index_.ok("set_integration", R"({"id":"whatsapp","enabled":false})"), nullptr);
  const auto revoked = row("revoked_at");
  // Consenting a second time moves neither stamp: `opted_in_at` keeps the first consent, and
  // `revoked_at` stays set although the integration is enabled again.
  EXPECT_EQ(index_.ok("set_integration", R"({"id":"whatsapp","enabled":true})"), nullptr);
  EXPECT_EQ(row("opted_in_at"), first);
  EXPECT_EQ(row("revoked_at"), revoked);
  EXPECT_TRUE(revoked);
  const Json status = index_.ok("integrations_status");
  EXPECT_EQ(status[0]["enabled"], true);
  EXPECT_EQ(status[0]["optedInAt"], *first);

  // Turning off an id that is not in the list succeeds, yet adds no entry: the status still holds
  // one.
  EXPECT_EQ(index_.ok("set_integration", R"({"id":"telegram","enabled":false})"), nullptr);
  EXPECT_EQ(index_.ok("integrations_status").size(), 1u);
  EXPECT_FALSE(index_.err("set_integration", R"({"id":"whatsapp"})").empty());
}

TEST_F(Integrations, ImportAsksForConsentStoresOnceAndForgetsOnDemand) {
  ingest::testing::WaDatabase db(container());
  const auto chat = db.chat("4915100000001@s.whatsapp.net", "Ada");
  db.message({.stanza_id = "s1", .chat = chat, .text = "hello"});
  db.message({.stanza_id = "s2", .chat = chat, .text = "there"});
  db.close();

  // Without consent the database is reported as available but nothing is scanned.
  EXPECT_EQ(index_.ok("whatsapp_sync").dump(), R"({"permitted":false,"available":true,"scanned":0,"ingested":0})");
  EXPECT_FALSE(fs::exists(fs::current_path() / "wa-snapshot"));

  ASSERT_EQ(index_.ok("set_integration", R"({"id":"whatsapp","enabled":true})"), nullptr);
  const Json once = index_.ok("whatsapp_sync");
  EXPECT_EQ(once["permitted"], true);
  EXPECT_EQ(once["ingested"], 2);
  // Both messages are already stored by now, so a repeated import adds none.
  EXPECT_EQ(index_.ok("whatsapp_sync")["ingested"], 0);

  // The answer is the number of messages forgotten: two, then zero once they are gone. Consent is
  // separate and survives the forgetting.
  EXPECT_EQ(index_.ok("whatsapp_forget"), 2);
  EXPECT_EQ(index_.ok("whatsapp_forget"), 0);
  EXPECT_EQ(index_.ok("integrations_status")[0]["enabled"], true);
}

TEST_F(Integrations, WithoutAContainerTheImportAnswersNothingWithoutReadingConsent) {
  // HOME goes along with the variable, so neither can lead to a container. Consent is given before
  // the import, which is why `permitted` being false shows that it was not consulted.
  home_.unset_env(std::string(ingest::whatsapp::kContainerVariable));
  home_.unset_env("HOME");
  ASSERT_EQ(index_.ok("set_integration", R"({"id":"whatsapp","enabled":true})"), nullptr);
  EXPECT_EQ(index_.ok("whatsapp_sync").dump(), R"({"permitted":false,"available":false,"scanned":0,"ingested":0})");
}

}  // namespace
}  // namespace ovel::commands
