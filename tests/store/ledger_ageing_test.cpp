// Ageing the ledger: which obligations retire and with which note, what a
// person's ruling protects, the report and its JSON, the namespaces, and the
// refusals that write nothing.
#include "store/ledger/ageing.h"

#include <chrono>
#include <filesystem>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chain_testing.h"
#include "ledger_testing.h"
#include "store/mail/owner.h"
#include "store_testing.h"
#include "support/golden.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using testing::Obligation;

// The time handed to the ageing calls. It is separate from the pinned clock, kLedgerNow, which
// stamps the rulings, so a test can tell which of the two a value came from.
constexpr std::string_view kNow = "2026-08-14T09:30:00.000Z";

// Counts back from kNow and gives the stored form: 22 is 2026-07-23T09:30:00.000Z, and -3 lies
// ahead at 2026-08-17T09:30:00.000Z.
std::string days_ago(int days) {
  return text::iso_millis(*text::parse_rfc3339(kNow) - std::chrono::days(days));
}

// One obligation on a chain of its own, with its own evidence sender so that
// no two of them are the same ask.
struct Ask {
  // The chain, the evidence message and its sender are all named after this id, so it has to be
  // unique within a test.
  std::string id;
  // Also used as the obligation's first and last seen time, while the age of the ask itself comes
  // from received.
  int last_message = 1;                   // days before now
  std::optional<int> received = 1;        // days before now; none: the evidence message is missing
  std::optional<int> due;                 // days before now (negative: ahead)
  // The defaults describe a live ask from a person to the owner that nothing should retire. A test
  // overrides just the fields its case is about.
  std::string quote = "Could you send me the signed contract?";
  std::string owed_by = "me@founder.example";
  std::optional<std::string> subject = "Contract";
  std::string noise_class = "human";
  std::optional<std::string> task;
  std::optional<std::string> ruling;      // "verdict source" of one earlier decision
  std::string account = "acct";
};

class AgeingTest : public testing::LedgerTest {
 protected:
  // Registers the address that Ask uses as the default debtor, so that these obligations count as
  // the owner's own.
  void SetUp() override {
    LedgerTest::SetUp();
    ASSERT_TRUE(add_owner_alias(store(), "me@founder.example"));
  }
  // Writes the chain, its one message, the obligation and, if asked for, an earlier ruling, all on
  // the test's own connection.
  void put(const Ask& a) {
    const std::string chain = "c-" + a.id;
    const std::string message = "m-" + a.id;
    testing::insert(db(), testing::ChainRow{.id = chain, .account = a.account, .last_message_at = days_ago(a.last_message)});
    // Without a received age no message is written, but the obligation below still names it, which
    // gives evidence that cannot be found.
    if (a.received) {
      testing::insert(db(), testing::MessageRow{.id = message,
                                                .account = a.account,
                                                .chain_id = chain,
                                                .subject = a.subject,
                                                .from_email = a.id + "@partner.example",
                                                .received_at = days_ago(*a.received),
                                                .noise_class = a.noise_class});
    }
    testing::insert(db(), Obligation{.id = a.id,
                                     .account = a.account,
                                     .chain_id = chain,
                                     .action = "Send the signed contract",
                                     .evidence_message_id = message,
                                     .first_seen = days_ago(a.last_message),
                                     .last_seen = days_ago(a.last_message),
                                     .promoted_task_id = a.task,
                                     .quote = a.quote,
                                     .owed_by = a.owed_by,
                                     .due_at = a.due ? std::optional(days_ago(*a.due)) : std::nullopt});
    if (a.ruling) {
      // Splits at the first space: "open person" becomes the verdict "open" from the source
      // "person".
      const auto space = a.ruling->find(' ');
      // Before the pinned clock, so that a ruling written now is the newer.
      testing::decide(db(), a.id, a.ruling->substr(0, space), a.ruling->substr(space + 1), "2026-02-01T09:00:00.000Z");
    }
  }
  // The housekeeping rulings written, "id|verdict|source|housekeeping|at|note" by id.
  std::string retirements() {
    // The filter leaves out the rulings that put() wrote beforehand. Sorting by id and then rowid
    // would show a second ruling for one obligation as an extra row next to the first.
    return table("obligation_decisions WHERE housekeeping = 1",
                 "obligation_id, verdict, source, housekeeping, at, note", "obligation_id, rowid");
  }
  // The row expected for a retired obligation, in the column order that retirements() selects. The
  // time is the pinned clock's.
  static std::string retired(std::string_view id, std::string_view note) {
    return fmt::format("{}|not_owed|ovel|1|{}|{}", id, testing::kLedgerNow, note);
  }
};

