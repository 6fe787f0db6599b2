#include "chain/chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::chain {
namespace {

TEST(NormaliseSubject, StripsTagsPrefixesAndPunctuation) {
  struct Case {
    std::string_view subject;
    std::string_view normal;
  };
  const Case cases[] = {
      {"RE: Fwd: [Board] Q3 budget — plan!", "q3 budget plan"},
      {"Re:", ""},
      {"re:", ""},
      {"   ", ""},
      {"Re: [list] Re: topic", "topic"},
      {"[team-x] [ops] Fw: launch", "launch"},
      {"Fwd : Re : Notes", "notes"},
      {"AW: Angebot", "angebot"},
      {"TR: RV: Devis", "devis"},
      {"[unclosed tag", "unclosed tag"},
      // Only a prefix at the start goes; "re:" inside the text is punctuation.
      {"Budget re: Q3", "budget re q3"},
      // Full Unicode lower-casing, final sigma included.
      {"ΌΣΟΣ", "όσος"},
      {"Réunion: café—prix", "réunion café prix"},
      {"  Year-end   review...  ", "year end review"},
      {"\u3000Re:\u00a0budget\u2003plan", "budget plan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalise_subject(c.subject), c.normal) << c.subject;
  }
}

TEST(Tokens, SkipsCalendarStopNumberAndRepeatedWords) {
  struct Case {
    std::string_view subject;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"Meeting Tuesday 10am", {"meeting"}},
      {"Invoice 2026-0042", {"invoice"}},
      {"a3f9c2 report", {"report"}},
      {"RE: Fwd: [Board] Q3 budget — plan!", {"q3", "budget", "plan"}},
      {"Budget: re the budget, x", {"budget"}},
      {"3pm 21st 2nd 3rd 4th 10th", {}},
      // More than three digits, or hexadecimal ids longer than five bytes.
      {"ab1234 abc123 abcd12 xyz123 ab12", {"xyz123", "ab12"}},
      {"5g th7 7x", {"5g", "th7", "7x"}},
      // Neither "may" nor "pm" is a calendar word.
      {"May pm Sept Dec Mon", {"may", "pm"}},
      {"Thanks for the update from our team", {"update"}},
      {"Ñandú überweisung", {"ñandú", "überweisung"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tokens(normalise_subject(c.subject)), c.tokens) << c.subject;
  }
}

TEST(DocumentFrequency, CountsEachSubjectOnce) {
  const std::vector<std::string> subjects = {"Budget plan", "Re: budget", "", "plan, plan and PLAN",
                                             "Re:"};
  const Frequencies counts = document_frequency(subjects);
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts.at("budget"), 2u);
  EXPECT_EQ(counts.at("plan"), 2u);
}

TEST(ChainKey, CeilingDependsOnTheNumberOfSubjects) {
  struct Case {
    std::uint64_t total;
    std::uint64_t budget_count;
    std::string_view key;
  };
  const Case cases[] = {
      {199, 150, "topic:budget@acme.com"},  // no ceiling under 200 subjects
      {200, 4, "topic:budget@acme.com"},    // 2 % of 200 is 4
      {200, 5, "thread:t-1"},
      {1000, 20, "topic:budget@acme.com"},
      {1000, 21, "thread:t-1"},
      {2950, 59, "topic:budget@acme.com"},
      {2950, 60, "thread:t-1"},  // ceil(59.0) = 59
      {3001, 60, "topic:budget@acme.com"},  // ceil(60.02) = 61, capped at 60
      {3001, 61, "thread:t-1"},
      {1000000, 60, "topic:budget@acme.com"},
  };
  for (const auto& c : cases) {
    const Frequencies counts = {{"budget", c.budget_count}};
    EXPECT_EQ(chain_key("Budget", "t-1", "acme.com", counts, c.total), c.key)
        << c.total << " subjects, budget " << c.budget_count;
  }
}

TEST(ChainKey, ChoosesTheMostSharedCandidate) {
  const Frequencies counts = {{"budget", 3}, {"plan", 3}, {"q3", 9}, {"zebra", 50}};
  struct Case {
    std::optional<std::string_view> subject;
    std::string_view scope;
    std::uint64_t total;
    std::string_view key;
  };
  const Case cases[] = {
      {"RE: Fwd: [Board] Q3 budget — plan!", "acme.com", 100, "topic:q3@acme.com"},
      // Equal counts: the word that sorts first, wherever it stands.
      {"plan budget", "acme.com", 100, "topic:budget@acme.com"},
      {"budget plan", "", 100, "topic:budget"},
      // Above the ceiling (20 of 1,000) a word is no candidate.
      {"zebra plan", "", 1000, "topic:plan"},
      {"zebra", "", 1000, "thread:t-9"},
      // A word no other subject has counts 1 and can still be the topic.
      {"okapi", "x.org", 1000, "topic:okapi@x.org"},
      {"Re:", "acme.com", 100, "thread:t-9"},
      {"", "acme.com", 100, "thread:t-9"},
      {std::nullopt, "acme.com", 100, "thread:t-9"},
      {"Meeting Tuesday 10am", "", 100, "topic:meeting"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chain_key(c.subject, "t-9", c.scope, counts, c.total), c.key)
        << c.subject.value_or("(none)");
  }
  EXPECT_EQ(pick_topic("zebra", counts, 1000), std::nullopt);
  EXPECT_EQ(pick_topic("zebra plan", counts, 10), "zebra");
}

TEST(Organisation, RegistrableDomainOrConsumerAddress) {
  struct Case {
    std::string_view address;
    std::string_view scope;
  };
  const Case cases[] = {
      {"Ann <ANN@Sales.Example.co.uk>", "example.co.uk"},
      {"ann@sales.example.co.uk", "example.co.uk"},
      {"  ANN@SALES.EXAMPLE.CO.UK ", "example.co.uk"},
      {"bob@a.b.example.com", "example.com"},
      {"x@dept.uni.ac.jp", "uni.ac.jp"},
      {"x@shop.example.com.au", "example.com.au"},
      {"x@example.de", "example.de"},
      {"x@co.uk", "co.uk"},
      {"x@localhost", "localhost"},
      {"x@example..com.", "example.com"},
      {"\"a@b\" <c@mail.example.org>", "example.org"},
      {"odd@name@example.net", "example.net"},
      // Each consumer mailbox is its own scope.
      {"Jane <Jane.Doe@GMail.com>", "jane.doe@gmail.com"},
      {"someone@outlook.com", "someone@outlook.com"},
      {"someone@icloud.com", "someone@icloud.com"},
      {"someone@proton.me", "someone@proton.me"},
      // A subdomain of a consumer domain is an ordinary domain.
      {"x@eu.gmail.com", "gmail.com"},
      {"No Address Here", "no address here"},
      {"Name <>", ""},
      {"Ünïcode@Bücher.Example", "bücher.example"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(organisation(c.address), c.scope) << c.address;
  }
}

TEST(ThreadScopes, InboundWinsThenEarliest) {
  const std::vector<Party> parties = {
      // Outbound earlier, inbound later: the inbound sender decides.
      {"a|t1", "me@founder.io", "2026-03-01T08:00:00.000Z", "bob@vendor.com", true},
      {"a|t1", "Ann <ann@client.co.uk>", "2026-03-01T09:00:00.000Z", std::nullopt, false},
      // Two inbound: the earliest.
      {"a|t2", "late@late.com", "2026-03-02T10:00:00.000Z", std::nullopt, false},
      {"a|t2", "early@early.com", "2026-03-02T09:00:00.000Z", std::nullopt, false},
      // Same time: the scope that sorts first.
      {"a|t3", "z@zeta.com", "2026-03-03T09:00:00.000Z", std::nullopt, false},
      {"a|t3", "a@alpha.com", "2026-03-03T09:00:00.000Z", std::nullopt, false},
      // Outbound only: a recipient beats the owner's own organisation, even later.
      {"a|t4", "me@founder.io", "2026-03-04T08:00:00.000Z", "undisclosed-recipients:;", true},
      {"a|t4", "me@founder.io", "2026-03-04T09:00:00.000Z", "Dana <dana@partner.org>\nx@other.com",
       true},
      // Outbound with no recipient at all: the owner's organisation.
      {"a|t5", "Me <me@Founder.io>", "2026-03-05T08:00:00.000Z", std::nullopt, true},
      // Another account's thread of the same id is another thread.
      {"b|t1", "c@third.net", "2026-03-01T07:00:00.000Z", std::nullopt, false},
  };
  const Scopes scopes = thread_scopes(parties);
  const Scopes expected = {{"a|t1", "client.co.uk"}, {"a|t2", "early.com"}, {"a|t3", "alpha.com"},
                           {"a|t4", "partner.org"},  {"a|t5", "founder.io"}, {"b|t1", "third.net"}};
  EXPECT_EQ(scopes, expected);
}

TEST(ThreadScopes, FirstRecipientOfAStoredList) {
  struct Case {
    std::string_view to;
    std::string_view scope;
  };
  const Case cases[] = {
      {"ann@one.com\nbob@two.com", "one.com"},
      {"ann@one.com\r\nbob@two.com", "one.com"},
      {"  \nbob@two.com\n", "two.com"},
      {"ann@one.com, bob@two.com", "one.com"},
      // A comma inside a display name does not lose the address.
      {"\"Smith, Ann\" <ann@x.org>\nb@two.com", "x.org"},
      {"Team:;\nc@three.com", "three.com"},
      {"", "founder.io"},
  };
  for (const auto& c : cases) {
    const std::vector<Party> parties = {
        {"a|t", "me@founder.io", "2026-03-01T08:00:00.000Z", std::string(c.to), true}};
    EXPECT_EQ(thread_scopes(parties).at("a|t"), c.scope) << c.to;
  }
}

TEST(ChainTitle, SubjectElseTopicElsePlaceholder) {
  struct Case {
    std::string_view key;
    std::optional<std::string_view> subject;
    std::string_view title;
  };
  const Case cases[] = {
      {"topic:budget@example.com", std::nullopt, "budget"},
      {"topic:budget", "  \t", "budget"},
      {"topic:budget@example.com", "  Q3 budget \r\n", "Q3 budget"},
      {"thread:abc", std::nullopt, "(no subject)"},
      {"thread:abc", "", "(no subject)"},
      {"thread:abc", "Re: hello", "Re: hello"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chain_title(c.key, c.subject), c.title) << c.key;
  }
}

}  // namespace
}  // namespace ovel::chain
