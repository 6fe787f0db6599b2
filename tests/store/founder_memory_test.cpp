// The founder memory: remembering, forgetting and coming back; the standing
// folded from the log (rows put in directly for the states and sources
// remember_fact never writes); exact paths; a failed ruling that changes
// nothing; and the entry's JSON.
#include "store/assistant/founder_memory.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "rt/clock.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using memory::Namespace;
using memory::Source;
using testing::integer;
using testing::text;

using Opt = std::optional<std::string>;

const AccountId kAcct("acct");
const text::Instant kNow = *text::parse_rfc3339("2026-03-01T09:15:02.123Z");

// Runs the founder memory on a fake clock that starts at kNow, so stamps and orderings can be
// written out exactly. The helpers throw on a store error, which ends the test there instead of
// letting a failure pass for a missing entry.
class FounderMemory : public testing::IndexTest {
 protected:
  std::string remember(Namespace ns, std::string_view path, std::string_view summary,
                       std::optional<std::string_view> detail = {}, std::optional<std::string_view> quote = {}) {
    auto id = remember_fact(store(), kAcct, ns, path, summary, detail, quote);
    if (!id) throw std::runtime_error(id.error());
    // Each call leaves the clock a second later, so successive entries get distinct stamps: the
    // first 09:15:02.123, the second 09:15:03.123. The newest-first order relies on this.
    clock_.advance(std::chrono::seconds(1));
    return *id;
  }
  std::optional<MemoryEntry> entry(std::string_view path) {
    auto e = memory_entry(store(), kAcct, path);
    if (!e) throw std::runtime_error(e.error());
    // nullopt means that there is no entry to show; a failed read has already thrown.
    return *e;
  }
  std::vector<std::string> paths(std::optional<std::string_view> ns = {}) {
    auto list = memory_where(store(), kAcct, ns);
    if (!list) throw std::runtime_error(list.error());
    std::vector<std::string> out;
    for (const MemoryEntry& e : *list) {
      EXPECT_TRUE(e.details.empty()) << "the list loads no details";
      out.push_back(e.path);
    }
    return out;
  }

  // Must be declared before pin_, which is built from it and is destroyed first.
  rt::FakeClock clock_{kNow};
  rt::ScopedClock pin_{clock_};
};

TEST_F(FounderMemory, RememberingAgainKeepsTheEntryAndAddsARuling) {
  const std::string id = remember(Namespace::people, "Bea", "Bea chairs the board", "met at the offsite",
                                  "Bea is our chair");
  // "Bea" and "people/bea" come to the same path within the namespace, so the second call finds
  // the first entry and answers its id.
  const std::string again = remember(Namespace::people, "people/bea", "Bea chairs the board and the fund",
                                     "runs the fund too");
  EXPECT_EQ(again, id);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM memory_entries"), 1);
  // The creation stamp stays at the first call and the update stamp moves to the second.
  EXPECT_EQ(text(db(), "SELECT created_at || ' ' || updated_at FROM memory_entries"),
            "2026-03-01T09:15:02.123Z 2026-03-01T09:15:03.123Z");

  // The summary is the latest one, while the details gather both rulings, oldest first. The second
  // was given without a quote.
  const MemoryEntry want{.id = id,
                         .ns = "people",
                         .path = "people/bea",
                         .summary = "Bea chairs the board and the fund",
                         .state = memory::State::stated,
                         .settled_by_person = true,
                         .updated_at = "2026-03-01T09:15:03.123Z",
                         .details = {{"met at the offsite", "Bea is our chair", Source::person,
                                      "2026-03-01T09:15:02.123Z"},
                                     {"runs the fund too", std::nullopt, Source::person, "2026-03-01T09:15:03.123Z"}}};
  EXPECT_EQ(entry("people/bea"), want);
  // Compared as text, so the order of the fields counts, as do names that differ from the
  // struct's, such as "namespace" for ns. A missing quote is written as null, not left out.
  EXPECT_EQ(text::dump_json(text::Json(want)),
            R"({"id":")" + id +
                R"(","namespace":"people","path":"people/bea","summary":"Bea chairs the board and the fund",)"
                R"("state":"stated","settledByPerson":true,"updatedAt":"2026-03-01T09:15:03.123Z","details":[)"
                R"({"detail":"met at the offsite","quote":"Bea is our chair","origin":"person",)"
                R"("at":"2026-03-01T09:15:02.123Z"},)"
                R"({"detail":"runs the fund too","quote":null,"origin":"person","at":"2026-03-01T09:15:03.123Z"}]})");
}