// The 21 is the number of silent days the tests pass in, so this note matches only calls made with
// that number.
constexpr std::string_view kSilent = "[stale] the conversation has been silent for more than 21 days";

// Each case sits just past or just short of a limit. With 21 silent days, 22 is silent; an ask 64
// days old is past the 63 in its note, unless a deadline still lies ahead as in d. A deadline 3
// days past retires e, last heard of 4 days ago, but not f, mentioned again 2 days ago.
TEST_F(AgeingTest, RetiresWhatNobodyWillActOnWithOneRulingEach) {
  const std::vector<Ask> asks = {
      {.id = "a-active"},
      {.id = "b-silent", .last_message = 22, .received = 22},
      {.id = "c-old", .received = 64},
      {.id = "d-old-due-ahead", .received = 64, .due = -3},
      {.id = "e-deadline", .last_message = 4, .received = 10, .due = 3},
      {.id = "f-deadline-mentioned", .last_message = 2, .received = 10, .due = 3},
      {.id = "g-deadline-130", .last_message = 131, .received = 131, .due = 130},
      {.id = "h-secret", .last_message = 22, .received = 22, .quote = "Your verification code is 482913."},
      {.id = "i-person-open", .last_message = 22, .received = 22, .ruling = "open person"},
      {.id = "j-closed", .last_message = 22, .received = 22, .ruling = "done ovel"},
      {.id = "k-ovel-open", .last_message = 22, .received = 22, .ruling = "open ovel"},
      {.id = "l-promoted", .last_message = 22, .received = 22, .task = "task-1"},
      {.id = "m-missing-silent", .last_message = 22, .received = std::nullopt},
      {.id = "n-missing-active", .received = std::nullopt},
      {.id = "o-missing-machine", .received = std::nullopt, .owed_by = "noreply@shop.example"},
      {.id = "p-simulation", .subject = "[TEST] Contract"},
      {.id = "q-notification", .noise_class = "notification"},
  };
  for (const Ask& a : asks) put(a);

  // Where several reasons apply, one is chosen: h is silent as well but goes as a secret, and g,
  // with both its deadline and its last message long past, goes as silent. An open ruling protects
  // i, where it came from a person, and not k, where it came from ovel.
  auto aged = age_silent_obligations(store(), testing::account(), 21, kNow);
  ASSERT_TRUE(aged) << aged.error();
  // The 12 examined are the 10 retired, the closed j and the protected i. The five others, a, d,
  // f, l and n, gave no reason to retire and are not counted. Of the ten, six fall under the named
  // reasons, and b, g, k and m are the silent ones.
  EXPECT_EQ(*aged, (Aged{.examined = 12,
                         .retired = 10,
                         .already_closed = 1,
                         .kept_by_person = 1,
                         .past_deadline = 1,
                         .old_ask = 1,
                         .simulation = 1,
                         .secret = 1,
                         .noise = 1,
                         .not_a_person = 1,
                         .scrubbed = 1,
                         .namespaces = 1}));
  // The map iterates in id order, the same order in which retirements() sorts, so the rows can be
  // joined one after the other. The notes of o and q share the [noise] tag but not the wording.
  const std::map<std::string, std::string> notes = {
      {"b-silent", std::string(kSilent)},
      {"c-old", "[stale] the ask itself is more than 63 days old and names no deadline still ahead"},
      {"e-deadline", "[stale] its deadline passed and the conversation has not mentioned it since"},
      {"g-deadline-130", std::string(kSilent)},
      {"h-secret", "[secret] its evidence carried a one-time code, which is not kept"},
      {"k-ovel-open", std::string(kSilent)},
      {"m-missing-silent", std::string(kSilent)},
      {"o-missing-machine", "[noise] it came from a machine's message that risks nothing if ignored, is owed by a "
                            "machine, or is Ovel's own brief"},
      {"p-simulation", "[simulation] the message it came from was marked by its sender as a test or sandbox message"},
      {"q-notification", "[noise] the message it came from is a notification or a promotion, not mail from a person"},
  };
  std::string want;
  // " / " is what table() puts between rows.
  for (const auto& [id, note] : notes) want += (want.empty() ? "" : " / ") + retired(id, note);
  EXPECT_EQ(retirements(), want) << "one ruling per retired obligation, stamped by the clock, not by now";

  // A second run finds the retired ones closed and writes nothing new.
  aged = age_silent_obligations(store(), testing::account(), 21, kNow);
  ASSERT_TRUE(aged) << aged.error();
  // The ten retired by the first run join j as closed, which makes 11, and i is still kept by its
  // person. Every other count is 0, so the run can be repeated without piling up rulings.
  EXPECT_EQ(*aged, (Aged{.examined = 12, .already_closed = 11, .kept_by_person = 1, .namespaces = 1}));
  EXPECT_EQ(retirements(), want);
}

