// Thread reads: thread states, the tail of a thread, the threads of a sender
// and the founder's mail in them.
#include "store/mail/threads.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "index_fixture.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::minute;
using testing::with_conn;
using Strings = std::vector<std::string>;

// Checks what is derived from the messages of a thread: its summary state, its newest messages,
// and which threads a sender belongs to. There is no shared mail, so each test inserts its own
// rows, often out of time or id order to show that results don't depend on insertion. Most reads
// run on a connection with an explicit scope, where nullopt means every account; thread_tail goes
// through the store and takes none. The last test ties the reads together: thread_states_with must
// equal thread_states filtered by thread_ids_from.
class ThreadsTest : public testing::IndexTest {
 protected:
  // Returns the states by thread id for easy lookup. The map loses the order of the read, so the
  // order is checked while filling it. An empty `since` keeps every thread, as any timestamp text
  // is at or after it.
  std::map<std::string, ThreadState> states(const std::string& since, std::optional<std::string> scope = "acct") {
    auto got = with_conn(store(), [&](Conn& c) { return thread_states(c, scope, since); });
    EXPECT_TRUE(got) << got.error();
    std::map<std::string, ThreadState> out;
    std::string previous_last;
    for (const auto& t : got.value_or(std::vector<ThreadState>{})) {
      // The first row has no predecessor to compare with. Equal times pass, since this checks the
      // time order and not how ties are broken.
      if (!previous_last.empty()) {
        EXPECT_LE(t.last_at, previous_last) << "most recently active first";
      }
      previous_last = t.last_at;
      out[t.thread_id] = t;
    }
    return out;
  }
};

// Each thread key below isolates one rule, so a failing thread points at the rule that broke.
TEST_F(ThreadsTest, ThreadStates) {
  // Directions not known yet: all inbound, and a needs_reply counts.
  insert(db(), MessageRow{.id = "u1", .thread_id = "unset", .received_at = minute(1)});
  insert(db(), MessageRow{.id = "u2", .thread_id = "unset", .received_at = minute(2), .needs_reply = 1});
  // The only needs_reply = 1 are a draft and a sent message; 2 is not 1.
  insert(db(), MessageRow{.id = "s1", .thread_id = "sent", .received_at = minute(3), .needs_reply = 1,
                          .direction = "draft"});
  // "outbound" counts as sent and "draft" does not: the thread has one of each and its
  // outbound_count is 1. This message is also the newest, at minute 4, which makes last_outbound
  // true.
  insert(db(), MessageRow{.id = "s2", .thread_id = "sent", .received_at = minute(4), .needs_reply = 1,
                          .direction = "outbound"});
  insert(db(), MessageRow{.id = "s3", .thread_id = "sent", .received_at = minute(1), .needs_reply = 2,
                          .direction = "in"});
  // Newsletters only; and newsletters with one unclassified message.
  insert(db(), MessageRow{.id = "n1", .thread_id = "news", .received_at = minute(5), .noise_class = "marketing"});
  insert(db(), MessageRow{.id = "n2", .thread_id = "news", .received_at = minute(6), .noise_class = "notification"});
  insert(db(), MessageRow{.id = "m1", .thread_id = "mixed", .received_at = minute(5), .noise_class = "marketing"});
  // The older message of the pair: one message without a noise class is enough to make the thread
  // human, even when a newsletter came after it.
  insert(db(), MessageRow{.id = "m2", .thread_id = "mixed", .received_at = minute(4)});
  // Two newest messages at one instant: the larger id is the newest.
  insert(db(), MessageRow{.id = "t-a", .thread_id = "tie", .from_email = "ZED@X.org", .received_at = minute(7),
                          .direction = "in"});
  insert(db(), MessageRow{.id = "t-b",
                          .thread_id = "tie",
                          .from_email = "ÉLODIE@X.ORG",
                          .received_at = minute(7),
                          .direction = "out"});
  // Inserted last but earliest in time, so first_at has to be the minimum time and not that of the
  // first row stored.
  insert(db(), MessageRow{.id = "t-0", .thread_id = "tie", .received_at = minute(0), .direction = "out"});
  // Another account's mail is not counted.
  insert(db(), MessageRow{.id = "o1", .account = "other", .thread_id = "unset", .received_at = minute(0),
                          .direction = "out"});

  auto all = states("");
  // The five are unset, sent, news, mixed and tie; the other account's row reuses the key "unset"
  // and would not show as a sixth.
  ASSERT_EQ(all.size(), 5u);

  const auto& unset = all["unset"];
  // If the other account's message leaked in, this would be 3, the outbound count 1 and first_at
  // minute 0.
  EXPECT_EQ(unset.message_count, 2);
  EXPECT_EQ(unset.outbound_count, 0);
  EXPECT_EQ(unset.first_at, minute(1));
  EXPECT_TRUE(unset.needs_reply);
  EXPECT_TRUE(unset.human);
  EXPECT_FALSE(unset.last_outbound);
  EXPECT_EQ(unset.last_id, "u2");

  const auto& sent = all["sent"];
  EXPECT_FALSE(sent.needs_reply);
  EXPECT_EQ(sent.outbound_count, 1);
  EXPECT_TRUE(sent.last_outbound);

  EXPECT_FALSE(all["news"].human);
  EXPECT_TRUE(all["mixed"].human);

  // Compared whole: three messages, of which t-b and t-0 are outbound, running from minute 0 to
  // minute 7. t-a and t-b share minute 7, and the larger id supplies last_id, last_from and
  // last_outbound.
  EXPECT_EQ(all["tie"], (ThreadState{.thread_id = "tie",
                                     .message_count = 3,
                                     .outbound_count = 2,
                                     .first_at = minute(0),
                                     .needs_reply = false,
                                     .human = true,
                                     .last_id = "t-b",
                                     .last_from = "élodie@x.org",
                                     .last_outbound = true,
                                     .last_at = minute(7)}));

  // `since` keeps threads whose latest message is at or after it, counted whole.
  auto recent = states(minute(5));
  // Latest times are unset 2, sent 4, mixed 5, news 6 and tie 7, so three threads reach minute 5.
  EXPECT_EQ(recent.size(), 3u);
  EXPECT_TRUE(recent.contains("mixed"));  // latest exactly at since
  // The cutoff chooses threads, not messages: t-0 at minute 0 is still counted and still sets
  // first_at.
  EXPECT_EQ(recent["tie"].message_count, 3);
  EXPECT_EQ(recent["tie"].first_at, minute(0));
  EXPECT_FALSE(recent.contains("sent"));

  // Without a scope, equal thread keys from different accounts form one thread: 2 + 1 = 3.
  EXPECT_EQ(states("", std::nullopt)["unset"].message_count, 3);
  EXPECT_EQ(states("", "other")["unset"].message_count, 1);
}

