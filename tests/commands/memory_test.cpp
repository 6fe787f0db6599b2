// The memory commands as the page calls them: the founder's account (the
// chief of staff's, not the mailbox's), which entries stand, their details
// in log order, and forgetting.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "index_harness.h"
#include "memory/memory.h"
#include "rt/clock.h"
#include "store/assistant/founder_memory.h"
#include "store/settings.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// Runs the memory list, read and forget commands against a store seeded partly through
// store::remember_fact and partly by plain SQL. The founder's account comes from the agents row
// with the role cos, so a test calls chief_of_staff() before it expects any entry back. An entry
// is shown when the rulings logged for it let it stand, and its details are gathered from that
// same log. Time comes from a fake clock that the tests move forward between entries, which makes
// the order of the list predictable.
class MemoryCommandsTest : public ::testing::Test {
 protected:
  void sql(const std::string& s) { testkit::writer_exec(index_.store(), s); }
  std::string read(const std::string& s) { return testkit::read_text(index_.store(), s); }
  // The chief of staff works for account "A".
  void chief_of_staff() {
    sql("INSERT INTO agents (id, account, name, role, remit, prompt, tier, route, created_by, created_at, "
        "updated_at) VALUES ('cos-1', 'A', 'Chief of staff', 'cos', 'r', 'p', 'corpus', 'local', 'seed', "
        "'2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
  }
  // What the founder said, as the store records it; answers the entry's id.
  std::string remember(std::string_view account, std::string_view path, std::string_view summary,
                       std::optional<std::string_view> detail = std::nullopt) {
    // The namespace becomes part of the path, so "ann" is read back as "people/ann". The summary
    // is passed a second time as the founder's own words, which is why the quote in a detail
    // equals it.
    auto id = store::remember_fact(index_.store(), text::AccountId(account), ovel::memory::Namespace::people,
                                   path, summary, detail, summary);
    EXPECT_TRUE(id) << id.error();
    return id ? *id : std::string();
  }
  // Writes straight into the decision log, so a test chooses the state, the source and the time
  // itself. An empty detail is stored as NULL. The values are pasted into the SQL as they are and
  // must not contain a single quote.
  void ruling(std::string_view entry, std::string_view state, std::string_view source, std::string_view at,
              std::string_view detail = "") {
    sql(fmt::format("INSERT INTO memory_decisions (entry_id, state, source, detail, at) VALUES "
                    "('{}', '{}', '{}', {}, '{}')",
                    entry, state, source, detail.empty() ? "NULL" : fmt::format("'{}'", detail), at));
  }
  std::vector<std::string> listed() {
    std::vector<std::string> paths;
    for (const Json& e : index_.ok("memory_list")) paths.push_back(e["path"].get<std::string>());
    return paths;
  }

  // Declared before the index, so the fixed time is already in force when the index is built.
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T10:00:00.000Z")};
  rt::ScopedClock scoped_{clock_};
  IndexCommands index_;
};

TEST_F(MemoryCommandsTest, WithoutAChiefOfStaffThereIsNoFounderMemory) {
  const std::string id = remember("A", "ann", "Ann chairs the board");
  ASSERT_TRUE(store::sync_set(index_.store(), "account.id", "A"));  // the mailbox scope is no stand-in
  EXPECT_EQ(index_.ok("memory_list"), Json::array());
  EXPECT_EQ(index_.ok("memory_read", R"({"path":"people/ann"})"), Json(nullptr));
  EXPECT_EQ(index_.ok("memory_forget", fmt::format(R"({{"id":"{}"}})", id)), Json(nullptr));
  // Asked of the table directly, because the commands show nothing without a chief of staff.
  // COALESCE turns a missing forgotten_at into "kept", proving that forget left the row alone.
  EXPECT_EQ(read("SELECT COALESCE(forgotten_at, 'kept') FROM memory_entries"), "kept");

  // An index whose store failed to open; each of the three commands passes on the reason.
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"memory_list", "{}"}, {"memory_read", R"({"path":"people/ann"})"}, {"memory_forget", R"({"id":"x"})"}})
    EXPECT_EQ(closed.err(name, args), "cannot open it") << name;
}

