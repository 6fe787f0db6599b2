// read_memory and remember over the founder memory of a real index.
#include <gtest/gtest.h>

#include "store/assistant/founder_memory.h"
#include "store/assistant/gaps.h"
#include "support/index/conversations.h"
#include "text/json.h"
#include "tools/memory_tools.h"
#include "tools/sentences.h"
#include "tools_fixture.h"

namespace ovel::tools {
namespace {

using text::AccountId;
using text::Json;

// The account matches the one fact() writes under, so what a test seeds is what read() looks
// through. A class that overrides SetUp has to run the base first, because that opens the store
// the three helpers dereference.
class MemoryTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    context_.account = "acct";
  }
  // Writes straight to the store instead of through remember, so the read tests don't depend on
  // the rules about quotes. It returns void because ASSERT_TRUE needs that; a failed write leaves
  // only this helper, and the calling test carries on.
  void fact(memory::Namespace ns, const char* path, const char* summary, const char* detail = nullptr) {
    auto kept = store::remember_fact(store(), AccountId("acct"), ns, path, summary,
                                     detail ? std::optional<std::string_view>(detail) : std::nullopt, std::nullopt);
    ASSERT_TRUE(kept) << kept.error();
  }
  Outcome read(Json args) { return read_memory(store(), context_, args); }
  Outcome keep(Json args) { return remember(store(), context_, args); }
};

TEST_F(MemoryTools, ReadMemoryPathsAndNamespaces) {
  fact(memory::Namespace::people, "priya", "Priya is a co-founder", "said while explaining a transfer");
  fact(memory::Namespace::areas, "hiring plan", "Two engineers by June");
  struct Case {
    Json args;
    std::string summary;
  };
  // With two notes stored, a missing path, an empty one, a lone slash and a number all mean the
  // whole memory. A namespace matches in any case and with a slash at either end. `Priya` alone is
  // no shorthand for people/priya: it is lowercased and taken as a full path, so it finds nothing.
  const Case cases[] = {
      {Json::object(), "read 2 memory note(s)"},
      {Json{{"path", ""}}, "read 2 memory note(s)"},
      {Json{{"path", "/"}}, "read 2 memory note(s)"},
      {Json{{"path", " / "}}, "read 2 memory note(s)"},
      {Json{{"path", 7}}, "read 2 memory note(s)"},
      {Json{{"path", "People"}}, "read 1 memory note(s)"},
      {Json{{"path", "people/"}}, "read 1 memory note(s)"},
      {Json{{"path", "/people"}}, "read 1 memory note(s)"},
      {Json{{"path", "you"}}, "checked memory (you) \u2014 nothing yet"},
      {Json{{"path", "areas/Hiring Plan"}}, "read what you know about areas/hiring-plan"},
      {Json{{"path", "Priya"}}, "checked memory for priya \u2014 nothing yet"},
      {Json{{"path", "people/../x"}}, "checked memory for people/../x \u2014 nothing yet"},
  };
  for (const Case& c : cases) {
    const Outcome o = read(c.args);
    // Finding nothing is still a successful outcome, even for the path with `..` in it; only the
    // summary tells the two apart.
    EXPECT_TRUE(o.ok) << c.args.dump();
    EXPECT_EQ(o.summary, c.summary) << c.args.dump();
  }
  EXPECT_EQ(read(Json{{"path", "you"}}).text, "Nothing recorded under you yet.");
  EXPECT_EQ(read(Json{{"path", "Priya"}}).text, "Nothing recorded under `priya` yet.");

  const Outcome one = read(Json{{"path", "people/priya"}});
  EXPECT_EQ(one.text, "people/priya \u2014 Priya is a co-founder\n  - said while explaining a transfer\n");
  ASSERT_EQ(one.sources.size(), 1u);
  EXPECT_EQ(one.sources[0].id, "people/priya");
  EXPECT_TRUE(one.sources[0].when.has_value());

  // The areas note comes first although it was written second, so the listing doesn't follow the
  // order of writing. Each line ends in the stored path, where `hiring plan` has become
  // `hiring-plan`.
  const Outcome all = read(Json::object());
  EXPECT_EQ(all.text, "- Two engineers by June [areas/hiring-plan]\n- Priya is a co-founder [people/priya]\n");
  ASSERT_EQ(all.sources.size(), 2u);
  EXPECT_EQ(all.sources[0].label, "Two engineers by June");
}