// The rows cover both spellings of sent mail, an unknown direction, a tie at minute 2 and a row
// from another account.
TEST_F(ThreadsTest, ThreadTail) {
  insert(db(), MessageRow{.id = "a", .thread_id = "t", .received_at = minute(1), .direction = "outbound"});
  insert(db(), MessageRow{.id = "b", .thread_id = "t", .received_at = minute(2), .direction = "unknown"});
  insert(db(), MessageRow{.id = "c", .thread_id = "t", .received_at = minute(2), .direction = "out"});
  insert(db(), MessageRow{.id = "d", .account = "other", .thread_id = "t", .received_at = minute(0)});
  auto tail = [&](const std::string& thread, std::int64_t limit) {
    auto got = thread_tail(store(), thread, limit);
    EXPECT_TRUE(got) << got.error();
    return got.value_or(std::vector<TailMessage>{});
  };
  // Newest first, with the larger id first at the same instant: c before b at minute 2. The flag
  // is true for "out" and "outbound" and false for other directions.
  EXPECT_EQ(tail("t", 2), (std::vector<TailMessage>{{"c", true}, {"b", false}}));
  // A limit above the thread's length returns what there is. Row d belongs to another account and
  // still appears, so the tail follows the thread key alone.
  EXPECT_EQ(tail("t", 10), (std::vector<TailMessage>{{"c", true}, {"b", false}, {"a", true}, {"d", false}}));
  EXPECT_EQ(tail("t", 0), std::vector<TailMessage>{});
  // Thread keys are matched with their case, unlike addresses.
  EXPECT_EQ(tail("T", 10), std::vector<TailMessage>{});
}

