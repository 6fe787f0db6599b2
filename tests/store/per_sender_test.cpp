// Per-sender and per-domain reads: the sender and domain matches, windows,
// unread only, limits, the attachment count, and the history with one
// address matched literally.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/mail/per_sender.h"
#include "store/schema/mail_tables.h"

namespace ovel::store {
namespace {

using testing::MessageRow;

// Joins the ids with single blanks in the order given, so one comparison checks both which
// messages came back and their order. An empty list gives an empty string.
std::string ids(const std::vector<StoredMessage>& messages) {
  std::string out;
  for (const StoredMessage& m : messages) out += (out.empty() ? "" : " ") + m.id;
  return out;
}

// Unwraps a result without stopping the test: an error is recorded as a failure and a default
// value is returned, so the remaining cases of a loop still run. A default that happens to equal
// the expected value cannot hide the error.
template <class T>
T value(Result<T> r) {
  EXPECT_TRUE(r) << r.error();
  return r ? std::move(*r) : T{};
}

class PerSenderTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    // Sets the account the scoped reads are limited to. The rows below that name no account belong
    // to it.
    testing::set_state(db(), "account.id", "acct");
    const auto m = [&](MessageRow r) { insert(db(), r); };
    // Ana writes in three spellings of her address; one message of hers is
    // in another account, outside the scope.
    m({.id = "a1", .from_email = "ana@example.com", .received_at = "2026-03-01T08:00:00.000Z", .is_read = true});
    m({.id = "a2", .from_email = "Ana@Example.com", .received_at = "2026-03-02T08:00:00.000Z"});
    m({.id = "a3", .from_email = "ANA@EXAMPLE.COM", .received_at = "2026-03-03T08:00:00.000Z",
       .has_attachments = true});
    m({.id = "a0", .from_email = "ana@example.com", .received_at = "2026-03-01T08:00:00.000Z",
       .direction = "out"});  // same instant as a1, smaller id
    m({.id = "ax", .account = "other", .from_email = "ana@example.com", .received_at = "2026-02-01T00:00:00.000Z"});
    m({.id = "e1", .from_email = "élise@example.com", .received_at = "2026-03-01T09:00:00.000Z"});
    m({.id = "s1", .from_email = "bo@mail.example.com", .received_at = "2026-03-01T10:00:00.000Z",
       .has_attachments = true});
    m({.id = "p1", .from_email = "pay@example.com", .received_at = "2026-03-04T10:00:00.000Z", .has_attachments = true,
       .noise_class = "transactional"});
  }
};

TEST_F(PerSenderTest, TheSenderMatchesInAnyAsciiCaseWithinTheScope) {
  // The four are a0 to a3. The outgoing a0 counts too, since the match looks at the sender's
  // address and not at the direction.
  for (const char* who : {"ana@example.com", "ANA@example.com", "Ana@EXAMPLE.com"}) {
    EXPECT_EQ(value(count_from(store(), who, false, std::nullopt)), 4) << who;
  }
  EXPECT_EQ(value(count_from(store(), " ana@example.com", false, std::nullopt)), 0) << "not trimmed";
  EXPECT_EQ(value(count_from(store(), "élise@example.com", false, std::nullopt)), 1);
  EXPECT_EQ(value(count_from(store(), "ÉLISE@example.com", false, std::nullopt)), 0) << "É is not folded";

  // Newest first, and at one instant the larger id first, which puts a1 before a0. A limit of 0
  // returns nothing; it does not mean unlimited.
  EXPECT_EQ(ids(value(messages_from(store(), "ANA@example.com", false, std::nullopt, 10))), "a3 a2 a1 a0");
  EXPECT_EQ(ids(value(messages_from(store(), "ana@example.com", false, std::nullopt, 2))), "a3 a2");
  EXPECT_EQ(ids(value(messages_from(store(), "ana@example.com", false, std::nullopt, 0))), "");
}

