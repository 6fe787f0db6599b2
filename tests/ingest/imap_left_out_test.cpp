// Nothing leaves the listing without a trace: a message the index cannot
// file (no sender, no received time) or whose answer the reader refuses
// costs only itself, and each is kept, with its folder, UID and why, in the
// list the founder can read, and counted in the pass's report.
#include <gtest/gtest.h>

#include "hostile_pass_fixture.h"

namespace ovel::ingest {
namespace {

using testkit::Garbled;

class LeftOutTest : public HostilePassTest {};

TEST_F(LeftOutTest, EachMessageLeftOutIsListedWithWhyAndCountedOnce) {
  messages(7);
  struct Case {
    std::uint32_t uid;
    testkit::HostileMessage message;
    std::string reason;
  };
  auto broken = [](std::uint32_t uid, auto change) {
    testkit::HostileMessage m = note(uid);
    change(m);
    return m;
  };
  const std::vector<Case> cases = {
      {2, broken(2, [](auto& m) { m.from = std::nullopt; }), "the server gave no sender address for it"},
      {3, broken(3, [](auto& m) { m.from = "undisclosed-recipients"; }), "the server gave no sender address for it"},
      {4, broken(4, [](auto& m) { m.internal_date = std::nullopt; }), "the server gave no received time for it"},
      {5, broken(5, [](auto& m) { m.internal_date = "31-Feb-2026 10:00:00 +0000"; }),
       "the server gave no received time for it"},
      {6, broken(6, [](auto& m) { m.garbled = Garbled::unbalanced; }),
       "its details could not be read: the server sent a malformed FETCH response"},
      {7, broken(7, [](auto& m) { m.garbled = Garbled::raw_cr; }),
       "its details could not be read: the server sent a malformed quoted string"}};
  for (const Case& c : cases) server_.add("INBOX", c.message);
  server_.add("INBOX", note(8));

  const SyncReport first = pass_or_throw();
  EXPECT_EQ(first.inserted, 2u);
  EXPECT_EQ(first.skipped, cases.size());
  EXPECT_EQ(uids(), "1 8");
  const auto listed = left_out();
  ASSERT_EQ(listed.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].uid);
    EXPECT_EQ(listed[i].id, fmt::format("imap:acct:INBOX:1:{}", cases[i].uid));
    EXPECT_EQ(listed[i].folder, "INBOX");
    EXPECT_EQ(listed[i].uid, cases[i].uid);
    EXPECT_TRUE(listed[i].reason.starts_with(cases[i].reason)) << listed[i].reason;
    EXPECT_FALSE(listed[i].at.empty());
  }
  EXPECT_NE(cursor().find("\"last_uid\":8"), std::string::npos) << cursor();

  // The cursor is past them: the next pass lists nothing new and the list
  // keeps each once.
  const SyncReport second = pass_or_throw();
  EXPECT_EQ(second.skipped, 0u);
  EXPECT_EQ(left_out().size(), cases.size());
}

// A renumbered folder drops its old generation from the index, and the
// entries of that generation from the list with it.
TEST_F(LeftOutTest, ARenumberedFolderTakesItsEntriesWithIt) {
  messages(2);
  testkit::HostileMessage nameless = note(3);
  nameless.from = std::nullopt;
  server_.add("INBOX", nameless);
  EXPECT_EQ(pass_or_throw().skipped, 1u);
  server_.uidvalidity("INBOX", 2);
  server_.remove("INBOX", 3);
  EXPECT_EQ(pass_or_throw().skipped, 0u);
  EXPECT_TRUE(left_out().empty());
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:2:%'"), 2);
}

// A pass stopped after storing its listing, before its cursor, leaves rows
// no cursor entry tells of: when the server then renumbers the folder, the
// next pass reads it afresh and those rows, and their entries in the list of
// messages left out, go with their generation instead of staying beside the
// new one.
TEST_F(LeftOutTest, RowsAStoppedPassLeftGoWithTheirGeneration) {
  messages(3);
  testkit::HostileMessage nameless = note(4);
  nameless.from = std::nullopt;
  server_.add("INBOX", nameless);
  std::stop_source stop;
  server_.script().observe([&](const testkit::ImapCommand& c) {
    if (c.verb == "UID FETCH" && c.args.ends_with("(BODY.PEEK[])")) stop.request_stop();
  });
  auto accounts = store::list_mail_accounts(*store_);
  ASSERT_TRUE(accounts && !accounts->empty());
  ImapTestSeams seams;
  seams.anchors = *imap::TrustAnchors::from_pem(ca_.ca_pem());
  seams.step_limit = std::chrono::seconds(1);
  {
    ImapSource source("acct", "ann@x.org", "pw",
                      ImapServer{"localhost", static_cast<std::uint16_t>(server_.port()), "ann"}, std::move(seams));
    EXPECT_FALSE(ingest::pass(*store_, accounts->front(), source, {}, stop.get_token()));
  }
  server_.script().observe({});
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:1:%'"), 3);
  EXPECT_EQ(cursor(), "<none>");
  ASSERT_EQ(left_out().size(), 1u);

  server_.uidvalidity("INBOX", 2);
  pass_or_throw();
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:1:%'"), 0);
  EXPECT_EQ(count("id LIKE 'imap:acct:INBOX:2:%'"), 3);
  const auto listed = left_out();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "imap:acct:INBOX:2:4");
}

}  // namespace
}  // namespace ovel::ingest