TEST_F(MemoryTools, AnEntryTheFounderRejectedIsNeitherListedNorFound) {
  fact(memory::Namespace::people, "bo", "Bo is an investor");
  const std::string id = testkit::read_text(store(), "SELECT id FROM memory_entries WHERE path = 'people/bo'");
  // The year 2999 puts this rejection after any decision dated by the current clock, so it is the
  // latest one for the entry.
  testkit::writer_exec(store(), "INSERT INTO memory_decisions (entry_id, state, source, at) VALUES ('" + id +
                                    "', 'rejected', 'person', '2999-01-01T00:00:00.000Z')");
  EXPECT_EQ(read(Json{{"path", "people"}}).summary, "checked memory (people) \u2014 nothing yet");
  EXPECT_EQ(read(Json{{"path", "people/bo"}}).summary, "checked memory for people/bo \u2014 nothing yet");
}

TEST_F(MemoryTools, WithoutAnAccountNeitherToolReadsItsArguments) {
  // A blank account counts as none, and no agent is stored here that could supply one. The
  // arguments are an array instead of an object, so getting the sign-in sentence shows that the
  // account is checked before them.
  context_.account = "  ";
  EXPECT_EQ(read(Json::array()), Outcome::err("no founder is signed in, so there is nothing to read"));
  EXPECT_EQ(keep(Json::array()), Outcome::err("no founder is signed in, so there is nothing to remember for"));
}

TEST_F(MemoryTools, WithoutAnAccountThePrimaryAccountIsUsed) {
  // The fact lies under `acct`, which the context no longer names. Reading one note therefore
  // means the account was found through the stored agent.
  context_.account.clear();
  agents::Agent cos = agent("cos", agents::Tier::corpus, 0);
  cos.account = "acct";
  ASSERT_TRUE(store::put_agent(store(), cos));
  fact(memory::Namespace::you, "tone", "Likes short mail");
  EXPECT_EQ(read(Json::object()).summary, "read 1 memory note(s)");
}

