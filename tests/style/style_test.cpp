// Writing-style samples: what counts as real writing and where it is cut,
// which samples a reply gets, the prompt block and its switch, and the pool
// over a real index with the founder's exclusions.
#include "style/style.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rt/clock.h"
#include "store/settings.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/codec.h"
#include "text/json.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::style {
namespace {

// `n` characters of words ("word word ..."), never ending in a blank and
// without a sentence mark.
std::string prose_of(std::size_t n, std::string_view word = "word") {
  std::string out;
  while (text::code_points(out) < n) {
    out += word;
    out += ' ';
  }
  out = std::string(text::take_code_points(out, n));
  if (out.back() == ' ') out.back() = 'x';
  return out;
}

TEST(Usable, KeepsRealWritingAndCutsItAtASentence) {
  const std::string twelve = "one two three four five six seven eight nine ten eleven twelve";
  const std::string eleven = "one two three four five six seven eight nine ten eleven";
  // One character over the limit of 600, with its sentence mark at index 300, too early to cut at.
  // The expected result is the first 599 characters, without the blank at index 599, followed by
  // an ellipsis.
  std::string stop_early = prose_of(601);
  stop_early[300] = '.';
  stop_early[599] = ' ';
  // The mark at index 450 is late enough to cut at. The result is 451 characters long, since the
  // mark is kept, and needs no ellipsis.
  std::string question = prose_of(700);
  question[450] = '?';
  // Two-byte letters: the 600 are characters, the 400 are bytes.
  const std::string accented = prose_of(600, "été");
  // Each "été " is four characters but six bytes, so 300 characters take 75 × 6 = 450 bytes. A
  // mark there lies past 400 when counted in bytes but not when counted in characters, and the
  // expected cut right after it settles that bytes count.
  std::string accented_cut = prose_of(700, "été");
  const std::size_t mark = text::take_code_points(accented_cut, 300).size();  // byte 450, character 300
  accented_cut.insert(mark, ".");

  struct Case {
    std::string_view name;
    std::optional<std::string> subject;
    std::string body;
    std::optional<std::string> want;
  };
  // Twelve words are the least that counts as writing, and lines starting with ">" are left out of
  // the count: eleven words stay too few despite the quoted line below them. A forward is
  // recognised by the start of the subject and its colon, so "Re: Fwd:" and "Fw x" both pass.
  const Case cases[] = {
      {"eleven words", "Plans", eleven, std::nullopt},
      {"twelve words", "Plans", twelve, twelve},
      {"twelve words, blanks trimmed", std::nullopt, "\n  " + twelve + "  \n", twelve},
      {"quoted history does not count", "Re: Plans", eleven + "\n> and one more word quoted", std::nullopt},
      {"600 characters whole", "Plans", prose_of(600), prose_of(600)},
      {"600 two-byte characters whole", "Plans", accented, accented},
      {"no mark late enough", "Plans", stop_early, stop_early.substr(0, 599) + "\u2026"},
      {"ends at its last mark", "Plans", question, question.substr(0, 451)},
      {"a mark past byte 400, before character 400", "Plans", accented_cut, accented_cut.substr(0, mark + 1)},
      {"test mail", "[Test] Plans", twelve, std::nullopt},
      {"a reply to a forward", "Re: Fwd: Plans", twelve, twelve},
      {"Fw and a blank", "Fw x", twelve, twelve},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(usable(c.subject, c.body), c.want);
  }
  // The body is one that passes above, so the subject alone causes the refusal. The prefixes cover
  // several mail languages, mixed case and leading blanks.
  for (std::string_view forward : {"FW: x", "fw:x", "Tr: x", "tR: x", "WG: x", "wg: x", "RV: x", "rv: x", "Fwd: x",
                                   "FWD: x", "Doorst: x", "DOORST: x", "  fwd: x"}) {
    EXPECT_EQ(usable(std::string(forward), twelve), std::nullopt) << forward;
  }
}

// The default of 100 characters keeps three samples far below the total limit of 1,500, so length
// plays no part unless a test asks for longer ones.
Sample sample(std::string_view id, std::vector<std::string> to, std::string_view at, std::size_t characters = 100) {
  return Sample{.message_id = std::string(id), .to = std::move(to), .subject = "s", .received_at = std::string(at),
                .text = prose_of(characters)};
}

// pick() returns pointers; comparing ids in their order checks the ranking and gives readable
// failures.
std::vector<std::string> ids(const std::vector<const Sample*>& chosen) {
  std::vector<std::string> out;
  for (const Sample* s : chosen) out.push_back(s->message_id);
  return out;
}

TEST(Pick, PrefersThePersonThenTheOrganisationThenTheNewest) {
  // The person's sample is the oldest and names her second, so it can lead only by matching the
  // address. The lookalike's domain merely ends in the same letters as partner.example; it is
  // newer than the colleague's and would outrank it if domains were matched by their ending. The
  // two newest share a time and are given in reverse, which leaves the id to decide.
  const std::vector<Sample> samples = {
      sample("lookalike", {"ann@bigpartner.example"}, "2026-03-05T00:00:00.000Z"),
      sample("colleague", {"bob@partner.example"}, "2026-03-01T00:00:00.000Z"),
      sample("person", {"x@else.example", "ann@partner.example"}, "2026-02-01T00:00:00.000Z"),
      sample("b-newest", {"z@else.example"}, "2026-03-09T00:00:00.000Z"),
      sample("a-newest", {"z@else.example"}, "2026-03-09T00:00:00.000Z"),
  };
  // Blanks and letter case in the recipient's address make no difference. One sample is taken for
  // each reason here, and three is the most returned.
  EXPECT_EQ(ids(pick(samples, "  Ann@Partner.EXAMPLE ")), (std::vector<std::string>{"person", "colleague", "a-newest"}));
  // With no recipient, or one that has no domain, the ranking falls back to time, with the smaller
  // id first on a tie.
  EXPECT_EQ(ids(pick(samples, "")), (std::vector<std::string>{"a-newest", "b-newest", "lookalike"}));
  EXPECT_EQ(ids(pick(samples, "nobody")), (std::vector<std::string>{"a-newest", "b-newest", "lookalike"}));

  // 700 + 900 would pass 1,500: the second is passed over, the third fits.
  const std::vector<Sample> long_ones = {sample("700", {"a@x.example"}, "2026-03-03T00:00:00.000Z", 700),
                                         sample("900", {"a@x.example"}, "2026-03-02T00:00:00.000Z", 900),
                                         sample("500", {"a@x.example"}, "2026-03-01T00:00:00.000Z", 500)};
  // Choosing goes on past a sample that does not fit: 700 + 500 = 1,200 stays within the limit.
  EXPECT_EQ(ids(pick(long_ones, "a@x.example")), (std::vector<std::string>{"700", "500"}));
  EXPECT_TRUE(pick({}, "a@x.example").empty());
}

constexpr std::string_view kFounder = "me@founder.example";
// Sixteen words, so it clears the minimum of twelve, and it has no quotes or backslashes, which
// lets the JSON test below insert it without escaping.
const std::string kTwelve = "Thanks Ann, the deck is attached and I am happy to talk it through on Friday.";

class StyleStoreTest : public ::testing::Test {
 protected:
  // The store is opened here rather than in a member initializer so that a failure to open stops
  // the test with its error text.
  void SetUp() override {
    auto opened = store::Store::open(dir_ / "index.sqlite3");
    ASSERT_TRUE(opened) << opened.error();
    store_.emplace(std::move(*opened));
  }
  store::Store& store() { return *store_; }
  // The defaults describe a mail the pool accepts. A test can then change one argument and know
  // that it is the reason a mail is left out.
  void sent(std::string_view id, std::string_view at, std::optional<std::string> body = kTwelve,
            std::string_view from = kFounder, std::string_view direction = "out", std::string_view account = "acct",
            std::string_view to = "ann@partner.example") {
    testkit::put_mail(store(), testkit::StoredMail{.id = std::string(id),
                                                   .chain_id = fmt::format("{}|c-{}", account, id),
                                                   .account = std::string(account),
                                                   .from_email = std::string(from),
                                                   .to_emails = std::string(to),
                                                   .subject = "Deck",
                                                   .body = std::move(body),
                                                   .received_at = std::string(at),
                                                   .direction = std::string(direction)});
  }
  // Reads the pool of one fixed account, "acct", and keeps its order. A failed read is recorded
  // and gives an empty list.
  std::vector<std::string> pooled() {
    auto p = pool(store(), "acct", owner_);
    EXPECT_TRUE(p) << p.error();
    std::vector<std::string> out;
    if (p) {
      for (const Sample& s : *p) out.push_back(s.message_id);
    }
    return out;
  }

