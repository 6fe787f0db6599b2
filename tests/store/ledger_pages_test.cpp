// The ledger screen's reads: pages of the four views and the counts, which
// must agree with the views' lengths over any ledger.
#include "store/ledger/pages.h"

#include <random>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "chain_testing.h"
#include "ledger_testing.h"
#include "store/ledger/filing_asks.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

using testing::Obligation;

// Seeds messages and obligations, then checks the ids that ledger_page lists and the totals that
// ledger_counts gives for the test account. The first tests use small ledgers with answers written
// out; the last two build random ones and check them against identities and against a plain filter
// over the whole ledger. Rows go in through db() and the reads run through store(), so a batch has
// to be committed before it is read. Each random ledger is drawn from its loop number, which the
// trace prints on failure.
class PagesTest : public testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    ASSERT_TRUE(sync_set(store(), "owner.emails", "me@founder.example"));
  }

  // An obligation on its own chain, evidence from `sender` with `noise`.
  void put(Obligation o, std::string_view sender = "ann@partner.example", std::string_view noise = "human",
           std::string_view subject = "Hello") {
    // The message and chain ids are derived from the obligation's id, so entries never share
    // evidence or a chain. Any chain_id or evidence_message_id set by the caller is overwritten
    // below.
    const std::string message = "m-" + o.id;
    testing::insert(db(), testing::MessageRow{.id = message,
                                              .subject = std::string(subject),
                                              .from_email = std::string(sender),
                                              .direction = "inbound",
                                              .noise_class = std::string(noise)});
    o.chain_id = "c-" + o.id;
    o.evidence_message_id = message;
    testing::insert(db(), o);
  }
  // A security notice from a machine: hidden with the default choices.
  void hidden_kind(Obligation o) {
    // Quote, sender, noise class and subject work together to give the hidden kind, so a quote set
    // by the caller is replaced. The entry is hidden only while it is open and the choices in
    // force hide its kind.
    o.quote = "Review this activity";
    put(std::move(o), "alerts@vendor.example", "transactional", "New sign-in to your account");
  }
  std::string page(LedgerView view, std::size_t offset = 0, std::size_t limit = 100) {
    auto p = ledger_page(store(), testing::account(), view, offset, limit);
    // A failed read becomes text that matches no list of ids, so the comparison fails and prints
    // the reason.
    if (!p) return "error: " + p.error();
    std::string out;
    for (const LedgerEntry& e : *p) out += (out.empty() ? "" : " ") + std::string(e.id.view());
    return out;
  }
};

TEST_F(PagesTest, ViewNamesAreExact) {
  EXPECT_EQ(parse_ledger_view("decided"), Result<LedgerView>(LedgerView::decided));
  // A view may arrive as a plain string or as an object whose key is the view's name, here with a
  // null value.
  EXPECT_EQ(ledger_view_of(text::Json::parse(R"({"mine":null})")), Result<LedgerView>(LedgerView::mine));
  EXPECT_EQ(ledger_view_of(text::Json("theirs")), Result<LedgerView>(LedgerView::theirs));
  // Names match by exact case, and the empty string is refused rather than read as a default view.
  for (std::string_view bad : {"Mine", "open", ""}) {
    const Result<LedgerView> r = parse_ledger_view(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), fmt::format("unknown view `{}`: expected one of mine, theirs, all, decided", bad));
  }
  EXPECT_FALSE(ledger_view_of(text::Json(3)));
}

