// The drafts table over a real index: every write against every state, with
// and without the founder's edit, compared column by column; the attempt
// count across revisions; the reads and their order; the JSON the front end
// receives.
#include "prepared/drafts.h"

#include <functional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "prepared/sentences.h"
#include "rt/clock.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::prepared {
namespace {

constexpr std::string_view kThen = "2026-02-01T08:00:00.000Z";
constexpr std::string_view kNow = "2026-03-01T10:00:00.000Z";

class DraftsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }

  void seed(const PreparedDraft& d) {
    auto guard = store().lock();
    ASSERT_TRUE(guard) << guard.error();
    auto done = guard->conn().run(
        fmt::format("INSERT INTO prepared_drafts ({}) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
                    "?13, ?14, ?15, ?16, ?17, ?18)",
                    kColumns),
        d.obligation_id, d.account, d.chain_id, d.evidence_message_id, d.revision, d.state, d.to_email, d.subject,
        d.body, d.review_note, d.reason, d.edited_at, d.dismissed_revision, d.attempts, d.model, d.verified_at,
        d.created_at, d.updated_at);
    ASSERT_TRUE(done) << done.error();
  }
  std::optional<PreparedDraft> row_of(std::string_view id) {
    auto got = get(store(), ObligationId(id));
    EXPECT_TRUE(got) << got.error();
    return got ? *got : std::nullopt;
  }

  testkit::TempDir dir_;
  rt::FakeClock clock_{*text::parse_rfc3339(kNow)};
  rt::ScopedClock scoped_{clock_};
  std::optional<store::Store> store_;
};

// A stored row as an earlier pass left it.
PreparedDraft earlier(std::string_view state, bool edited) {
  return PreparedDraft{
      .obligation_id = "ob1",
      .account = "acct",
      .chain_id = "acct|c1",
      .evidence_message_id = "m1",
      .revision = "acct|c1|m1|0",
      .state = std::string(state),
      .to_email = "ann@partner.example",
      .subject = "Re: Deck",
      .body = "Here it is.",
      .review_note = "check the date",
      .reason = state == kPrepared ? std::nullopt : std::optional<std::string>("an earlier reason"),
      .edited_at = edited ? std::optional<std::string>("2026-02-02T08:00:00.000Z") : std::nullopt,
      .dismissed_revision = state == kDismissed ? std::optional<std::string>("acct|c1|m1|0") : std::nullopt,
      .attempts = 1,
      .model = "gemma3:4b",
      .verified_at = std::string(kThen),
      .created_at = std::string(kThen),
      .updated_at = std::string(kThen),
  };
}

// The obligation as the pass now reads it: its evidence moved to m2 on c2.
store::LedgerEntry entry() {
  store::LedgerEntry e;
  e.id = ObligationId("ob1");
  e.chain_id = text::ChainId("acct|c2");
  e.evidence_message_id = "m2";
  return e;
}

enum class Write { put_prepared, put_declined, failed_same_revision, failed_new_revision, invalidate, retire, edit,
                   dismiss };
constexpr Write kWrites[] = {Write::put_prepared, Write::put_declined, Write::failed_same_revision,
                             Write::failed_new_revision, Write::invalidate, Write::retire, Write::edit,
                             Write::dismiss};
constexpr std::string_view kStates[] = {kPrepared, kDeclined, kFailed, kInvalidated, kDismissed};

std::string_view name(Write w) {
  constexpr std::string_view names[] = {"put_prepared", "put_declined", "put_failed (same revision)",
                                        "put_failed (new revision)", "invalidate", "retire", "edit", "dismiss"};
  return names[static_cast<int>(w)];
}

