// Mailbox pages: the mailbox rules, the filters, the spam page and the
// reading of the front end's filter.
#include "store/mail/mailbox.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::exec;
using testing::SpamRow;
using testing::minute;
using testing::with_conn;
using Strings = std::vector<std::string>;

// Both helpers read through mailbox_page: page returns the rows and ids reduces them to their ids
// in page order, so one comparison checks both which messages are shown and how they are sorted.
class MailboxTest : public testing::IndexTest {
 protected:
  // The defaults ask for one account with room for more rows than any test here inserts, so a
  // missing row points to a filter and not to the limit. A scope of nullopt means every account.
  Strings ids(const MailboxFilter& filter, std::optional<std::string> scope = "acct", std::int64_t limit = 100,
              std::optional<MailCursor> before = std::nullopt) {
    auto rows = page(filter, std::move(scope), limit, std::move(before));
    Strings out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
  std::vector<MailboxRow> page(const MailboxFilter& filter, std::optional<std::string> scope = "acct",
                               std::int64_t limit = 100, std::optional<MailCursor> before = std::nullopt) {
    // The limit comes last in mailbox_page but before the cursor in this helper.
    auto got = with_conn(store(), [&](Conn& c) { return mailbox_page(c, scope, filter, before, limit); });
    EXPECT_TRUE(got) << got.error();
    // A failed read is recorded and becomes an empty page, so the remaining expectations of the
    // test still run.
    return got.value_or(std::vector<MailboxRow>{});
  }
};

// Each message's id says what it is; received times put them in id order.
TEST_F(MailboxTest, MailboxRulesOverDirectionCategoryAndClass) {
  // Each row isolates one value of direction, category or class, or pairs two of them to show
  // which rule wins. The drafts, the archived row and the capitalised category are there mainly
  // for the lists they must stay out of.
  const std::vector<MessageRow> rows = {
      {.id = "01-unset", .direction = std::nullopt},
      {.id = "02-in-primary", .direction = "in", .gmail_category = "primary"},
      {.id = "03-unknown", .direction = "unknown"},
      {.id = "04-draft", .direction = "draft"},
      {.id = "05-out", .direction = "out"},
      {.id = "06-outbound-updates", .direction = "outbound", .gmail_category = "updates"},
      {.id = "07-in-updates", .direction = "in", .gmail_category = "updates"},
      {.id = "08-forums", .gmail_category = "forums"},
      {.id = "09-promotions", .gmail_category = "promotions"},
      {.id = "10-social", .gmail_category = "social"},
      {.id = "11-archived", .direction = "in", .gmail_category = "archived"},
      {.id = "12-human", .noise_class = "human"},
      {.id = "13-transactional", .noise_class = "transactional"},
      {.id = "14-calendar", .direction = "out", .noise_class = "calendar"},
      {.id = "15-starred-draft", .is_starred = 1, .direction = "draft"},
      {.id = "16-Updates", .gmail_category = "Updates"},  // categories compare exactly
  };
  int n = 0;
  // The row is copied because its time is changed before the insert, while rows itself is read
  // again below for the unfiltered list.
  for (MessageRow r : rows) {
    // The first row gets minute(100) and the sixteenth minute(85); pages run from newest to
    // oldest.
    r.received_at = minute(100 - n++);  // oldest last, so pages list in id order
    insert(db(), r);
  }
  // The mailboxes are overlapping views and not a partition. 06 is in both sent and updates, 12 in
  // both inbox and people, 14 in both sent and calendar. A draft shows up only through its star,
  // as 15 does, while 04, 11 and 16 are in none of these lists. An unset or unknown direction
  // counts as incoming, so 01 and 03 are in the inbox.
  const std::map<std::string, Strings> want = {
      {"inbox", {"01-unset", "02-in-primary", "03-unknown", "12-human", "13-transactional"}},
      {"starred", {"15-starred-draft"}},
      {"sent", {"05-out", "06-outbound-updates", "14-calendar"}},
      {"updates", {"06-outbound-updates", "07-in-updates"}},
      {"forums", {"08-forums"}},
      {"promotions", {"09-promotions"}},
      {"social", {"10-social"}},
      {"people", {"12-human"}},
      {"alerts", {"13-transactional"}},
      {"calendar", {"14-calendar"}},
  };
  // Rows without a direction but a tab are not in the inbox either; the
  // inbox list above holds exactly the incoming mail outside the tabs.
  for (const auto& [mailbox, expected] : want) {
    EXPECT_EQ(ids({.mailbox = mailbox}), expected) << mailbox;
    // The no-break space at the end shows that trimming covers Unicode white space and not just
    // ASCII blanks.
    EXPECT_EQ(ids({.mailbox = "\t " + mailbox + "\u00a0"}), expected) << "trimmed " << mailbox;
  }
  Strings all;
  for (const auto& r : rows) all.push_back(r.id);
  // An absent, blank or unrecognised mailbox sets no restriction, so even the rows that no mailbox
  // lists come back. Names are case-sensitive: "Inbox" and "Spam" are unknown names here.
  // "archived" is a category value but not a mailbox.
  for (std::optional<std::string> mailbox : std::vector<std::optional<std::string>>{
           std::nullopt, "", "  ", "Inbox", "Spam", "archived", "everything"})
    EXPECT_EQ(ids({.mailbox = mailbox}), all) << mailbox.value_or("<none>");
}

// The rows overlap on purpose: a is read and starred, b is unread with an attachment, and c is
// unread with both. A flag that was ignored or joined with OR would therefore change at least one
// of the lists.
TEST_F(MailboxTest, FlagClassAndScopeFilters) {
  insert(db(), MessageRow{.id = "a", .received_at = minute(4), .is_read = 1, .is_starred = 1, .noise_class = "human"});
  insert(db(), MessageRow{.id = "b", .received_at = minute(3), .has_attachments = 1, .noise_class = "marketing"});
  insert(db(), MessageRow{.id = "c", .received_at = minute(2), .is_starred = 1, .has_attachments = 1,
                          .noise_class = "human"});
  insert(db(), MessageRow{.id = "d", .account = "other", .received_at = minute(1)});

  EXPECT_EQ(ids({}), (Strings{"a", "b", "c"}));
  EXPECT_EQ(ids({}, std::nullopt), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(ids({}, "other"), (Strings{"d"}));
  EXPECT_EQ(ids({.unread = true}), (Strings{"b", "c"}));
  EXPECT_EQ(ids({.starred = true}), (Strings{"a", "c"}));
  EXPECT_EQ(ids({.attachments = true}), (Strings{"b", "c"}));
  // Flags combine with AND. Each single flag matches two rows, but only c meets all three.
  EXPECT_EQ(ids({.unread = true, .starred = true, .attachments = true}), (Strings{"c"}));
  EXPECT_EQ(ids({.noise_class = " human "}), (Strings{"a", "c"}));
  EXPECT_EQ(ids({.noise_class = "  "}), (Strings{"a", "b", "c"}));  // blank: no filter
  // The class is trimmed before the comparison but its case is kept, so "Human" finds nothing.
  EXPECT_EQ(ids({.noise_class = "Human"}), Strings{});
  // A limit of zero is an empty page, while a negative one means no limit at all.
  EXPECT_EQ(ids({}, "acct", 0), Strings{});
  EXPECT_EQ(ids({}, "acct", -1), (Strings{"a", "b", "c"}));
}

// The query is matched as adjacent words in the given order. Row b has both words of "board
// report" but in the other order and apart, so it tells a phrase search from a search for all the
// words.
TEST_F(MailboxTest, SearchIsOnePhraseAndQuotesOnlyIsNoSearch) {
  insert(db(), MessageRow{.id = "a", .subject = "Quarterly board report", .received_at = minute(3)});
  insert(db(), MessageRow{.id = "b", .subject = "Report for the board", .received_at = minute(2)});
  insert(db(), MessageRow{.id = "c", .subject = "Lunch", .received_at = minute(1), .body = "the Café board report"});

  EXPECT_EQ(ids({.query = "board report"}), (Strings{"a", "c"}));
  // The quotes are dropped and what is left is still one phrase, "board report", and not two
  // phrases that could match anywhere.
  EXPECT_EQ(ids({.query = "\"board\" \"report\""}), (Strings{"a", "c"}));
  EXPECT_EQ(ids({.query = "report board"}), Strings{});  // b holds both words, apart
  EXPECT_EQ(ids({.query = "REPORT for the"}), (Strings{"b"}));
  // Case and accents both fold, so CAFE finds Café; c also shows that the body is searched and not
  // only the subject.
  EXPECT_EQ(ids({.query = "CAFE"}), (Strings{"c"}));
  // OR has no special meaning: the query is the three-word phrase "board or lunch", which no row
  // holds. As an operator it would have returned all three rows.
  EXPECT_EQ(ids({.query = "board OR lunch"}), Strings{});
  EXPECT_EQ(ids({.query = "subject:lunch"}), Strings{});  // a column filter is two words here
  // Once quotes and blanks are gone nothing is left to search for, so the filter is dropped and
  // the page is not empty.
  EXPECT_EQ(ids({.query = " \" \"  "}), (Strings{"a", "b", "c"}));
  // All three rows contain "report"; with a limit of 1 the newest, a, is kept.
  EXPECT_EQ(ids({.query = "report", .mailbox = "inbox"}, "acct", 1), (Strings{"a"}));
}

// A conversation read whole: its messages from every mailbox of the scope,
// with the other filters as ever; spam rows without a thread are their own.
TEST_F(MailboxTest, AThreadIsReadFromEveryMailbox) {
  // Three messages of one conversation lie in different mailboxes. Around them are another thread,
  // the same thread key in another account, and the same key on a spam row, each of which must
  // stay out of the conversation.
  insert(db(), MessageRow{.id = "answer", .thread_id = "ref:<a>", .received_at = minute(5), .direction = "in"});
  insert(db(), MessageRow{.id = "elsewhere", .thread_id = "ref:<b>", .received_at = minute(4)});
  insert(db(), MessageRow{.id = "reply", .thread_id = "ref:<a>", .received_at = minute(3), .direction = "out"});
  insert(db(), MessageRow{.id = "theirs", .thread_id = "ref:<a>", .received_at = minute(2), .is_read = 1});
  insert(db(), MessageRow{.id = "same-key-other-account", .account = "other", .thread_id = "ref:<a>"});
  insert(db(), SpamRow{.id = "s1", .thread_id = "ref:<a>"});
  insert(db(), SpamRow{.id = "s2"});

  EXPECT_EQ(ids({.thread_id = "ref:<a>"}), (Strings{"answer", "reply", "theirs"}));
  // A named mailbox still narrows the thread: the inbox drops the outgoing reply, which the call
  // without a mailbox returned.
  EXPECT_EQ(ids({.mailbox = "inbox", .thread_id = "ref:<a>"}), (Strings{"answer", "theirs"}));
  EXPECT_EQ(ids({.unread = true, .thread_id = "ref:<a>"}), (Strings{"answer", "reply"}));
  EXPECT_EQ(ids({.thread_id = "REF:<A>"}), Strings{});
  // An empty thread id is a filter that matches nothing, unlike a blank mailbox, query or class,
  // which is treated as not given.
  EXPECT_EQ(ids({.thread_id = ""}), Strings{});
  EXPECT_EQ(ids({.mailbox = "spam", .thread_id = "ref:<a>"}), (Strings{"s1"}));
  // s2 was stored without a thread, so its own id serves as its thread key in the filter too.
  EXPECT_EQ(ids({.mailbox = "spam", .thread_id = "s2"}), (Strings{"s2"}));

  // Each row counts its whole conversation, as it opens, whatever part of it
  // the mailbox shows: the inbox holds two of its three (the reply is in
  // Sent); another account's message and the spam mirror are not of it.
  for (const MailboxFilter& f : {MailboxFilter{.mailbox = "inbox"}, MailboxFilter{.mailbox = "sent"}, MailboxFilter{}}) {
    for (const MailboxRow& r : page(f)) {
      SCOPED_TRACE(r.id);
      // The total is counted apart from the page's filter. In the sent mailbox the only row shown
      // is "reply", yet it reports 3. "elsewhere" is alone in its thread and reports 1.
      EXPECT_EQ(r.thread_total, r.thread_id == "ref:<a>" ? 3 : 1);
    }
  }
  // Spam rows leave the total unset, which differs from a count of zero or one.
  EXPECT_EQ(page({.mailbox = "spam"})[0].thread_total, std::nullopt);

  // Without a scope the page holds both accounts' rows of the thread key,
  // each counting its own account's conversation; once the index holds one
  // account only, the thread alone is the conversation.
  for (const MailboxRow& r : page({}, std::nullopt)) {
    SCOPED_TRACE(r.id);
    // Counting by thread key alone would give 4 for each row of "ref:<a>" here. Counting by
    // account and thread gives 3 for this account's rows and 1 for the other's.
    EXPECT_EQ(r.thread_total, r.id == "same-key-other-account" ? 1 : r.thread_id == "ref:<a>" ? 3 : 1);
  }
  exec(db(), "DELETE FROM messages WHERE account = 'other'");
  // With one account left in the index, the scoped and the unscoped read must give the same
  // totals.
  for (const std::optional<std::string>& scope : {std::optional<std::string>("acct"), std::optional<std::string>()}) {
    for (const MailboxRow& r : page({}, scope)) {
      SCOPED_TRACE(r.id);
      EXPECT_EQ(r.thread_total, r.thread_id == "ref:<a>" ? 3 : 1);
    }
  }
}

// needs_reply has three states: n0 stores 0 and reads as false, while nnull stores NULL and reads
// as absent. n0 is a minute newer, so it is rows[0].
TEST_F(MailboxTest, RowFieldsAndNeedsReply) {
  insert(db(), MessageRow{.id = "n0", .received_at = minute(2), .needs_reply = 0});
  insert(db(), MessageRow{.id = "nnull",
                          .thread_id = "t",
                          .subject = std::nullopt,
                          .from_name = "Ana",
                          .received_at = minute(1),
                          .snippet = "hi",
                          .is_read = 5,
                          .importance = 0.25,
                          .intent = "ask",
                          .urgency = "low",
                          .noise_class = "human"});
  const auto rows = page({});
  // An ASSERT, because the lines below index into rows and a short page must stop the test here.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].needs_reply, false);
  // The whole row is compared, so the NULL subject must come back absent and not as empty text.
  // The total is 1 because no other message has thread "t".
  EXPECT_EQ(rows[1], (MailboxRow{.id = "nnull",
                                 .thread_id = "t",
                                 .subject = std::nullopt,
                                 .from_email = "sender@example.com",
                                 .from_name = "Ana",
                                 .received_at = minute(1),
                                 .snippet = "hi",
                                 .is_read = true,
                                 .is_starred = false,
                                 .has_attachments = false,
                                 .noise_class = "human",
                                 .importance = 0.25,
                                 .intent = "ask",
                                 .urgency = "low",
                                 .needs_reply = std::nullopt,
                                 .thread_total = 1}));
}

// The spam page reads its own table: not-spam has a matching subject but is in messages and must
// never appear. The near-twins s1/s2 and s3/s4 differ just where a LIKE wildcard would hide the
// difference.
TEST_F(MailboxTest, SpamPage) {
  insert(db(), MessageRow{.id = "not-spam", .subject = "100% off"});
  insert(db(), SpamRow{.id = "s1", .subject = "100% off", .received_at = minute(5), .is_read = 1,
                       .has_attachments = 1});
  insert(db(), SpamRow{.id = "s2", .subject = "1000 off", .received_at = minute(4)});
  insert(db(), SpamRow{.id = "s3", .thread_id = "t3", .from_name = "a_b", .received_at = minute(3)});
  insert(db(), SpamRow{.id = "s4", .from_name = "axb", .received_at = minute(2), .snippet = "C:\\temp"});
  insert(db(), SpamRow{.id = "s5", .from_email = "WIN@Prize.example", .received_at = minute(1)});
  insert(db(), SpamRow{.id = "s6", .account = "other", .subject = "100% off", .received_at = minute(6)});

  // The filter is taken by value so the mailbox can be set on it. The blanks around the name make
  // each call below check trimming as well.
  auto spam = [&](MailboxFilter f, std::optional<std::string> scope = "acct") {
    f.mailbox = " spam ";
    return ids(f, std::move(scope));
  };
  EXPECT_EQ(spam({}), (Strings{"s1", "s2", "s3", "s4", "s5"}));
  EXPECT_EQ(spam({}, std::nullopt), (Strings{"s6", "s1", "s2", "s3", "s4", "s5"}));
  // The percent sign is matched literally. As a wildcard, "100%" would also find "1000 off" in s2.
  EXPECT_EQ(spam({.query = "100%"}), (Strings{"s1"}));
  // The underscore is literal too; as a wildcard it would also match "axb" in s4. This search runs
  // over the sender's name.
  EXPECT_EQ(spam({.query = "a_b"}), (Strings{"s3"}));
  // The backslash must be found as typed, not taken as an escape for the letter after it. The text
  // is in the snippet, and the drive letter matches in either case.
  EXPECT_EQ(spam({.query = "c:\\temp"}), (Strings{"s4"}));
  EXPECT_EQ(spam({.query = "  win@prize  "}), (Strings{"s5"}));
  EXPECT_EQ(spam({.query = "   "}), (Strings{"s1", "s2", "s3", "s4", "s5"}));
  EXPECT_EQ(spam({.unread = true}), (Strings{"s2", "s3", "s4", "s5"}));
  EXPECT_EQ(spam({.attachments = true}), (Strings{"s1"}));
  // No spam row counts as starred or has a class, so asking for either empties the page instead of
  // being ignored.
  EXPECT_EQ(spam({.starred = true}), Strings{});
  EXPECT_EQ(spam({.noise_class = "human"}), Strings{});
  EXPECT_EQ(spam({.noise_class = " "}), (Strings{"s1", "s2", "s3", "s4", "s5"}));

  // The cursor is the time and id of the last row already seen, here s2. That row is left out and
  // the page goes on with what is older: s3, s4 and s5.
  const auto rows = page({.mailbox = "spam"}, "acct", 100, MailCursor{minute(4), "s2"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, "s3");
  EXPECT_EQ(rows[0].thread_id, "t3");
  EXPECT_EQ(rows[1].thread_id, "s4");  // no thread: its own id
  // Fields not named here keep their defaults and are compared as well, so the row must have no
  // sender name, snippet, class or total.
  EXPECT_EQ(page({.mailbox = "spam"})[0],
            (MailboxRow{.id = "s1",
                        .thread_id = "s1",
                        .subject = "100% off",
                        .from_email = "spammer@example.com",
                        .received_at = minute(5),
                        .is_read = true,
                        .has_attachments = true}));
}

// The first number counts the messages in scope, the second those with none of intent, urgency and
// needs_reply set.
TEST_F(MailboxTest, MailboxSize) {
  auto size = [&](std::optional<std::string> scope) {
    auto got = with_conn(store(), [&](Conn& c) { return mailbox_size(c, scope); });
    EXPECT_TRUE(got) << got.error();
    // No real count is negative, so a failed read can't pass for a valid size.
    return got.value_or(MailboxSize{-1, -1});
  };
  EXPECT_EQ(size("acct"), (MailboxSize{0, 0}));
  insert(db(), MessageRow{.id = "a"});
  insert(db(), MessageRow{.id = "b", .intent = "ask"});
  // A needs_reply of 0 is still an answer, so c doesn't count in the second number.
  insert(db(), MessageRow{.id = "c", .needs_reply = 0});
  insert(db(), MessageRow{.id = "d", .urgency = "low"});
  insert(db(), MessageRow{.id = "e", .account = "other"});
  // Of a, b, c and d only a has none of the three fields set. Without a scope e is added to both
  // numbers, giving 5 and 2.
  EXPECT_EQ(size("acct"), (MailboxSize{4, 1}));
  EXPECT_EQ(size(std::nullopt), (MailboxSize{5, 2}));
}

// The mark moves with what a page could show and with nothing else: each
// step below is applied in turn, and the mark after it is compared with the
// mark before it.
TEST_F(MailboxTest, TheChangeMarkMovesWithWhatAPageShowsOnly) {
  // The mark is opaque text. The test only asks whether two marks are equal and relies on nothing
  // about their form.
  auto mark = [&](std::optional<std::string> scope = "acct") {
    auto got = with_conn(store(), [&](Conn& c) { return mailbox_mark(c, scope); });
    EXPECT_TRUE(got) << got.error();
    return got.value_or("");
  };
  // Everything but the id and the read flag is fixed, so listing m1 again with the same flag
  // brings no new data.
  auto listed = [](std::string id, bool read) {
    return NewMessage{.id = std::move(id), .account = "acct", .thread_id = "t1", .subject = "Lunch",
                      .from_email = "ana@example.com", .received_at = *ReceivedAt::parse(minute(1)),
                      .is_read = read};
  };
  auto spam = [](std::string id, std::string account = "acct") {
    // The store's own SpamRow has to be named in full, because the using declaration above makes
    // the plain name mean the fixture's row.
    return store::SpamRow{.id = std::move(id), .account = std::move(account), .from_email = "x@spam.example",
                   .received_at = minute(2)};
  };
  // Builds a step to be run later. The statement pointer is captured by copy because the parameter
  // is gone by the time the step is applied; the rest is captured by reference and outlives the
  // steps.
  auto sql = [&](const char* statement) { return [&, statement] { ASSERT_TRUE(db().run(statement)); }; };

  struct Step {
    const char* what;
    std::function<void()> apply;
    bool moves;
  };
  // The steps build on each other, so their order matters. "Its flags written unchanged" changes
  // nothing only because the step before it set is_read to 1. The updates need no WHERE since m1
  // is the only message, and the deletion comes last because the others need that row.
  const std::vector<Step> steps = {
      {"a message listed", [&] { ASSERT_TRUE(upsert_messages(store(), std::vector{listed("m1", false)})); }, true},
      {"the same listing again", [&] { ASSERT_TRUE(upsert_messages(store(), std::vector{listed("m1", false)})); },
       false},
      {"read elsewhere", [&] { ASSERT_TRUE(upsert_messages(store(), std::vector{listed("m1", true)})); }, true},
      {"its flags written unchanged", sql("UPDATE messages SET is_read = 1, is_starred = 0"), false},
      {"its body fetched", sql("UPDATE messages SET body = 'See you at one', snippet = 'See you'"), true},
      {"the recipients, the chain and the fetch stamp", sql("UPDATE messages SET to_emails = 'a@b', chain_id = 'c1', "
                                                            "detail_fetched_at = '2026-03-01T09:05:00.000Z'"),
       false},
      {"read by the model", sql("UPDATE messages SET intent = 'ask', needs_reply = 1"), true},
      {"sorted into a class", sql("UPDATE messages SET noise_class = 'human'"), true},
      {"into a Gmail tab", sql("UPDATE messages SET gmail_category = 'updates'"), true},
      {"spam mirrored", [&] { ASSERT_TRUE(replace_spam(store(), "acct", std::vector{spam("s1")})); }, true},
      {"the same spam mirrored again", [&] { ASSERT_TRUE(replace_spam(store(), "acct", std::vector{spam("s1")})); },
       false},
      {"another account's spam", [&] { ASSERT_TRUE(replace_spam(store(), "other", std::vector{spam("o1", "other")})); },
       false},
      {"a message deleted", sql("DELETE FROM messages WHERE id = 'm1'"), true},
  };
  for (const Step& step : steps) {
    // The mark is taken anew before each step, so an earlier change can't count for a later one.
    const std::string before = mark();
    step.apply();
    EXPECT_EQ(mark() != before, step.moves) << step.what;
  }
  // Without a scope the other account's spam counts too.
  const std::string all = mark(std::nullopt);
  // An empty list clears the other account's mirror, removing o1. The scoped mark ignored that
  // account's spam when it was added; the unscoped one has to notice it leaving.
  ASSERT_TRUE(replace_spam(store(), "other", std::vector<store::SpamRow>{}));
  EXPECT_NE(mark(std::nullopt), all);
}

TEST(MailboxFilterJson, Reading) {
  // The unknown key "extra" is skipped whole, including the array and object nested in it.
  auto f = parse_mailbox_filter(
      R"({"unread":true,"starred":false,"attachments":true,"noiseClass":"human","query":"q","mailbox":"inbox",)"
      R"("threadId":"ref:<a@b>","extra":[1,{"x":null}]})");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(*f, (MailboxFilter{.unread = true,
                               .starred = false,
                               .attachments = true,
                               .noise_class = "human",
                               .query = "q",
                               .mailbox = "inbox",
                               .thread_id = "ref:<a@b>"}));

  // For the four text fields null means the same as leaving the key out, so the result equals a
  // default filter.
  auto empty = parse_mailbox_filter(R"({"noiseClass":null,"query":null,"mailbox":null,"threadId":null})");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(*empty, MailboxFilter{});

  // The flags are stricter than the text fields: null, numbers and quoted booleans are all
  // refused. A repeated key is refused whether its values agree or differ, and even with another
  // key between. The last entries are a top level that isn't an object and a document cut short.
  for (const char* refused : {
           R"({"unread":null})",
           R"({"starred":null})",
           R"({"attachments":null})",
           R"({"unread":1})",
           R"({"unread":"true"})",
           R"({"query":5})",
           R"({"mailbox":["inbox"]})",
           R"({"threadId":7})",
           R"({"unread":true,"unread":true})",
           R"({"query":"a","extra":1,"query":"b"})",
           R"(["inbox"])",
           R"(null)",
           R"({"unread":true)",
       }) {
    EXPECT_FALSE(parse_mailbox_filter(refused)) << refused;
  }
  // The message must name the offending key, so a caller can tell which field was refused.
  auto why = parse_mailbox_filter(R"({"starred":null})");
  ASSERT_FALSE(why);
  EXPECT_NE(why.error().find("starred"), std::string::npos) << why.error();
}

}  // namespace
}  // namespace ovel::store