TEST_F(PagesTest, EachViewListsItsEntriesInLedgerOrder) {
  // The later due date goes in first, so a page in insertion order would fail.
  put(Obligation{.id = "mine-late", .due_at = "2026-03-09T09:00:00.000Z"});
  put(Obligation{.id = "mine-soon", .due_at = "2026-03-02T09:00:00.000Z"});
  put(Obligation{.id = "theirs", .ball = "them"});
  put(Obligation{.id = "shared", .ball = "shared"});
  put(Obligation{.id = "promoted-open", .promoted_task_id = "t-1", .promoted_at = "2026-02-28T09:00:00.000Z"});
  put(Obligation{.id = "settled"});
  testing::decide(db(), "settled", "not_owed", "person", "2026-02-28T09:00:00.000Z");
  hidden_kind(Obligation{.id = "hidden-open"});
  hidden_kind(Obligation{.id = "hidden-promoted", .promoted_task_id = "t-2", .promoted_at = "2026-02-28T09:00:00.000Z"});
  hidden_kind(Obligation{.id = "hidden-settled"});
  testing::decide(db(), "hidden-settled", "done", "ovel", "2026-02-28T09:00:00.000Z");

  // Soonest due comes first. The settled, promoted and hidden entries are also in the founder's
  // court, but this view holds only open suggestions.
  EXPECT_EQ(page(LedgerView::mine), "mine-soon mine-late");
  EXPECT_EQ(page(LedgerView::theirs), "theirs");
  // Entries with a due date come before those without. The shared one is listed here although it
  // belongs to neither mine nor theirs.
  EXPECT_EQ(page(LedgerView::all), "mine-soon mine-late shared theirs");
  // The choices hide only open suggestions, so a hidden kind that was promoted or settled still
  // shows among the decided.
  EXPECT_EQ(page(LedgerView::decided), "hidden-promoted hidden-settled promoted-open settled");
  EXPECT_EQ(page(LedgerView::all, 1, 2), "mine-late shared");
  // An offset equal to the length, one beyond it and a limit of zero each give an empty page, not
  // an error.
  EXPECT_EQ(page(LedgerView::all, 4), "");
  EXPECT_EQ(page(LedgerView::all, 9), "");
  EXPECT_EQ(page(LedgerView::all, 0, 0), "");

  auto counts = ledger_counts(store(), testing::account());
  ASSERT_TRUE(counts) << counts.error();
  // Of 9 entries 2 are settled, leaving 7 open: 2 on the task list, 1 hidden and 4 suggested.
  // "mine" counts all 5 open entries in the founder's court, including promoted and hidden ones,
  // while "suggestedMine" keeps the 2 that the mine view lists. "decided" is 2 promoted plus 2
  // settled. "ovelAdded" stays 0 because the promotions have no filing row.
  EXPECT_EQ(testing::json(*counts),
            R"({"total":9,"open":7,"settled":2,"mine":5,"suggested":4,"suggestedMine":2,"suggestedTheirs":1,)"
            R"("suggestedShared":1,"onTaskList":2,"decided":4,"ovelAdded":0,"hidden":1})");
}

TEST_F(PagesTest, CountsOfEdgeCases) {
  auto empty = ledger_counts(store(), testing::account());
  ASSERT_TRUE(empty);
  // An empty ledger is a success with the default counts.
  EXPECT_EQ(*empty, LedgerCounts{});

  // Filed by the assistant, then settled: settled and decided, still added.
  put(Obligation{.id = "filed-settled", .promoted_task_id = "t-1", .promoted_at = "2026-02-28T09:00:00.000Z"});
  testing::file(db(), "t-1", "filed-settled", "ovel");
  testing::decide(db(), "filed-settled", "done", "ovel", "2026-02-28T10:00:00.000Z");
  // Linked by the assistant, open; filed by a person; an undone filing.
  put(Obligation{.id = "linked", .promoted_task_id = "t-2", .promoted_at = "2026-02-28T09:00:00.000Z"});
  testing::file(db(), "t-2", "linked", "ovel_link");
  put(Obligation{.id = "by-person", .promoted_task_id = "t-3", .promoted_at = "2026-02-28T09:00:00.000Z"});
  testing::file(db(), "t-3", "by-person", "person");
  put(Obligation{.id = "undone"});
  // The last argument is the undo time. The obligation names no task, so it counts as a suggestion
  // and not towards ovel_added.
  testing::file(db(), "t-4", "undone", "ovel", "2026-02-28T11:00:00.000Z");
  // Reopened by a person after being closed: open.
  put(Obligation{.id = "reopened", .ball = "odd"});
  // A ball outside the known words is counted as shared, which keeps the three suggested counts
  // adding up to the whole.
  testing::decide(db(), "reopened", "done", "ovel", "2026-02-28T09:00:00.000Z");
  // The later decision decides the state, so this entry is open again despite the earlier "done".
  testing::decide(db(), "reopened", "open", "person", "2026-02-28T10:00:00.000Z");

  auto c = ledger_counts(store(), testing::account());
  ASSERT_TRUE(c) << c.error();
  // The open ones are linked, by-person, undone and reopened; the first three are mine. Two of the
  // open entries are on the task list, which leaves undone (mine) and reopened (shared) as
  // suggestions. ovel_added is filed-settled plus linked: settling does not take an entry out of
  // it, and the person's filing never counts.
  EXPECT_EQ(*c, (LedgerCounts{.total = 5,
                              .open = 4,
                              .settled = 1,
                              .mine = 3,
                              .suggested = 2,
                              .suggested_mine = 1,
                              .suggested_theirs = 0,
                              .suggested_shared = 1,
                              .on_task_list = 2,
                              .decided = 3,
                              .ovel_added = 2,
                              .hidden = 0}));
}