// Runs the write; answers its failure text ("" on success) and, for the two
// that report one, whether it changed a row.
std::pair<std::string, std::optional<bool>> run(store::Store& s, Write w) {
  auto status = [](const Status& st) { return st ? std::string() : st.error(); };
  auto changed = [](const Result<bool>& r) -> std::pair<std::string, std::optional<bool>> {
    return r ? std::pair{std::string(), std::optional<bool>(*r)} : std::pair{r.error(), std::optional<bool>()};
  };
  switch (w) {
    case Write::put_prepared:
      return {status(put_prepared(s, entry(), "acct2", "acct|c2|m3|1", "bob@client.example", "Re: New", "New body",
                                  "mind the figure", "qwen3:8b")),
              {}};
    case Write::put_declined:
      return {status(put_declined(s, entry(), "acct2", "acct|c2|m3|1", "they only said thanks")), {}};
    case Write::failed_same_revision:
      return {status(put_failed(s, entry(), "acct2", "acct|c1|m1|0", std::string(sentence::kUnreachable))), {}};
    case Write::failed_new_revision:
      return {status(put_failed(s, entry(), "acct2", "acct|c2|m3|1", std::string(sentence::kUnreachable))), {}};
    case Write::invalidate:
      return changed(invalidate(s, ObligationId("ob1"), sentence::kNoLongerWaiting));
    case Write::retire:
      return changed(retire(s, ObligationId("ob1"), sentence::kFooter));
    case Write::edit:
      return {status(edit(s, ObligationId("ob1"), "Re: Deck, mine", "My own words")), {}};
    case Write::dismiss:
      return {status(dismiss(s, ObligationId("ob1"))), {}};
  }
  return {};
}

// The life cycle as the founder reads it: which rows each write applies to.
bool applies(Write w, std::optional<std::string_view> state, bool edited) {
  if (!state) return w == Write::put_prepared || w == Write::put_declined || w == Write::failed_same_revision ||
                      w == Write::failed_new_revision;
  const bool live = *state == kPrepared || *state == kFailed;
  switch (w) {
    case Write::put_prepared: return !edited;
    case Write::put_declined:
    case Write::failed_same_revision:
    case Write::failed_new_revision: return !edited && *state != kDismissed;
    case Write::invalidate: return live;
    case Write::retire: return live && !edited;
    case Write::edit: return *state == kPrepared || *state == kInvalidated;
    case Write::dismiss: return true;
  }
  return false;
}

// What the row looks like after a write that applied.
PreparedDraft after(Write w, std::optional<PreparedDraft> was) {
  const std::string now(kNow);
  const bool fresh = !was;
  PreparedDraft d = was.value_or(PreparedDraft{.obligation_id = "ob1", .created_at = now});
  if (fresh) {
    d.account = "acct2";
    d.chain_id = "acct|c2";
    d.evidence_message_id = "m2";
  }
  d.updated_at = now;
  switch (w) {
    case Write::put_prepared:
      d.account = "acct2";
      d.chain_id = "acct|c2";
      d.evidence_message_id = "m2";
      d.revision = "acct|c2|m3|1";
      d.state = kPrepared;
      d.to_email = "bob@client.example";
      d.subject = "Re: New";
      d.body = "New body";
      d.review_note = "mind the figure";
      d.model = "qwen3:8b";
      d.reason.reset();
      d.dismissed_revision.reset();
      d.attempts = 0;
      d.verified_at = now;
      break;
    case Write::put_declined:
      d.state = kDeclined;
      d.revision = "acct|c2|m3|1";
      d.reason = "Ovel read the thread and no reply is needed: they only said thanks";
      d.body.reset();
      d.review_note.reset();
      if (fresh) d.attempts = 0;
      break;
    case Write::failed_same_revision:
    case Write::failed_new_revision: {
      const std::string revision = w == Write::failed_same_revision ? "acct|c1|m1|0" : "acct|c2|m3|1";
      d.attempts = !fresh && d.revision == revision ? d.attempts + 1 : 1;
      d.state = kFailed;
      d.revision = revision;
      d.reason = sentence::kUnreachable;
      break;
    }
    case Write::invalidate:
      d.state = kInvalidated;
      d.reason = sentence::kNoLongerWaiting;
      break;
    case Write::retire:
      d.state = kInvalidated;
      d.reason = sentence::kFooter;
      break;
    case Write::edit:
      d.subject = "Re: Deck, mine";
      d.body = "My own words";
      d.edited_at = now;
      break;
    case Write::dismiss:
      d.state = kDismissed;
      d.dismissed_revision = d.revision;
      break;
  }
  return d;
}

