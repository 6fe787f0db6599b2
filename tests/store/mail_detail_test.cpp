// Message detail, flags, list marks, Gmail tabs and the spam mirror.
#include "store/mail/detail.h"

#include <sqlite3.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "faulty_vfs.h"
#include "mail_write_fixture.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::exec;
using testing::listing;

// Three rows are in the index before each test: m1 with a snippet, m2 without one, and other-1
// under a different account. The m1 and m2 pair lets one test show both what a detail keeps and
// what it fills in.
class MessageDetailTest : public testing::MailWriteTest {
 protected:
  void SetUp() override {
    MailWriteTest::SetUp();
    NewMessage m = listing("m1");
    m.snippet = "From the listing";
    put({m, listing("m2"), listing("other-1", "other")});
  }
  // Hands back the Status unchecked, so a test can assert success or compare the exact error text.
  Status detail(const MessageDetail& d) { return set_detail(store(), d); }
};

// A missing body (nullopt) and an empty one ("") are different inputs: the first means no plain
// text came with the detail. has_attachments and body_purged_at stay unset here, so a test that
// needs them sets them on the result.
MessageDetail fetched(std::string id, std::optional<std::string> body, std::optional<std::string> html = std::nullopt) {
  return MessageDetail{.id = std::move(id), .to = {"Me@Example.com", "ben@example.com"}, .cc = {},
                       .server_body_state = "available", .body = std::move(body), .body_html = std::move(html)};
}