// The sender test reads through the index on the folded address, with the
// optional window and scope terms the reads add, not through the table.
TEST_F(PerSenderTest, TheSenderIsSoughtThroughTheFoldedAddressIndex) {
  // The condition comes from the schema's own constant because SQLite uses an index on an
  // expression just when the query repeats that expression. The parameters stay unbound, as
  // EXPLAIN QUERY PLAN describes the query without running it.
  auto st = db().prepare("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM messages WHERE " +
                         std::string(schema::kFromAddressIs) +
                         " AND (?2 = '' OR received_at >= ?2) AND (?5 IS NULL OR account = ?5)");
  ASSERT_TRUE(st) << st.error();
  std::string plan;
  // Column 3 of each plan row holds the readable detail, where SQLite names the index it uses.
  ASSERT_TRUE(st->rows([&](const Stmt& row) { plan += row.text(3).value_or("") + "\n"; }));
  EXPECT_NE(plan.find("USING INDEX messages_by_sender_address"), std::string::npos) << plan;
}

TEST_F(PerSenderTest, WindowsAndUnreadOnly) {
  struct Case {
    std::optional<Window> window;
    bool unread_only;
    std::string found;
  };
  // A window includes its start and excludes its end, and an empty bound is open. In the fourth
  // case a0, a1 and a2 fall inside and a3 sits exactly on the end; a1 is read, so "a2 a0" remains.
  const Case cases[] = {
      {std::nullopt, true, "a3 a2 a0"},
      {Window{"2026-03-02T08:00:00.000Z", ""}, false, "a3 a2"},  // open above, start included
      {Window{"", "2026-03-02T08:00:00.000Z"}, false, "a1 a0"},  // open below, end excluded
      {Window{"2026-03-01T08:00:00.000Z", "2026-03-03T08:00:00.000Z"}, true, "a2 a0"},
      {Window{"", ""}, false, "a3 a2 a1 a0"},
  };
  for (const Case& c : cases) {
    const std::string what = c.window ? c.window->from + ".." + c.window->to : "no window";
    EXPECT_EQ(ids(value(messages_from(store(), "ana@example.com", c.unread_only, c.window, 10))), c.found) << what;
    // The count must agree with the list, so it is derived from it: blanks plus one, as "a3 a2 a0"
    // has two blanks and three ids. The empty string needs its own case, or it would count as one.
    EXPECT_EQ(value(count_from(store(), "ana@example.com", c.unread_only, c.window)),
              static_cast<std::int64_t>(c.found.empty() ? 0 : std::count(c.found.begin(), c.found.end(), ' ') + 1))
        << what;
  }
}

TEST_F(PerSenderTest, TheFirstMessageIsTheOldestOfTheScope) {
  auto first = value(first_from(store(), "ANA@example.com"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, "a0") << "of two at one instant the smaller id; the other account's older one is out of scope";
  // A sender without mail is a success holding no message, not an error; value() would record a
  // failure otherwise.
  EXPECT_EQ(value(first_from(store(), "nobody@example.com")), std::nullopt);
}

TEST_F(PerSenderTest, ADomainMatchesItsOwnAddressesOnly) {
  struct Case {
    const char* domain;
    std::int64_t count;
  };
  // The whole part after the @ must match. A plain suffix test would give "ample.com" seven
  // messages: the six at example.com and the one at the subdomain.
  const Case cases[] = {
      {"example.com", 6},         // ana four times, élise, pay; not bo at a subdomain
      {"EXAMPLE.COM", 6},
      {"mail.example.com", 1},
      {"exa%mple.c_om", 6},       // the wildcards are removed, not matched
      {" example.com", 0},        // blanks are kept
      {"ample.com", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value(count_from_domain(store(), c.domain, std::nullopt)), c.count) << c.domain;
  }
  EXPECT_EQ(value(count_from_domain(store(), "example.com", Window{"2026-03-02T00:00:00.000Z", ""})), 3);
  EXPECT_EQ(ids(value(messages_from_domain(store(), "Example.com", std::nullopt, 3))), "p1 a3 a2");
  // The end of the window is exactly e1's time, so e1 is left out and just the two messages of
  // 08:00 remain.
  EXPECT_EQ(ids(value(messages_from_domain(store(), "example.com", Window{"", "2026-03-01T09:00:00.000Z"}, 10))),
            "a1 a0");
}

TEST_F(PerSenderTest, AttachmentsAreCountedInFullWhateverTheLimit) {
  struct Case {
    std::optional<std::string> sender;
    std::optional<Window> window;
    std::uint64_t limit;
    std::int64_t count;
    std::string listed;
  };
  // The count ignores the limit but respects the sender and the window. An empty sender means no
  // sender filter, the same as none at all. The last window ends before p1 arrives on 4 March,
  // which lowers the count itself to 2.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 10, 3, "p1 a3 s1"},
      {std::nullopt, std::nullopt, 0, 3, ""},
      {std::nullopt, std::nullopt, 1, 3, "p1"},
      {"ana@EXAMPLE.com", std::nullopt, 10, 1, "a3"},
      {"", std::nullopt, 10, 3, "p1 a3 s1"},
      {std::nullopt, Window{"", "2026-03-04T00:00:00.000Z"}, 10, 2, "a3 s1"},
  };
  for (const Case& c : cases) {
    const WithAttachments found = value(with_attachments(store(), c.sender, c.window, c.limit));
    EXPECT_EQ(found.count, c.count) << c.sender.value_or("(any)") << " " << c.limit;
    EXPECT_EQ(ids(found.messages), c.listed) << c.sender.value_or("(any)") << " " << c.limit;
  }
}

