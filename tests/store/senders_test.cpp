// Sender statistics: the top senders with their case-variant merge, the
// count of distinct senders, and the candidates a name fragment may mean.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "index_fixture.h"
#include "store/mail/senders.h"

namespace ovel::store {
namespace {

using testing::MessageRow;

std::string addresses(const std::vector<SenderCount>& senders) {
  std::string out;
  for (const SenderCount& s : senders) out += (out.empty() ? "" : " ") + s.address;
  return out;
}

class SendersTest : public testing::IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    testing::set_state(db(), "account.id", "acct");
  }
  // `n` messages from `from`, the newest at `newest` and the others a day
  // apart before it.
  void mail(const std::string& from, int n, const std::string& newest, std::optional<std::string> name = {},
            MessageRow shape = {}) {
    for (int i = 0; i < n; ++i) {
      MessageRow r = shape;
      r.id = from + "#" + std::to_string(next_++);
      r.from_email = from;
      r.from_name = name;
      r.received_at = i == 0 ? newest : "2026-01-" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                                            "T00:00:00.000Z";
      insert(db(), r);
    }
  }
  std::vector<SenderCount> top(const std::optional<Window>& w, const std::vector<std::string>& excluded,
                               std::uint64_t limit = 10) {
    auto r = top_senders(store(), w, excluded, limit);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(std::vector<SenderCount>{});
  }
  std::vector<SenderCount> candidates(const std::string& fragment, const std::vector<std::string>& excluded = {}) {
    auto r = sender_candidates(store(), fragment, excluded);
    EXPECT_TRUE(r) << r.error();
    return r.value_or(std::vector<SenderCount>{});
  }

  int next_ = 0;
};

