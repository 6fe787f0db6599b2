/*
 * Pins the text rules of the memory code: how a namespace word and a path become one canonical
 * address, how text is folded, how stored words are read back, and which decision in a log stands.
 * Most tests are tables whose rows pair an input with its exact result, so a change in behaviour
 * shows as one named row. Refusals are part of that contract, compared as values next to the
 * successes. No test keeps state for another, so they can run in any order.
 */
#include "memory/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ovel::memory {
namespace {

// Parsing trims white space at both ends, including the no-break space and the ideographic space,
// and ignores case before it compares. What is left must be a whole word, so singulars, shortened
// forms and a trailing slash give nullopt, as does input that is blank after trimming.
TEST(Namespace, ParsesOnlyTheFourWords) {
  struct Case {
    std::string_view word;
    std::optional<Namespace> ns;
  };
  const Case cases[] = {
      {"you", Namespace::you},
      {" People ", Namespace::people},
      {"\tareas\n", Namespace::areas},
      {"PREFERENCES", Namespace::preferences},
      {"\u00a0You\u3000", Namespace::you},
      {"person", std::nullopt},
      {"area", std::nullopt},
      {"pref", std::nullopt},
      {"peoples", std::nullopt},
      {"people/", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Namespace::parse(c.word), c.ns) << c.word;
  }
  EXPECT_EQ(Namespace(Namespace::you).text(), "you");
  EXPECT_EQ(Namespace(Namespace::people).text(), "people");
  EXPECT_EQ(Namespace(Namespace::areas).text(), "areas");
  EXPECT_EQ(Namespace(Namespace::preferences).text(), "preferences");
}

// The two texts are compared byte for byte. The escapes spell an em dash in UTF-8 and two
// backticks, so the check does not hang on how an editor saves this source.
TEST(NormalisePath, RefusalTextsAreExact) {
  EXPECT_EQ(kNeedsName, "a memory needs a name \xE2\x80\x94 what or who it is about");
  EXPECT_EQ(kBadSegment, "a memory path cannot contain \x60..\x60 or an empty segment");
}

// The namespace prefix has to be recognised while its slash is still there. "areas/" therefore
// leaves nothing and needs a name, while a bare "people" is itself the name and gives
// "people/people". Slashes around the remaining path are dropped, but an empty segment inside it,
// as in "a//b", is refused. Spaces and underscores become hyphens; a tab stays.
TEST(NormalisePath, CanonicalAddressOrRefusal) {
  struct Case {
    Namespace ns;
    std::string_view path;
    Result<std::string> address;
  };
  // Wraps a refusal text in the same Result type as a good address, so one comparison in the loop
  // covers both outcomes.
  const auto refused = [](std::string_view why) { return fail(std::string(why)); };
  const Case cases[] = {
      {Namespace::people, "Board Chair", "people/board-chair"},
      {Namespace::people, "people/board_chair", "people/board-chair"},
      {Namespace::people, "  PEOPLE/Board Chair  ", "people/board-chair"},
      {Namespace::areas, "/areas//hiring plan/", "areas/hiring-plan"},
      {Namespace::areas, "areas/areas/x", "areas/areas/x"},  // the prefix goes once
      {Namespace::you, "people/ceo", "you/people/ceo"},
      {Namespace::people, "people", "people/people"},
      {Namespace::people, "Ann\tLee", "people/ann\tlee"},
      {Namespace::preferences, "Meetings.Mornings, please!", "preferences/meetings.mornings,-please!"},
      {Namespace::people, "\u00c9lodie_Dupont", "people/\u00e9lodie-dupont"},
      {Namespace::areas, "...", "areas/..."},
      {Namespace::areas, "a/.../b", "areas/a/.../b"},
      {Namespace::areas, "", refused(kNeedsName)},
      {Namespace::areas, "   ", refused(kNeedsName)},
      {Namespace::areas, "/", refused(kNeedsName)},
      {Namespace::areas, "areas/", refused(kNeedsName)},
      {Namespace::areas, "//areas///", refused(kNeedsName)},
      {Namespace::areas, "a//b", refused(kBadSegment)},
      {Namespace::areas, "a/./b", refused(kBadSegment)},
      {Namespace::areas, "a/..", refused(kBadSegment)},
      {Namespace::areas, ".", refused(kBadSegment)},
      {Namespace::areas, "areas/../you", refused(kBadSegment)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalise_path(c.ns, c.path), c.address) << c.ns.text() << " " << c.path;
  }
}

// White space is trimmed at the ends and each inner run becomes one space. Lower-casing depends on
// context: the last sigma of a Greek word becomes the final form, which a letter-by-letter mapping
// would miss, and the sharp s stays as it is.
TEST(Fold, CollapsesWhiteSpaceAndLowerCases) {
  EXPECT_EQ(fold("   Hello,\n   World  "), "hello, world");
  EXPECT_EQ(fold("\u00a0ΌΣΟΣ\u2003Straße\t"), "όσος straße");
  EXPECT_EQ(fold(" \n "), "");
}

// Stored words are matched exactly, unlike namespace words: a capital letter or a leading space is
// enough to give nullopt.
TEST(StoredForms, RoundTripAndRejectOthers) {
  for (const Source s : {Source::person, Source::ovel}) EXPECT_EQ(parse_source(name(s)), s);
  for (const State s : {State::observed, State::stated, State::rejected}) {
    EXPECT_EQ(parse_state(name(s)), s);
  }
  EXPECT_EQ(name(Source::person), "person");
  EXPECT_EQ(name(Source::ovel), "ovel");
  EXPECT_EQ(name(State::stated), "stated");
  EXPECT_EQ(parse_source("Person"), std::nullopt);
  EXPECT_EQ(parse_state(" stated"), std::nullopt);
  EXPECT_EQ(parse_state(""), std::nullopt);
}

// Builds a log entry from the three values that the standing rule is tested on; detail and quote
// stay empty.
Decision decision(std::string_view at, Source source, State state) {
  return Decision{.at = std::string(at), .detail = std::nullopt, .quote = std::nullopt,
                  .source = source, .state = state};
}

// A person's decision outranks the assistant's whatever the times. Within the winning source the
// latest time wins, and equal times go to the entry appended last. With a person's rejected at t1
// and stated at t2, then the assistant's rejected at t3, the result is stated at t2. The last
// field is true exactly in the rows where a person's decision stands.
TEST(Standing, PersonsNewestRulingStands) {
  constexpr auto P = Source::person;
  constexpr auto O = Source::ovel;
  constexpr auto observed = State::observed;
  constexpr auto stated = State::stated;
  constexpr auto rejected = State::rejected;
  // The three times share one fixed-width UTC layout, so their order as text is also their order
  // in time.
  const char* t1 = "2026-03-01T08:00:00.000Z";
  const char* t2 = "2026-03-02T08:00:00.000Z";
  const char* t3 = "2026-03-03T08:00:00.000Z";
  struct Case {
    std::string_view name;
    std::vector<Decision> log;
    std::optional<Standing> standing;
  };
  const Case cases[] = {
      {"empty log", {}, std::nullopt},
      {"assistant rejects after a person stated",
       {decision(t1, P, stated), decision(t2, O, rejected)},
       Standing{stated, P, t1, true}},
      {"assistant decisions only, newest observed",
       {decision(t1, O, stated), decision(t2, O, observed)},
       Standing{observed, O, t2, false}},
      {"assistant's newest by time, not by log position",
       {decision(t3, O, rejected), decision(t1, O, stated)},
       Standing{rejected, O, t3, false}},
      {"same time for a person: appended last wins",
       {decision(t1, P, stated), decision(t1, P, rejected)},
       Standing{rejected, P, t1, true}},
      {"same time for the assistant: appended last wins",
       {decision(t1, O, rejected), decision(t1, O, stated)},
       Standing{stated, O, t1, false}},
      {"a person revises their own ruling",
       {decision(t1, P, rejected), decision(t2, P, stated), decision(t3, O, rejected)},
       Standing{stated, P, t2, true}},
      {"a person withdraws a fact",
       {decision(t1, P, stated), decision(t2, P, rejected)},
       Standing{rejected, P, t2, true}},
      {"an older person ruling beats a newer assistant one",
       {decision(t3, O, stated), decision(t1, P, observed)},
       Standing{observed, P, t1, true}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Standing::of(c.log), c.standing) << c.name;
  }
}

}  // namespace
}  // namespace ovel::memory
