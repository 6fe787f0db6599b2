// Classification of new mail, the demotion rule and the re-check of one chain.
#include "store/mail/classify.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stop_token>

#include "mail_rows_fixture.h"
#include "store_testing.h"
#include "noise/classify.h"
#include "noise/mail.h"
#include "store/keys.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

using testing::MessageRow;
using testing::exec;
using testing::kMe;
using testing::lunch_note;
using testing::sent_to;
using Opt = std::optional<std::string>;

// Within the last 365 days of the fixture's clock, and well before them.
constexpr const char* kRecentSend = "2025-12-01T10:00:00.000Z";
constexpr const char* kOldSend = "2024-12-01T10:00:00.000Z";

// Personal notes: the classifier answers human for each of them, so any
// other class a test sees comes from the store's own rules.
struct Note {
  const char* from;
  const char* subject;
  const char* text;
};
constexpr Note kNotes[] = {
    {"ana@example.com", "Lunch on Thursday?", "Are you free for lunch on Thursday? Ana"},
    {"Ben.Okafor@Globex.example", "Draft of the term sheet", "Here is my markup of the term sheet, see page 2."},
    {"chloe@initech.example", "Re: hiring plan", "Happy to meet the candidate on Friday."},
};

TEST(ClassifierInputs, TheNotesOfTheseTestsAreHumanToTheClassifier) {
  for (const Note& n : kNotes) {
    EXPECT_EQ(noise::classify(noise::Mail{.from = n.from, .subject = n.subject, .text = n.text, .intent = {}}),
              noise::Class::Human)
        << n.subject;
  }
}

class ClassifyTest : public testing::MailRowsTest {
 protected:
  std::uint64_t classify(const noise::Owner& owner, std::int64_t limit = 5000) {
    auto n = classify_messages(store(), owner, limit);
    EXPECT_TRUE(n) << n.error();
    return n.value_or(0);
  }
  const noise::Owner me{kMe};
};

TEST_F(ClassifyTest, TheClassOfNewMailFollowsTheClassifierAndTheListRule) {
  enum class Wrote { never, long_ago, recently };
  struct Case {
    const char* name;
    std::string from;
    std::optional<std::int64_t> bulk;
    Wrote wrote;
    const char* subject;  // nullptr: a human note
    const char* stored;
    const char* direction;
  };
  const Case cases[] = {
      // The classifier's own machine classes stand, list mail or not.
      {"offer", "shop@acme.example", 1, Wrote::recently, "Special offer inside", "marketing", "in"},
      {"digest", "ana.digest@example.com", 2, Wrote::never, "Your weekly digest", "notification", "in"},
      // Human mail that is not list mail stays human, whoever sent it.
      {"plain0", "p0@example.com", 0, Wrote::never, nullptr, "human", "in"},
      {"plainnull", "p1@example.com", std::nullopt, Wrote::never, nullptr, "human", "in"},
      {"plain3", "p3@example.com", 3, Wrote::never, nullptr, "human", "in"},
      {"plainneg", "p4@example.com", -1, Wrote::never, nullptr, "human", "in"},
      // The owner's own list mail stays human.
      {"ownbulk", std::string(kMe), 1, Wrote::never, nullptr, "human", "out"},
      {"ownlist", " ME@Founder.io ", 2, Wrote::never, nullptr, "human", "out"},
      // List mail (2) from others is a notification, correspondent or not.
      {"list", "l1@example.com", 2, Wrote::recently, nullptr, "notification", "in"},
      // Bulk mail (1) stays human only from a recent correspondent.
      {"bulkrecent", "Bulk.Recent@Example.com", 1, Wrote::recently, nullptr, "human", "in"},
      {"bulkold", "b2@example.com", 1, Wrote::long_ago, nullptr, "marketing", "in"},
      {"bulknever", "b3@example.com", 1, Wrote::never, nullptr, "marketing", "in"},
  };
  own();
  int n = 0;
  for (const Case& c : cases) {
    MessageRow m = lunch_note({.id = c.name, .from_email = c.from, .bulk = c.bulk});
    if (c.subject) m.subject = c.subject;
    insert(db(), m);
    // Written to in display form, in the sender's own letter case.
    const std::string to = fmt::format("Someone <{}>", text::trim(c.from));
    if (c.wrote == Wrote::recently) insert(db(), sent_to(fmt::format("sent{}", n), to, kRecentSend));
    if (c.wrote == Wrote::long_ago) insert(db(), sent_to(fmt::format("sent{}", n), to, kOldSend));
    ++n;
  }
  EXPECT_EQ(classify(me), std::size(cases));
  for (const Case& c : cases) {
    EXPECT_EQ(class_of(c.name), Opt(c.stored)) << c.name;
    EXPECT_EQ(value(c.name, "direction"), Opt(c.direction)) << c.name;
  }
}