// Two reads share these rows: one finds the threads an address wrote in, the other finds the
// outbound mail inside those threads.
TEST_F(ThreadsTest, SendersThreadsAndTheFoundersMailInThem) {
  insert(db(), MessageRow{.id = "a1", .thread_id = "t1", .from_email = "Ana@Example.com", .received_at = minute(1)});
  // A second message from Ana in the same thread must not list the thread twice, nor return the
  // replies in it twice.
  insert(db(), MessageRow{.id = "a2", .thread_id = "t1", .from_email = "ana@example.com", .received_at = minute(2)});
  insert(db(), MessageRow{.id = "r1", .thread_id = "t1", .from_email = "me@x", .received_at = minute(3),
                          .direction = "out"});
  insert(db(), MessageRow{.id = "a3", .thread_id = "t2", .from_email = "ANA@EXAMPLE.COM", .received_at = minute(4)});
  insert(db(), MessageRow{.id = "r2", .thread_id = "t2", .from_email = "me@x", .received_at = minute(5),
                          .direction = "outbound"});
  insert(db(), MessageRow{.id = "r3", .thread_id = "t2", .from_email = "me@x", .received_at = minute(6),
                          .direction = "draft"});
  // With no direction set, r4 is not outbound, whatever its sender address; like the draft r3, it
  // stays out of the results below.
  insert(db(), MessageRow{.id = "r4", .thread_id = "t2", .from_email = "me@x", .received_at = minute(7)});
  // Ben only ever received mail from the founder.
  insert(db(), MessageRow{.id = "r5", .thread_id = "t3", .from_email = "me@x", .to_emails = "ben@x",
                          .received_at = minute(8), .direction = "out"});
  insert(db(), MessageRow{.id = "o1", .account = "other", .thread_id = "t9", .from_email = "ana@example.com"});

  auto threads = [&](const std::string& address, std::optional<std::string> scope = "acct") {
    auto got = with_conn(store(), [&](Conn& c) { return thread_ids_from(c, scope, address); });
    EXPECT_TRUE(got) << got.error();
    return got.value_or(std::set<std::string>{});
  };
  EXPECT_EQ(threads("ana@example.com"), (std::set<std::string>{"t1", "t2"}));
  EXPECT_EQ(threads("ana@example.com", std::nullopt), (std::set<std::string>{"t1", "t2", "t9"}));
  // The address is compared as a whole: a display name is not parsed away, and the next line shows
  // that a leading space is not trimmed.
  EXPECT_EQ(threads("Ana <ana@example.com>"), std::set<std::string>{});
  EXPECT_EQ(threads(" ana@example.com"), std::set<std::string>{});

  auto sent = [&](const std::string& address, std::int64_t limit) {
    auto got = with_conn(store(),
                         [&](Conn& c) { return outbound_in_threads_with(c, std::string("acct"), address, limit); });
    EXPECT_TRUE(got) << got.error();
    Strings out;
    for (const auto& m : got.value_or(std::vector<StoredMessage>{})) out.push_back(m.id);
    return out;
  };
  // r2 at minute 5 comes before r1 at minute 3, and a limit of 1 therefore keeps r2.
  EXPECT_EQ(sent("ANA@example.com", 10), (Strings{"r2", "r1"}));
  EXPECT_EQ(sent("ana@example.com", 1), (Strings{"r2"}));
  EXPECT_EQ(sent("ana@example.com", 0), Strings{});
  // Being a recipient does not make a thread one of Ben's; he wrote nothing in t3, so the mail
  // sent to him there is not found.
  EXPECT_EQ(sent("ben@x", 10), Strings{});
}

