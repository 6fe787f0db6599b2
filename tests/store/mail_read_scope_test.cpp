// The reads over the Store: each resolves the account scope first and reads
// only that account, or every account when there is no scope; a failure to
// resolve it is the read's failure, except for a search that has nothing to
// search for.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/mail/accounts.h"
#include "store/mail/counts.h"
#include "store/mail/mailbox.h"
#include "store/mail/message.h"
#include "store/mail/search.h"
#include "store/mail/threads.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::SpamRow;
using testing::exec;
using testing::minute;
using testing::with_conn;
using Strings = std::vector<std::string>;

// Seeds two accounts with mirrored mail, so that a read leaking across accounts returns a
// recognisable foreign id. seen() runs ten reads through the Store overloads, which take no scope
// argument, and records their ids under fixed labels; only() builds the result expected when one
// account is in scope. The tests differ in what they do to the scope before reading: connect
// accounts, blank the account on the messages, or poison the lock so that it cannot be resolved.
// Entries are matched by position, so seen() and only() must list the reads in the same order.
class ScopeTest : public testing::IndexTest {
 protected:
  // In both accounts Ana writes first and the reply follows in the same thread. The reply is
  // therefore the thread's last message, and it also counts as outbound mail in a thread with her.
  // The subject is the same in both accounts, so the searches can tell them apart by scope alone.
  void SetUp() override {
    IndexTest::SetUp();
    insert(db(), MessageRow{.id = "mine", .account = "first", .thread_id = "t", .subject = "quarterly plan",
                            .from_email = "ana@x.org", .received_at = minute(1), .direction = "in"});
    insert(db(), MessageRow{.id = "mine-sent", .account = "first", .thread_id = "t", .from_email = "me@x.org",
                            .received_at = minute(2), .direction = "out"});
    insert(db(), MessageRow{.id = "theirs", .account = "second", .thread_id = "u", .subject = "quarterly plan",
                            .from_email = "ana@x.org", .received_at = minute(3), .direction = "in"});
    insert(db(), MessageRow{.id = "theirs-sent", .account = "second", .thread_id = "u", .from_email = "me@x.org",
                            .received_at = minute(4), .direction = "out"});
    insert(db(), SpamRow{.id = "spam-first", .account = "first"});
    insert(db(), SpamRow{.id = "spam-second", .account = "second"});
  }
  // An ASSERT in a helper returns from the helper, not from the test; after a failed connect the
  // test body still runs on.
  void connect(const std::string& id, const std::string& created_at) {
    auto s = add_mail_account(store(), {.id = id, .provider = "imap", .address = id + "@x.org",
                                        .auth_ref = "ref-" + id, .created_at = created_at});
    ASSERT_TRUE(s) << s.error();
  }

  // The ids every scoped read sees, read by read.
  std::vector<std::pair<std::string, Strings>> seen() {
    std::vector<std::pair<std::string, Strings>> out;
    // Generic because the reads return different row types that share an id field. Sorting makes
    // this a check of which rows come back, not of their order.
    auto ids = [](const auto& rows) {
      Strings s;
      for (const auto& r : rows) s.push_back(r.id);
      std::ranges::sort(s);
      return s;
    };
    auto r = received(store(), minute(0), minute(9), 10);
    // A failed read is recorded as a pseudo id, so it shows up as a mismatch under its own label
    // instead of stopping the remaining reads.
    out.emplace_back("received", r ? ids(r->messages) : Strings{"error: " + r.error()});
    auto recent = recent_messages_before(store(), 10, false, std::nullopt);
    out.emplace_back("recent", recent ? ids(*recent) : Strings{"error"});
    auto sent = outbound_in_threads_with(store(), "ana@x.org", 10);
    out.emplace_back("outbound", sent ? ids(*sent) : Strings{"error"});
    auto hits = search(store(), "quarterly plan", 10);
    out.emplace_back("search", hits ? ids(*hits) : Strings{"error"});
    auto between = search_between(store(), "quarterly", minute(0), minute(9), 10);
    out.emplace_back("between", between ? ids(*between) : Strings{"error"});
    // An empty filter still leaves spam out: the expected page holds the account's two messages
    // and not its spam row, which the next read has to ask for by mailbox.
    auto page = mailbox_page(store(), {}, std::nullopt, 10);
    out.emplace_back("page", page ? ids(*page) : Strings{"error"});
    auto spam = mailbox_page(store(), {.mailbox = "spam"}, std::nullopt, 10);
    out.emplace_back("spam", spam ? ids(*spam) : Strings{"error"});
    auto states = thread_states(store(), "");
    Strings threads;
    // A failure here leaves an empty list rather than an "error" entry; it still differs from the
    // expected last ids.
    for (const auto& t : states.value_or(std::vector<ThreadState>{})) threads.push_back(t.last_id);
    std::ranges::sort(threads);
    out.emplace_back("states", threads);
    auto from = thread_ids_from(store(), "ana@x.org");
    out.emplace_back("from", from ? Strings(from->begin(), from->end()) : Strings{"error"});
    auto with = thread_states_with(store(), {"ana@x.org"});
    Strings with_last;
    for (const auto& t : with.value_or(std::vector<ThreadState>{{.last_id = "error"}})) with_last.push_back(t.last_id);
    out.emplace_back("with", with_last);
    return out;
  }
  // `mine` must hold the inbound id first and the outbound id second, and be in sorted order,
  // because it is also compared whole with the sorted "recent" and "page" lists.
  std::vector<std::pair<std::string, Strings>> only(const Strings& mine, const std::string& spam,
                                                    const Strings& threads) {
    return {{"received", {mine[0]}}, {"recent", mine},        {"outbound", {mine[1]}}, {"search", {mine[0]}},
            {"between", {mine[0]}},  {"page", mine},          {"spam", {spam}},       {"states", {mine[1]}},
            {"from", threads},       {"with", {mine[1]}}};
  }
};