// A page of a listing written with its marks and classes against the same
// page, marks and classification written one after the other, each on its
// own copy of the same index, with and without the owner's address: every
// column of every message, the counts, and the full-text index.
TEST_F(ClassifyTest, AListingWrittenWithItsClassesStoresWhatTheStepsApartStore) {
  auto listed = [](std::string id, std::string from, const char* subject = nullptr,
                   std::string account = "acct") {
    NewMessage m = testing::listing(std::move(id), std::move(account));
    m.from_email = std::move(from);
    m.subject = subject ? subject : "Lunch on Thursday?";
    m.snippet = subject ? subject : "Are you free for lunch on Thursday? Ana";
    return m;
  };
  NewMessage outbound = listed("outbound", "ana@example.com");
  outbound.direction = "outbound";  // the source's word wins over the owner's
  NewMessage twice_later = listed("twice", "Shop@Acme.example", "Special offer inside");
  twice_later.snippet = std::nullopt;
  const std::vector<NewMessage> page = {
      listed("plain", "ana@example.com"),
      listed("offer", "shop@acme.example", "Special offer inside"),
      listed("digest", "ana.digest@example.com", "Your weekly digest"),
      listed("list", "l1@example.com"),
      listed("bulk-written-to", "Bulk.Recent@Example.com"),  // the correspondent flags decide
      listed("bulk-stranger", "b3@example.com"),
      listed("mine", " ME@Founder.io "),
      outbound,
      listed("twice", "ana@example.com"),
      listed("elsewhere", "l2@example.com", nullptr, "other"),  // another account's: its mark does not apply
      twice_later,  // listed again: the later listing decides
  };
  // Known ids listed again: the correspondent flags are then read after
  // the page is written, by classify_messages.
  std::vector<NewMessage> with_known = page;
  with_known.push_back(listed("known-unclassified", "l3@example.com"));
  with_known.push_back(listed("known-classified", "l4@example.com"));
  const std::vector<ListMark> marks = {
      {"list", 2},          {"bulk-written-to", 1}, {"bulk-stranger", 1}, {"mine", 2},
      {"digest", 1},        {"twice", 1},           {"elsewhere", 2},     {"known-unclassified", 2},
      {"known-classified", 1}, {"not-listed", 1},   {"list", 0},          {"list", 2},
  };
  auto build = [&](std::string_view name, bool together, const noise::Owner& owner,
                   const std::vector<NewMessage>& page) {
    const auto path = dir_.path() / name;
    auto s = Store::open(path);
    EXPECT_TRUE(s) << s.error();
    {
      Conn c = testing::raw(path);
      insert(c, lunch_note({.id = "known-unclassified", .snippet = "Old listing"}));
      insert(c, lunch_note({.id = "known-classified", .noise_class = "marketing"}));
      insert(c, lunch_note({.id = "not-listed"}));
      insert(c, sent_to("sent", "Someone <bulk.recent@example.com>", kRecentSend));
    }
    Result<UpsertCounts> counts = together ? upsert_classified(*s, "acct", page, marks, owner)
                                           : upsert_messages(*s, page);
    EXPECT_TRUE(counts) << counts.error();
    if (!together) {
      EXPECT_TRUE(set_list_marks(*s, "acct", marks));
    }
    for (;;) {
      auto n = classify_messages(*s, owner, 3);
      EXPECT_TRUE(n) << n.error();
      if (!n || *n < 3) break;
    }
    Conn c = testing::raw(path);
    EXPECT_EQ(testing::fts_integrity(c), "");
    return fmt::format("inserted {} updated {}\n", counts->inserted, counts->updated) +
           testing::every_column(c, "SELECT * FROM messages ORDER BY id");
  };
  for (const bool known_owner : {true, false}) {
    for (const bool known_listed : {true, false}) {
      const noise::Owner owner = known_owner ? me : noise::Owner{};
      const std::string tag = fmt::format("{}-{}", known_owner ? "owner" : "nobody", known_listed ? "known" : "new");
      const auto& listing = known_listed ? with_known : page;
      const std::string apart = build(tag + "-apart.sqlite3", false, owner, listing);
      EXPECT_NE(apart.find(known_listed ? "inserted 10 updated 3" : "inserted 10 updated 1"), std::string::npos)
          << apart;
      EXPECT_NE(apart.find("noise_class=marketing"), std::string::npos);
      EXPECT_NE(apart.find("noise_class=notification"), std::string::npos);
      EXPECT_EQ(build(tag + "-together.sqlite3", true, owner, listing), apart) << tag;
    }
  }
}