TEST_F(MemoryCommandsTest, OnlyStandingEntriesOfTheFounderAreListedAndRead) {
  chief_of_staff();
  ASSERT_TRUE(store::sync_set(index_.store(), "account.id", "M"));
  // Gives ann a first detail. The ruling after it adds a second, with ovel as its source.
  const std::string ann = remember("A", "ann", "Ann chairs the board", "met at the offsite");
  ruling(ann, "stated", "ovel", "2026-03-01T11:00:00.000Z", "she signs the minutes");
  // The entries are a minute apart, ann at 10:00, bob at 10:01 and dee at 10:02, so newest first
  // puts dee ahead of ann.
  clock_.advance(std::chrono::minutes(1));
  const std::string bob = remember("A", "bob", "Bob is the lawyer");
  ruling(bob, "rejected", "person", "2026-03-01T11:00:00.000Z");
  ruling(bob, "stated", "ovel", "2026-03-01T12:00:00.000Z");  // the person's ruling still holds
  // An entry with no row in the decision log; it does not stand, so it is neither listed nor read.
  sql("INSERT INTO memory_entries (id, account, namespace, path, summary, created_at, updated_at) VALUES "
      "('bare', 'A', 'you', 'you/bare', 'no ruling', '2026-03-01T09:00:00.000Z', '2026-03-01T09:00:00.000Z')");
  // Belongs to the mailbox's account M, not to the founder's account A, and so must stay out of
  // the answers.
  remember("M", "cy", "Cy is the mailbox's");
  clock_.advance(std::chrono::minutes(1));
  remember("A", "dee", "Dee runs sales");

  EXPECT_EQ(listed(), (std::vector<std::string>{"people/dee", "people/ann"}));
  const Json first = index_.ok("memory_list")[0];
  EXPECT_EQ(first["details"], Json::array());
  // No ruling was added by hand for dee, so remembering a fact is enough to log it as stated by
  // the person.
  EXPECT_EQ(first["state"], "stated");
  EXPECT_EQ(first["settledByPerson"], true);
  // In turn: rejected by the person, without a ruling, in another account, and the right path in
  // the wrong letter case.
  for (const char* path : {"people/bob", "you/bare", "people/cy", "People/Ann"})
    EXPECT_EQ(index_.ok("memory_read", fmt::format(R"({{"path":"{}"}})", path)), Json(nullptr)) << path;

  const Json read_ann = index_.ok("memory_read", R"({"path":"people/ann"})");
  EXPECT_EQ(read_ann["summary"], "Ann chairs the board");
  // One detail comes from remembering and one from the later ruling, in the order they were
  // logged.
  ASSERT_EQ(read_ann["details"].size(), 2u);
  EXPECT_EQ(read_ann["details"][0]["detail"], "met at the offsite");
  EXPECT_EQ(read_ann["details"][0]["quote"], "Ann chairs the board");
  EXPECT_EQ(read_ann["details"][0]["origin"], "person");
  EXPECT_EQ(read_ann["details"][1]["detail"], "she signs the minutes");
  EXPECT_EQ(read_ann["details"][1]["origin"], "ovel");

  // Forgotten: gone from both reads; forgetting again, or an unknown id, is
  // no failure, and no ruling is logged.
  const std::string rulings = read("SELECT COUNT(*) FROM memory_decisions");
  for (const std::string& id : {ann, ann, std::string("nobody")})
    EXPECT_EQ(index_.ok("memory_forget", fmt::format(R"({{"id":"{}"}})", id)), Json(nullptr));
  EXPECT_EQ(listed(), (std::vector<std::string>{"people/dee"}));
  EXPECT_EQ(index_.ok("memory_read", R"({"path":"people/ann"})"), Json(nullptr));
  EXPECT_EQ(read("SELECT COUNT(*) FROM memory_decisions"), rulings);
}

}  // namespace
}  // namespace ovel::commands