class MessagesWithTest : public testing::IndexTest {
 protected:
  // The times fall from one row to the next, so results listed newest first follow the order of
  // insertion.
  void SetUp() override {
    IndexTest::SetUp();
    testing::set_state(db(), "account.id", "acct");
    const auto m = [&](MessageRow r) { insert(db(), r); };
    m({.id = "from-exact", .from_email = "a_b@example.com", .received_at = "2026-03-05T00:00:00.000Z"});
    m({.id = "from-case", .from_email = "A_B@example.com", .received_at = "2026-03-04T00:00:00.000Z"});
    // The address sits behind a display name, in other letter case, in a list of two and in
    // another account, so finding this row takes a search inside the recipients that ignores case
    // and account.
    m({.id = "to", .account = "other", .to_emails = "Ana <A_B@Example.com>\nbo@example.com",
       .received_at = "2026-03-03T00:00:00.000Z"});
    m({.id = "cc", .cc_emails = "a_b@example.com", .received_at = "2026-03-02T00:00:00.000Z"});
    // Would match if '_' were a wildcard.
    m({.id = "lookalike", .from_email = "axb@example.com", .to_emails = "axb@example.com",
       .received_at = "2026-03-01T00:00:00.000Z"});
    m({.id = "percent", .to_emails = "100%off@deals.example", .received_at = "2026-02-28T00:00:00.000Z"});
    m({.id = "backslash", .to_emails = "odd\\name@example.com", .received_at = "2026-02-27T00:00:00.000Z"});
  }
  std::string with(const std::string& address, std::uint64_t limit = 100) {
    return ids(value(messages_with(store(), address, limit)));
  }
};

TEST_F(MessagesWithTest, TheAddressMatchesItselfOnly) {
  // from-case is missing because a sender must match exactly, while the recipient in "to" matches
  // despite its capitals. lookalike is missing because the underscore stands for itself.
  EXPECT_EQ(with("a_b@example.com"), "from-exact to cc") << "sender case-sensitive, recipients any case, every account";
  EXPECT_EQ(with("a_b@example.com", 2), "from-exact to");
  EXPECT_EQ(with("a_b@example.com", 0), "");
  // As a wildcard, a lone % would match all the rows; taken literally it finds the one recipient
  // that contains it.
  EXPECT_EQ(with("%"), "percent");
  EXPECT_EQ(with("_"), "to cc") << "recipients holding an underscore; no sender is '_'";
  EXPECT_EQ(with("odd\\name"), "backslash");
  // The argument is a single backslash. In a pattern that uses backslash as its escape character
  // it would have to be escaped itself, or it would change the meaning of whatever follows it.
  EXPECT_EQ(with("\\"), "backslash");
  EXPECT_EQ(with("100%off"), "percent");
  // If the underscore matched any one character, this would find "100%off"; the empty result shows
  // that it does not.
  EXPECT_EQ(with("100_off"), "");
}

}  // namespace
}  // namespace ovel::store