TEST_F(ClassifyTest, AListingWithItsClassesThatCannotBeStoredKeepsNothing) {
  insert(db(), lunch_note({.id = "known"}));
  exec(store(), "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.messages WHEN new.id = 'm2' "
                "BEGIN SELECT RAISE(ABORT, 'no room'); END");
  const std::vector<NewMessage> page = {testing::listing("m1"), testing::listing("m2")};
  const std::vector<ListMark> marks = {{"known", 2}, {"m1", 1}};
  EXPECT_EQ(upsert_classified(store(), "acct", page, marks, me).error(), "cannot store m2: no room");
  EXPECT_EQ(ids(), "known");
  EXPECT_EQ(value("known", "bulk"), std::nullopt);
}

// A listing of several pages written with its marks and classes against
// the same listing written whole, then its marks, then classified: pages
// that list an id again later, marks that come after their rows' page or
// name no listed row, and a known sent message listed again in the last
// page whose new time makes its recipient a recent correspondent, which
// must decide the class of that sender's bulk mail in the first page.
TEST_F(ClassifyTest, AListingOfManyPagesWrittenWithItsClassesStoresWhatTheStepsApartStore) {
  struct Kind {
    const char* from;
    const char* subject;
    std::uint8_t bulk;
  };
  const Kind kinds[] = {
      {"ana@example.com", "Lunch on Thursday?", 0},
      {"shop@acme.example", "Special offer inside", 1},
      {"l1@example.com", "Lunch on Thursday?", 2},
      {"Bulk.Recent@Example.com", "Lunch on Thursday?", 1},
      {"bulk.flip@example.com", "Lunch on Thursday?", 1},
      {"b3@example.com", "Lunch on Thursday?", 1},
      {" ME@Founder.io ", "Lunch on Thursday?", 2},
      {"alerts@bank.example", "Your statement is ready", 0},
  };
  const std::size_t n = 2 * kListingPage + 100;
  std::vector<NewMessage> listing;
  std::vector<ListMark> marks;
  for (std::size_t i = 0; i < n; ++i) {
    const Kind& k = kinds[i % std::size(kinds)];
    NewMessage m = testing::listing(fmt::format("m{:03}", i), i % 11 == 5 ? "other" : "acct",
                                    fmt::format("2026-02-{:02}T10:{:02}:00.000Z", 1 + i % 28, i % 60));
    m.from_email = k.from;
    m.subject = k.subject;
    m.snippet = k.subject;
    listing.push_back(std::move(m));
    if (i % 7 != 3) marks.push_back({listing.back().id, k.bulk});
  }
  // Listed again on a later page, its later listing a bulk stranger's.
  NewMessage again = listing[10];
  again.from_email = "b3@example.com";
  listing[2 * kListingPage + 20] = again;
  // Marks after their rows' page, for no listed row, and twice for one id.
  marks.push_back({"m001", 2});
  marks.push_back({"not-listed", 1});
  marks.push_back({"m004", 0});
  marks.push_back({"m004", 1});
  // The sent message, long ago until the listing lists it again as recent.
  NewMessage moved = testing::listing("sent-flip", "acct", kRecentSend);
  moved.from_email = std::string(kMe);
  std::vector<NewMessage> with_known = listing;
  with_known.back() = moved;

  Opt flip_class;  // m004's, bulk mail from bulk.flip@example.com, as last built
  auto build = [&](std::string_view name, bool together, const noise::Owner& owner,
                   const std::vector<NewMessage>& rows) {
    const auto path = dir_.path() / name;
    auto s = Store::open(path);
    EXPECT_TRUE(s) << s.error();
    {
      Conn c = testing::raw(path);
      insert(c, lunch_note({.id = "not-listed"}));
      insert(c, sent_to("sent-recent", "Someone <bulk.recent@example.com>", kRecentSend));
      insert(c, sent_to("sent-flip", "bulk.flip@example.com", kOldSend));
    }
    UpsertCounts counts;
    std::uint64_t classified = 0;
    if (together) {
      auto written = upsert_listing_classified(*s, "acct", rows, marks, owner);
      EXPECT_TRUE(written) << written.error();
      counts = written->counts;
      classified = written->classified;
    } else {
      auto written = upsert_listing(*s, rows);
      EXPECT_TRUE(written) << written.error();
      counts = *written;
      EXPECT_TRUE(set_list_marks(*s, "acct", marks));
    }
    auto left = classify_messages(*s, owner, 5000);
    EXPECT_TRUE(left) << left.error();
    Conn c = testing::raw(path);
    EXPECT_EQ(testing::fts_integrity(c), "");
    flip_class = c.scalar<std::string>("SELECT noise_class FROM messages WHERE id = 'm004'").value();
    return fmt::format("inserted {} updated {} classified {}\n", counts.inserted, counts.updated,
                       classified + left.value_or(0)) +
           testing::every_column(c, "SELECT * FROM messages ORDER BY id");
  };
  for (const bool known_owner : {true, false}) {
    for (const bool known_listed : {true, false}) {
      const noise::Owner owner = known_owner ? me : noise::Owner{};
      const std::string tag = fmt::format("{}-{}", known_owner ? "owner" : "nobody", known_listed ? "known" : "new");
      const auto& rows = known_listed ? with_known : listing;
      const std::string apart = build(tag + "-apart.sqlite3", false, owner, rows);
      EXPECT_NE(apart.find(known_listed ? "updated 2" : "updated 1"), std::string::npos) << tag;
      if (known_owner) {
        // The flipped sender's bulk mail is human only once the sent message is recent.
        EXPECT_EQ(flip_class, Opt(known_listed ? "human" : "marketing")) << tag;
      }
      EXPECT_EQ(build(tag + "-together.sqlite3", true, owner, rows), apart) << tag;
    }
  }
}