TEST_F(AgeingTest, RefusesBadArgumentsBeforeWritingAnything) {
  // With valid arguments this one would be retired, so an empty list of rulings at the end shows
  // that the refusal came first.
  put({.id = "b-silent", .last_message = 22, .received = 22});
  // The wanted text is compared as a prefix, because the timestamp error goes on with more detail.
  // The day counts cover a negative number, one far too large, and the largest the type can hold.
  struct Case {
    std::int64_t days;
    std::string_view now;
    std::string want;
  } cases[] = {
      {21, "14 August 2026", "not a timestamp: "},
      {-1, kNow, "silent days out of range: -1"},
      {300'000, kNow, "silent days out of range: 300000"},
      {std::numeric_limits<std::int64_t>::max(), kNow, "silent days out of range: 9223372036854775807"},
  };
  // A question owed by its own sender, which the full upkeep would re-attribute first.
  testing::insert(db(), testing::MessageRow{.id = "m-q", .chain_id = "c-b-silent", .from_email = "ann@partner.example",
                                            .to_emails = "me@founder.example", .received_at = days_ago(1)});
  testing::insert(db(), Obligation{.id = "q", .chain_id = "c-b-silent", .action = "Send the deck",
                                   .evidence_message_id = "m-q", .quote = "Could you send me the deck?",
                                   .owed_by = "ann@partner.example"});
  for (const Case& c : cases) {
    // Both entry points get the same arguments and have to refuse them with the same sentence.
    for (const auto& aged : {age_silent_obligations(store(), testing::account(), c.days, c.now),
                             age_every_namespace(store(), c.days, c.now)}) {
      ASSERT_FALSE(aged) << c.want;
      EXPECT_TRUE(aged.error().starts_with(c.want)) << aged.error();
    }
  }
  EXPECT_EQ(retirements(), "");
  // The unchanged debtor shows that re-attribution did not run either before the arguments were
  // refused.
  EXPECT_EQ(testing::text(db(), "SELECT owed_by FROM obligations WHERE id = 'q'"), "ann@partner.example");
}

TEST_F(AgeingTest, ThresholdsAreComparedInTheStoredUtcForm) {
  // 22 days before 09:30Z, written with an offset: the same instant as the stored form, and silent.
  put({.id = "b-silent", .last_message = 22, .received = 22});
  // 11:30 at +02:00 is 09:30Z, the same instant as kNow. The limit is therefore
  // 2026-07-24T09:30:00.000Z, and the last message, one day earlier, is past it.
  auto aged = age_silent_obligations(store(), testing::account(), 21, "2026-08-14T11:30:00+02:00");
  ASSERT_TRUE(aged) << aged.error();
  EXPECT_EQ(aged->retired, 1u);
}

TEST(AgedJson, MatchesItsGoldenFile) {
  const auto dir = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";
  // Twenty different numbers, given by position, so that two swapped or misnamed fields would show
  // up in the golden file.
  testkit::expect_golden(dir, "Aged",
                         Aged{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
}

TEST_F(AgeingTest, EveryNamespaceIsAgedAccountFirstAndTheirReportsSummed) {
  // An empty ledger is a success with no namespaces, and ageing it reports 0 rather than failing.
  EXPECT_EQ(obligation_namespaces(store()), Result<std::vector<std::string>>(std::vector<std::string>{}));
  auto none = age_every_namespace(store(), 21, kNow);
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(none->namespaces, 0u);

  // The ids and accounts are crossed so that sorting by obligation id would give a different
  // order. All three messages carry the same instant, and the last one stored, zed's, is taken as
  // the newest.
  put({.id = "c-silent", .last_message = 22, .received = 22, .account = "a-first"});
  put({.id = "a-silent", .last_message = 22, .received = 22, .account = "b-other"});
  put({.id = "b-silent", .last_message = 22, .received = 22, .account = "zed"});
  // The account scope is the newest message's account: "zed" leads, then the rest ascending.
  EXPECT_EQ(obligation_namespaces(store()),
            Result<std::vector<std::string>>(std::vector<std::string>{"zed", "a-first", "b-other"}));
  // A question to the founder recorded as owed by its own sender is re-attributed first.
  testing::insert(db(), testing::ChainRow{.id = "c-q", .account = "zed", .last_message_at = days_ago(1)});
  testing::insert(db(), testing::MessageRow{.id = "m-q", .account = "zed", .chain_id = "c-q",
                                            .from_email = "ann@partner.example", .to_emails = "me@founder.example",
                                            .received_at = days_ago(1)});
  // Its message is one day old, so it is not retired: it adds to the re-attributed count and
  // leaves the retired count at one per namespace.
  testing::insert(db(), Obligation{.id = "q", .account = "zed", .chain_id = "c-q", .action = "Send the deck",
                                   .evidence_message_id = "m-q", .quote = "Could you send me the deck?",
                                   .owed_by = "ann@partner.example"});

  auto aged = age_every_namespace(store(), 21, kNow);
  ASSERT_TRUE(aged) << aged.error();
  // The sums run over the three accounts, and the namespaces field counts how many were aged.
  EXPECT_EQ(aged->namespaces, 3u);
  EXPECT_EQ(aged->retired, 3u);
  EXPECT_EQ(aged->reattributed, 1u);
  // The message was addressed to the founder and asks for something, so the debt moves from its
  // sender to the founder's address.
  EXPECT_EQ(testing::text(db(), "SELECT owed_by FROM obligations WHERE id = 'q'"), "me@founder.example");
}

TEST_F(AgeingTest, AFailingNamespaceEndsTheRunAndEarlierOnesKeepTheirRulings) {
  put({.id = "a-silent", .last_message = 22, .received = 22, .account = "a-first"});
  put({.id = "b-silent", .last_message = 22, .received = 22, .account = "b-second"});
  put({.id = "c-silent", .last_message = 22, .received = 22, .account = "c-third"});
  // A temporary trigger exists only on the connection that created it, so it is made through the
  // Store, which writes the rulings, and not through db(). ABORT makes the insert fail with this
  // text, which the caller then gets as the error.
  testing::exec(store(),
                "CREATE TEMP TRIGGER refuse_b BEFORE INSERT ON obligation_decisions WHEN NEW.obligation_id = 'b-silent' "
                "BEGIN SELECT RAISE(ABORT, 'no rulings for b'); END");
  auto aged = age_every_namespace(store(), 21, kNow);
  ASSERT_FALSE(aged);
  EXPECT_EQ(aged.error(), "no rulings for b");
  // The account scope (the newest message's, "c-third") went first, then "a-first"; "b-second" failed.
  EXPECT_EQ(table("obligation_decisions", "obligation_id", "rowid"), "c-silent / a-silent");
}

}  // namespace
}  // namespace ovel::store