TEST_F(MemoryTools, OnlyTheFoundersOwnWordsAreKept) {
  // The quotes below are compared with these messages. The extra spaces and the capitals are there
  // so that a plain substring search would miss them.
  context_.founder_words = {"Hi there", "By the way,   Priya is my CO-FOUNDER and she runs ops."};
  struct Case {
    const char* name;
    Json args;
    std::string summary;  // of the outcome
  };
  // The second and third rows carry no quote and still get the namespace or path sentence, so
  // those checks come before the quote. `priya  is m` does occur in the message once spaces are
  // collapsed, and is refused for its length. A matching quote with no summary becomes the
  // summary, trimmed at its ends but with its inner line break kept.
  const Case cases[] = {
      {"no namespace", Json{{"path", "priya"}, {"quote", "priya is my co-founder"}},
       "`namespace` must be one of you, people, areas or preferences"},
      {"other namespace", Json{{"namespace", "person"}, {"path", "priya"}},
       "`namespace` must be one of you, people, areas or preferences"},
      {"no path", Json{{"namespace", "people"}, {"path", "  "}},
       "a memory needs a name (`path`) \u2014 what or who it is about"},
      {"eleven characters", Json{{"namespace", "people"}, {"path", "priya"}, {"quote", "priya  is m"}},
       std::string(kNotStated)},
      {"not said", Json{{"namespace", "people"}, {"path", "priya"}, {"quote", "Priya is my sister"}},
       std::string(kNotStated)},
      {"case and spacing", Json{{"namespace", "People"}, {"path", "people/Priya"}, {"quote", " Priya is my\n co-founder "}},
       "Remembered \u2014 Priya is my\n co-founder"},
      {"lone slash", Json{{"namespace", "people"}, {"path", "/"}, {"summary", "x"}, {"quote", "Priya is my co-founder"}},
       "a memory needs a name \u2014 what or who it is about"},
      {"empty segment", Json{{"namespace", "people"}, {"path", "a//b"}, {"summary", "x"}, {"quote", "Priya is my co-founder"}},
       "a memory path cannot contain `..` or an empty segment"},
  };
  for (const Case& c : cases) {
    const Outcome o = keep(c.args);
    EXPECT_EQ(o.summary, c.summary) << c.name;
    EXPECT_EQ(o.text.starts_with("Error: "), !o.ok) << c.name;
  }
  // The table has already stored people/priya with a line break in its summary. Keeping the same
  // path again replaces that summary, which the lookup below reads back.
  const Outcome kept = keep(Json{{"namespace", "people"}, {"path", "people/Priya"}, {"quote", "  Priya is my co-founder "}});
  EXPECT_EQ(kept.text, "Remembered: Priya is my co-founder");
  EXPECT_EQ(kept.sources, (std::vector<Source>{{"memory", "people/priya", "Priya is my co-founder", std::nullopt}}));
  auto entry = store::memory_entry(store(), AccountId("acct"), "people/priya");
  // Two layers: the first test is that the lookup worked, the second that it found an entry.
  ASSERT_TRUE(entry && *entry);
  EXPECT_EQ((*entry)->summary, "Priya is my co-founder");

  // Only a prefix equal to the given namespace is dropped, as in `people/Priya`. Another
  // namespace's name is an ordinary segment, so `areas/hiring` ends up below people.
  const Outcome nested = keep(Json{{"namespace", "people"}, {"path", "areas/hiring"}, {"summary", "Priya hires"},
                                   {"quote", "priya is my co-founder"}});
  EXPECT_EQ(nested.sources.at(0).id, "people/areas/hiring");
}

TEST_F(MemoryTools, AnsweringAnOpenGap) {
  auto gap = store::put_gap(store(), AccountId("acct"), "tone", "How do you like replies?");
  ASSERT_TRUE(gap) << gap.error();
  auto closed = store::put_gap(store(), AccountId("acct"), "bank", "Which bank?");
  ASSERT_TRUE(closed && store::dismiss_gap(store(), *closed));

  // A foreign quote on an open gap: the fact is kept, the quote is not.
  const Outcome o = keep(Json{{"namespace", "preferences"}, {"path", "reply tone"}, {"summary", "Short replies"},
                              {"quote", "the founder never wrote this"}, {"gap_id", *gap}});
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.sources.at(0).id, "preferences/reply-tone");
  // A SQL NULL reads back as `<null>`. The query needs no filter while this test has kept a single
  // memory.
  EXPECT_EQ(testkit::read_text(store(), "SELECT quote FROM memory_decisions"), "<null>");
  auto open = store::gap_open(store(), *gap);
  EXPECT_TRUE(open && !*open) << "the gap is answered";

  // A gap that is no longer open proves nothing, so the call falls back to needing a quote, and
  // none is given.
  for (const std::string& shut : {*gap, *closed})  // answered, dismissed
    EXPECT_EQ(keep(Json{{"namespace", "you"}, {"path", "bank"}, {"summary", "Uses Meezan"}, {"gap_id", shut}}).summary,
              kNotStated);
  auto another = store::put_gap(store(), AccountId("acct"), "city", "Where do you live?");
  ASSERT_TRUE(another);
  // An open gap stands in for the quote but not for the content: with neither summary nor quote
  // there is nothing to store.
  EXPECT_EQ(keep(Json{{"namespace", "you"}, {"path", "city"}, {"gap_id", *another}}).summary,
            "a memory needs a one-line `summary` \u2014 or your own words as `quote` to keep instead");
  // Still the one entry from the first answer, so none of the refused calls wrote anything.
  EXPECT_EQ(testkit::read_text(store(), "SELECT count(*) FROM memory_entries"), "1");
}

}  // namespace
}  // namespace ovel::tools
