// The mail pass keeps moving against a server that is slow but alive: a
// listing too slow for one step is read in smaller pages, a listing the
// server stops answering keeps what it read, a body that keeps coming
// arrives however long it takes, and a body the server refuses or is stuck
// on is set aside while the others are fetched, then given up and listed
// after failing pass after pass, instead of being tried first for ever; a
// week later it is tried once more.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "hostile_pass_fixture.h"
#include "ingest/imap/cursor.h"
#include "rt/clock.h"
#include "text/time.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;
using testkit::Garbled;

class SlowServerTest : public HostilePassTest {
 protected:
  bool recovered(std::string_view start, const SyncReport& r) {
    for (const std::string& what : r.recovered)
      if (what.starts_with(start)) return true;
    return false;
  }
};

// 60 envelopes at 8 KB/s take over three seconds, past the two-second step;
// a quarter of them take under one.
TEST_F(SlowServerTest, AListingTooSlowForOneStepIsReadInSmallerPages) {
  messages(60);
  server_.pace_listing(8000);
  const SyncReport report = pass_or_throw(2s);
  EXPECT_EQ(report.inserted, 60u);
  EXPECT_EQ(count("1"), 60);
  EXPECT_EQ(server_.largest_envelope_fetch(), 60u) << "the whole window is asked first";
  EXPECT_GT(server_.envelope_fetches(), 2u);
  EXPECT_TRUE(recovered("the mail server was too slow to list new mail all at once", report));
  EXPECT_FALSE(report.truncated);
  auto read = imap::read_cursor(cursor());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->at("INBOX").last_uid, 60u);
  EXPECT_EQ(read->at("INBOX").backfill_ceiling, std::nullopt);
}

// The server answers one page, then breaks on a message (a header announced
// at 2 GiB) and refuses the sign-ins that follow: the pass keeps that page
// and what the broken answer sent before the message, and its cursor leaves
// the rest (the message and those after it in the answer) for the next
// pass, which reads them and leaves out the one message, which alone it
// costs.
TEST_F(SlowServerTest, AListingCutShortKeepsWhatItReadAndTheNextPassReadsTheRest) {
  messages(60);
  testkit::HostileMessage broken = note(40);
  broken.garbled = Garbled::huge;
  server_.add("INBOX", broken);
  server_.pace_listing(8000);
  refuse_sign_ins({3, 4});

  const SyncReport first = pass_or_throw(2s);
  EXPECT_TRUE(first.truncated);
  EXPECT_EQ(uids(), "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 "
                    "36 37 38 39 46 47 48 49 50 51 52 53 54 55 56 57 58 59 60");
  EXPECT_TRUE(recovered("the listing stopped early", first));
  auto read = imap::read_cursor(cursor());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->at("INBOX").last_uid, 60u);
  EXPECT_EQ(read->at("INBOX").backfill_ceiling, 45u);
  EXPECT_EQ(read->at("INBOX").listed_below, (std::vector<imap::UidRange>{{1, 39}}));

  server_.pace_listing(0);
  const SyncReport second = pass_or_throw(2s);
  EXPECT_FALSE(second.truncated);
  EXPECT_EQ(second.skipped, 1u);
  EXPECT_EQ(count("1"), 59);
  EXPECT_EQ(count("id = 'imap:acct:INBOX:1:40'"), 0);
  const auto listed = left_out();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].folder, "INBOX");
  EXPECT_EQ(listed[0].uid, 40u);
  EXPECT_EQ(listed[0].reason,
            "the server could not send its details: lost the connection reading message details: the server "
            "announced a literal of 2147483648 bytes, larger than 256 MiB");
  read = imap::read_cursor(cursor());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->at("INBOX").backfill_ceiling, std::nullopt);
  EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
}

