// An index in a fresh folder written with the store's own writes, and the
// founder's clock at Wednesday 12 March 2025, 10:00 in Berlin (09:00 UTC),
// for the tests of the local answers.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers/answers.h"
#include "answers/execute.h"
#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/time.h"

namespace ovel::answers::testing {

// One message as a test writes it. Unset optional fields stay NULL.
struct Mail {
  std::string id;
  std::string from = "sam@northwind.test";
  std::optional<std::string> name;
  std::string at = "2025-03-12T08:00:00.000Z";
  std::optional<std::string> subject = "Hello";
  std::optional<std::string> snippet;
  std::string account = "acct-a";
  std::string thread;  // the id when empty
  std::string direction = "in";
  std::optional<std::string> noise;  // the noise class
  bool read = true;
  bool starred = false;
  bool attachments = false;
  std::optional<bool> needs_reply;
};

inline text::Instant at(std::string_view rfc3339) { return *text::parse_rfc3339(rfc3339); }

class AnswersTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kNow = "2025-03-12T09:00:00.000Z";

  void SetUp() override {
    zone_ = text::find_zone("Europe/Berlin");
    ASSERT_NE(zone_, nullptr);
    clock_.set_zone(*zone_);
    auto s = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }

  store::Store& store() { return *store_; }

  // Starts over on an empty index in a file of its own.
  void fresh_store(const std::string& name) {
    store_.reset();
    auto s = store::Store::open(dir_ / (name + ".sqlite3"));
    ASSERT_TRUE(s) << s.error();
    store_.emplace(std::move(*s));
  }
  const date::time_zone& zone() const { return *zone_; }

  // A connected mailbox; the first one added is the account in scope.
  void mailbox(std::string id, std::string address, std::optional<std::string> last_sync_at,
               std::string created_at = "2025-01-01T00:00:00.000Z") {
    ASSERT_TRUE(store::add_mail_account(store(), {.id = std::move(id),
                                                  .provider = "imap",
                                                  .address = std::move(address),
                                                  .auth_ref = "mail.test",
                                                  .created_at = std::move(created_at),
                                                  .last_sync_at = std::move(last_sync_at)}));
  }

  void put(const std::vector<Mail>& mails) {
    std::vector<store::NewMessage> page;
    for (const Mail& m : mails)
      page.push_back({.id = m.id,
                      .account = m.account,
                      .thread_id = m.thread.empty() ? m.id : m.thread,
                      .subject = m.subject,
                      .from_email = m.from,
                      .from_name = m.name,
                      .received_at = store::ReceivedAt(at(m.at)),
                      .snippet = m.snippet,
                      .is_read = m.read,
                      .is_starred = m.starred,
                      .has_attachments = m.attachments,
                      .needs_reply = m.needs_reply,
                      .direction = m.direction});
    auto stored = store::upsert_listing(store(), page);
    ASSERT_TRUE(stored) << stored.error();
    for (const Mail& m : mails)
      if (m.noise)
        testkit::writer_exec(store(), fmt::format("UPDATE messages SET noise_class = '{}' WHERE id = '{}'", *m.noise, m.id));
    auto chained = store::reindex_chains(store());
    ASSERT_TRUE(chained) << chained.error();
  }

  // `n` messages made by `shape(i)`, i from 0.
  template <class Shape>
  void put_many(int n, Shape shape) {
    std::vector<Mail> mails;
    for (int i = 0; i < n; ++i) mails.push_back(shape(i));
    put(mails);
  }

  execute::Cx cx(std::string_view now = kNow) { return execute::Cx(store(), at(now), zone()); }

  Result<std::optional<LocalAnswer>> ask(std::string_view question, std::string_view now = kNow) {
    return try_answer(store(), question, at(now), zone());
  }

  // The answer, failing the test when there is none.
  LocalAnswer answer(std::string_view question) {
    auto a = ask(question);
    EXPECT_TRUE(a) << question << ": " << (a ? "" : a.error());
    EXPECT_TRUE(a && *a) << question << ": no answer";
    return a && *a ? **a : LocalAnswer{};
  }

  LocalAnswer run(const intent::Intent& i) {
    auto a = execute::execute(store(), i, at(kNow), zone());
    EXPECT_TRUE(a && *a) << intent::debug_form(i) << ": " << (a ? "no answer" : a.error());
    return a && *a ? **a : LocalAnswer{};
  }

  // The store stamps rulings and facts, and grades due times, by this clock.
  rt::FakeClock clock_{at(kNow)};
  rt::ScopedClock pin_{clock_};
  testkit::TempDir dir_{"ovel-answers"};
  const date::time_zone* zone_ = nullptr;
  std::optional<store::Store> store_;
};

// The labels of the sources, in order.
inline std::vector<std::string> labels(const LocalAnswer& a) {
  std::vector<std::string> out;
  for (const Source& s : a.sources) out.push_back(s.label);
  return out;
}

}  // namespace ovel::answers::testing