// Any ledger: the counts' identities hold and agree with the views' lengths.
TEST_F(PagesTest, CountsAgreeWithTheViewsOverRandomLedgers) {
  // "me" appears twice to be drawn twice as often, and "nobody" exercises the unknown ball.
  constexpr std::string_view kBalls[] = {"me", "me", "them", "shared", "nobody"};
  constexpr std::string_view kVerdicts[] = {"open", "done", "not_owed"};
  constexpr std::string_view kFilers[] = {"ovel", "ovel_link", "person"};
  constexpr std::string_view kKindWords[] = {"correspondent", "new_person", "money_or_expiry", "machine_stake",
                                              "security",      "no_stake",   "theirs"};
  constexpr std::string_view kChoiceWords[] = {"add", "suggest", "hide"};
  for (unsigned seed = 0; seed < 200; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    // Gives a number from 0 to n - 1; n must not be zero, as it is the divisor.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // Clearing the saved choices puts each round back on the defaults. BEGIN IMMEDIATE comes last,
    // so all rows of the round go in as one transaction.
    testing::exec(db(),
                  "DELETE FROM obligations; DELETE FROM obligation_decisions; DELETE FROM task_filings; "
                  "DELETE FROM messages; DELETE FROM sync_state WHERE key = 'filing.choices'; BEGIN IMMEDIATE");
    // From 0 to 11 entries, so empty ledgers occur too.
    const std::size_t n = pick(12);
    for (std::size_t i = 0; i < n; ++i) {
      Obligation o{.id = fmt::format("o{}", i), .ball = std::string(kBalls[pick(std::size(kBalls))])};
      const bool promoted = pick(3) == 0;
      if (promoted) {
        o.promoted_task_id = fmt::format("t{}", i);
        o.promoted_at = "2026-02-28T09:00:00.000Z";
      }
      switch (pick(3)) {
        case 0: put(o); break;
        case 1: hidden_kind(o); break;
        default:
          o.quote = "Your invoice payment failed";
          put(o, "billing@vendor.example", "transactional", "Invoice");
      }
      // Only some promoted entries get a filing row, since a promotion may also exist without one.
      if (promoted && pick(2) == 0) testing::file(db(), *o.promoted_task_id, o.id, kFilers[pick(3)]);
      // An entry without a promotion can carry only an undone filing here, on a task id of its own
      // prefix.
      if (!promoted && pick(4) == 0) testing::file(db(), fmt::format("u{}", i), o.id, "ovel", "2026-02-28T10:00:00.000Z");
      // Counts down, so with two decisions minute(2) is inserted before minute(1). Reading the
      // last inserted row as the current decision would not do.
      for (std::size_t d = pick(3); d > 0; --d)
        testing::decide(db(), o.id, kVerdicts[pick(3)], pick(2) ? "person" : "ovel", testing::minute(static_cast<int>(d)));
    }
    // Must come before the sync_set below: the store has its own connection, which would neither
    // see these rows nor be able to write while this transaction holds the write lock.
    testing::exec(db(), "COMMIT");
    // Half of the ledgers keep the default choices. The rest save a choice for a random subset of
    // kinds, so missing kinds are covered as well.
    if (pick(2)) {
      text::Json choices = text::Json::object();
      for (std::string_view k : kKindWords)
        if (pick(2)) choices[std::string(k)] = kChoiceWords[pick(3)];
      ASSERT_TRUE(sync_set(store(), "filing.choices", text::dump_json(choices)));
    }

    auto c = ledger_counts(store(), testing::account());
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->total, n);
    EXPECT_EQ(c->total, c->open + c->settled);
    // Each open entry falls into exactly one of the three groups, and a promoted one counts as on
    // the task list even if its kind is hidden.
    EXPECT_EQ(c->open, c->on_task_list + c->hidden + c->suggested);
    EXPECT_EQ(c->suggested, c->suggested_mine + c->suggested_theirs + c->suggested_shared);
    EXPECT_EQ(c->decided, c->on_task_list + c->settled);
    auto length = [&](LedgerView v) {
      auto p = ledger_page(store(), testing::account(), v, 0, SIZE_MAX);
      EXPECT_TRUE(p);
      // A failed read has already failed the test above; the 0 only lets the remaining checks run.
      return p ? p->size() : 0;
    };
    // No view lists the shared suggestions alone, so their count is checked through this total and
    // the sum above.
    EXPECT_EQ(length(LedgerView::all), c->suggested);
    EXPECT_EQ(length(LedgerView::mine), c->suggested_mine);
    EXPECT_EQ(length(LedgerView::theirs), c->suggested_theirs);
    EXPECT_EQ(length(LedgerView::decided), c->decided);
  }
}


