// No answer a server gives loses a message: flag updates it sends unasked
// before its real answers, an envelope whose answer never ends, a UID its
// search names beyond its own UIDNEXT, a search that finds nothing for an
// open range or for anything, and a listing cut short above mail read
// before. Each message is listed and counted once, or left out with why.
#include <gtest/gtest.h>

#include <chrono>

#include "hostile_pass_fixture.h"
#include "ingest/imap/cursor.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::Garbled;

class ServerAnswersTest : public HostilePassTest {
 protected:
  imap::FolderCursor inbox_cursor() {
    auto read = imap::read_cursor(cursor());
    if (!read) throw std::runtime_error(read.error());
    return read->at("INBOX");
  }
  // The UID sets of the envelope fetches since command `from`.
  std::vector<std::string> envelope_sets(std::size_t from = 0) {
    std::vector<std::string> out;
    const auto commands = server_.script().commands();
    for (std::size_t i = from; i < commands.size(); ++i)
      if (commands[i].verb == "UID FETCH" && commands[i].args.find("ENVELOPE") != std::string::npos)
        out.push_back(commands[i].args.substr(0, commands[i].args.find(' ')));
    return out;
  }
  std::vector<std::string> searches(std::size_t from = 0) {
    std::vector<std::string> out;
    const auto commands = server_.script().commands();
    for (std::size_t i = from; i < commands.size(); ++i)
      if (commands[i].verb == "UID SEARCH") out.push_back(commands[i].args);
    return out;
  }
};

// A flag change the server reports before each answer, for that message
// and (before a body) for another: every message is listed with its
// envelope, and every body is the one asked for.
TEST_F(ServerAnswersTest, FlagUpdatesSentUnaskedLoseNoMessageAndNoBody) {
  messages(10);
  server_.flag_updates(true);
  const SyncReport report = pass_or_throw();
  EXPECT_EQ(report.inserted, 10u);
  EXPECT_EQ(report.skipped, 0u);
  EXPECT_TRUE(left_out().empty());
  EXPECT_EQ(report.bodies_fetched, 10u);
  EXPECT_TRUE(troubles().empty());
  EXPECT_EQ(count("subject LIKE 'note %' AND is_read = 0"), 10) << "the answer's own flags win";
  for (std::uint32_t uid = 1; uid <= 10; ++uid)
    EXPECT_EQ(text(fmt::format("SELECT body FROM messages WHERE id = 'imap:acct:INBOX:1:{}'", uid)),
              fmt::format("Text {}.", uid));
}

// One envelope whose answer starts and never finishes, newest or in the
// middle: it alone is left out with why, every other message is listed, and
// the next pass asks for nothing again.
class StuckEnvelopeTest : public ServerAnswersTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(StuckEnvelopeTest, IsLeftOutAndTheRestListed) {
  const std::uint32_t stuck_uid = GetParam();
  messages(12);
  testkit::HostileMessage stuck = note(stuck_uid);
  stuck.envelope_stalls = true;
  server_.add("INBOX", stuck);

  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.inserted, 11u);
  EXPECT_FALSE(first.truncated);
  EXPECT_EQ(count(fmt::format("id = 'imap:acct:INBOX:1:{}'", stuck_uid)), 0);
  const auto listed = left_out();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].uid, stuck_uid);
  EXPECT_EQ(listed[0].reason,
            "the server could not send its details: the mail server did not answer (fetch 'INBOX' message "
            "details) within 1s");
  EXPECT_EQ(inbox_cursor().last_uid, 12u);
  EXPECT_EQ(inbox_cursor().backfill_ceiling, std::nullopt);

  const std::size_t asked = server_.script().commands().size();
  const SyncReport second = pass_or_throw();
  EXPECT_EQ(second.seen, 0u);
  EXPECT_EQ(second.skipped, 0u);
  EXPECT_TRUE(envelope_sets(asked).empty());
  messages(1, 13);
  EXPECT_EQ(pass_or_throw().inserted, 1u) << "new mail is listed again";
}

INSTANTIATE_TEST_SUITE_P(NewestOrInTheMiddle, StuckEnvelopeTest, ::testing::Values(12u, 5u));

// Three envelopes in a row that never finish, are refused or break the
// connection say nothing yet of whose fault it is: the server is asked for
// another message, and when that comes they alone are left out, with why,
// and every other message is listed, the newest three bad or three in the
// middle.
struct BadEnvelopes {
  const char* name;
  std::uint32_t newest;  // the highest of the three
  void (*spoil)(testkit::HostileMessage&);
};