// A listing stopped, or failing, on its second page keeps its first page
// whole (rows, marks and classes, nothing left for classify_messages) and
// nothing of the second.
TEST_F(ClassifyTest, AListingEndedOnItsSecondPageKeepsTheFirstWhole) {
  own();
  std::vector<NewMessage> listing;
  std::vector<ListMark> marks;
  for (std::size_t i = 0; i < kListingPage + 10; ++i) {
    NewMessage m = testing::listing(fmt::format("m{:03}", i));
    m.from_email = i % 2 ? "b3@example.com" : "ana@example.com";
    listing.push_back(std::move(m));
    marks.push_back({listing.back().id, static_cast<std::uint8_t>(i % 2)});
  }
  const std::string second = fmt::format("m{:03}", kListingPage + 3);
  std::stop_source stop;
  testing::with_conn(store(), [&](Conn& conn) {
    auto fn = [](sqlite3_context* ctx, int, sqlite3_value**) {
      static_cast<std::stop_source*>(sqlite3_user_data(ctx))->request_stop();
      sqlite3_result_int(ctx, 1);
    };
    ASSERT_EQ(sqlite3_create_function(conn.handle(), "stop_now", 0, SQLITE_UTF8, &stop, fn, nullptr, nullptr),
              SQLITE_OK);
  });
  struct Case {
    const char* name;
    const char* trigger;
    bool stops;
  };
  const Case cases[] = {
      {"stop", "SELECT stop_now();", true},
      {"failure", "SELECT RAISE(ABORT, 'no room');", false},
  };
  for (const Case& c : cases) {
    exec(store(), fmt::format("DELETE FROM messages; CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.messages "
                              "WHEN new.id = '{}' BEGIN {} END",
                              second, c.trigger));
    auto written = upsert_listing_classified(store(), "acct", listing, marks, me,
                                             c.stops ? stop.get_token() : std::stop_token());
    exec(store(), "DROP TRIGGER refuse");
    ASSERT_FALSE(written) << c.name;
    if (!c.stops) {
      EXPECT_EQ(written.error(), fmt::format("cannot store {}: no room", second));
    }
    EXPECT_EQ(testing::integer(db(), "SELECT COUNT(*) FROM messages"), static_cast<std::int64_t>(kListingPage))
        << c.name;
    EXPECT_EQ(testing::integer(db(), "SELECT COUNT(*) FROM messages WHERE noise_class IS NULL OR direction IS NULL "
                                     "OR bulk IS NULL"),
              0)
        << c.name;
    EXPECT_EQ(class_of("m001"), Opt("marketing")) << c.name;
    EXPECT_EQ(value("m001", "bulk"), Opt("1")) << c.name;
    EXPECT_EQ(classify(me), 0u) << c.name;
  }
}