// A body the server is stuck on (its answer starts, then nothing comes) is
// set aside: the others come in the same pass. It is tried after them in the
// next passes, and after its third failure it is given up, listed among the
// messages left out and not asked for again; a week after its last failure
// it is tried once more, and stays given up when that fails too.
TEST_F(SlowServerTest, ABodyTheServerIsStuckOnIsSetAsideGivenUpListedAndTriedAgainAWeekLater) {
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-02T09:00:00Z"));
  rt::ScopedClock pin(clock);
  messages(6);
  testkit::HostileMessage stuck = note(4);
  stuck.body_stalls = true;
  server_.add("INBOX", stuck);

  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.bodies_fetched, 5u);
  EXPECT_EQ(count("body IS NOT NULL"), 5);
  EXPECT_EQ(troubles(), (std::vector<std::string>{
                            "body: the mail server did not answer (read the reply for 'imap:acct:INBOX:1:4') within 1s"}));
  EXPECT_EQ(first.skipped, 0u);

  EXPECT_EQ(pass_or_throw().skipped, 0u);
  const SyncReport third = pass_or_throw();
  EXPECT_EQ(third.skipped, 1u);
  EXPECT_EQ(server_.body_fetches("INBOX", 4), 3u);
  auto listed = left_out();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "imap:acct:INBOX:1:4");
  EXPECT_EQ(listed[0].folder, "INBOX");
  EXPECT_EQ(listed[0].uid, 4u);
  EXPECT_EQ(listed[0].reason,
            "its text could not be fetched in 3 tries, and is tried again a week later: the mail server did not "
            "answer (read the reply for 'imap:acct:INBOX:1:4') within 1s");

  clock.advance(std::chrono::days(6));
  const SyncReport rested = pass_or_throw();
  EXPECT_EQ(server_.body_fetches("INBOX", 4), 3u);
  EXPECT_TRUE(troubles().empty());
  EXPECT_EQ(rested.skipped, 0u);

  clock.advance(std::chrono::days(2));
  const SyncReport retried = pass_or_throw();
  EXPECT_EQ(server_.body_fetches("INBOX", 4), 4u);
  EXPECT_EQ(retried.skipped, 0u) << "listed already";
  listed = left_out();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_TRUE(listed[0].reason.starts_with("its text could not be fetched in 4 tries")) << listed[0].reason;
  pass_or_throw();
  EXPECT_EQ(server_.body_fetches("INBOX", 4), 4u) << "given up again for another week";

  // A week on, the server sends it: it is stored and no longer left out.
  clock.advance(std::chrono::days(8));
  server_.add("INBOX", note(4));
  EXPECT_EQ(pass_or_throw().bodies_fetched, 1u);
  EXPECT_EQ(count("body IS NOT NULL"), 6);
  EXPECT_TRUE(left_out().empty());
  auto failures = store::failed_bodies(*store_, "acct");
  ASSERT_TRUE(failures);
  EXPECT_TRUE(failures->empty());
}