class ThreeBadEnvelopesTest : public ServerAnswersTest, public ::testing::WithParamInterface<BadEnvelopes> {};

TEST_P(ThreeBadEnvelopesTest, AreLeftOutAndEveryOtherMessageListed) {
  messages(20);
  for (std::uint32_t uid = GetParam().newest - 2; uid <= GetParam().newest; ++uid) {
    testkit::HostileMessage bad = note(uid);
    GetParam().spoil(bad);
    server_.add("INBOX", bad);
  }
  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.inserted, 17u);
  EXPECT_FALSE(first.truncated);
  EXPECT_EQ(first.skipped, 3u);
  const auto listed = left_out();
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& m : listed) {
    EXPECT_GE(m.uid.value_or(0), GetParam().newest - 2);
    EXPECT_LE(m.uid.value_or(0), GetParam().newest);
    EXPECT_TRUE(m.reason.starts_with("the server could not send its details: ")) << m.reason;
  }
  EXPECT_EQ(inbox_cursor().last_uid, 20u);
  EXPECT_EQ(inbox_cursor().backfill_ceiling, std::nullopt);
  EXPECT_EQ(pass_or_throw().seen, 0u) << "nothing is asked again";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ThreeBadEnvelopesTest,
    ::testing::Values(BadEnvelopes{"newest_stuck", 20, [](testkit::HostileMessage& m) { m.envelope_stalls = true; }},
                      BadEnvelopes{"newest_refused", 20, [](testkit::HostileMessage& m) { m.envelope_refused = true; }},
                      BadEnvelopes{"newest_dropped", 20, [](testkit::HostileMessage& m) { m.envelope_drops = true; }},
                      BadEnvelopes{"middle_stuck", 12, [](testkit::HostileMessage& m) { m.envelope_stalls = true; }},
                      BadEnvelopes{"middle_refused", 12, [](testkit::HostileMessage& m) { m.envelope_refused = true; }}),
    [](const ::testing::TestParamInfo<BadEnvelopes>& info) { return std::string(info.param.name); });

// A server that refuses every envelope is at fault itself: no message is
// left out for it, the listing fails, and the next pass lists everything.
TEST_F(ServerAnswersTest, AServerThatRefusesEveryEnvelopeLeavesNothingOut) {
  messages(8);
  server_.script().on("UID FETCH", [](const testkit::ImapCommand& c) {
    return testkit::ImapReply::lines({c.tag + " NO [UNAVAILABLE] details are off"});
  });
  EXPECT_FALSE(pass());
  EXPECT_TRUE(left_out().empty());
  EXPECT_EQ(count("1"), 0);
}

// A UID the search names at or above the folder's UIDNEXT is no message of
// it: it is neither fetched nor left out, and the cursor stays where the
// mail is, so new mail is listed. A cursor that an earlier program carried
// past UIDNEXT reads the folder afresh, from the second pass that finds it.
TEST_F(ServerAnswersTest, AUidAtOrAboveUidnextIsIgnoredAndACursorPastItStartsOver) {
  messages(3);
  server_.phantom_uid(4'000'000'000u);
  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.inserted, 3u);
  EXPECT_TRUE(left_out().empty());
  EXPECT_EQ(inbox_cursor().last_uid, 3u);
  for (const std::string& set : envelope_sets()) EXPECT_EQ(set.find("4000000000"), std::string::npos) << set;
  messages(1, 4);
  EXPECT_EQ(pass_or_throw().inserted, 1u);
  EXPECT_EQ(uids(), "1 2 3 4");

  ASSERT_TRUE(db_->exec(R"(UPDATE mail_accounts SET cursor_json = '{"INBOX":{"uidvalidity":1,"last_uid":4000000000}}')"));
  messages(1, 5);
  EXPECT_EQ(pass_or_throw().seen, 0u) << "the first look only takes note";
  const SyncReport afresh = pass_or_throw();
  EXPECT_EQ(afresh.seen, 5u);
  EXPECT_EQ(uids(), "1 2 3 4 5");
  EXPECT_EQ(inbox_cursor().last_uid, 5u);
}