TEST_F(ClassifyTest, AStoredClassOrDirectionIsNeverReplaced) {
  // Classed marketing by an earlier run though the classifier now says human:
  // only the direction is filled in.
  insert(db(), lunch_note({.id = "classed", .noise_class = "marketing"}));
  // A direction the source delivered wins over the one worked out here.
  insert(db(), lunch_note({.id = "drafted", .from_email = std::string(kMe), .direction = "draft"}));
  insert(db(), lunch_note({.id = "delivered", .direction = "out"}));
  insert(db(), lunch_note({.id = "fresh"}));
  own();
  EXPECT_EQ(classify(me), 4u);
  EXPECT_EQ(class_of("classed"), Opt("marketing"));
  EXPECT_EQ(value("classed", "direction"), Opt("in"));
  EXPECT_EQ(class_of("drafted"), Opt("human"));
  EXPECT_EQ(value("drafted", "direction"), Opt("draft"));
  EXPECT_EQ(value("delivered", "direction"), Opt("out"));
  EXPECT_EQ(value("fresh", "direction"), Opt("in"));
  // Everything has both now: nothing is selected again.
  EXPECT_EQ(classify(me), 0u);
}

TEST_F(ClassifyTest, TheAnswerCountsRowsExaminedNewestFirstUpToTheLimit) {
  for (int i = 0; i < 5; ++i) {
    // Every row has a class already and lacks only its direction.
    insert(db(), lunch_note({.id = fmt::format("m{}", i),
                             .received_at = fmt::format("2026-02-0{}T10:00:00.000Z", i + 1), .noise_class = "human"}));
  }
  EXPECT_EQ(classify(me, 3), 3u);
  for (const char* id : {"m4", "m3", "m2"}) EXPECT_EQ(value(id, "direction"), Opt("in")) << id;
  for (const char* id : {"m1", "m0"}) EXPECT_EQ(value(id, "direction"), std::nullopt) << id;
  EXPECT_EQ(classify(me, 3), 2u);
  EXPECT_EQ(classify(me, 3), 0u);
}

TEST_F(ClassifyTest, WithoutOwnerAddressesOlderUnclassifiedMailIsStillReached) {
  // The newest mail has a class but no direction, which nobody can tell
  // without the owner's addresses; the older mail has no class at all.
  for (int i = 0; i < 3; ++i) {
    insert(db(), lunch_note({.id = fmt::format("new{}", i), .received_at = fmt::format("2026-02-2{}T10:00:00.000Z", i),
                             .noise_class = "human"}));
  }
  insert(db(), lunch_note({.id = "old0", .subject = "Special offer inside",
                           .received_at = "2026-01-01T10:00:00.000Z"}));
  insert(db(), lunch_note({.id = "old1", .received_at = "2026-01-02T10:00:00.000Z"}));
  const noise::Owner nobody;
  EXPECT_EQ(classify(nobody, 2), 2u);
  EXPECT_EQ(class_of("old0"), Opt("marketing"));
  EXPECT_EQ(class_of("old1"), Opt("human"));
  for (const char* id : {"old0", "old1", "new0", "new1", "new2"}) {
    EXPECT_EQ(value(id, "direction"), std::nullopt) << id;
  }
  EXPECT_EQ(classify(nobody, 2), 0u);
}

TEST_F(ClassifyTest, AFailedUpdateEndsTheCallWithSqliteTextAndKeepsEarlierUpdates) {
  insert(db(), lunch_note({.id = "a", .received_at = "2026-02-03T10:00:00.000Z"}));
  insert(db(), lunch_note({.id = "b", .received_at = "2026-02-02T10:00:00.000Z"}));
  insert(db(), lunch_note({.id = "c", .received_at = "2026-02-01T10:00:00.000Z"}));
  exec(db(), "CREATE TRIGGER refuse_b BEFORE UPDATE ON messages WHEN OLD.id = 'b' "
             "BEGIN SELECT RAISE(ABORT, 'disk quota exceeded'); END");
  auto n = classify_messages(store(), me, 10);
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "disk quota exceeded");
  EXPECT_EQ(class_of("a"), Opt("human"));
  EXPECT_EQ(class_of("b"), std::nullopt);
  EXPECT_EQ(class_of("c"), std::nullopt);
  exec(db(), "DROP TRIGGER refuse_b");
  EXPECT_EQ(classify(me, 10), 2u);
  EXPECT_EQ(class_of("c"), Opt("human"));
}