// A body that keeps coming arrives however long it takes: the read ends on
// silence, not on the time the whole message needs (here about five times
// the step's limit, never silent for long).
TEST_F(SlowServerTest, ASlowButLiveBodyArrivesHoweverLongItTakes) {
  testkit::HostileMessage slow = note(1);
  slow.text_bytes = 48'000;
  slow.body_rate = 10'000;
  server_.add("INBOX", slow);
  const SyncReport report = pass_or_throw(std::chrono::seconds(1));
  EXPECT_EQ(report.bodies_fetched, 1u);
  EXPECT_TRUE(troubles().empty());
  EXPECT_GT(std::stoll(text("SELECT length(body) FROM messages WHERE id = 'imap:acct:INBOX:1:1'")), 46'000);
}

// The newest messages' bodies refused on every try, or the server stuck on
// each of them, cost only those messages: every other body comes in the
// first pass, and each of those that keep failing is given up after its
// tries and listed, however many there are.
class FailingBodiesTest : public SlowServerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(FailingBodiesTest, CostOnlyThemselvesHoweverManyThereAre) {
  for (std::uint32_t uid = 1; uid <= 11; ++uid) {
    testkit::HostileMessage m = note(uid);
    if (uid >= 8) (GetParam() == "refused" ? m.body_refused : m.body_stalls) = true;
    server_.add("INBOX", m);
  }
  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.bodies_fetched, 7u) << "every other body in the first pass";
  EXPECT_EQ(count("body IS NOT NULL"), 7);
  EXPECT_EQ(troubles().size(), 4u);
  pass_or_throw();
  const SyncReport third = pass_or_throw();
  EXPECT_EQ(third.skipped, 4u);
  EXPECT_EQ(left_out().size(), 4u);
  for (std::uint32_t uid = 8; uid <= 11; ++uid) EXPECT_EQ(server_.body_fetches("INBOX", uid), 3u) << uid;
  const SyncReport fourth = pass_or_throw();
  EXPECT_TRUE(troubles().empty()) << "given up, not asked again";
  EXPECT_EQ(fourth.skipped, 0u);
  EXPECT_EQ(left_out().size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(RefusedOrStuck, FailingBodiesTest, ::testing::Values("refused", "stuck"));

// A body that fails among others that come in is set aside: the next pass
// tries it after the bodies still waiting, older ones included, and when it
// comes in its failure is forgotten.
TEST_F(SlowServerTest, ABodyThatFailedIsTriedAfterTheOthersAndForgottenWhenItComes) {
  messages(4);
  testkit::HostileMessage refused = note(4);
  refused.body_refused = true;
  server_.add("INBOX", refused);
  EXPECT_EQ(pass_or_throw().bodies_fetched, 3u);
  auto failures = store::failed_bodies(*store_, "acct");
  ASSERT_TRUE(failures);
  ASSERT_EQ(failures->size(), 1u);
  EXPECT_EQ(failures->begin()->second.tries, 1u);

  server_.add("INBOX", note(4));
  for (std::uint32_t uid : {5u, 6u}) {
    testkit::HostileMessage older = note(uid);
    older.internal_date = fmt::format("01-Feb-2026 0{}:00:00 +0000", uid);
    server_.add("INBOX", older);
  }
  const std::size_t asked = server_.script().commands().size();
  EXPECT_EQ(pass_or_throw().bodies_fetched, 3u);
  std::vector<std::string> bodies;
  const auto commands = server_.script().commands();
  for (std::size_t i = asked; i < commands.size(); ++i)
    if (commands[i].verb == "UID FETCH" && commands[i].args.ends_with("(BODY.PEEK[])")) bodies.push_back(commands[i].args);
  EXPECT_EQ(bodies, (std::vector<std::string>{"6 (BODY.PEEK[])", "5 (BODY.PEEK[])", "4 (BODY.PEEK[])"}));
  failures = store::failed_bodies(*store_, "acct");
  ASSERT_TRUE(failures);
  EXPECT_TRUE(failures->empty());
  EXPECT_TRUE(left_out().empty());
}

// A server that can no longer be reached is at fault, not the messages: the
// loop stops after three failures to reach it in a row and counts none of
// them, so nothing is given up however often the passes meet it. Here the
// server is stuck on every body, and no sign-in after the listing's goes
// through.
TEST_F(SlowServerTest, FailuresToReachTheServerInARowStopTheBodiesWithoutCountingAgainstTheMessages) {
  for (std::uint32_t uid = 1; uid <= 6; ++uid) {
    testkit::HostileMessage stuck = note(uid);
    stuck.body_stalls = true;
    server_.add("INBOX", stuck);
  }
  for (int i = 0; i < 4; ++i) {
    refuse_sign_ins({2, 3, 4, 5, 6, 7, 8});
    const SyncReport report = pass_or_throw();
    EXPECT_EQ(report.bodies_fetched, 0u);
    EXPECT_EQ(std::ranges::count_if(troubles(), [](const std::string& t) { return t.starts_with("body: "); }),
              kBodyFailuresInARow);
  }
  EXPECT_EQ(server_.body_fetches("INBOX", 6), 4u);
  EXPECT_EQ(server_.body_fetches("INBOX", 3), 0u);
  auto failures = store::failed_bodies(*store_, "acct");
  ASSERT_TRUE(failures);
  EXPECT_TRUE(failures->empty());
  EXPECT_TRUE(left_out().empty());
}

}  // namespace
}  // namespace ovel::ingest