  // Members are destroyed in reverse order, so the store goes before the directory holding its
  // file, and the scoped clock before the clock it refers to. Keep the directory and the clock
  // first in their pairs.
  testkit::TempDir dir_;
  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T10:00:00Z")};
  rt::ScopedClock scoped_{clock_};
  std::optional<store::Store> store_;
  // Written in a different case from kFounder, so the tests also show that the owner's address is
  // matched without regard to case.
  noise::Owner owner_{"Me@Founder.example"};
};

TEST_F(StyleStoreTest, PoolsTheFoundersOwnSentMailNewestFirst) {
  sent("old", "2026-01-01T00:00:00.000Z");
  // A mail that counts despite its untidy form: a padded sender in mixed case, the direction
  // "outbound" instead of "out", and recipients on separate lines with an empty one between.
  sent("new", "2026-02-01T00:00:00.000Z", kTwelve, "  ME@founder.example ", "outbound", "acct",
       " Ann@Partner.example\n\nbob@partner.example ");
  // The two mails of equal time are stored b first, so their order in the result has to come from
  // the id.
  sent("same-time-b", "2026-01-15T00:00:00.000Z");
  sent("same-time-a", "2026-01-15T00:00:00.000Z");
  // The mails from here on are dated after "new", so any that slipped through would lead the list.
  // Each breaks a condition: direction, sender, a missing or too short body, or the account. The
  // delegate shares the founder's domain, but that is not enough.
  sent("received", "2026-02-02T00:00:00.000Z", kTwelve, "ann@partner.example", "in");
  sent("draft", "2026-02-02T00:00:00.000Z", kTwelve, kFounder, "draft");
  sent("delegate", "2026-02-02T00:00:00.000Z", kTwelve, "assistant@founder.example");
  sent("no-body", "2026-02-02T00:00:00.000Z", std::nullopt);
  sent("short", "2026-02-02T00:00:00.000Z", "Thanks!");
  sent("elsewhere", "2026-02-02T00:00:00.000Z", kTwelve, kFounder, "out", "other");
  EXPECT_EQ(pooled(), (std::vector<std::string>{"new", "same-time-a", "same-time-b", "old"}));

  auto p = pool(store(), "acct", owner_);
  ASSERT_TRUE(p);
  // Recipients come out trimmed, in lower case and without the empty line. The doubled braces are
  // literal ones, as fmt requires.
  EXPECT_EQ(text::dump_json(text::to_json(p->front())),
            fmt::format(R"({{"messageId":"new","to":["ann@partner.example","bob@partner.example"],)"
                        R"("subject":"Deck","receivedAt":"2026-02-01T00:00:00.000Z","text":"{}"}})",
                        kTwelve));
}

TEST_F(StyleStoreTest, PoolsAtMostTheNewestThreeHundredSentMessages) {
  // Builds 305 mails in one statement, a second apart: number 61 is sent at 00:01:01. The padded
  // ids m001 to m305 follow the sending order, so the newest 300 run from m305 down to m006.
  testkit::writer_exec(store(), fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 305) "
      "INSERT INTO messages (id, account, thread_id, from_email, to_emails, subject, received_at, first_seen_at, body, direction) "
      "SELECT printf('m%03d', i), 'acct', printf('t%03d', i), '{}', 'ann@partner.example', 'Deck', "
      "printf('2026-01-01T00:%02d:%02d.000Z', i / 60, i % 60), 'x', '{}', 'out' FROM n",
      kFounder, kTwelve));
  const auto got = pooled();
  // Stops here on a wrong size, because front() and back() must not be called on an empty list.
  ASSERT_EQ(got.size(), 300u);
  EXPECT_EQ(got.front(), "m305");
  EXPECT_EQ(got.back(), "m006");
}