// ---- the demotion rule ------------------------------------------------------

TEST(DemotedClass, FollowsItsRulesInOrder) {
  const std::vector<std::string> owner = {std::string(kMe), "alias@founder.io"};
  const Note& note = kNotes[0];
  struct Case {
    const char* name;
    std::optional<std::string_view> direction;
    std::string_view sender;
    std::optional<std::int64_t> bulk;
    bool ever;
    bool recent;
    std::optional<noise::Class> result;
  };
  using C = noise::Class;
  const Case cases[] = {
      // Sent or drafted mail stays, whatever else holds.
      {"out", "out", note.from, 2, false, false, std::nullopt},
      {"outbound", "outbound", note.from, 1, false, false, std::nullopt},
      {"draft", "draft", note.from, 2, false, false, std::nullopt},
      // A direction the parser does not know is no direction.
      {"Out", "Out", note.from, 2, false, false, C::Notification},
      {"unknown", "unknown", note.from, 2, false, false, C::Notification},
      {"in", "in", note.from, 2, true, true, C::Notification},
      // The owner's own mail stays.
      {"owner", std::nullopt, " Alias@Founder.IO ", 2, false, false, std::nullopt},
      // List mail is a notification even from a recent correspondent.
      {"list", std::nullopt, note.from, 2, true, true, C::Notification},
      // Bulk mail needs a recent correspondent to stay.
      {"bulk-old", std::nullopt, note.from, 1, true, false, C::Marketing},
      {"bulk-never", std::nullopt, note.from, 1, false, false, C::Marketing},
      {"bulk-recent", std::nullopt, note.from, 1, true, true, std::nullopt},
      // Not list mail: any correspondent stays, recent or not.
      {"plain-ever", std::nullopt, note.from, 0, true, false, std::nullopt},
      {"bulk3-ever", std::nullopt, note.from, 3, true, false, std::nullopt},
      {"bulkneg-ever", std::nullopt, note.from, -1, true, false, std::nullopt},
      // A stranger's personal note stays after the second look.
      {"plain-never", std::nullopt, note.from, std::nullopt, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const HumanMail mail{.sender = c.sender, .subject = note.subject, .text = note.text, .intent = std::nullopt,
                         .direction = c.direction, .bulk = c.bulk};
    EXPECT_EQ(demoted_class(mail, owner, WroteTo{.ever = c.ever, .recent = c.recent}), c.result) << c.name;
  }
}

TEST(DemotedClass, TheSecondLookReadsTheProseWithoutFooters) {
  const std::vector<std::string> owner = {std::string(kMe)};
  struct Case {
    const char* subject;
    std::optional<std::string_view> text;
    std::optional<noise::Class> result;
  };
  using C = noise::Class;
  const Case cases[] = {
      {"Accepted: Sync", "Ana has accepted this invitation.", C::Calendar},
      {"Your weekly digest", std::nullopt, C::Notification},
      {"Special offer inside", "Hi", C::Marketing},
      {"Hello", "This is an automatically generated message. Please do not reply.", C::Notification},
      // Transactional machine mail keeps its place beside human mail.
      {"Action required: verify your account", "Hi", std::nullopt},
      // Only the footer or a quoted reply would make these marketing: the
      // prose of the text, footers stripped, is a personal note.
      {"Lunch on Thursday?", "Are you free on Thursday?\nManage your email preferences", std::nullopt},
      {"Re: Lunch", "Thursday works.\n> Update your email preferences at acme.example", std::nullopt},
  };
  for (const Case& c : cases) {
    const HumanMail mail{.sender = "ana@example.com", .subject = c.subject, .text = c.text, .intent = std::nullopt,
                         .direction = std::nullopt, .bulk = std::nullopt};
    EXPECT_EQ(demoted_class(mail, owner, WroteTo{}), c.result) << c.subject;
  }
  // The last two are marketing to the classifier on their full text.
  EXPECT_EQ(noise::classify(noise::Mail{.from = "ana@example.com", .subject = "Lunch on Thursday?",
                                        .text = "Are you free on Thursday?\nManage your email preferences",
                                        .intent = {}}),
            C::Marketing);
}

// ---- re-checking one chain --------------------------------------------------

class ReclassifyChainTest : public ClassifyTest {
 protected:
  std::uint64_t recheck(std::string_view chain, const Opt& after = std::nullopt) {
    auto n = reclassify_chain(store(), chain, after);
    EXPECT_TRUE(n) << n.error();
    return n.value_or(0);
  }
};

TEST_F(ReclassifyChainTest, ReviewsTheChainsHumanMailAfterTheWatermark) {
  own();
  const auto bulk_in = [](std::string id, std::string at, std::string chain = "acct|thread:t1") {
    return lunch_note({.id = std::move(id), .chain_id = std::move(chain), .received_at = std::move(at),
                       .noise_class = "human", .bulk = 1});
  };
  insert(db(), bulk_in("early", "2026-02-01T10:00:00.000Z"));
  insert(db(), bulk_in("at", "2026-02-02T10:00:00.000Z"));
  insert(db(), bulk_in("late", "2026-02-03T10:00:00.000Z"));
  insert(db(), bulk_in("elsewhere", "2026-02-03T10:00:00.000Z", "acct|thread:t2"));
  EXPECT_EQ(recheck("acct|thread:t1", "2026-02-02T10:00:00.000Z"), 1u);
  EXPECT_EQ(class_of("late"), Opt("marketing"));
  EXPECT_EQ(class_of("at"), Opt("human"));
  EXPECT_EQ(class_of("early"), Opt("human"));
  EXPECT_EQ(recheck("acct|thread:t1"), 2u);
  EXPECT_EQ(class_of("early"), Opt("marketing"));
  EXPECT_EQ(class_of("elsewhere"), Opt("human"));
  // Nothing human is left in the chain.
  EXPECT_EQ(recheck("acct|thread:t1"), 0u);
}

TEST_F(ReclassifyChainTest, KeepsWhatTheOwnerWroteAndMailFromCorrespondents) {
  own();
  ASSERT_TRUE(sync_set(store(), key::kOwnerAliases, "alias@founder.io"));
  const std::string chain = "acct|topic:launch";
  const auto row = [&](std::string id, std::string from, std::optional<std::string> direction,
                       std::optional<std::int64_t> bulk) {
    return lunch_note({.id = std::move(id), .chain_id = chain, .from_email = std::move(from),
                       .direction = std::move(direction), .noise_class = "human", .bulk = bulk});
  };
  insert(db(), row("sent", "ana@example.com", "outbound", 2));
  insert(db(), row("drafted", "ana@example.com", "draft", 2));
  insert(db(), row("alias", "Alias@Founder.io", "in", 2));
  insert(db(), row("friend", "Friend@Example.com", "in", 1));
  insert(db(), row("old-friend", "old@example.com", "in", 1));
  insert(db(), row("odd-direction", "ana@example.com", "Outbound", 2));
  insert(db(), sent_to("s1", "friend@example.com", kRecentSend));
  insert(db(), sent_to("s2", "Old <old@example.com>", kOldSend));
  // A machine class is never revisited.
  insert(db(), lunch_note({.id = "machine", .chain_id = chain, .noise_class = "notification", .bulk = 2}));

  EXPECT_EQ(recheck(chain), 2u);
  for (const char* id : {"sent", "drafted", "alias", "friend"}) EXPECT_EQ(class_of(id), Opt("human")) << id;
  EXPECT_EQ(class_of("old-friend"), Opt("marketing"));
  EXPECT_EQ(class_of("odd-direction"), Opt("notification"));
  EXPECT_EQ(class_of("machine"), Opt("notification"));
}

TEST_F(ReclassifyChainTest, AChainWithoutHumanMailAnswersZeroAndChangesNothing) {
  insert(db(), lunch_note({.id = "n", .chain_id = "acct|thread:t9", .noise_class = "notification"}));
  EXPECT_EQ(recheck("acct|thread:t9"), 0u);
  EXPECT_EQ(recheck("acct|thread:none"), 0u);
  EXPECT_EQ(class_of("n"), Opt("notification"));
}

}  // namespace
}  // namespace ovel::store