// A UIDNEXT at or below the last UID read, under the same UIDVALIDITY, is
// a server behind itself (a replica, a cache) as often as a renumbered
// folder: the server is asked whether it still holds that UID, and while it
// does, nothing stored goes and new mail is found by the folder's newest
// message instead. Only when the UID is gone, and the next pass finds it so
// still, is the folder read afresh: a UIDNEXT behind over mail expunged at
// the top of the folder costs nothing.
TEST_F(ServerAnswersTest, ALaggingUidnextDeletesNothingAndNewMailStillComes) {
  messages(10);
  EXPECT_EQ(pass_or_throw().bodies_fetched, 10u);
  messages(2, 11);
  server_.lag_uidnext(5);  // UIDNEXT 8, below the cursor's 10
  const std::size_t asked = server_.script().commands().size();
  const SyncReport lagging = pass_or_throw();
  EXPECT_EQ(lagging.inserted, 2u);
  EXPECT_EQ(count("1"), 12);
  EXPECT_EQ(count("body IS NOT NULL"), 12) << "no stored text went";
  EXPECT_EQ(inbox_cursor().last_uid, 12u);
  EXPECT_EQ(searches(asked), (std::vector<std::string>{"12", "UID 11:12"}));

  // Behind over mail expunged at the top: nothing goes, nothing is new.
  server_.remove("INBOX", 12);
  server_.lag_uidnext(2);  // UIDNEXT 11, the last UID read (12) gone
  EXPECT_EQ(pass_or_throw().seen, 0u);
  server_.lag_uidnext(0);
  EXPECT_EQ(pass_or_throw().seen, 0u);
  EXPECT_EQ(count("body IS NOT NULL"), 12);

  // Renumbered for real: every message new under the same UIDVALIDITY. The
  // first pass that meets it only takes note; the second reads afresh.
  server_.renumber("INBOX");
  for (std::uint32_t uid = 1; uid <= 3; ++uid) {
    testkit::HostileMessage m = note(uid);
    m.subject = fmt::format("renumbered {}", uid);
    server_.add("INBOX", m);
  }
  EXPECT_EQ(pass_or_throw().seen, 0u);
  EXPECT_EQ(count("1"), 12);
  const SyncReport afresh = pass_or_throw();
  EXPECT_EQ(afresh.inserted, 3u);
  EXPECT_EQ(count("1"), 3);
  EXPECT_EQ(count("subject LIKE 'renumbered %'"), 3);
  EXPECT_EQ(inbox_cursor().last_uid, 3u);
}

// Without UIDNEXT a search is bounded by the folder's newest message, found
// by its sequence number: a UID the server names beyond it is no mail, so
// the cursor stays with the mail and new mail is listed next time.
TEST_F(ServerAnswersTest, WithoutUidnextTheSearchEndsAtTheNewestMessage) {
  server_.omit_uidnext(true);
  server_.phantom_uid(4'000'000'000u);
  messages(5);
  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.inserted, 5u);
  EXPECT_TRUE(left_out().empty());
  EXPECT_EQ(inbox_cursor().last_uid, 5u);
  messages(2, 6);
  const std::size_t asked = server_.script().commands().size();
  EXPECT_EQ(pass_or_throw().inserted, 2u);
  EXPECT_EQ(searches(asked), (std::vector<std::string>{"7", "UID 6:7"}));
  EXPECT_EQ(uids(), "1 2 3 4 5 6 7");
}

// A text answered without its UID item is this one-UID fetch's own: it is
// stored, never taken for a message that is gone. Two such texts cannot be
// told apart: the message's failure, tried again, never "gone".
TEST_F(ServerAnswersTest, ATextWithoutItsUidIsStoredAndTwoAreAFailureNotGone) {
  messages(3);
  server_.bodies_without_uid(1);
  const SyncReport lone = pass_or_throw();
  EXPECT_EQ(lone.bodies_fetched, 3u);
  EXPECT_EQ(lone.bodies_gone, 0u);
  EXPECT_EQ(text("SELECT body FROM messages WHERE id = 'imap:acct:INBOX:1:2'"), "Text 2.");

  messages(2, 4);
  server_.bodies_without_uid(2);
  const SyncReport two = pass_or_throw();
  EXPECT_EQ(two.bodies_fetched, 0u);
  EXPECT_EQ(two.bodies_gone, 0u);
  EXPECT_EQ(count("server_body_state = 'not_found'"), 0);
  EXPECT_EQ(troubles().size(), 2u);
  server_.bodies_without_uid(0);
  EXPECT_EQ(pass_or_throw().bodies_fetched, 2u);
  EXPECT_EQ(count("body IS NOT NULL"), 5);
}

