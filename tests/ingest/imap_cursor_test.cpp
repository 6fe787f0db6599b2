// The IMAP cursor's stored form, the generation rule, the choice of folders
// and the window of UIDs one pass reads: pure functions, no server.
#include <gtest/gtest.h>

#include "ingest/imap/cursor.h"
#include "ingest/imap/folders.h"
#include "ingest/imap/listing.h"

namespace ovel::ingest::imap {
namespace {

// The entries go in out of order and come out sorted by byte value: "I" (0x49), "S" (0x53), "["
// (0x5B). A missing ceiling and an empty range list are left out of the text altogether.
TEST(ImapCursorTest, WritesCompactlyInByteOrderAndReadsBack) {
  ImapCursor c;
  c["[Gmail]/Sent Mail"] = {7, 880, std::nullopt, {}};
  c["Sent"] = {2, 3, std::nullopt, {}};
  c["INBOX"] = {3, 5120, 3999, {}};
  auto text = write_cursor(c);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"INBOX":{"uidvalidity":3,"last_uid":5120,"backfill_ceiling":3999},)"
                   R"("Sent":{"uidvalidity":2,"last_uid":3},"[Gmail]/Sent Mail":{"uidvalidity":7,"last_uid":880}})");
  EXPECT_EQ(read_cursor(*text).value(), c);
  EXPECT_EQ(write_cursor({}).value(), "{}");
  EXPECT_EQ(read_cursor(" {\n} ").value(), ImapCursor{}) << "the empty object is the same as no cursor";

  ImapCursor odd;
  // In this raw string the backslash and "t" are two characters, so both the quotes and the
  // backslash need JSON escaping to survive the round trip.
  odd[R"(Say "hi"\there)"] = {1, 2, std::nullopt};
  // Both numbers sit at the 32-bit maximum, and a ceiling of 0 must come back as 0 and not as no
  // ceiling.
  odd["Gesendet \xc3\xa4"] = {4294967295u, 4294967295u, 0};
  EXPECT_EQ(read_cursor(write_cursor(odd).value()).value(), odd);
}