TEST_F(ScopeTest, ReadsFollowTheOldestConnectedAccount) {
  // The later created_at is registered first, so picking the account by registration order would
  // give "second" and fail.
  connect("second", "2026-02-01T00:00:00.000Z");
  connect("first", "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(seen(), only({"mine", "mine-sent"}, "spam-first", {"t"}));

  auto n = scoped_message_count(store());
  ASSERT_TRUE(n);
  // Two is mine plus mine-sent; the account's spam row is not part of the count.
  EXPECT_EQ(*n, 2);
  auto size = mailbox_size(store());
  ASSERT_TRUE(size);
  EXPECT_EQ(size->total, 2);
  auto facets = mailbox_facets(store());
  ASSERT_TRUE(facets);
  // The facets are read by index, so the place of inbox at 0 and spam at 3 is checked along with
  // their numbers.
  EXPECT_EQ(facets->mailboxes[0], (MailboxCount{"inbox", 1, 1}));
  EXPECT_EQ(facets->mailboxes[3], (MailboxCount{"spam", 1, 1}));
}

TEST_F(ScopeTest, WithoutAScopeEveryAccountIsRead) {
  // No mail account, no cloud account, and no message with an account: no
  // scope at all.
  exec(db(), "UPDATE messages SET account = ''");
  auto scope = mail_account(store());
  // Two layers: the outer result says the lookup worked, the inner optional is empty because there
  // is no account to scope to.
  ASSERT_TRUE(scope);
  ASSERT_FALSE(*scope);
  const auto all = seen();
  // Indexes follow the order in seen(): 0 is "received", 6 is "spam", 7 is "states".
  EXPECT_EQ(all[0].second, (Strings{"mine", "theirs"}));
  EXPECT_EQ(all[6].second, (Strings{"spam-first", "spam-second"}));
  EXPECT_EQ(all[7].second, (Strings{"mine-sent", "theirs-sent"}));
  auto n = scoped_message_count(store());
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 4);
}

TEST_F(ScopeTest, AFailingScopeFailsTheReadButABlankSearchNeverAsks) {
  // An exception escaping a held lock poisons the store for good.
  EXPECT_THROW(with_conn(store(), [](Conn&) -> int { throw std::runtime_error("boom"); }), std::runtime_error);

  // Runs after the poisoning on purpose: success here shows that a query of nothing but spaces,
  // tabs and quotes is answered before the store is needed.
  for (const char* blank : {"", "   ", "\"\"", " \" \t\" "}) {
    auto hits = search(store(), blank, 25);
    ASSERT_TRUE(hits) << blank << ": " << hits.error();
    EXPECT_TRUE(hits->empty());
  }
  // The reads must hand on the lock's own error text, not an empty result that would look like an
  // empty mailbox.
  const std::string poisoned = "index lock poisoned";
  EXPECT_EQ(search(store(), "plan", 25).error(), poisoned);
  EXPECT_EQ(search_between(store(), "plan", "", "z", 25).error(), poisoned);
  EXPECT_EQ(received(store(), "", "z", 5).error(), poisoned);
  EXPECT_EQ(recent_messages_before(store(), 5, false, std::nullopt).error(), poisoned);
  EXPECT_EQ(scoped_message_count(store()).error(), poisoned);
  EXPECT_EQ(message(store(), "mine").error(), poisoned);
  EXPECT_EQ(indexed_detail(store(), "mine").error(), poisoned);
  EXPECT_EQ(thread_tail(store(), "t", 2).error(), poisoned);
  EXPECT_EQ(thread_ids_from(store(), "ana@x.org").error(), poisoned);
  EXPECT_EQ(thread_states(store(), "").error(), poisoned);
  EXPECT_EQ(thread_states_with(store(), {"ana@x.org"}).error(), poisoned);
  EXPECT_EQ(outbound_in_threads_with(store(), "ana@x.org", 3).error(), poisoned);
  EXPECT_EQ(mailbox_page(store(), {}, std::nullopt, 5).error(), poisoned);
  // A narrower filter must not turn the failure into an empty page either.
  EXPECT_EQ(mailbox_page(store(), {.starred = true, .mailbox = "spam"}, std::nullopt, 5).error(), poisoned);
  EXPECT_EQ(mailbox_size(store()).error(), poisoned);
  EXPECT_EQ(mailbox_facets(store()).error(), poisoned);
}

}  // namespace
}  // namespace ovel::store