// The page reads only as far into the ledger as it lists, placing each entry
// as it comes; it must list what the whole ledger, cut by view, offset and
// limit, lists. Random ledgers crowd the order's ties: shared due instants,
// chains with one time, entries first seen at a chain's time, chains gone or
// without a time, another account's entries on the same chains, and now and
// then a key stored as a blob or a number, which no text comparison orders.
TEST_F(PagesTest, PagesAreTheWholeLedgerCutByView) {
  // Due dates, chain times and first-seen times all draw from these four values, which makes ties
  // common and forces the later sort keys to decide.
  constexpr std::string_view kTimes[] = {"2026-02-01T10:00:00.000Z", "2026-02-01T11:00:00.000Z",
                                         "2026-02-02T09:00:00.000Z", "2026-02-03T09:00:00.000Z"};
  constexpr std::string_view kBalls[] = {"me", "me", "them", "shared"};
  constexpr std::string_view kVerdicts[] = {"open", "done", "not_owed"};
  constexpr std::string_view kChoiceWords[] = {"add", "suggest", "hide"};
  // Who sent the evidence: a person, a security notice (hidden by default),
  // a role mailbox whose kind turns on whether the founder writes to it.
  struct Sender {
    std::string_view from, noise, subject, quote;
  };
  constexpr Sender kSenders[] = {
      {"ann@partner.example", "human", "Hello", "Could you send the deck?"},
      {"alerts@vendor.example", "transactional", "New sign-in to your account", "Review this activity"},
      {"support@partner.example", "human", "New sign-in to your account", "Review this activity"},
  };
  auto ids = [](const Result<std::vector<LedgerEntry>>& page) {
    if (!page) return "error: " + page.error();
    std::string out;
    for (const LedgerEntry& e : *page) out += std::string(e.id.view()) + " ";
    return out;
  };
  for (unsigned seed = 0; seed < 150; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    testing::exec(db(),
                  "DELETE FROM obligations; DELETE FROM obligation_decisions; DELETE FROM task_filings; "
                  "DELETE FROM chains; DELETE FROM messages; DELETE FROM sync_state WHERE key = 'filing.choices'; "
                  "BEGIN IMMEDIATE");
    // At least one chain id is needed, because pick(chains) below divides by this number.
    const std::size_t chains = 1 + pick(8);
    for (std::size_t c = 0; c < chains; ++c) {
      // Some chains are gone (their entries are placed by first-seen time),
      // some have no time.
      if (pick(5) == 0) continue;
      testing::insert(db(), testing::ChainRow{.id = fmt::format("c{}", c),
                                              .last_message_at = pick(6) == 0 ? std::nullopt
                                                                 : std::optional<std::string>(kTimes[pick(4)])});
    }
    // In about a third of the ledgers the founder has written to the role mailbox, so the same
    // evidence from it can be classed either way.
    if (pick(3) == 0) testing::insert(db(), testing::MessageRow{.id = "sent", .to_emails = "support@partner.example",
                                                                .received_at = "2026-02-20T09:00:00.000Z",
                                                                .direction = "out"});
    const std::size_t n = pick(30);
    for (std::size_t i = 0; i < n; ++i) {
      const Sender& from = kSenders[pick(std::size(kSenders))];
      const std::string message = fmt::format("m{}", i);
      testing::insert(db(), testing::MessageRow{.id = message,
                                                .subject = std::string(from.subject),
                                                .from_email = std::string(from.from),
                                                .direction = "inbound",
                                                .noise_class = std::string(from.noise)});
      // 7 and 30 share no factor, so the ids are distinct for i below 30, and n is at most 29.
      // They run o00, o07, o14, o21, o28, o05, so insertion order differs from id order and cannot
      // pass for it.
      Obligation o{.id = fmt::format("o{:02}", (i * 7) % 30),
                   .account = pick(6) == 0 ? "other" : "acct",
                   .chain_id = fmt::format("c{}", pick(chains)),
                   .evidence_message_id = message,
                   .first_seen = std::string(kTimes[pick(4)]),
                   .quote = std::string(from.quote),
                   .owed_by = "ann@partner.example",
                   .ball = std::string(kBalls[pick(std::size(kBalls))])};
      if (pick(3) == 0) o.due_at = std::string(kTimes[pick(4)]);
      if (pick(5) == 0) {
        o.promoted_task_id = fmt::format("t{}", i);
        o.promoted_at = "2026-02-28T09:00:00.000Z";
      }
      testing::insert(db(), o);
      for (std::size_t d = pick(3); d > 0; --d)
        testing::decide(db(), o.id, kVerdicts[pick(3)], pick(2) ? "person" : "ovel", testing::minute(static_cast<int>(d)));
    }
    // Runs inside the transaction and changes at most one chain; if no such row exists, the ledger
    // simply stays as it was.
    if (pick(8) == 0) testing::exec(db(), "UPDATE chains SET last_message_at = X'00ff' WHERE rowid = 1");
    if (pick(8) == 0) testing::exec(db(), "UPDATE obligations SET first_seen_at = 20260201 WHERE rowid = 2");
    testing::exec(db(), "COMMIT");
    if (pick(2)) {
      text::Json choices = text::Json::object();
      for (std::string_view k : {"correspondent", "new_person", "machine_stake", "security", "no_stake"})
        if (pick(2)) choices[std::string(k)] = kChoiceWords[pick(3)];
      ASSERT_TRUE(sync_set(store(), "filing.choices", text::dump_json(choices)));
    }

    // The reference needs the promoted and settled entries too, because the decided view is cut
    // from it. It also sets the expected order, as the filter below keeps entries in the sequence
    // they come.
    auto whole = ledger(store(), testing::account(), true, SIZE_MAX);
    ASSERT_TRUE(whole) << whole.error();
    auto hidden = hidden_by_choice(store(), testing::account());
    ASSERT_TRUE(hidden) << hidden.error();
    for (LedgerView view : {LedgerView::mine, LedgerView::theirs, LedgerView::all, LedgerView::decided}) {
      std::vector<LedgerEntry> listed;
      for (const LedgerEntry& e : *whole) {
        // Open here means neither promoted nor settled; e.open() alone would still let promoted
        // entries through.
        const bool open = !e.promoted_task_id && e.open();
        // Hidden entries are skipped only while open, so decided ones stay listed whatever the
        // choices say.
        if (open && hidden->contains(e.id)) continue;
        // Shared entries match neither "me" nor "them", so they appear only under all.
        const bool in = view == LedgerView::decided ? !open
                        : view == LedgerView::all   ? open
                                                    : open && e.ball_in_court == (view == LedgerView::mine ? "me" : "them");
        if (in) listed.push_back(e);
      }
      // The windows cover the full list, a first page, a page from the middle and an offset that
      // short lists do not reach. With 6 entries listed, offset 2 and limit 4 give the last four.
      for (auto [offset, limit] : {std::pair<std::size_t, std::size_t>{0, SIZE_MAX}, {0, 3}, {2, 4}, {5, 100}}) {
        // Clamping the offset to the length keeps the iterator inside the list; an offset of 5
        // into 3 entries then gives an empty page.
        std::vector<LedgerEntry> want(listed.begin() + static_cast<std::ptrdiff_t>(std::min(offset, listed.size())),
                                      listed.end());
        if (want.size() > limit) want.resize(limit);
        auto got = ledger_page(store(), testing::account(), view, offset, limit);
        // Ids are compared first because they make a short, readable failure; an error from the
        // page shows up as its text.
        EXPECT_EQ(ids(got), ids(want)) << name(view) << " from " << offset << ", " << limit;
        // Whole entries are compared only once the ids agree. This catches a page that lists the
        // right entries but fills their fields differently from the full ledger read.
        if (got && ids(got) == ids(want)) {
          EXPECT_EQ(*got, want) << name(view);
        }
      }
    }
  }
}

}  // namespace
}  // namespace ovel::store