TEST_F(DraftsTest, EveryWriteAgainstEveryRowChangesExactlyWhatTheLifeCycleSays) {
  struct Seed {
    std::optional<std::string_view> state;
    bool edited;
  };
  std::vector<Seed> seeds = {{std::nullopt, false}};
  for (std::string_view s : kStates) {
    seeds.push_back({s, false});
    seeds.push_back({s, true});
  }
  for (const Seed& seed_row : seeds) {
    for (Write w : kWrites) {
      SCOPED_TRACE(fmt::format("{} on {}{}", name(w), seed_row.state.value_or("no row"),
                               seed_row.edited ? ", edited" : ""));
      testkit::writer_exec(store(), "DELETE FROM prepared_drafts");
      std::optional<PreparedDraft> was;
      if (seed_row.state) {
        was = earlier(*seed_row.state, seed_row.edited);
        seed(*was);
      }
      const bool changes = applies(w, seed_row.state, seed_row.edited);
      const auto [error, reported] = run(store(), w);
      if (w == Write::edit && !changes) {
        EXPECT_EQ(error, sentence::kNoLongerHere);
      } else {
        EXPECT_EQ(error, "");
      }
      if (reported) {
        EXPECT_EQ(*reported, changes);
      }
      const std::optional<PreparedDraft> want = changes ? std::optional(after(w, was)) : was;
      const std::optional<PreparedDraft> got = row_of("ob1");
      ASSERT_EQ(got.has_value(), want.has_value());
      if (got) {
        EXPECT_EQ(text::dump_json(text::to_json(*got)), text::dump_json(text::to_json(*want)));
      }
    }
  }
}

TEST_F(DraftsTest, FailedAttemptsCountPerRevisionAndADraftResetsThem) {
  const auto attempts = [&] { return row_of("ob1")->attempts; };
  ASSERT_TRUE(put_failed(store(), entry(), "acct", "r1", "x"));
  ASSERT_TRUE(put_failed(store(), entry(), "acct", "r1", "x"));
  EXPECT_EQ(attempts(), 2);
  ASSERT_TRUE(put_failed(store(), entry(), "acct", "r2", "x"));
  EXPECT_EQ(attempts(), 1);
  ASSERT_TRUE(put_prepared(store(), entry(), "acct", "r2", "a@b.example", "Re: x", "body", std::nullopt, "m"));
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(row_of("ob1")->review_note, std::nullopt);
}

TEST_F(DraftsTest, ADismissedEditedDraftNeverComesBack) {
  ASSERT_TRUE(put_prepared(store(), entry(), "acct", "r1", "a@b.example", "Re: x", "body", "note", "m"));
  ASSERT_TRUE(edit(store(), ObligationId("ob1"), "Re: x", "mine"));
  ASSERT_TRUE(dismiss(store(), ObligationId("ob1")));
  ASSERT_TRUE(put_prepared(store(), entry(), "acct", "r2", "a@b.example", "Re: x", "theirs", "note", "m"));
  ASSERT_TRUE(put_failed(store(), entry(), "acct", "r3", "x"));
  ASSERT_TRUE(put_declined(store(), entry(), "acct", "r4", "x"));
  const auto d = row_of("ob1");
  EXPECT_EQ(d->state, kDismissed);
  EXPECT_EQ(d->body, "mine");
  EXPECT_EQ(d->dismissed_revision, "r1");
  // No row: dismissing, invalidating and retiring succeed and change nothing.
  EXPECT_TRUE(dismiss(store(), ObligationId("none")));
  EXPECT_EQ(invalidate(store(), ObligationId("none"), "x"), false);
  EXPECT_EQ(retire(store(), ObligationId("none"), "x"), false);
  EXPECT_EQ(row_of("none"), std::nullopt);
}