TEST(ImapCursorTest, ReaderIsLenientWithTopLevelRepeatsAndUnknownKeys) {
  struct Case {
    std::string text;
    std::string rewritten;  // what write_cursor makes of what was read
  };
  // A null ceiling reads as none, unknown keys are skipped even when nested, the last of two
  // entries for one folder wins, and neither key order nor white space matters.
  const std::vector<Case> cases = {
      {R"({"INBOX":{"uidvalidity":1,"last_uid":2,"backfill_ceiling":null}})",
       R"({"INBOX":{"uidvalidity":1,"last_uid":2}})"},
      {R"({"INBOX":{"note":"x","uidvalidity":1,"extra":{"a":[1,2]},"last_uid":2}})",
       R"({"INBOX":{"uidvalidity":1,"last_uid":2}})"},
      {R"({"INBOX":{"uidvalidity":1,"last_uid":2},"INBOX":{"uidvalidity":9,"last_uid":8}})",
       R"({"INBOX":{"uidvalidity":9,"last_uid":8}})"},
      {"\t{ \"a\" : { \"last_uid\" : 0 , \"uidvalidity\" : 5 } }\n", R"({"a":{"uidvalidity":5,"last_uid":0}})"},
  };
  for (const Case& c : cases) {
    auto read = read_cursor(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(write_cursor(*read).value(), c.rewritten) << c.text;
  }
}

// A cursor that cannot be read is an error with a reason, not an empty cursor. Empty text fails as
// well, while "{}" is a valid cursor without folders.
TEST(ImapCursorTest, UnreadableTexts) {
  struct Case {
    std::string text;
    std::string reason;  // a piece of the reason
  };
  // A key repeated inside a folder is refused, unlike a repeated folder. Numbers must be plain
  // integers from 0 to 4294967295, so 4294967296, -1, 1.0 and "1" all fail. The last row checks
  // that nesting has a limit.
  const std::vector<Case> cases = {
      {"", "parse error"},
      {"not json", "parse error"},
      {"[]", "expected one JSON object"},
      {"{} {}", "parse error"},
      {R"({"INBOX":{"uidvalidity":1}})", "INBOX: missing last_uid"},
      {R"({"INBOX":{"last_uid":1}})", "INBOX: missing uidvalidity"},
      {R"({"INBOX":{"uidvalidity":1,"last_uid":2,"last_uid":3}})", "duplicate key `last_uid` in folder INBOX"},
      {R"({"INBOX":{"uidvalidity":1,"last_uid":4294967296}})", "last_uid is not a 32-bit"},
      {R"({"INBOX":{"uidvalidity":-1,"last_uid":2}})", "uidvalidity is not a 32-bit"},
      {R"({"INBOX":{"uidvalidity":1.0,"last_uid":2}})", "uidvalidity is not a 32-bit"},
      {R"({"INBOX":{"uidvalidity":"1","last_uid":2}})", "uidvalidity is not a 32-bit"},
      {R"({"INBOX":{"uidvalidity":1,"last_uid":2,"backfill_ceiling":true}})", "backfill_ceiling is not"},
      {R"({"INBOX":[1,2]})", "INBOX: expected an object"},
      {std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
  };
  for (const Case& c : cases) {
    auto read = read_cursor(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_NE(read.error().find(c.reason), std::string::npos) << c.text << ": " << read.error();
  }
}

TEST(ImapCursorTest, FolderNamesThatJsonCannotCarryFailToEncode) {
  ImapCursor c;
  // The byte 0xE9 followed by "s" is not valid UTF-8. Writing fails as a whole instead of storing
  // an altered name that would no longer match the folder.
  c["Envoy\xe9s"] = {1, 1, std::nullopt};
  auto text = write_cursor(c);
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().find("UTF-8"), std::string::npos) << text.error();
}

// The result is true only when a folder already in the cursor changes its UIDVALIDITY. The ceiling
// is taken from each call as given, so passing none clears the old one.
TEST(ImapCursorTest, AdvanceKeepsLastUidWithinAGenerationAndReportsANewOne) {
  ImapCursor c;
  c["INBOX"] = {5, 100, 40};
  EXPECT_FALSE(advance(c, "INBOX", 5, 90, std::nullopt));
  EXPECT_EQ(c["INBOX"], (FolderCursor{5, 100, std::nullopt})) << "last_uid never moves back; the ceiling goes";
  EXPECT_FALSE(advance(c, "INBOX", 5, 120, 7));
  EXPECT_EQ(c["INBOX"], (FolderCursor{5, 120, 7}));
  // UIDs of two generations cannot be compared, so last_uid drops from 120 to 90 here, where the
  // same 90 within generation 5 was ignored.
  EXPECT_TRUE(advance(c, "INBOX", 6, 90, 12));
  EXPECT_EQ(c["INBOX"], (FolderCursor{6, 90, 12})) << "a new generation starts from its own top";
  // A folder seen for the first time has no earlier generation to replace, so this is no change of
  // generation, and a last_uid of 0 is kept.
  EXPECT_FALSE(advance(c, "Sent", 2, 0, std::nullopt));
  EXPECT_EQ(c["Sent"], (FolderCursor{2, 0, std::nullopt}));
  EXPECT_EQ(c.size(), 2u);
}

// The ranges below the ceiling that were listed already: kept sorted, joined
// where they touch, cut at the ceiling, the lowest forgotten past the cap
// (listed again rather than left unread), and what the backlog then asks.
TEST(ImapCursorTest, ListedRangesAndTheBacklogAroundThem) {
  struct Case {
    std::vector<UidRange> ranges;
    std::optional<std::uint32_t> ceiling;
    std::vector<UidRange> kept;
    std::string backlog;  // backlog_set up to the ceiling (or 0)
  };
  // Ranges include both ends. In the fourth row 41-100 and 101-120 touch and become 41-120,
  // leaving 4:40 and 121:300 to ask for. The last row has nine ranges against a cap of eight, so
  // 10-11 is forgotten and the backlog starts with 1:19.
  const std::vector<Case> cases = {
      {{}, 300, {}, "1:300"},
      {{{41, 100}}, 300, {{41, 100}}, "1:40,101:300"},
      {{{1, 20}}, 80, {{1, 20}}, "21:80"},
      {{{101, 120}, {41, 100}, {1, 3}}, 300, {{1, 3}, {41, 120}}, "4:40,121:300"},
      {{{41, 100}}, 60, {{41, 60}}, "1:40"},
      {{{41, 100}}, 30, {}, "1:30"},
      {{{1, 300}}, 300, {{1, 300}}, ""},
      {{{5, 5}}, 6, {{5, 5}}, "1:4,6"},
      {{{41, 100}}, std::nullopt, {}, ""},
      {{{10, 11}, {20, 21}, {30, 31}, {40, 41}, {50, 51}, {60, 61}, {70, 71}, {80, 81}, {90, 91}},
       100,
       {{20, 21}, {30, 31}, {40, 41}, {50, 51}, {60, 61}, {70, 71}, {80, 81}, {90, 91}},
       "1:19,22:29,32:39,42:49,52:59,62:69,72:79,82:89,92:100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backlog);
    EXPECT_EQ(listed_ranges(c.ranges, c.ceiling), c.kept);
    // backlog_set gets the raw ranges, not the kept ones, so it has to sort, join, cut and cap
    // them itself. A ceiling of 0 gives an empty set.
    EXPECT_EQ(backlog_set(c.ceiling.value_or(0), c.ranges), c.backlog);
  }

  ImapCursor cursor;
  // The second range lies wholly above the ceiling of 3999, so writing drops it and keeps only
  // 100-200.
  cursor["INBOX"] = {3, 5120, 3999, {{100, 200}, {4000, 4100}}};
  auto text = write_cursor(cursor);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, R"({"INBOX":{"uidvalidity":3,"last_uid":5120,"backfill_ceiling":3999,"listed_below":[[100,200]]}})")
      << "none above the ceiling";
  EXPECT_EQ(read_cursor(*text).value().at("INBOX").listed_below, (std::vector<UidRange>{{100, 200}}));
  // Ranges that do not read are listed again rather than trusted; without a
  // ceiling there is nothing to read around.
  for (std::string bad : {R"([[5]])", R"([[9,5]])", R"([["a",5]])", R"({"a":1})"}) {
    // The bad shapes are a lone number, a reversed pair, a text bound and an object in place of
    // the list. Each costs only the ranges; the rest of the folder's entry still reads.
    auto read = read_cursor(R"({"INBOX":{"uidvalidity":3,"last_uid":50,"backfill_ceiling":40,"listed_below":)" + bad +
                            "}}");
    ASSERT_TRUE(read) << bad << ": " << read.error();
    EXPECT_TRUE(read->at("INBOX").listed_below.empty()) << bad;
  }
  auto bare = read_cursor(R"({"INBOX":{"uidvalidity":3,"last_uid":50,"listed_below":[[1,9]]}})");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->at("INBOX").listed_below.empty());
}

TEST(ImapCursorTest, GenerationPrefix) {
  // The closing colon keeps generation 5 from also matching ids of generation 51, which start with
  // "imap:a1:INBOX:51:".
  EXPECT_EQ(stale_generation_prefix("a1", "INBOX", 5), "imap:a1:INBOX:5:");
  EXPECT_EQ(stale_generation_prefix("a1", "Work:Projects", 4294967295u), "imap:a1:Work:Projects:4294967295:");
}

TEST(ImapFoldersTest, SentFolderChoice) {
  struct Case {
    std::vector<ListedFolder> folders;
    std::optional<std::string> sent;
  };
  // A \Sent mark beats any name, and the first marked folder wins. Otherwise known names are tried
  // by rank, not in listed order: "Sent" wins over an earlier "Sent Items". Names compare without
  // case, but the result keeps the server's spelling.
  const std::vector<Case> cases = {
      {{{"INBOX"}, {"Sent"}, {"Gesendet", true}}, "Gesendet"},
      {{{"INBOX"}, {"Gesendet", true}, {"Envoy&AOk-s", true}}, "Gesendet"},
      {{{"INBOX.Sent"}, {"sent items"}}, "sent items"},
      {{{"Sent Items"}, {"Sent"}}, "Sent"},
      {{{"SENT ITEMS"}}, "SENT ITEMS"},
      {{{"[gmail]/sent mail"}, {"Sent"}}, "[gmail]/sent mail"},
      {{{"INBOX/Sent"}, {"INBOX.Sent Messages"}}, "INBOX/Sent"},
      {{{"Archive/Sent"}, {"Sent "}, {"Sent Items Archive"}, {"Sentt"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string names;
    for (const auto& f : c.folders) names += "[" + f.name + (f.sent ? " \\Sent" : "") + "]";
    EXPECT_EQ(pick_sent_folder(c.folders), c.sent) << names;
  }
}

TEST(ImapFoldersTest, SentFolderNamesAndTheInbox) {
  for (std::string_view name : {"Sent", "sent items", "SENT ITEMS", "inbox.sent", "[Gmail]/Sent Mail"})
    EXPECT_TRUE(is_sent_folder_name(name)) << name;
  // The whole name has to match, so a known name inside a longer one does not count. "Gesendet"
  // fails here because only a \Sent mark can select it.
  for (std::string_view name : {"Sent Items Archive", "Archive/Sent", "Gesendet", "INBOX", "Sent\xc3\xa9", ""})
    EXPECT_FALSE(is_sent_folder_name(name)) << name;
  EXPECT_TRUE(is_inbox("inbox"));
  EXPECT_TRUE(is_inbox("INBOX"));
  EXPECT_FALSE(is_inbox("INBOX.Sent"));
}

TEST(ImapListingTest, TakeNewest) {
  struct Case {
    std::vector<std::uint32_t> uids;
    std::size_t limit;
    Newest want;
  };
  // The ceiling is the highest UID left out: from 9, 2, 7, 4 with limit 2, 7 and 9 are taken and 4
  // is the ceiling. With limit 0 it is 9. Repeats are removed before the limit applies, so 3, 3,
  // 2, 2, 1 still yields two different UIDs.
  const std::vector<Case> cases = {
      {{}, 1000, {{}, std::nullopt}},
      {{5, 1, 3}, 3, {{1, 3, 5}, std::nullopt}},
      {{5, 1, 3}, 10, {{1, 3, 5}, std::nullopt}},
      {{9, 2, 7, 4}, 2, {{7, 9}, 4}},
      {{9, 2, 7, 4}, 0, {{}, 9}},
      {{4294967295u, 1}, 1, {{4294967295u}, 1}},
      {{3, 3, 2, 2, 1}, 2, {{2, 3}, 1}},
  };
  for (const Case& c : cases) {
    Newest got = take_newest(c.uids, c.limit);
    EXPECT_EQ(got.uids, c.want.uids) << "limit " << c.limit;
    EXPECT_EQ(got.ceiling, c.want.ceiling) << "limit " << c.limit;
  }

  // UIDs 1 to 2500 with a limit of 1000 leave 1501 to 2500 for this pass and a ceiling of 1500 for
  // the backlog.
  std::vector<std::uint32_t> all(2500);
  for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i + 1;
  Newest first = take_newest(all, 1000);
  EXPECT_EQ(first.uids.front(), 1501u);
  EXPECT_EQ(first.uids.back(), 2500u);
  EXPECT_EQ(first.ceiling, 1500u);
  // Neighbouring UIDs are written out one by one here, whereas backlog_set writes them as a range
  // such as 1:3.
  EXPECT_EQ(uid_set({1, 2, 3}), "1,2,3");
  EXPECT_EQ(uid_set({}), "");
}

}  // namespace
}  // namespace ovel::ingest::imap
