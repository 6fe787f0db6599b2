/*
 * Checks how the owner's own addresses are normalised and compared, and what follows from that for
 * the direction of a mail. Owner trims and lower-cases what it is given and drops blanks and
 * repeats; is_me puts its argument through the same treatment before comparing. The direction
 * tests build on that, while parse_direction and the address splitters are checked as exact
 * functions that normalise nothing.
 */
#include "noise/owner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "noise/mail.h"

namespace ovel::noise {
namespace {

using Addresses = std::vector<std::string>;

TEST(Owner, KeepsNormalisedDistinctAddressesInFirstSeenOrder) {
  EXPECT_EQ(Owner({" Ann@X.io ", "ann@x.io"}).addresses(), Addresses{"ann@x.io"});
  EXPECT_EQ(Owner({"bob@y.io", "  ", "", "\tAnn@X.io\n", "ANN@x.io", "bob@y.io"}).addresses(),
            (Addresses{"bob@y.io", "ann@x.io"}));
  // Full Unicode lower-casing, final sigma included, and Unicode white space.
  EXPECT_EQ(Owner({"ΣΑΣ@x"}).addresses(), Addresses{"σας@x"});
  EXPECT_EQ(Owner({"\u00A0Émile@X.fr\u2003"}).addresses(), Addresses{"émile@x.fr"});
  // Any range of strings builds the same owner as a braced list.
  const std::vector<std::string> stored = {"Ann@x.io", "ann@x.io ", "bob@y.io"};
  EXPECT_EQ(Owner(stored).addresses(), (Addresses{"ann@x.io", "bob@y.io"}));
}

TEST(Owner, IsMeComparesNormalisedBareAddresses) {
  const Owner owner({"Ann@X.io", "ΣΑΣ@x"});
  struct Case {
    std::string address;
    bool me;
  };
  const std::vector<Case> cases = {
      {"ann@x.io", true},       {"  ANN@X.IO\t", true},
      {"\u00A0ann@x.io", true}, {"σας@x", true},
      {"ΣΑΣ@X", true},          {"", false},
      {"   ", false},           {"ann@x.io.evil", false},
      {"<ann@x.io>", false},    {"Ann <ann@x.io>", false},
      {"ann+mail@x.io", false}, {"bob@x.io", false},
  };
  for (const Case& c : cases) EXPECT_EQ(owner.is_me(c.address), c.me) << c.address;
}

TEST(Owner, WithoutAddressesNobodyIsMeAndNoDirectionCanBeTold) {
  // The second owner is given only blanks and must behave like the first, which is given nothing.
  // Keeping a blank entry would make is_me("") true.
  for (const Owner& owner : {Owner(), Owner({" ", "", "\t"})}) {
    EXPECT_TRUE(owner.addresses().empty());
    EXPECT_FALSE(owner.is_me(""));
    EXPECT_FALSE(owner.is_me("ann@x.io"));
    EXPECT_EQ(direction("ann@x.io", owner), std::nullopt);
    EXPECT_EQ(direction("", owner), std::nullopt);
  }
}

TEST(Direction, FollowsTheSenderAndNeverDraftOrUnknown) {
  const Owner owner({"ann@x.io"});
  EXPECT_EQ(direction(" ANN@x.io", owner), Direction::Out);
  EXPECT_EQ(direction("bob@y.io", owner), Direction::In);
  // With a known owner an empty sender is simply not the owner, hence In; without owner addresses
  // the same sender gives nullopt.
  EXPECT_EQ(direction("", owner), Direction::In);
}

TEST(Direction, ParseIsExactAndCaseSensitive) {
  struct Case {
    std::string text;
    std::optional<Direction> parsed;
  };
  // The row with the NUL byte passes its length, 3, because a plain literal would stop at the NUL
  // and become the valid "in".
  const std::vector<Case> cases = {
      {"in", Direction::In},       {"inbound", Direction::In},
      {"out", Direction::Out},     {"outbound", Direction::Out},
      {"draft", Direction::Draft}, {"unknown", Direction::Unknown},
      {"IN", std::nullopt},        {"In", std::nullopt},
      {" in", std::nullopt},       {"in ", std::nullopt},
      {"Outbound", std::nullopt},  {"DRAFT", std::nullopt},
      {"", std::nullopt},          {"sent", std::nullopt},
      {"inbound\n", std::nullopt}, {std::string("in\0", 3), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_direction(c.text), c.parsed) << c.text;
  // The stored forms read back as what was stored.
  for (Direction d : {Direction::In, Direction::Out, Direction::Draft, Direction::Unknown}) {
    EXPECT_EQ(parse_direction(as_str(d)), d);
  }
}

TEST(AddressParts, SplitAtTheFirstAtSignWithoutTrimmingOrCaseChanges) {
  struct Case {
    std::string address;
    std::string local;
    std::string host;
  };
  // The host ends at a second at sign: "a@b@c" gives "a" and "b", and the rest is dropped.
  const std::vector<Case> cases = {
      {"ann@x.io", "ann", "x.io"},
      {" Ann@X.io ", " Ann", "X.io "},
      {"ann", "ann", ""},
      {"a@b@c", "a", "b"},
      {"ann@", "ann", ""},
      {"@x.io", "", "x.io"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(local_part(c.address), c.local) << c.address;
    EXPECT_EQ(host_part(c.address), c.host) << c.address;
  }
}

}  // namespace
}  // namespace ovel::noise
