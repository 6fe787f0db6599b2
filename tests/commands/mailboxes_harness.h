// The mailbox commands called as the page calls them: through the bridge and
// the dispatcher, over a real index in a temp folder (or one that failed to
// open), the sign-in state and the in-memory keyring, with the connect
// commands' reach given by the test.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "app/auth_state.h"
#include "app/bridge.h"
#include "commands/mailboxes.h"
#include "ingest/secrets/secrets.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/index.h"
#include "store/mail/accounts.h"
#include "store/settings.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::commands::testing {

using app::Json;
using namespace std::chrono_literals;

class MailboxCommands {
 public:
  // A fresh index at <temp>/index.sqlite3, or the index given (one that
  // failed to open).
  explicit MailboxCommands(mailboxes::Reach reach, std::shared_ptr<store::Index> index = nullptr)
      : index_(index ? std::move(index)
                     : std::make_shared<store::Index>(store::Store::open(dir_.path() / "index.sqlite3"))) {
    app_.state().manage(app::Injected::Index, index_);
    app_.state().manage(app::Injected::AuthState, auth_);
    mailboxes::bind(dispatcher_, app_, std::move(reach));
  }

  store::Index& index() { return *index_; }
  store::Store& store() { return **index_->store(); }
  app::Application& app() { return app_; }
  auth::AuthState& auth() { return *auth_; }
  platform::MemorySecretBackend& secrets() { return *secrets_; }

  // The call's answer message: {"id", "ok"} or {"id", "err"}.
  Json call(std::string_view name, std::string_view args = "{}", std::chrono::milliseconds limit = 20s) {
    return answer(send(name, args), limit);
  }
  // Sends without waiting; its channel, when it has one, is numbered as the call.
  int send(std::string_view name, std::string_view args = "{}") {
    const int id = next_id_++;
    bridge_.receive(R"({"id":)" + std::to_string(id) + R"(,"cmd":")" + std::string(name) + R"(","args":)" +
                    std::string(args) + "}");
    return id;
  }
  Json answer(int id, std::chrono::milliseconds limit = 20s) { return outbox_->answer_to(id, limit); }
  Json ok(std::string_view name, std::string_view args = "{}") {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("ok")) << name << " " << args << " -> " << a.dump();
    return a.contains("ok") ? a["ok"] : Json();
  }
  std::string err(std::string_view name, std::string_view args = "{}") {
    Json a = call(name, args);
    EXPECT_TRUE(a.contains("err") && a["err"].is_string()) << name << " " << args << " -> " << a.dump();
    return a.contains("err") && a["err"].is_string() ? a["err"].get<std::string>() : std::string();
  }
  // The messages sent on channel `n`, in order.
  std::vector<Json> channel(int n) {
    std::vector<Json> out;
    for (const Json& m : outbox_->messages())
      if (m.contains("channel") && m["channel"] == n) out.push_back(m["message"]);
    return out;
  }

  // The rows of mail_accounts, oldest first.
  std::vector<store::MailAccount> rows() {
    auto a = store::list_mail_accounts(store());
    EXPECT_TRUE(a) << a.error();
    return a ? *a : std::vector<store::MailAccount>{};
  }
  // The mail credential kept under `auth_ref`.
  std::optional<std::string> secret(std::string_view auth_ref) {
    auto v = keychain::read(ingest::secrets::kMailService, auth_ref);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
  }
  std::optional<std::string> setting(std::string_view key) {
    auto v = store::sync_get(store(), key);
    EXPECT_TRUE(v) << v.error();
    return v ? *v : std::nullopt;
  }
  std::string text(std::string_view sql) { return testkit::read_text(store(), sql); }

 private:
  testkit::TempDir dir_{"ovel-mailboxes"};
  std::shared_ptr<platform::MemorySecretBackend> secrets_ = std::make_shared<platform::MemorySecretBackend>();
  keychain::ScopedBackend scoped_{secrets_};
  std::shared_ptr<store::Index> index_;
  std::shared_ptr<auth::AuthState> auth_ =
      std::make_shared<auth::AuthState>(auth::AuthState::Options{.keychain_wait = 2s});
  std::shared_ptr<app::testing::RecordingOutbox> outbox_ = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app_{outbox_, {}};
  app::Dispatcher dispatcher_{app::Dispatcher::Options{&app_, outbox_, {}}};
  app::Bridge bridge_{app_, dispatcher_};
  int next_id_ = 1;
};

// An index that failed to open.
inline std::shared_ptr<store::Index> failed_index() {
  return std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open the index: disk"))));
}

}  // namespace ovel::commands::testing