TEST_F(FounderMemory, AForgottenEntryComesBackOnlyByBeingRememberedAgain) {
  const std::string id = remember(Namespace::areas, "hiring", "Hiring two engineers", "from the March plan");
  remember(Namespace::areas, "fundraising", "Raising a seed round");

  // The answer is the number of entries forgotten, so a repeat or an unknown id gives 0 and not an
  // error.
  EXPECT_EQ(forget_memory(store(), kAcct, id).value(), 1u);
  EXPECT_EQ(entry("areas/hiring"), std::nullopt);
  EXPECT_EQ(paths(), std::vector<std::string>{"areas/fundraising"});
  EXPECT_EQ(forget_memory(store(), kAcct, id).value(), 0u) << "forgetting twice changes nothing";
  EXPECT_EQ(forget_memory(store(), AccountId("other"), id).value(), 0u);
  EXPECT_EQ(forget_memory(store(), kAcct, "unknown").value(), 0u);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM memory_decisions"), 2) << "forgetting logs no ruling";

  // The path is matched against forgotten entries too, so the old id comes back instead of a
  // second entry for the same path.
  EXPECT_EQ(remember(Namespace::areas, "Hiring", "Hiring three engineers", "the plan grew"), id);
  auto back = entry("areas/hiring");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->summary, "Hiring three engineers");
  ASSERT_EQ(back->details.size(), 2u) << "with all its earlier rulings";
  EXPECT_EQ(back->details[0].detail, "from the March plan");
  // Remembering again moved the entry's stamp: hiring is now at 09:15:04.123 and fundraising still
  // at 09:15:03.123, so hiring leads.
  EXPECT_EQ(paths(), (std::vector<std::string>{"areas/hiring", "areas/fundraising"}));
}