// A server that answers "UID n:*" with nothing (as one widely packaged
// server does) is asked for the range EXAMINE's UIDNEXT bounds, and its
// mail is listed; a folder without new mail is not searched at all.
TEST_F(ServerAnswersTest, AnOpenRangeThatFindsNothingIsNeverAsked) {
  messages(5);
  server_.open_range_finds_nothing(true);
  EXPECT_EQ(pass_or_throw().inserted, 5u);
  std::size_t asked = server_.script().commands().size();
  EXPECT_EQ(pass_or_throw().seen, 0u);
  EXPECT_TRUE(searches(asked).empty());
  messages(2, 6);
  asked = server_.script().commands().size();
  EXPECT_EQ(pass_or_throw().inserted, 2u);
  EXPECT_EQ(searches(asked), (std::vector<std::string>{"UID 6:7"}));
  EXPECT_EQ(uids(), "1 2 3 4 5 6 7");
}

// A folder that holds mail while a search of all of it finds none is told
// as trouble, in words the founder reads, and read again once the search
// answers.
TEST_F(ServerAnswersTest, AFolderWhoseSearchFindsNothingIsToldAsTrouble) {
  messages(4);
  server_.search_finds_nothing(true);
  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.seen, 0u);
  EXPECT_EQ(troubles(), (std::vector<std::string>{
                            "list: the mail server says 'INBOX' holds 4 messages but finds none of them when Ovel "
                            "asks which they are, so Ovel could not read that folder; it asks again on the next read"}));
  server_.search_finds_nothing(false);
  EXPECT_EQ(pass_or_throw().inserted, 4u);
  EXPECT_TRUE(troubles().empty());
}

// A listing cut short above mail read in earlier passes leaves only what it
// did not reach for later: the next pass reads that, never the older mail
// nor what the cut-short pass read again, and counts what it leaves out
// once. Here the server answers part of the new mail (the pages that broke
// keep what they sent first), then breaks on one message and refuses the
// sign-ins that follow.
TEST_F(ServerAnswersTest, AListingCutShortAboveReadMailReadsEachMessageOnce) {
  messages(20);
  testkit::HostileMessage nameless = note(5);
  nameless.from = std::nullopt;
  server_.add("INBOX", nameless);
  const SyncReport first = pass_or_throw(2s);
  EXPECT_EQ(first.skipped, 1u);

  messages(80, 21);
  testkit::HostileMessage broken = note(70);
  broken.garbled = Garbled::huge;
  server_.add("INBOX", broken);
  server_.pace_listing(8000);
  refuse_sign_ins({3, 4});
  const SyncReport second = pass_or_throw(2s);
  EXPECT_TRUE(second.truncated);
  EXPECT_TRUE(uids("CAST(substr(id, 19) AS INTEGER) > 20").ends_with("81 82 83 84 85 86 87 88 89 90 91 92 93 94 95 96 97 98 99 100"));
  EXPECT_LT(second.inserted, 79u);
  ASSERT_TRUE(inbox_cursor().backfill_ceiling);
  EXPECT_LE(*inbox_cursor().backfill_ceiling, 80u);

  server_.pace_listing(0);
  const std::size_t asked = server_.script().commands().size();
  const SyncReport third = pass_or_throw(2s);
  EXPECT_FALSE(third.truncated);
  EXPECT_EQ(third.updated, 0u) << "nothing listed before is listed again";
  EXPECT_EQ(second.inserted + third.inserted, 79u);
  EXPECT_EQ(second.skipped + third.skipped, 1u) << "only the broken one";
  for (const std::string& set : envelope_sets(asked))
    for (std::uint32_t uid = 1; uid <= 20; ++uid)
      EXPECT_EQ(("," + set + ",").find(fmt::format(",{},", uid)), std::string::npos) << set;
  EXPECT_EQ(count("1"), 98);
  EXPECT_EQ(left_out().size(), 2u);
  EXPECT_EQ(inbox_cursor().backfill_ceiling, std::nullopt);
  EXPECT_TRUE(inbox_cursor().listed_below.empty());
}

}  // namespace
}  // namespace ovel::ingest