TEST_F(DraftsTest, ReadyShowsTheFiveNewestOfOneMailboxAndLiveEveryLiveRow) {
  auto put = [&](std::string_view id, std::string_view account, std::string_view state, std::string_view updated,
                 bool edited = false) {
    PreparedDraft d = earlier(state, edited);
    d.obligation_id = id;
    d.account = account;
    d.updated_at = updated;
    seed(d);
  };
  put("a1", "acct", kPrepared, "2026-02-01T08:00:01.000Z");
  put("a2", "acct", kPrepared, "2026-02-01T08:00:02.000Z");
  put("a3", "acct", kInvalidated, "2026-02-01T08:00:03.000Z", true);
  put("a4", "acct", kPrepared, "2026-02-01T08:00:04.000Z");
  put("a6", "acct", kPrepared, "2026-02-01T08:00:05.000Z");
  put("a5", "acct", kPrepared, "2026-02-01T08:00:05.000Z");
  put("a7", "acct", kPrepared, "2026-02-01T08:00:06.000Z", true);
  // Never shown: another mailbox (newest of all), unedited invalidated,
  // declined, failed, dismissed.
  put("b1", "other", kPrepared, "2026-02-01T09:00:00.000Z");
  put("b2", "acct", kInvalidated, "2026-02-01T09:00:00.000Z");
  put("b3", "acct", kDeclined, "2026-02-01T09:00:00.000Z");
  put("b4", "acct", kFailed, "2026-02-01T09:00:00.000Z");
  put("b5", "acct", kDismissed, "2026-02-01T09:00:00.000Z", true);
  put("b6", "other", kFailed, "2026-02-01T09:00:00.000Z");

  auto shown = ready(store(), "acct");
  ASSERT_TRUE(shown) << shown.error();
  std::vector<std::string> ids;
  for (const auto& d : *shown) ids.push_back(d.obligation_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a7", "a5", "a6", "a4", "a3"}));

  auto all = live(store());
  ASSERT_TRUE(all) << all.error();
  ids.clear();
  for (const auto& d : *all) ids.push_back(d.obligation_id);
  std::ranges::sort(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a2", "a4", "a5", "a6", "a7", "b1", "b4", "b6"}));
}

TEST_F(DraftsTest, TheFrontEndReceivesEighteenKeysInOrderWithNulls) {
  ASSERT_TRUE(put_failed(store(), entry(), "acct", "acct|c2|m2|0", "the model could not be reached"));
  const auto d = row_of("ob1");
  EXPECT_EQ(text::dump_json(text::to_json(*d)),
            R"({"obligationId":"ob1","account":"acct","chainId":"acct|c2","evidenceMessageId":"m2",)"
            R"("revision":"acct|c2|m2|0","state":"failed","toEmail":null,"subject":null,"body":null,)"
            R"("reviewNote":null,"reason":"the model could not be reached","editedAt":null,)"
            R"("dismissedRevision":null,"attempts":1,"model":null,"verifiedAt":null,)"
            R"("createdAt":"2026-03-01T10:00:00.000Z","updatedAt":"2026-03-01T10:00:00.000Z"})");
}

TEST_F(DraftsTest, AWriteUnderAStoppedLockWritesNothing) {
  std::stop_source stopped;
  stopped.request_stop();
  EXPECT_FALSE(put_failed(store(), entry(), "acct", "r", "x", stopped.get_token()));
  EXPECT_EQ(row_of("ob1"), std::nullopt);
}

}  // namespace
}  // namespace ovel::prepared
