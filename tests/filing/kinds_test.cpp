// Filing kinds, the founder's stored choices and the classification of one
// ask, with the two patterns cross-checked against a second engine.
#include "filing/kinds.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "obligations/debtor.h"
#include "support/regex_differential.h"

namespace ovel::filing {
namespace {

// Prints the choice in force for each kind in kKinds order, defaults included, so one string
// comparison covers them all. Each entry ends in a space, the last one too.
std::string choices_line(const Choices& c) {
  std::string out;
  for (Kind k : kKinds) out += std::string(word(k)) + "=" + std::string(word(c.get(k))) + " ";
  return out;
}

TEST(Choices, ReadKeepsOnlyExactOfferedEntriesAndDefaultsTheRest) {
  EXPECT_EQ(choices_line(Choices::read(std::nullopt)),
            "correspondent=add new_person=suggest money_or_expiry=add machine_stake=suggest security=hide "
            "no_stake=hide theirs=suggest ");
  // Each bad entry is dropped alone: "add" is not offered for theirs, "nope" is no kind, and
  // "Suggest" has the wrong case. The security entry survives.
  const Choices mixed =
      Choices::read(R"({"theirs":"add","security":"add","nope":"hide","new_person":"Suggest"})");
  EXPECT_EQ(mixed.explicit_choices(), (std::map<Kind, Choice>{{Kind::security, Choice::add}}));
  EXPECT_FALSE(mixed.hides_any() && mixed.get(Kind::security) == Choice::hide);
  // Here the whole text is refused. A value that isn't a string, as in "x":2, discards even the
  // valid security entry beside it, whereas an unknown key with a string value costs only itself.
  for (std::string_view bad : {R"(["security","add"])", R"({"security":1})", R"({"security":"add","x":2})",
                               "not json", "", R"({"security":"add"} trailing)"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(Choices::read(bad).explicit_choices().empty());
  }
}

TEST(Choices, StoredFormIsCompactInWordOrderAndRoundTrips) {
  Choices c;
  // Set before correspondent but written after it, since the output follows the words and not the
  // order of the calls.
  c.set(Kind::theirs, Choice::hide);
  // Equal to the default, yet still stored because it was set explicitly.
  c.set(Kind::correspondent, Choice::add);
  EXPECT_EQ(c.to_json(), R"({"correspondent":"add","theirs":"hide"})");
  // Theirs doesn't offer add, so the call changes nothing and the earlier hide is still there in
  // the output below.
  c.set(Kind::theirs, Choice::add);  // never stored
  c.set(Kind::money_or_expiry, Choice::hide);
  c.set(Kind::machine_stake, Choice::add);
  // Sorted by word, so machine_stake precedes money_or_expiry, the reverse of their order in
  // kKinds.
  EXPECT_EQ(c.to_json(), R"({"correspondent":"add","machine_stake":"add","money_or_expiry":"hide","theirs":"hide"})");
  EXPECT_EQ(Choices::read(c.to_json()), c);
  EXPECT_EQ(Choices().to_json(), "{}");
}

TEST(Kinds, WordsOffersAndJson) {
  for (Kind k : kKinds) EXPECT_EQ(parse_kind(word(k)), k);
  // Parsing is exact: no trimming, no case folding, and no hyphen in place of the underscore.
  for (std::string_view bad : {"Theirs", " theirs", "theirs ", "", "new-person"}) EXPECT_EQ(parse_kind(bad), std::nullopt);
  EXPECT_EQ(parse_choice("Suggest"), std::nullopt);
  // The field default_choice is written as defaultChoice, and the offers for theirs leave out add.
  EXPECT_EQ(text::dump_json(text::Json(KindRow{.kind = Kind::theirs,
                                               .choice = Choice::hide,
                                               .default_choice = default_choice(Kind::theirs),
                                               .offers = offers(Kind::theirs),
                                               .open = 2,
                                               .added = 1})),
            R"({"kind":"theirs","choice":"hide","defaultChoice":"suggest","offers":["suggest","hide"],"open":2,"added":1})");
  EXPECT_EQ(offers(Kind::security), (std::vector<Choice>{Choice::add, Choice::suggest, Choice::hide}));
}

TEST(Patterns, RoleMailboxAndMoney) {
  // A short prefix may stand before the role word, as in "jo.help", but the four letters of
  // "abcd.help" are too many. The match is case-sensitive, must cover the whole word, and ignores
  // a role word in the domain. The money pattern below does ignore case.
  for (std::string_view yes : {"support", "jo.help", "ab_team-x", "billing@x.example", "help+tag@x.example", "info"})
    EXPECT_TRUE(role_mailbox(yes)) << yes;
  for (std::string_view no : {"supportive", "johnsmith", "Support", "abcd.help", "jo@support.example"})
    EXPECT_FALSE(role_mailbox(no)) << no;
  EXPECT_TRUE(money_or_expiry("Your INVOICE is attached"));
  EXPECT_TRUE(money_or_expiry("the card was declined"));
  EXPECT_FALSE(money_or_expiry("planning the offsite"));  // a word boundary, not a prefix
}

constexpr std::string_view kFounder = "me@founder.example";

// An empty want means that kind_of gives the ask no kind at all, which differs from no_stake.
struct KindCase {
  std::string_view name;
  Ask ask;
  std::optional<Kind> want;
};

// Fills in the fields that let an ask through the early rules: the founder's move, owed by the
// founder, inbound. A case then varies only what it is about.
Ask inbound(std::string_view from, std::string_view noise, std::string_view subject, std::string_view quote,
            bool correspondent = false) {
  return Ask{.ball_in_court = "me",
             .owed_by = kFounder,
             .from_email = from,
             .subject = subject,
             .evidence_quote = quote,
             .noise_class = noise,
             .direction = "inbound",
             .correspondent = correspondent};
}

TEST(KindOf, FirstDecidingRuleWins) {
  const noise::Owner owner{kFounder};
  // Built from the domain function rather than a literal, so the case follows the domain if it
  // changes.
  const std::string report = "report@" + std::string(obligations::update_mail_domain());
  constexpr std::string_view kAsk = "Could you confirm the figures by Friday?";
  Ask outward = inbound("ann@partner.example", "human", "", kAsk);
  outward.direction = "out";
  // Copied from the outward ask, so the direction is the only difference: absent gives no kind,
  // just as "out" does.
  Ask no_direction = outward;
  no_direction.direction = std::nullopt;
  // Unlike "them", which gives theirs, a shared move gives no kind.
  Ask shared = inbound("ann@partner.example", "human", "", kAsk);
  shared.ball_in_court = "shared";
  Ask machine_debtor = inbound("ann@partner.example", "human", "", kAsk);
  // The sender is a person, but a no-reply address as debtor still makes this no_stake.
  machine_debtor.owed_by = "noreply@vendor.example";
  Ask in_form = inbound("ann@partner.example", "human", "", kAsk, true);
  in_form.direction = "in";
  // The first row has no sender or direction and still gives theirs, so that rule runs before
  // those checks. The founder's address matches in any case and wins over the correspondent flag.
  // " SUPPORT+eu" counts as a role mailbox although the pattern rejects capitals, so the address
  // is normalised first; it then gets a kind by its text, not new_person. "You may want to" gives
  // no_stake even from a billing address, and an invoice that failed is money_or_expiry, while a
  // failed build is machine_stake.
  const std::vector<KindCase> cases = {
      {"ball them, all else empty", Ask{.ball_in_court = "them"}, Kind::theirs},
      {"ball shared", shared, std::nullopt},
      {"direction out", outward, std::nullopt},
      {"direction absent", no_direction, std::nullopt},
      {"the founder as sender", inbound("ME@Founder.Example", "human", "", kAsk, true), std::nullopt},
      {"the assistant's own report", inbound(report, "transactional", "", kAsk), std::nullopt},
      {"a machine debtor", machine_debtor, Kind::no_stake},
      {"a correspondent", inbound("ann@partner.example", "human", "", kAsk, true), Kind::correspondent},
      {"\"in\" reads as inbound", in_form, Kind::correspondent},
      {"a stranger", inbound("bob@elsewhere.example", "human", "", kAsk), Kind::new_person},
      {"a role mailbox in capitals with a tag", inbound(" SUPPORT+eu@vendor.example", "human", "",
                                                         "Your invoice is overdue, please pay it"),
       Kind::money_or_expiry},
      {"a role correspondent is still a correspondent",
       inbound("support@vendor.example", "human", "", kAsk, true), Kind::correspondent},
      {"security by subject", inbound("alerts@vendor.example", "transactional", "New sign-in to your account",
                                      "Please review this activity"),
       Kind::security},
      {"advice before money", inbound("billing@vendor.example", "transactional", "",
                                      "you may want to upgrade your plan"),
       Kind::no_stake},
      {"an invoice from a machine", inbound("noreply@vendor.example", "transactional", "",
                                            "Your invoice failed to process, please update your card"),
       Kind::money_or_expiry},
      {"something else at stake", inbound("noreply@vendor.example", "transactional", "",
                                          "Your build failed, please fix it"),
       Kind::machine_stake},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kind_of(c.ask, owner), c.want);
  }
}

TEST(Patterns, MatchTheSpansOfASecondEngine) {
  // Empty when ripgrep isn't found. Both FAIL and GTEST_SKIP return from the test, so the
  // dereference further down is reached only with a value.
  const std::optional<std::string> rg = testkit::ripgrep();
  if (!rg) {
    // Where ripgrep is required its absence is an error; elsewhere the test is reported as
    // skipped, not passed.
    if (testkit::ripgrep_required()) FAIL() << "ripgrep is missing: scripts/setup installs it";
    GTEST_SKIP() << "ripgrep is not installed (scripts/setup installs it)";
  }
  // Takes the patterns from the accessors, so the comparison follows any edit to them without a
  // second copy here.
  const testkit::NamedPattern patterns[] = {{"money_or_expiry", money_or_expiry_pattern()},
                                            {"role_mailbox", role_mailbox_pattern()}};
  testkit::expect_same_spans_as_ripgrep(*rg, patterns, std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "fixtures/corpus.txt",
                                        {});
}

}  // namespace
}  // namespace ovel::filing
