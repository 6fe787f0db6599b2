// A Microsoft 365 account through the sweep's default source: its stored
// tokens read, renewed against a loopback stand-in for Microsoft when Graph
// answers 401, and written back to the keychain after the pass.
#include <gtest/gtest.h>

#include "ingest/oauth_ms/endpoints.h"
#include "ingest/oauth_ms/oauth_ms.h"
#include "ingest/secrets/secrets.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "scheduler/mailboxes.h"
#include "scheduler/seams.h"
#include "store/mail/accounts.h"
#include "store/store.h"
#include "support/fake_graph.h"
#include "support/temp_home.h"

namespace ovel::scheduler {
namespace {

class GraphSweep : public ::testing::Test {
 protected:
  GraphSweep() {
    env_.set("OVEL_MS_CLIENT_ID", graph_.options().client_id);
    auto opened = store::Store::open(dir_.path() / "index.sqlite3");
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a failed setup throws
    // instead.
    if (!opened) throw std::runtime_error(opened.error());
    store_.emplace(std::move(*opened));
    if (!store::add_mail_account(*store_, account_)) throw std::runtime_error("could not add the account");
  }

  // A failed read and a missing entry both come back as nullopt.
  std::optional<std::string> stored() {
    auto v = keychain::read(ingest::secrets::kMailService, account_.auth_ref);
    return v ? *v : std::nullopt;
  }

  testkit::EnvGuard env_;
  testkit::TempDir dir_;
  testkit::FakeGraph graph_;
  // Both endpoints lead to the one fake server, so it sees mail requests and token renewals alike.
  ingest::oauth_ms::ScopedEndpoints here_{{graph_.base_url(), graph_.base_url()}};
  keychain::ScopedBackend keychain_{std::make_shared<platform::MemorySecretBackend>()};
  ScopedSeams seams_{default_seams()};
  std::optional<store::Store> store_;
  store::MailAccount account_{.id = "ms1", .provider = "graph", .address = "me@contoso.example",
                              .auth_ref = "mail.ms1", .created_at = "2026-01-01T00:00:00.000Z"};
};

TEST_F(GraphSweep, RenewedTokensGoBackToTheKeychain) {
  graph_.add("inbox", {{"id", "m1"},
                       {"from", {{"emailAddress", {{"address", "bo@partner.example"}}}}},
                       {"receivedDateTime", "2026-02-02T10:00:00Z"}});
  auto [access, refresh] = graph_.issue_tokens();
  const ingest::oauth_ms::MsTokens old{access, refresh, "2026-01-01T00:00:00.000Z"};
  ASSERT_TRUE(keychain::write(ingest::secrets::kMailService, account_.auth_ref, ingest::oauth_ms::tokens_json(old)));
  // Expired only after being stored: the sync starts with an access token that is refused and a
  // refresh token that still works.
  graph_.expire_access_tokens();

  auto result = mail_sync_graph_account(*store_, account_, {}, {});
  ASSERT_TRUE(result) << result.error().message;
  auto kept = ingest::oauth_ms::read_tokens(stored().value_or(""));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_NE(kept->access_token, old.access_token);
  // The renewal replaces the refresh token as well, so the whole pair has to be written back, not
  // just the access token.
  EXPECT_NE(kept->refresh_token, old.refresh_token);
  // One renewal served the whole run.
  EXPECT_EQ(graph_.token_forms().size(), 1u);
}

TEST_F(GraphSweep, TokensThatDoNotReadAreTheAccountsCredentialTrouble) {
  // Valid JSON, but without the refresh token.
  ASSERT_TRUE(keychain::write(ingest::secrets::kMailService, account_.auth_ref, R"({"access_token":"A"})"));
  auto result = mail_sync_graph_account(*store_, account_, {}, {});
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().from_pass);
  EXPECT_EQ(result.error().message,
            "could not read this account's saved credential: missing field `refresh_token` (in MsTokens)");
  // The credential is read before anything is sent, so neither Graph nor the token endpoint hears
  // of it.
  EXPECT_TRUE(graph_.http().requests().empty());
}

}  // namespace
}  // namespace ovel::scheduler