TEST_F(StyleStoreTest, AnExcludedMessageNeverReturnsAndKeepsItsFirstTime) {
  sent("kept", "2026-01-01T00:00:00.000Z");
  sent("gone", "2026-02-01T00:00:00.000Z");
  ASSERT_TRUE(exclude(store(), "gone"));
  // An hour passes before the second exclusion, so a time that was overwritten would show as 11:00
  // instead of 10:00.
  clock_.advance(std::chrono::hours(1));
  ASSERT_TRUE(exclude(store(), "gone"));
  // Excluding an id that has no stored message succeeds as well.
  ASSERT_TRUE(exclude(store(), "never-indexed"));
  EXPECT_EQ(testkit::read_text(store(), "SELECT at FROM style_exclusions WHERE message_id = 'gone'"),
            "2026-03-01T10:00:00.000Z");
  EXPECT_EQ(pooled(), (std::vector<std::string>{"kept"}));
  // Switching the feature off and on again must not clear the exclusions.
  ASSERT_TRUE(store::sync_set(store(), kEnabledKey, "0"));
  ASSERT_TRUE(store::sync_set(store(), kEnabledKey, "1"));
  EXPECT_EQ(pooled(), (std::vector<std::string>{"kept"}));
}

TEST_F(StyleStoreTest, TheBlockIsEmptyUnlessTheFeatureIsOnAndASampleIsChosen) {
  // A failure returns "<failed>", which cannot be mistaken for the empty block that several checks
  // expect.
  const auto block = [&] {
    auto b = for_draft(store(), "acct", owner_, "ann@partner.example");
    EXPECT_TRUE(b) << b.error();
    return b.value_or("<failed>");
  };
  // The length and the hash pin the header's exact wording, so a change to the text has to be made
  // here too.
  ASSERT_EQ(text::code_points(kHeader), 224u);
  EXPECT_EQ(text::sha256_hex(kHeader), "a6fdf7ff38ceace5ae35653dec0eb129900c9b53e498c41a8bcc57bb189c380c");

  ASSERT_TRUE(store::sync_set(store(), kEnabledKey, "1"));
  EXPECT_EQ(block(), "");  // on, but nothing usable
  sent("first", "2026-02-01T00:00:00.000Z");
  sent("second", "2026-01-01T00:00:00.000Z", "Ann, I will send the signed copy back to you by Monday morning at the latest.");
  // The value must be exactly "1"; blanks around it are not trimmed and "true" does not count.
  // Usable samples exist by now, so the empty block is due to the switch alone.
  for (std::string_view off : {"0", "true", " 1", "1 ", ""}) {
    ASSERT_TRUE(store::sync_set(store(), kEnabledKey, off));
    EXPECT_EQ(block(), "") << "style.enabled = '" << off << "'";
  }
  // A missing setting means off, the same as "0".
  ASSERT_TRUE(store::sync_delete(store(), kEnabledKey));
  EXPECT_EQ(block(), "");

  ASSERT_TRUE(store::sync_set(store(), kEnabledKey, "1"));
  // Samples are numbered from 1 in the order they were picked. Both went to the same recipient, so
  // the newer one comes first.
  EXPECT_EQ(block(), fmt::format("{}<<<example 1\n{}\n>>>\n<<<example 2\n{}\n>>>\n", kHeader, kTwelve,
                                 "Ann, I will send the signed copy back to you by Monday morning at the latest."));
}

}  // namespace
}  // namespace ovel::style
