// Person resolution: which senders a person phrase means.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "answers/people.h"
#include "answers_fixture.h"

namespace ovel::answers::testing {
namespace {

using people::Ambiguous;
using people::Nobody;
using people::One;
using store::SenderCount;

// Flattens a resolution into one string, so a single comparison checks its kind, its label and the
// order of its addresses. Whatever is neither One nor Ambiguous prints as "Nobody", so a new
// alternative would need its own branch here.
std::string shown(const people::Resolution& r) {
  if (const auto* one = std::get_if<One>(&r))
    return fmt::format("One({}: {})", one->person.label, fmt::join(one->person.addresses, ", "));
  if (const auto* several = std::get_if<Ambiguous>(&r)) {
    std::vector<std::string> a;
    for (const SenderCount& c : several->candidates) a.push_back(c.address);
    return fmt::format("Ambiguous({})", fmt::join(a, ", "));
  }
  return "Nobody";
}

// The form is part of the question: a name is searched among the senders, while an address stands
// for itself even if it never wrote.
intent::Who name(std::string text) { return {intent::Who::Form::Name, std::move(text)}; }
intent::Who address(std::string text) { return {intent::Who::Form::Address, std::move(text)}; }

struct Sender {
  std::string address;
  std::optional<std::string> name;
  // The number of messages ranks a sender: in the cases below the busier address is listed first.
  int messages = 1;
};

class PeopleTest : public AnswersTest {
 protected:
  // Needs an empty store, since it adds the same mailbox and restarts the message ids at m0 on
  // each call.
  void senders(const std::vector<Sender>& list) {
    mailbox("acct-a", "me@founder.test", std::string(kNow));
    std::vector<Mail> mails;
    // Runs on across all senders, not per sender, so that no two messages share an id.
    int n = 0;
    for (const Sender& s : list)
      for (int i = 0; i < s.messages; ++i)
        mails.push_back({.id = fmt::format("m{}", n++), .from = s.address, .name = s.name,
                         .at = fmt::format("2025-03-0{}T08:00:00.000Z", 1 + i % 9)});
    // The founder is also called Sam here. A search for "sam" that let the founder's own mail in
    // would show it as an extra candidate.
    mails.push_back({.id = "own", .from = "me@founder.test", .name = "Sam Me", .direction = "out"});
    put(mails);
  }
};

TEST_F(PeopleTest, ResolvesAPhraseToOnePersonSeveralOrNobody) {
  struct Case {
    std::string_view what;
    std::vector<Sender> senders;
    intent::Who who;
    std::string expected;
  } cases[] = {
      {"two people share a first name",
       {{"sam.lee@northwind.test", "Sam Lee", 3}, {"sortiz@acme.test", "Sam Ortiz", 2}},
       name("sam"),
       "Ambiguous(sam.lee@northwind.test, sortiz@acme.test)"},
      {"one name at two addresses of one domain",
       {{"sam@northwind.test", "Sam Lee", 3}, {"s.lee@northwind.test", " sam lee", 2}},
       name("sam lee"),
       "One(Sam Lee: sam@northwind.test, s.lee@northwind.test)"},
      {"one name at two domains",
       {{"sam@northwind.test", "Sam Lee", 3}, {"sam@acme.test", "Sam Lee", 2}},
       name("sam lee"),
       "Ambiguous(sam@northwind.test, sam@acme.test)"},
      {"found only by the start of a longer name",
       {{"anna@berg.test", "Anna Berg Smith", 1}},
       name("anna berg"),
       "Ambiguous(anna@berg.test)"},
      {"the founder's own address", {{"sam@northwind.test", "Sam Lee", 1}}, address("me@founder.test"), "Nobody"},
      {"an address that never wrote",
       {{"sam@northwind.test", "Sam Lee", 1}},
       address("nobody@else.test"),
       "One(nobody@else.test: nobody@else.test)"},
      {"an address that wrote, by its name",
       {{"Sam@Northwind.test", "Sam Lee", 1}},
       address("sam@northwind.test"),
       "One(Sam Lee: sam@northwind.test)"},
      {"the part of an address before the @",
       {{"jo@x.test", std::nullopt, 2}, {"joanna@x.test", "Jo Anna", 1}},
       name("jo"),
       "One(Jo Anna: joanna@x.test)"},
      {"an address before the @ without a name",
       {{"jo@x.test", std::nullopt, 2}},
       name("jo"),
       "One(jo@x.test: jo@x.test)"},
      {"a word of one name wins over the address", {{"sam@x.test", std::nullopt, 5}, {"s@y.test", "Big Sam", 1}},
       name("sam"), "One(Big Sam: s@y.test)"},
      {"nobody by that name", {{"sam@northwind.test", "Sam Lee", 1}}, name("quentin"), "Nobody"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own store under its own name; otherwise senders of earlier cases would
    // join the candidates.
    fresh_store(fmt::format("case{}", n++));
    senders(c.senders);
    auto r = people::resolve(store(), c.who);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(shown(*r), c.expected) << c.what;
  }
}

TEST(PeopleSettle, OnePersonNeedsOneNameAndOneDomain) {
  // settle() may decline to decide, which is not the same as finding nobody, so it gets a word of
  // its own.
  const auto settled = [](std::vector<SenderCount> c) {
    auto r = people::settle(c);
    return r ? shown(*r) : std::string("undecided");
  };
  EXPECT_EQ(settled({}), "undecided");
  // Two addresses without names on one domain do pass as one person, labelled with the first
  // address.
  EXPECT_EQ(settled({{"jo@x.test", std::nullopt, 2, {}}, {"jo2@x.test", std::nullopt, 1, {}}}),
            "One(jo@x.test: jo@x.test, jo2@x.test)");
  // A name on one side alone is not agreement. This case and the next give the same result
  // whichever of the two comes first.
  EXPECT_EQ(settled({{"jo@x.test", std::nullopt, 2, {}}, {"jo2@x.test", "Jo", 1, {}}}),
            "Ambiguous(jo@x.test, jo2@x.test)");
  EXPECT_EQ(settled({{"jo@x.test", "Jo ", 2, {}}, {"jo2@x.test", std::nullopt, 1, {}}}),
            "Ambiguous(jo@x.test, jo2@x.test)");
  // Names are compared without regard to case or outer spaces. The label is taken from the first
  // candidate as written, "JO".
  EXPECT_EQ(settled({{"jo@x.test", "JO", 2, {}}, {"jo2@x.test", " jo ", 1, {}}}),
            "One(JO: jo@x.test, jo2@x.test)");
}

}  // namespace
}  // namespace ovel::answers::testing