// The threads of a list of senders are the whole-mailbox thread states kept
// to the threads any of them wrote in (as thread_ids_from finds them), in
// the same order; threads active at one instant come by thread id.
TEST_F(ThreadsTest, ThreadStatesOfSenders) {
  // t1, t2 and t3 end at one instant, inserted out of id order.
  insert(db(), MessageRow{.id = "c1", .thread_id = "t3", .from_email = "Cai@Example.com", .received_at = minute(5)});
  insert(db(), MessageRow{.id = "a1", .thread_id = "t1", .from_email = "ana@example.com", .received_at = minute(1)});
  insert(db(), MessageRow{.id = "a2", .thread_id = "t1", .from_email = "me@x", .received_at = minute(5),
                          .direction = "out"});
  // The sender is stored with its surrounding spaces; the table below looks it up with and without
  // them.
  insert(db(), MessageRow{.id = "b1", .thread_id = "t2", .from_email = " BEN@example.com ", .received_at = minute(5)});
  insert(db(), MessageRow{.id = "a3", .thread_id = "t4", .from_email = "ANA@EXAMPLE.COM", .received_at = minute(9)});
  insert(db(), MessageRow{.id = "a4", .thread_id = "t5", .from_email = "ana@example.com", .received_at = minute(2)});
  insert(db(), MessageRow{.id = "a5", .thread_id = "t5", .from_email = "Ana@example.com", .received_at = minute(3)});
  insert(db(), MessageRow{.id = "o1", .account = "other", .thread_id = "t9", .from_email = "ana@example.com",
                          .received_at = minute(7)});
  // Cai writes to the key t1 only in the other account. Within "acct", t1 must therefore not
  // become Cai's thread, and this later message must not move t1 up.
  insert(db(), MessageRow{.id = "o2", .account = "other", .thread_id = "t1", .from_email = "cai@example.com",
                          .received_at = minute(8)});

  auto ids = [](const std::vector<ThreadState>& states) {
    Strings out;
    for (const ThreadState& t : states) out.push_back(t.thread_id);
    return out;
  };
  auto all = with_conn(store(), [&](Conn& c) { return thread_states(c, std::string("acct"), ""); });
  ASSERT_TRUE(all) << all.error();
  // t4 ends at minute 9 and t5 at minute 3; t1, t2 and t3 all end at minute 5 and so come in id
  // order.
  EXPECT_EQ(ids(*all), (Strings{"t4", "t1", "t2", "t3", "t5"}));

  // The reference: every thread's state, kept to the senders' threads.
  auto expected = [&](const Strings& addresses, const std::optional<std::string>& scope) {
    auto states = with_conn(store(), [&](Conn& c) { return thread_states(c, scope, ""); });
    EXPECT_TRUE(states) << states.error();
    std::set<std::string> wrote;
    for (const std::string& a : addresses) {
      auto of = with_conn(store(), [&](Conn& c) { return thread_ids_from(c, scope, a); });
      EXPECT_TRUE(of) << of.error();
      // A set, so a repeated address or a thread shared by two senders counts once.
      wrote.merge(*of);
    }
    std::vector<ThreadState> kept;
    for (const ThreadState& t : states.value_or(std::vector<ThreadState>{}))
      if (wrote.contains(t.thread_id)) kept.push_back(t);
    return kept;
  };
  // The thread ids are written out by hand in the expected order. Repeated addresses and their
  // order make no difference, and an empty list yields no threads rather than all of them. Without
  // a scope Ana's t1 ends at minute 8 because of o2, which puts it ahead of t9 at minute 7.
  const struct {
    Strings addresses;
    std::optional<std::string> scope;
    Strings threads;
  } rows[] = {
      {{"ana@example.com"}, "acct", {"t4", "t1", "t5"}},
      {{"ANA@example.COM"}, "acct", {"t4", "t1", "t5"}},
      {{"ana@example.com", "cai@example.com"}, "acct", {"t4", "t1", "t3", "t5"}},
      {{"cai@example.com", "ana@example.com", "cai@example.com"}, "acct", {"t4", "t1", "t3", "t5"}},
      {{"ana@example.com"}, std::nullopt, {"t4", "t1", "t9", "t5"}},
      {{"cai@example.com"}, "other", {"t1"}},
      // Spaces are compared as given, on both sides.
      {{"ben@example.com"}, "acct", {}},
      {{" ben@example.com "}, "acct", {"t2"}},
      {{" BEN@example.com "}, "acct", {"t2"}},
      {{" ana@example.com"}, "acct", {}},
      {{"Ana <ana@example.com>"}, "acct", {}},
      {{}, "acct", {}},
  };
  for (const auto& r : rows) {
    auto got = with_conn(store(), [&](Conn& c) { return thread_states_with(c, r.scope, r.addresses); });
    ASSERT_TRUE(got) << got.error();
    const std::string what = fmt::format("{} in {}", fmt::join(r.addresses, " + "), r.scope.value_or("every account"));
    // The hand-written ids catch a mistake that the read and its reference might share; the
    // comparison after it covers the remaining fields.
    EXPECT_EQ(ids(*got), r.threads) << what;
    // Senders select threads but do not narrow the counts: in "acct", Ana's t1 has two messages,
    // a1 and the reply a2, though she wrote just the first.
    EXPECT_EQ(*got, expected(r.addresses, r.scope)) << what;
  }
}

}  // namespace
}  // namespace ovel::store