TEST_F(SendersTest, CaseVariantsOfOneAddressAreOneSender) {
  struct Case {
    const char* what;
    std::optional<std::string> name3, name2;  // names of the 3- and 2-message forms
    bool two_holds_newest;
    std::optional<std::string> name;
    std::string last;
  };
  const Case cases[] = {
      {"the newer form brings its name", "Ana (work)", "Ana Lima", true, "Ana Lima", "2026-03-02T00:00:00.000Z"},
      {"a newer form without a name keeps the old one", "Ana (work)", std::nullopt, true, "Ana (work)",
       "2026-03-02T00:00:00.000Z"},
      {"an older form changes the count only", std::nullopt, "Ana Lima", false, std::nullopt,
       "2026-03-02T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    testing::exec(db(), "DELETE FROM messages");
    mail("Ana@Example.COM", 3, c.two_holds_newest ? "2026-03-01T00:00:00.000Z" : "2026-03-02T00:00:00.000Z",
         c.name3);
    mail("ana@example.com", 2, c.two_holds_newest ? "2026-03-02T00:00:00.000Z" : "2026-03-01T00:00:00.000Z",
         c.name2);
    EXPECT_EQ(top(std::nullopt, {}),
              (std::vector<SenderCount>{{"ana@example.com", c.name, 5, c.last}}))
        << c.what;
  }
}

TEST_F(SendersTest, TopSendersCountInboundHumanMailBestFirst) {
  mail("bo@example.com", 2, "2026-03-01T00:00:00.000Z");
  mail("cy@example.com", 2, "2026-03-03T00:00:00.000Z");  // same count, newer: ranks first
  mail("di@example.com", 3, "2026-02-01T00:00:00.000Z", {}, {.direction = "in", .noise_class = "human"});
  mail("ev@example.com", 1, "2026-03-04T00:00:00.000Z", {}, {.direction = "unknown"});
  mail("me@founder.example", 9, "2026-03-04T00:00:00.000Z");
  // Never counted: sent, drafted, machine mail, another account.
  mail("out@example.com", 4, "2026-03-01T00:00:00.000Z", {}, {.direction = "out"});
  mail("out2@example.com", 4, "2026-03-01T00:00:00.000Z", {}, {.direction = "outbound"});
  mail("draft@example.com", 4, "2026-03-01T00:00:00.000Z", {}, {.direction = "draft"});
  mail("shop@example.com", 4, "2026-03-01T00:00:00.000Z", {}, {.noise_class = "marketing"});
  mail("far@example.com", 4, "2026-03-01T00:00:00.000Z", {}, {.account = "other"});

  const std::vector<std::string> me = {"ME@Founder.Example"};
  EXPECT_EQ(addresses(top(std::nullopt, me)), "di@example.com cy@example.com bo@example.com ev@example.com");
  EXPECT_EQ(addresses(top(std::nullopt, me, 2)), "di@example.com cy@example.com");
  EXPECT_EQ(top(std::nullopt, me, 0), std::vector<SenderCount>{});
  // A window open below counts everything before its end; one open above
  // everything from its start.
  EXPECT_EQ(addresses(top(Window{"", "2026-03-02T00:00:00.000Z"}, me)),
            "di@example.com bo@example.com cy@example.com");
  EXPECT_EQ(addresses(top(Window{"2026-03-01T00:00:00.000Z", ""}, me)),
            "ev@example.com cy@example.com bo@example.com");
}

TEST_F(SendersTest, TheExclusionListFoldsAsciiCaseOnly) {
  mail("ÉLISE@example.com", 2, "2026-03-01T00:00:00.000Z");
  mail("max@example.com", 1, "2026-03-01T00:00:00.000Z");
  // The entry's address is fully lower-cased ("élise@…"); the list entry is
  // compared with ASCII folding, so its É must be written lower-case.
  EXPECT_EQ(addresses(top(std::nullopt, {"Élise@EXAMPLE.com", "MAX@example.com"})), "élise@example.com");
  EXPECT_EQ(addresses(top(std::nullopt, {"élise@EXAMPLE.com"})), "max@example.com");
}

TEST_F(SendersTest, DistinctSendersCountAddressesOnceInTheWindow) {
  mail("Ana@example.com", 1, "2026-03-01T00:00:00.000Z");
  mail("ana@example.com", 1, "2026-03-01T01:00:00.000Z");
  mail("alerts@bank.example", 1, "2026-03-01T02:00:00.000Z", {}, {.noise_class = "notification"});
  mail("me@founder.example", 1, "2026-03-01T03:00:00.000Z");
  mail("me@founder.example", 1, "2026-03-01T04:00:00.000Z", {}, {.direction = "out"});
  mail("old@example.com", 1, "2025-12-01T00:00:00.000Z");
  mail("far@example.com", 1, "2026-03-01T00:00:00.000Z", {}, {.account = "other"});

  const auto distinct = [&](const std::string& from, const std::string& to, const std::vector<std::string>& ex) {
    auto n = distinct_senders(store(), from, to, ex);
    EXPECT_TRUE(n) << n.error();
    return n.value_or(999);
  };
  EXPECT_EQ(distinct("2026-03-01T00:00:00.000Z", "2026-03-02T00:00:00.000Z", {}), 3u);
  EXPECT_EQ(distinct("2026-03-01T00:00:00.000Z", "2026-03-02T00:00:00.000Z", {"ME@founder.example"}), 2u);
  EXPECT_EQ(distinct("", "2026-03-02T00:00:00.000Z", {}), 4u) << "an empty start is no lower bound";
  EXPECT_EQ(distinct("2026-03-01T00:00:00.000Z", "", {}), 0u) << "an empty end is before everything";
  EXPECT_EQ(distinct("2026-03-01T00:00:00.000Z", "2026-03-01T01:00:00.000Z", {}), 1u) << "the end is excluded";
}

TEST_F(SendersTest, CandidatesMatchWholeWordsOfTheNameOrTheAddress) {
  mail("ana.lima@example.com", 3, "2026-03-01T00:00:00.000Z", "Ana Maria Lima");
  mail("ANA.LIMA@example.com", 1, "2026-03-02T00:00:00.000Z", "Ana Maria Lima");
  mail("jo@smith.example", 1, "2026-03-01T00:00:00.000Z", "  Jo Smith ");
  mail("elodie@example.com", 1, "2026-03-01T00:00:00.000Z", "Élodie Brun");
  mail("a_b@example.com", 1, "2026-03-01T00:00:00.000Z", "100% Ltd");
  mail("me@founder.example", 2, "2026-03-01T00:00:00.000Z", "Ana Founder", {.direction = "out"});

  struct Case {
    const char* fragment;
    std::string found;
  };
  const Case cases[] = {
      {"ana", "ana.lima@example.com me@founder.example"},  // first word; sent mail counts too
      {"  LIMA ", "ana.lima@example.com"},                 // last word, trimmed and lower-cased
      {"ana maria lima", "ana.lima@example.com"},          // whole name
      {"jo smith", "jo@smith.example"},                    // whole name once trimmed of its spaces
      {"Ana.Lima@Example.com", "ana.lima@example.com"},    // whole address
      {"ana.lima", "ana.lima@example.com"},                // the part before the at sign
      {"maria", ""},                                       // a middle word
      {"lim", ""},                                         // part of a word
      {"smith.example", ""},                               // the domain alone
      {"élodie", ""},  // SQLite folds ASCII only: the stored É stays upper-case, and "elodie" is not "élodie"
      {"brun", "elodie@example.com"},
      // '%' and '_' match only themselves: as wildcards "a_a %" and "a%a %"
      // would find "ana maria lima", and "% %" every name with a space.
      {"a_a", ""},
      {"a%a", ""},
      {"%", ""},
      {"100%", "a_b@example.com"},
      {"a_b", "a_b@example.com"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(addresses(candidates(c.fragment)), c.found) << c.fragment;
  }
  const auto ana = candidates("ana");
  ASSERT_FALSE(ana.empty());
  EXPECT_EQ(ana[0], (SenderCount{"ana.lima@example.com", "Ana Maria Lima", 4, "2026-03-02T00:00:00.000Z"}));
  EXPECT_EQ(addresses(candidates("ana", {"Me@Founder.Example"})), "ana.lima@example.com");
}

TEST_F(SendersTest, TheFounderAmongTheFirstEightLeavesSeven) {
  mail("me@founder.example", 20, "2026-03-01T00:00:00.000Z", "Sam Smith");
  for (int i = 0; i < 9; ++i) {
    mail("smith" + std::to_string(i) + "@example.com", 9 - i, "2026-03-01T00:00:00.000Z", "Pat Smith");
  }
  const auto found = candidates("smith", {"me@founder.example"});
  EXPECT_EQ(found.size(), 7u);
  EXPECT_EQ(found.front().address, "smith0@example.com");
  EXPECT_EQ(found.back().address, "smith6@example.com");
  EXPECT_EQ(candidates("smith").size(), 8u);
}

TEST_F(SendersTest, ABlankFragmentAnswersWithoutTouchingTheStore) {
  mail("ana@example.com", 1, "2026-03-01T00:00:00.000Z", "Ana");
  // Poison the lock: from now on anything that takes it fails.
  try {
    auto guard = store().lock();
    ASSERT_TRUE(guard);
    throw std::runtime_error("poison");
  } catch (const std::runtime_error&) {
  }
  for (const char* blank : {"", "   ", "\t\u00a0\n"}) {
    auto r = sender_candidates(store(), blank, {});
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->empty());
  }
  EXPECT_EQ(sender_candidates(store(), "ana", {}).error(), "index lock poisoned");
}

}  // namespace
}  // namespace ovel::store