TEST_F(FounderMemory, TheStandingIsFoldedFromTheLog) {
  // One row of the log as it is stored. Plain words rather than enums let a case hold a state or
  // source that does not read; a null detail is written as NULL.
  struct Ruling {
    const char* state;
    const char* source;
    const char* at;
    const char* detail = nullptr;
  };
  struct Case {
    const char* name;
    std::vector<Ruling> log;
    bool present;
    bool settled = false;
    std::vector<std::string> details = {};
  };
  const char* t1 = "2026-03-01T09:00:00.000Z";
  const char* t2 = "2026-03-01T10:00:00.000Z";
  const char* t3 = "2026-03-01T11:00:00.000Z";
  // A person's newest ruling decides over the assistant's, whichever came later. In the fourth
  // case the person's statement at t1 outlasts the assistant's rejection at t2, and the details
  // are d1 and d3 because those of a rejection are not listed. Rows whose state or source does not
  // read count as absent, so "Stated" and "Person" leave the entry without a standing.
  const std::vector<Case> cases = {
      {"stated by a person", {{"stated", "person", t1, "d1"}}, true, true, {"d1"}},
      {"stated by the assistant", {{"stated", "ovel", t1, "d1"}}, true, false, {"d1"}},
      {"a person's newest rejection beats a later assistant statement",
       {{"stated", "person", t1, "d1"}, {"rejected", "person", t2}, {"stated", "ovel", t3, "d3"}},
       false},
      {"a person's statement beats a later assistant rejection",
       {{"stated", "person", t1, "d1"}, {"rejected", "ovel", t2, "d2"}, {"stated", "ovel", t3, "d3"}},
       true, true, {"d1", "d3"}},
      {"observed only", {{"observed", "ovel", t1, "d1"}}, false},
      {"no rulings", {}, false},
      {"only words that do not read", {{"Stated", "person", t1, "d1"}, {"stated", "Person", t2, "d2"}}, false},
      {"a ruling without detail counts but is not listed",
       {{"rejected", "person", t1, "d1"}, {"stated", "person", t2}}, true, true, {}},
      {"of equal instants the later row wins", {{"stated", "person", t1}, {"rejected", "person", t1}}, false},
      {"details follow the instants, not the rows", {{"stated", "person", t2, "later"}, {"stated", "ovel", t1, "earlier"}},
       true, true, {"earlier", "later"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one database, so each gets an entry and a path of its own: e1 at you/case-1,
    // e2 at you/case-2.
    const std::string id = "e" + std::to_string(++n);
    const std::string path = "you/case-" + std::to_string(n);
    testing::run(db(),
                 "INSERT INTO memory_entries (id, account, namespace, path, summary, created_at, updated_at) "
                 "VALUES (?1, 'acct', 'you', ?2, 's', ?3, ?3)",
                 id, path, t1);
    // Inserted in the order of the case, which matters for the rulings of equal instant, where the
    // later row wins.
    for (const Ruling& r : c.log)
      testing::run(db(), "INSERT INTO memory_decisions (entry_id, state, source, detail, at) VALUES (?1, ?2, ?3, ?4, ?5)",
                   id, r.state, r.source, r.detail ? Opt(r.detail) : Opt(), r.at);

    auto e = entry(path);
    const std::vector<std::string> listed = paths("you");
    // The list also holds entries of earlier cases, so this looks for the one path instead of
    // comparing the whole list.
    const bool in_list = std::find(listed.begin(), listed.end(), path) != listed.end();
    EXPECT_EQ(in_list, c.present) << "both reads agree";
    // Asserted because the entry is dereferenced below. A failure here ends the whole test, not
    // just this case.
    ASSERT_EQ(e.has_value(), c.present);
    if (!e) continue;
    EXPECT_EQ(e->settled_by_person, c.settled);
    std::vector<std::string> details;
    for (const MemoryDetail& d : e->details) details.push_back(d.detail);
    EXPECT_EQ(details, c.details);
  }
}

TEST_F(FounderMemory, ListsNewestFirstWithinANamespaceWhenOneIsGiven) {
  remember(Namespace::you, "me", "Founder of a two-person company");
  remember(Namespace::people, "bea", "Bea chairs the board");
  remember(Namespace::areas, "hiring", "Hiring");
  remember(Namespace::preferences, "mornings", "No calls before ten");
  remember(Namespace::people, "cal", "Cal is the lawyer");
  // Called directly because remember() is tied to kAcct. The entry has the latest stamp of all, so
  // it would head the list if accounts were mixed.
  ASSERT_TRUE(remember_fact(store(), AccountId("other"), Namespace::people, "zed", "Zed", {}, {}));

  // The stamps run from 09:15:02.123 for "me" to 09:15:06.123 for "cal", so the list is the order
  // of the calls reversed, across namespaces.
  EXPECT_EQ(paths(), (std::vector<std::string>{"people/cal", "preferences/mornings", "areas/hiring", "people/bea",
                                               "you/me"}));
  EXPECT_EQ(paths("people"), (std::vector<std::string>{"people/cal", "people/bea"}));
  EXPECT_TRUE(paths("People").empty()) << "the namespace's word as stored";
}

TEST_F(FounderMemory, PathsAreExactAndRefusalsWriteNothing) {
  remember(Namespace::people, "Board Chair", "Bea");
  // Remembering normalises a path but reading does not, so a caller with a typed path has to run
  // normalise_path first, as the next lines do.
  EXPECT_EQ(entry("People/Board Chair"), std::nullopt);
  auto normal = memory::normalise_path(Namespace::people, "People/Board Chair");
  ASSERT_TRUE(normal);
  ASSERT_TRUE(entry(*normal));
  EXPECT_EQ(entry(*normal)->path, "people/board-chair");
  EXPECT_EQ(memory_entry(store(), AccountId("other"), *normal).value(), std::nullopt);

  struct Refusal {
    const char* path;
    std::string_view sentence;
  };
  // The first path has nothing left once the slashes, spaces and the namespace are taken off; the
  // second has a ".." segment.
  for (const Refusal& r : {Refusal{"  /people/ ", memory::kNeedsName}, Refusal{"bea/../cal", memory::kBadSegment}}) {
    SCOPED_TRACE(r.path);
    auto refused = remember_fact(store(), kAcct, Namespace::people, r.path, "s", {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), r.sentence);
  }
  // The one entry and the one ruling are those of "Board Chair".
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM memory_entries"), 1);
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM memory_decisions"), 1);
}

TEST_F(FounderMemory, ARulingThatCannotBeWrittenLeavesTheEntryAsItWas) {
  const std::string id = remember(Namespace::people, "bea", "Bea chairs the board");
  ASSERT_TRUE(forget_memory(store(), kAcct, id));
  // The entry is forgotten first so that a revival would show: with forgotten_at cleared, the ||
  // chain would give NULL and no longer equal this text.
  const std::string before = text(db(), "SELECT summary || ' ' || updated_at || ' ' || forgotten_at FROM memory_entries");
  // A TEMP trigger exists only on the connection that creates it, so it is made through store()
  // and not db(). RAISE(ABORT) undoes just the failing statement, so a change already made to
  // memory_entries must be undone by rolling back.
  testing::exec(store(), "CREATE TEMP TRIGGER refuse BEFORE INSERT ON memory_decisions "
                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");

  // "bea" is an existing, forgotten entry and "cal" a new one, so both the update and the insert
  // are tried.
  for (const char* path : {"bea", "cal"}) {
    SCOPED_TRACE(path);
    auto failed = remember_fact(store(), kAcct, Namespace::people, path, "changed", "d", {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "database or disk is full");
  }
  EXPECT_EQ(text(db(), "SELECT summary || ' ' || updated_at || ' ' || forgotten_at FROM memory_entries"), before)
      << "no new summary, and not revived";
  EXPECT_EQ(integer(db(), "SELECT COUNT(*) FROM memory_entries"), 1) << "no entry without its ruling";
}

}  // namespace
}  // namespace ovel::store