TEST_F(MessageDetailTest, SnippetFromBodyCollapsesWhiteSpaceAndKeepsTwoHundredCodePoints) {
  // The string(count, char) constructor repeats a single byte and é takes two in UTF-8, so these
  // are built in a loop. 500 of them are 1000 bytes and the expected 200 are 400 bytes, which
  // shows that the limit counts code points and not bytes.
  std::string e_500;
  for (int i = 0; i < 500; ++i) e_500 += "é";
  std::string e_200;
  for (int i = 0; i < 200; ++i) e_200 += "é";
  struct Case {
    std::string body;
    std::optional<std::string> snippet;
  };
  // In the case with 199 letters, the three spaces collapse into one, which becomes code point
  // 200; the cut falls right after it and the space stays, as the end is not trimmed again. In the
  // last two cases the text lies across byte 4096: "straddling" begins at byte 4090, and the three
  // bytes of U+3000 are 4094 to 4096. The last body also ends in 3 MiB of spaces, which must add
  // nothing to "word".
  const Case cases[] = {
      {"  Hello \n\n\t world  ", "Hello world"},
      {"one\u00a0two\u2003three", "one two three"},  // Unicode white space
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
      {std::string(500, 'x'), std::string(200, 'x')},
      {e_500, e_200},
      {std::string(199, 'a') + "   bc", std::string(199, 'a') + " "},
      // Past the opening the body is looked at in growing prefixes: long
      // white space, a word across a prefix's end, a character split there.
      {std::string(10'000, ' ') + "late words", "late words"},
      {std::string(4090, ' ') + "straddling end", "straddling end"},
      {std::string(4094, ' ') + "\u3000word" + std::string(3 << 20, ' '), "word"},
  };
  for (const auto& c : cases) {
    // Only the first 20 bytes go into the trace, so a failure does not print a body of megabytes.
    SCOPED_TRACE(c.body.substr(0, 20));
    EXPECT_EQ(snippet_from_body(c.body), c.snippet);
  }
}

TEST_F(MessageDetailTest, ABodyFillsTheSnippetOnlyWhileItIsEmptyAndRecipientsJoinWithNewlines) {
  // Written straight into the table, so the Cc values are there before the details arrive with an
  // empty list.
  exec(db(), "UPDATE messages SET cc_emails = 'kept@example.com' WHERE id IN ('m1', 'm2')");
  exec(db(), "UPDATE messages SET snippet = '' WHERE id = 'm2'");
  // A fixed time makes the two stamps checked below exact values.
  clock().set(*text::parse_rfc3339("2026-03-01T10:00:00.000Z"));

  ASSERT_TRUE(detail(fetched("m1", "  Signed \n\n contract  ")));
  ASSERT_TRUE(detail(fetched("m2", "  Signed \n\n contract  ")));
  EXPECT_EQ(cell("m1", "snippet"), "'From the listing'");
  EXPECT_EQ(cell("m2", "snippet"), "'Signed contract'");
  EXPECT_EQ(cell("m1", "to_emails"), "'Me@Example.com\nben@example.com'") << "unchanged, one a line";
  EXPECT_EQ(cell("m1", "cc_emails"), "'kept@example.com'") << "no Cc keeps the stored ones";
  // In SQL, joining with || gives NULL as soon as one part is NULL, so this one comparison also
  // proves that all four columns are set. The body is stored with its white space as it came; only
  // the snippet is collapsed.
  EXPECT_EQ(cell("m1", "body || '|' || server_body_state || '|' || body_stored_at || '|' || detail_fetched_at"),
            "'  Signed \n\n contract  |available|2026-03-01T10:00:00.000Z|2026-03-01T10:00:00.000Z'");
  EXPECT_EQ(fts(), "");

  // A listing without a snippet, then a detail: the body fills it.
  put({listing("m3")});
  ASSERT_TRUE(detail(fetched("m3", "Lunch on Friday?")));
  EXPECT_EQ(cell("m3", "snippet"), "'Lunch on Friday?'");
  EXPECT_EQ(fts(), "");
}

TEST_F(MessageDetailTest, DetailsWithoutAPlainBodyNeverDropTheStoredOne) {
  ASSERT_TRUE(detail(fetched("m1", "Original body")));
  ASSERT_TRUE(detail(fetched("m2", "Original body")));
  // Sets up what the next details could wrongly leave or refill: a purge time that has to go, and
  // an empty snippet beside a stored body that could supply one.
  exec(db(), "UPDATE messages SET body_purged_at = '2026-01-01T00:00:00.000Z', snippet = '' WHERE id IN ('m1', 'm2')");
  // The clock moves on after the bodies were stored, so a stamp from the first details can be told
  // from one written now.
  clock().set(*text::parse_rfc3339("2026-03-02T00:00:00.000Z"));

  // The server no longer has the message: state and time only.
  ASSERT_TRUE(detail(MessageDetail{.id = "m1", .server_body_state = "not_found"}));
  // A detail without a body moves detail_fetched_at to the new time but leaves body_stored_at at
  // that of the first detail. The purge time becomes NULL because the detail carries none, and the
  // snippet stays empty although a body is stored.
  EXPECT_EQ(cell("m1", "body || '|' || server_body_state || '|' || quote(body_purged_at) || '|' || detail_fetched_at "
                       "|| '|' || body_stored_at || '|' || snippet"),
            "'Original body|not_found|NULL|2026-03-02T00:00:00.000Z|2026-03-01T09:00:00.000Z|'");

  // HTML alone: the HTML is stored, the plain body stays, no snippet comes of it.
  ASSERT_TRUE(detail(fetched("m2", std::nullopt, "<p>Rich <b>body</b></p>")));
  // Here body_stored_at does move, since HTML was stored, although the plain text beside it is the
  // older one. quote() turns the NULL snippet into the text NULL; without it the whole joined
  // value would be NULL.
  EXPECT_EQ(cell("m2", "body || '|' || body_html || '|' || quote(snippet) || '|' || body_stored_at"),
            "'Original body|<p>Rich <b>body</b></p>|NULL|2026-03-02T00:00:00.000Z'");
  EXPECT_EQ(fts(), "");

  ASSERT_TRUE(detail(fetched("nobody", "text"))) << "an unknown id is not an error";
  // The detail only updates: no row is created for an id that the index does not hold.
  EXPECT_EQ(cell("nobody", "id"), "<none>");
}

// The flag comes from the fetched body, also when the message is
// attachments alone and has no body; a detail or a listing that cannot tell
// (none) keeps it, one that can (the hosted mailbox, Graph) replaces it.
TEST_F(MessageDetailTest, TheAttachmentFlagFollowsTheBodyAndOnlyAKnownFlagReplacesIt) {
  auto flag = [&](std::string_view id) { return cell(id, "has_attachments"); };
  MessageDetail with = fetched("m1", "See the report attached.");
  with.has_attachments = true;
  ASSERT_TRUE(detail(with));
  // No body is given at all, so the flag has to be stored without a body to carry it.
  MessageDetail scan{.id = "m2", .server_body_state = "available", .has_attachments = true};
  ASSERT_TRUE(detail(scan));
  EXPECT_EQ(flag("m1"), "1");
  EXPECT_EQ(cell("m2", "quote(body) || has_attachments"), "'NULL1'") << "attachments alone: no body, the flag all the same";

  // fetched() leaves has_attachments unset, and unset must not be stored as false: the 1 from the
  // detail before has to survive.
  ASSERT_TRUE(detail(fetched("m1", "The same body, fetched again by a source that cannot tell")));
  EXPECT_EQ(flag("m1"), "1");
  put({listing("m1"), listing("m2")});
  EXPECT_EQ(flag("m1") + flag("m2"), "11") << "a listing that cannot tell keeps the flag";

  // A known false is different from an unset flag. m2 is cleared through a listing and m1 through
  // a detail, so both ways of replacing the flag are covered.
  NewMessage told = listing("m2");
  told.has_attachments = false;
  put({told});
  with.has_attachments = false;
  ASSERT_TRUE(detail(with));
  EXPECT_EQ(flag("m1") + flag("m2"), "00");
  put({listing("m9")});
  EXPECT_EQ(flag("m9"), "0") << "a new row that cannot tell has none yet";
}

TEST_F(MessageDetailTest, AFailedDetailNamesTheMessageAndWritesNothing) {
  // A TEMP trigger exists only on the connection that created it, so it is made through store()
  // and not db(); on the other connection it would not stop the store's own updates. The text
  // given to RAISE comes back as the end of the error message.
  exec(store(), "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.messages BEGIN SELECT RAISE(ABORT, 'no room'); END");
  // The wording depends on what the detail carries: "body" when there is one to store, "detail"
  // when only the state changes.
  EXPECT_EQ(detail(fetched("m1", "body")).error(), "cannot store body for m1: no room");
  EXPECT_EQ(detail(MessageDetail{.id = "m1", .server_body_state = "not_found"}).error(),
            "cannot store detail for m1: no room");
  EXPECT_EQ(cell("m1", "quote(detail_fetched_at) || quote(body)"), "'NULLNULL'");
}

// A page of details against the same details stored one by one, each on
// its own copy of the same index: every column of every message, and the
// full-text index checked against the table. A page of bodies of distinct
// messages is written by one statement, any other page detail by detail:
// both kinds of page.
TEST_F(MessageDetailTest, APageStoresWhatTheDetailsStoreOneByOne) {
  // m1 comes twice and m2 three times, so this page is written detail by detail, and the order
  // matters: the later body of m1 must win while the snippet of its first body stays. The detail
  // for other-1 has a body that is present but empty.
  const std::vector<MessageDetail> mixed = {
      fetched("m1", "First body,\n  with   spaces"),
      MessageDetail{.id = "m2", .server_body_state = "available", .has_attachments = true},  // attachments alone
      MessageDetail{.id = "m2", .server_body_state = "not_found", .body_purged_at = "2026-01-01T00:00:00.000Z"},
      fetched("m2", std::nullopt, "<p>Only <b>HTML</b></p>"),  // after the not_found: both apply, in order
      fetched("m1", "Second body replaces the first"),          // the snippet stays the first body's
      MessageDetail{.id = "other-1", .cc = {"cc@example.com"}, .server_body_state = "available", .body = ""},
      fetched("nobody", "an unknown id changes nothing"),
  };
  // Fills every field the other bodies leave unset, so that a column left out of the page's single
  // statement shows up as a difference.
  MessageDetail addressed = fetched("m2", "Caf\u00e9 body for m2", "<p>and its HTML</p>");
  addressed.has_attachments = true;
  addressed.to = {"a@example.com", "b@example.com"};
  addressed.cc = {"c@example.com"};
  addressed.body_purged_at = "2026-01-01T00:00:00.000Z";
  // Four different ids, each with plain text or HTML, so the page is written by one statement.
  // other-1 belongs to another account than the one passed to set_details, and the comparison
  // still expects it stored: the account decides whether the page is written, not which of its
  // rows are.
  const std::vector<MessageDetail> bodies = {
      fetched("m1", "  The first body\tfills the empty snippet  "),
      addressed,
      fetched("other-1", std::nullopt, "<p>Only <b>HTML</b>: the snippet stays</p>"),
      fetched("nobody", "an unknown id changes nothing"),
  };
  // Builds a fresh index under its own file name, stores the page in one of the two ways and
  // returns a dump of all message rows. The dumps are compared as strings, so the rows are read in
  // id order.
  auto build = [&](std::string_view name, bool as_page, const std::vector<MessageDetail>& page) {
    const auto path = dir_.path() / name;
    auto s = Store::open(path);
    // The lambda returns a string, and gtest's ASSERT macros work only in functions returning
    // void, hence EXPECT.
    EXPECT_TRUE(s) << s.error();
    NewMessage m = listing("m1");
    // An empty snippet on m1 lets its first body fill it, which both pages check.
    m.snippet = "";
    EXPECT_TRUE(upsert_messages(*s, std::vector<NewMessage>{m, listing("m2"), listing("other-1", "other")}));
    // set_details writes only for an account that has a row here. The row is added for both ways
    // of storing, so the two indexes start out the same.
    exec(*s, "INSERT INTO mail_accounts (id, provider, address, auth_ref, created_at) "
             "VALUES ('acct', 'imap', 'me@example.com', 'ref', 't')");
    if (as_page) {
      // The result has two layers: an error when the write failed, and a plain false when the
      // account is not there.
      auto stored = set_details(*s, "acct", page);
      EXPECT_TRUE(stored && *stored) << (stored ? "not connected" : stored.error());
    } else {
      for (const MessageDetail& d : page) EXPECT_TRUE(set_detail(*s, d));
    }
    Conn c = testing::raw(path);
    EXPECT_EQ(testing::fts_integrity(c), "");
    return testing::every_column(c, "SELECT * FROM messages ORDER BY id");
  };
  const std::string one_by_one = build("one_by_one.sqlite3", false, mixed);
  // Without this check the comparison below would also pass if neither way had stored anything.
  EXPECT_NE(one_by_one.find("Second body replaces the first"), std::string::npos);
  EXPECT_EQ(build("page.sqlite3", true, mixed), one_by_one);

  const std::string bodies_one_by_one = build("bodies_one_by_one.sqlite3", false, bodies);
  // These three checks pin the values that the page must reproduce: a snippet made from the body,
  // recipients joined by newlines and a known attachment flag.
  EXPECT_NE(bodies_one_by_one.find("snippet=The first body fills the empty snippet"), std::string::npos);
  EXPECT_NE(bodies_one_by_one.find("to_emails=a@example.com\nb@example.com"), std::string::npos);
  EXPECT_NE(bodies_one_by_one.find("has_attachments=1"), std::string::npos);
  EXPECT_EQ(build("bodies_page.sqlite3", true, bodies), bodies_one_by_one);
}

// Each statement of a write transaction journals the pages it changes; for
// a page of rows of `messages` that journal is larger than SQLite keeps in
// memory by default, and the writer keeps it there instead of in a file.
TEST(StatementJournals, TheWritersListingAndBodyPagesOpenNoJournalFile) {
  // A connection takes its VFS when it is opened, so this must come before Store::open.
  testing::FaultyVfs::install();  // counts the statement journals opened as files
  testkit::TempDir dir;
  const auto path = dir.path() / "index.sqlite3";
  {
    // The store lives only in this block, so it is gone before the raw connection below works on
    // the same file.
    auto s = Store::open(path);
    ASSERT_TRUE(s) << s.error();
    exec(*s, "INSERT INTO mail_accounts (id, provider, address, auth_ref, created_at) "
             "VALUES ('acct', 'imap', 'me@example.com', 'ref', 't')");
    std::vector<NewMessage> page;
    std::vector<MessageDetail> bodies;
    // 200 listed rows, and bodies for the first 50 of them. The ids are all different, so the
    // bodies go through the single-statement page.
    for (int i = 0; i < 200; ++i) {
      page.push_back(listing(fmt::format("m{:03}", i)));
      page.back().snippet = fmt::format("listed snippet {} of a page", i);
      if (i < 50) bodies.push_back(fetched(page.back().id, fmt::format("the body of message {}", i)));
    }
    // Counting starts after the open and the account row, so only the two page writes are
    // measured.
    testing::FaultyVfs::count();
    ASSERT_TRUE(upsert_listing(*s, page));
    auto stored = set_details(*s, "acct", bodies);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(testing::FaultyVfs::subjournals(), 0u);
  }
  // The same rows rewritten two statements to a transaction on a
  // connection with SQLite's defaults: its second statement's journal
  // goes to a file.
  Conn c = testing::raw(path);
  testing::FaultyVfs::count();
  exec(c, "BEGIN IMMEDIATE; UPDATE messages SET snippet = snippet || '.' WHERE rowid % 2 = 0;"
          "UPDATE messages SET snippet = upper(snippet), subject = 'again'; COMMIT");
  // This is the control for the zero above: a counter that never saw a journal would pass there
  // and fail here.
  EXPECT_GT(testing::FaultyVfs::subjournals(), 0u);
}

TEST_F(MessageDetailTest, APageForARemovedAccountOrWithAFailingDetailWritesNothing) {
  const std::vector<MessageDetail> page = {fetched("m1", "one"), fetched("m2", "two")};
  // A missing account is not an error: the call succeeds and returns false, and the rows stay as
  // they were.
  auto stored = set_details(store(), "acct", page);  // the fixture's index has no account row
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_FALSE(*stored);
  EXPECT_EQ(cell("m1", "quote(detail_fetched_at) || quote(body)"), "'NULLNULL'");

  exec(db(), "INSERT INTO mail_accounts (id, provider, address, auth_ref, created_at) "
             "VALUES ('acct', 'imap', 'me@example.com', 'ref', 't')");
  // The WHEN clause lets m1 through and refuses only m2. The error must name m2 although both
  // bodies belong to one page, and the write of m1 must be undone with it.
  exec(store(), "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.messages WHEN new.id = 'm2' "
                "BEGIN SELECT RAISE(ABORT, 'no room'); END");
  EXPECT_EQ(set_details(store(), "acct", page).error(), "cannot store body for m2: no room");
  EXPECT_EQ(cell("m1", "quote(detail_fetched_at) || quote(body)"), "'NULLNULL'") << "the page rolled back";
}

TEST_F(MessageDetailTest, FlagsAndMarksCountOnlyRealChanges) {
  using F = FlagChange;
  const std::vector<F> none;
  EXPECT_EQ(set_message_flags(store(), "acct", none).value(), 0u);
  // Each entry is an id, then read, then starred. Of the four only m1 counts: m2 has these values
  // already, other-1 is in another account and ghost has no row.
  const std::vector<F> flags = {{"m1", true, false}, {"m2", false, false}, {"other-1", true, true}, {"ghost", true, true}};
  EXPECT_EQ(set_message_flags(store(), "acct", flags).value(), 1u) << "m2 already unread and unstarred";
  EXPECT_EQ(set_message_flags(store(), "acct", flags).value(), 0u);
  // Only the star differs from what is stored; a row counts once however many of its flags change.
  EXPECT_EQ(set_message_flags(store(), "acct", std::vector<F>{{"m1", true, true}}).value(), 1u);
  EXPECT_EQ(cell("m1", "is_read || is_starred"), "'11'");
  EXPECT_EQ(cell("other-1", "is_read || is_starred"), "'00'") << "another account's row is not touched";

  // More flags than one transaction takes: every chunk is written and
  // counted, the last (short) one included.
  std::vector<F> many(2 * kFlagChunk + 1, F{"ghost", true, true});
  // The list is two full chunks and one entry more. m1 sits in the first chunk and m2 alone in the
  // last, and the ghosts between them match no row, so a result of 1 would mean that one end was
  // not written or not counted.
  many.front() = {"m1", false, false};
  many.back() = {"m2", true, false};
  EXPECT_EQ(set_message_flags(store(), "acct", many).value(), 2u);
  EXPECT_EQ(cell("m1", "is_read || is_starred"), "'00'");
  EXPECT_EQ(cell("m2", "is_read || is_starred"), "'10'");

  const std::vector<ListMark> no_marks;
  EXPECT_EQ(set_list_marks(store(), "acct", no_marks).value(), 0u);
  EXPECT_EQ(set_list_marks(store(), "acct", std::vector<ListMark>{{"m1", 0}, {"other-1", 2}}).value(), 1u)
      << "a first mark counts even at level 0";
  // Same level as stored, so nothing counts; in the next call m1 goes from 0 to 2 and m2 from no
  // mark to 1, which makes two.
  EXPECT_EQ(set_list_marks(store(), "acct", std::vector<ListMark>{{"m1", 0}}).value(), 0u);
  EXPECT_EQ(set_list_marks(store(), "acct", std::vector<ListMark>{{"m1", 2}, {"m2", 1}}).value(), 2u);
  EXPECT_EQ(cell("m1", "bulk") + cell("m2", "bulk") + cell("other-1", "bulk"), "21NULL");
  EXPECT_EQ(fts(), "");
}

class GmailTabsTest : public testing::MailWriteTest {
 protected:
  // On failure this reports the error and returns 0. A caller that expects 0 still fails then,
  // because the check here has already been recorded.
  std::uint64_t tabs(const GmailCategories& c) {
    auto n = set_gmail_categories(store(), "acct", c);
    EXPECT_TRUE(n) << n.error();
    return n.value_or(0);
  }
  // Counts rows of `messages` written per commit on the Store's own
  // connection (the rows triggers write to other tables are not counted).
  struct CommitLog {
    // Rows changed since the last commit; the commit hook moves the number into rows_per_commit
    // and sets it back to 0.
    int pending = 0;
    std::vector<int> rows_per_commit;
  };
  // The hooks keep a bare pointer to the log, so it must outlive them: call unwatch() before the
  // log goes out of scope. The store's lock is held while the hooks are set, as they go onto its
  // own connection.
  void watch_commits(CommitLog& log) {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    sqlite3* db = guard->conn().handle();
    // SQLite takes plain function pointers here, so the lambdas capture nothing and get the log
    // through the void pointer.
    sqlite3_update_hook(
        db,
        [](void* p, int, const char*, const char* table, sqlite3_int64) {
          if (std::string_view(table) == "messages") ++static_cast<CommitLog*>(p)->pending;
        },
        &log);
    // The hook has to return 0: any other value makes SQLite turn the commit into a rollback.
    sqlite3_commit_hook(
        db,
        [](void* p) {
          auto* l = static_cast<CommitLog*>(p);
          l->rows_per_commit.push_back(std::exchange(l->pending, 0));
          return 0;
        },
        &log);
  }
  void unwatch() {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    sqlite3_update_hook(guard->conn().handle(), nullptr, nullptr);
    sqlite3_commit_hook(guard->conn().handle(), nullptr, nullptr);
  }
};

// The colon at the end is part of the match: without it, ids that begin with INBOX:70 would also
// carry the prefix.
constexpr std::string_view kInbox = "imap:acct:INBOX:7:";

TEST_F(GmailTabsTest, EachMessageOfTheGenerationGetsItsTab) {
  std::vector<NewMessage> page;
  for (int uid = 1; uid <= 6; ++uid) page.push_back(listing(fmt::format("{}{}", kInbox, uid)));
  // Ids close to the prefix or to a valid number. "+8" is read as 8 and gets a tab, "x9" is no
  // number, and 4294967296 is 2^32, one more than 32 bits hold.
  for (const char* id : {"imap:acct:INBOX:7:x9", "imap:acct:INBOX:7:+8", "imap:acct:INBOX:7:4294967296",
                         "imap:acct:INBOX:6:1", "imap:acct:Archive:7:1", "imap:acct:INBOX:70:1"}) {
    page.push_back(listing(id));
  }
  page.push_back(listing("imap:acct:INBOX:7:11", "other"));  // the prefix, but another account
  put(page);

  const GmailCategories cats{
      .inbox_prefix = std::string(kInbox),
      .inbox_uids = {1, 2, 3, 8, 11},
      .tabs = {{"promotions", {2, 5}}, {"Important", {3}}, {"social", {5}}, {"updates", {6}}},
  };
  // Seven rows change: uids 1 to 6 and "+8". Uids 5 and 6 are missing from inbox_uids and still
  // get their tabs, so a tab list is enough by itself; only a uid found in no list, here 4,
  // becomes archived. Uid 11 is listed, but its row belongs to another account.
  EXPECT_EQ(tabs(cats), 7u);
  const std::pair<std::string, std::string> expected[] = {
      {"imap:acct:INBOX:7:1", "'primary'"},   {"imap:acct:INBOX:7:2", "'promotions'"},
      {"imap:acct:INBOX:7:3", "'primary'"},   // an unknown tab name is ignored
      {"imap:acct:INBOX:7:4", "'archived'"},  // in no list: it left the inbox
      {"imap:acct:INBOX:7:5", "'social'"},    // the later tab wins
      {"imap:acct:INBOX:7:6", "'updates'"},   {"imap:acct:INBOX:7:+8", "'primary'"},
      {"imap:acct:INBOX:7:x9", "NULL"},       {"imap:acct:INBOX:7:4294967296", "NULL"},
      {"imap:acct:INBOX:6:1", "NULL"},        {"imap:acct:Archive:7:1", "NULL"},
      {"imap:acct:INBOX:70:1", "NULL"},       {"imap:acct:INBOX:7:11", "NULL"},
  };
  for (const auto& [id, tab] : expected) EXPECT_EQ(cell(id, "gmail_category"), tab) << id;
  EXPECT_EQ(tabs(cats), 0u) << "rows already right are not counted";
  EXPECT_EQ(fts(), "");
}

TEST_F(GmailTabsTest, ManyChangesCommitInChunksAndAFailedChunkKeepsTheOnesBefore) {
  std::vector<NewMessage> page;
  GmailCategories cats{.inbox_prefix = std::string(kInbox)};
  // 4500 rows make two full chunks of 2000 and a short one of 500. The expected counts further
  // down rest on this chunk size and change with it.
  for (std::uint32_t uid = 1; uid <= 4500; ++uid) {
    page.push_back(listing(fmt::format("{}{}", kInbox, uid)));
    cats.inbox_uids.push_back(uid);
  }
  put(page);

  CommitLog log;
  watch_commits(log);
  EXPECT_EQ(tabs(cats), 4500u);
  // Taken off before the failing call below: a rollback does not reset the pending count, so its
  // rows would be added to the next commit.
  unwatch();
  EXPECT_EQ(log.rows_per_commit, (std::vector<int>{2000, 2000, 500}));

  // All move to a tab; the second chunk meets a row that refuses.
  cats.tabs = {{"forums", cats.inbox_uids}};
  // The trigger fires only for updates of gmail_category on uid 2500, which lies in the second
  // chunk, after the first 2000 rows have been committed.
  exec(store(), fmt::format("CREATE TEMP TRIGGER refuse BEFORE UPDATE OF gmail_category ON main.messages "
                            "WHEN new.id = '{}2500' BEGIN SELECT RAISE(ABORT, 'busy disk'); END",
                            kInbox));
  auto failed = set_gmail_categories(store(), "acct", cats);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "busy disk");
  // A separate connection sees only committed rows. Exactly 2000 means that the second chunk was
  // undone as a whole, uids 2001 to 2499 included, and that the third was not written.
  Conn conn = testing::raw(path());
  EXPECT_EQ(testing::integer(conn, "SELECT COUNT(*) FROM messages WHERE gmail_category = 'forums'"), 2000);
  exec(store(), "DROP TRIGGER temp.refuse");
  // 4500 less the 2000 already moved. No progress is saved between calls: rows that are already
  // right are simply not counted again.
  EXPECT_EQ(tabs(cats), 2500u) << "the next call finds the rest";
  EXPECT_EQ(testing::integer(conn, "SELECT COUNT(*) FROM messages WHERE gmail_category = 'forums'"), 4500);
}

class SpamMirrorTest : public testing::MailWriteTest {};

TEST_F(SpamMirrorTest, ReplacingStoresOnlyTheGivenAccountsRows) {
  // The snippet and the attachment flag are left unset, to see what the table stores for them.
  auto row = [](std::string id, std::string account) {
    return SpamRow{.id = std::move(id), .account = std::move(account), .subject = "You won",
                   .from_email = "prize@spam.example", .received_at = "2026-02-01T00:00:00.000Z", .is_read = true};
  };
  // Account b gets its row first, so each later replacement for a can be seen to leave it alone.
  EXPECT_EQ(replace_spam(store(), "b", std::vector<SpamRow>{row("b1", "b")}).value(), 1u);
  // b2 names another account than the one being replaced, so it is skipped and not counted.
  EXPECT_EQ(replace_spam(store(), "a", std::vector<SpamRow>{row("a1", "a"), row("b2", "b"), row("a2", "a")}).value(),
            2u);
  EXPECT_EQ(ids("spam_messages"), "a1 a2 b1");
  Conn conn = testing::raw(path());
  // Read in order: the subject, is_read 1, has_attachments 0 and a NULL snippet.
  EXPECT_EQ(testing::text(conn, "SELECT subject || is_read || has_attachments || quote(snippet) FROM spam_messages "
                                "WHERE id = 'a2'"),
            "You won10NULL");

  EXPECT_EQ(replace_spam(store(), "a", std::vector<SpamRow>{row("a3", "a")}).value(), 1u) << "the old mirror goes";
  EXPECT_EQ(ids("spam_messages"), "a3 b1");
  // An empty list clears the account's mirror. The result counts the rows stored, not those
  // removed, so it is 0.
  EXPECT_EQ(replace_spam(store(), "a", std::vector<SpamRow>{}).value(), 0u);
  EXPECT_EQ(ids("spam_messages"), "b1");
  EXPECT_EQ(ids(), "") << "the mirror stays out of messages";
  EXPECT_EQ(fts(), "");
}

}  // namespace
}  // namespace ovel::store
