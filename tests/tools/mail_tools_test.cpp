// The mail and index tools over a real index, and `now` under a fake clock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "rt/clock.h"
#include "text/json.h"
#include "text/unicode.h"
#include "tools/mail_tools.h"
#include "tools_fixture.h"

namespace ovel::tools {
namespace {

using text::Json;

// Runs the mail tools over a real index and compares the text shown to the model, the short
// summary and the cited sources. SetUp adds an account, then each test stores messages with put or
// thread_of and calls a tool with the store and JSON arguments. Conversations are not created by
// hand: tests look up the chain of a stored message with chain_of and may attach a summary to it.
// The last test needs no index and checks `now` under a fixed clock.
class MailTools : public testing::ToolsTest {
 protected:
  void SetUp() override {
    // The base has to be set up first, since add_account relies on what it prepares.
    ToolsTest::SetUp();
    add_account();
  }
  // n messages of one thread, a minute apart from 09:00, ids m00.. in order.
  void thread_of(int n, const std::string& thread = "t", bool read = false) {
    // Minutes carry over into hours, so message 75 would be stamped 10:15 (9 + 75 / 60 and 75 %
    // 60). Times therefore rise in step with the numbers in the ids.
    std::vector<testing::Mail> mails;
    for (int i = 0; i < n; ++i)
      mails.push_back({.id = fmt::format("{}{:02}", thread, i),
                       .thread = thread,
                       .subject = "T",
                       .at = fmt::format("2026-02-01T{:02}:{:02}:00.000Z", 9 + i / 60, i % 60),
                       .snippet = "s",
                       .read = read});
    put(mails);
  }
  // Counts line breaks and adds one for the last line, which has none; empty text would count as
  // 1.
  std::size_t lines(const Outcome& o) { return static_cast<std::size_t>(std::ranges::count(o.text, '\n')) + 1; }
};

TEST_F(MailTools, ListMailLimitsAreClampedOrDefaulted) {
  // More messages than the largest limit, so the 100 seen for a limit of 500 comes from the clamp
  // and not from a shortage of mail.
  thread_of(120, "a");
  // Zero is raised to 1 and 500 is cut to 100, but a negative number, a fraction or no limit at
  // all gives 10.
  const std::pair<Json, std::size_t> cases[] = {
      {Json{{"limit", 0}}, 1},      {Json{{"limit", 500}}, 100}, {Json{{"limit", "10"}}, 10},
      {Json{{"limit", -3}}, 10},    {Json{{"limit", 2.5}}, 10},  {Json{{"limit", 37}}, 37},
      {Json::object(), 10},
  };
  for (const auto& [args, n] : cases) {
    const Outcome o = index_list_mail(store(), args);
    EXPECT_EQ(o.sources.size(), n) << args.dump();
    EXPECT_EQ(lines(o), n) << args.dump();
    EXPECT_EQ(o.summary, fmt::format("read {} message(s)", n));
  }
}

TEST_F(MailTools, ListMailLinesAndPreviews) {
  // m1 has no subject or sender name and a body full of uneven white space; m2 has only a snippet.
  // Between them they cover the fallbacks for the line and for the preview.
  put({{.id = "m1", .subject = std::nullopt, .from = "bo@client.example", .at = "2026-02-01T10:00:00.000Z",
        .body = "\n\n   Dear Ana,\n\n\t\tthe   contract\n\n\n" + std::string(300, 'x'), .state = "available"},
       {.id = "m2", .subject = "Re", .name = "Ana Lima", .at = "2026-02-02T10:00:00.000Z", .snippet = "Yes"}});
  const Outcome plain = index_list_mail(store(), Json::object());
  EXPECT_EQ(plain.text,
            "m2 | 2026-02-02T10:00:00.000Z | Ana Lima | Re\n"
            "m1 | 2026-02-01T10:00:00.000Z | bo@client.example | (no subject)");
  // Sources follow the order of the lines, newest first, and carry the same placeholder for a
  // missing subject.
  EXPECT_EQ(plain.sources.at(1), (Source{"message", "m1", "(no subject)", "2026-02-01T10:00:00.000Z"}));

  const Outcome previewed = index_list_mail(store(), Json{{"preview", true}});
  // Runs of white space become one blank and the text is cut at 220 characters: the opening words
  // and their blank take 23, which leaves room for 197 of the x's.
  const std::string expected_preview = ("Dear Ana, the contract " + std::string(300, 'x')).substr(0, 220);
  EXPECT_EQ(previewed.text, "m2 | 2026-02-02T10:00:00.000Z | Ana Lima | Re\n    Yes\n"
                            "m1 | 2026-02-01T10:00:00.000Z | bo@client.example | (no subject)\n    " +
                                expected_preview);
}

TEST_F(MailTools, NothingUnreadIsNoMessagesIndexed) {
  thread_of(3, "t", /*read=*/true);
  const Outcome o = index_list_mail(store(), Json{{"unread_only", true}});
  // The index does hold mail here. An empty result from the filter is worded like an empty index,
  // and it is a success.
  EXPECT_EQ(o, Outcome::done("No messages indexed.", "mail: nothing indexed"));
  EXPECT_TRUE(o.ok);
}

TEST_F(MailTools, ReadableTextByWhatIsStored) {
  // A stored body wins over the snippet, and the snippet over a placeholder. With neither, the
  // state picks the sentence, and `not_found` gets the same one as a message with no special
  // state.
  const std::pair<testing::Mail, std::string> cases[] = {
      {{.id = "body", .snippet = "snip", .body = "the body", .state = "available"}, "the body"},
      {{.id = "snippet", .snippet = "snip"}, "snip"},
      {{.id = "none"}, "(the text of this message has not been fetched yet)"},
      {{.id = "never", .state = "never_stored"}, "(this message has no stored text)"},
      {{.id = "purged", .state = "purged"},
       "(the text of this message is not on this machine: Ovel deleted its copy on schedule before it was "
       "indexed)"},
      {{.id = "sealed", .state = "encrypted"}, "(the text of this message is encrypted)"},
      {{.id = "odd", .state = "not_found"}, "(the text of this message has not been fetched yet)"},
  };
  for (const auto& [mail, text] : cases) {
    put({mail});
    const Outcome o = index_read_mail(store(), Json{{"id", mail.id}});
    ASSERT_TRUE(o.ok) << o.text;
    EXPECT_TRUE(o.text.ends_with("\n\n" + text)) << mail.id << ": " << o.text;
  }
}

TEST_F(MailTools, ReadMailWritesTheHeaders) {
  put({{.id = "m1", .subject = "Lunch", .from = "a@x", .at = "2026-02-01T10:00:00.000Z", .body = "Hi.",
        .state = "available", .to = {"me@founder.example", "bo@x"}}});
  const Outcome o = index_read_mail(store(), Json{{"id", "m1"}});
  // With no sender name the address still follows its usual blank, hence the two blanks after
  // `From:`.
  EXPECT_EQ(o.text, "From:  <a@x>\nTo: me@founder.example, bo@x\nSubject: Lunch\nReceived: 2026-02-01T10:00:00.000Z\n\nHi.");
  EXPECT_EQ(o.summary, "read \u201cLunch\u201d");
  EXPECT_EQ(o.sources.size(), 1u);
  EXPECT_EQ(index_read_mail(store(), Json{{"id", "nope"}}), Outcome::err("no message with id `nope`"));
  // A missing id is treated as an empty one, so the sentence shows an empty pair of backticks.
  EXPECT_EQ(index_read_mail(store(), Json::object()), Outcome::err("no message with id ``"));
}

TEST_F(MailTools, SearchMail) {
  put({{.id = "m1", .subject = "Contract", .from = "bo@x", .name = "Bo", .at = "2026-02-01T10:00:00.000Z",
        .body = "Please sign\nthe contract\nby Monday", .state = "available"}});
  EXPECT_EQ(index_search_mail(store(), Json{{"query", "   "}}), Outcome::err("search needs a query"));
  EXPECT_EQ(index_search_mail(store(), Json::object()), Outcome::err("search needs a query"));
  // Two quote marks are not blank, so the query passes the first check. It holds no words to find,
  // and the answer is a successful search with no hits rather than an error.
  EXPECT_EQ(index_search_mail(store(), Json{{"query", "\"\""}}),
            Outcome::done("Nothing matches `\"\"`. Try fewer words, or list_chains to see what is there.",
                          "searched for \u201c\"\"\u201d: nothing"));
  // In the stored body these words are split by a newline, so the hit also shows that the excerpt
  // is flattened to one line.
  const Outcome hit = index_search_mail(store(), Json{{"query", "sign the contract"}});
  ASSERT_TRUE(hit.ok) << hit.text;
  EXPECT_TRUE(hit.text.starts_with("m1 | 2026-02-01T10:00:00.000Z | Bo | Contract\n    ")) << hit.text;
  EXPECT_EQ(std::ranges::count(hit.text, '\n'), 1) << "the excerpt is on one line: " << hit.text;
  EXPECT_EQ(hit.summary, "searched for \u201csign the contract\u201d: 1 hit(s)");
  EXPECT_EQ(hit.sources, (std::vector<Source>{{"message", "m1", "Contract", "2026-02-01T10:00:00.000Z"}}));
}

TEST_F(MailTools, ListChainsIndentsEveryLineOfASummary) {
  EXPECT_EQ(list_chains(store(), Json::object()),
            Outcome::done("No conversations indexed yet. The founder may not have synced their mail.",
                          "chains: none yet"));
  put({{.id = "a1", .thread = "a", .subject = "Budget", .at = "2026-02-02T10:00:00.000Z"},
       {.id = "b1", .thread = "b", .subject = "Hiring", .at = "2026-02-01T10:00:00.000Z"}});
  // Only the first conversation gets a summary, so one listing shows both forms: each summary line
  // indented by four blanks, and the placeholder for the other.
  ASSERT_TRUE(store::set_summary(store(), chain_of("a1"), "They want\nthe budget\nby Friday.",
                                 "2026-02-02T10:00:00.000Z", "m"));
  const Outcome o = list_chains(store(), Json::object());
  EXPECT_EQ(o.text, fmt::format("{} | Budget | 1 message(s) | last 2026-02-02T10:00:00.000Z\n"
                                "    They want\n    the budget\n    by Friday.\n\n"
                                "{} | Hiring | 1 message(s) | last 2026-02-01T10:00:00.000Z\n"
                                "    (not summarised yet)",
                                chain_of("a1"), chain_of("b1")));
  EXPECT_EQ(o.summary, "read 2 conversation(s)");
  EXPECT_EQ(o.sources.at(0), (Source{"chain", chain_of("a1"), "Budget", "2026-02-02T10:00:00.000Z"}));
}

TEST_F(MailTools, ReadChainShowsTheOldestSixty) {
  // Fifteen messages more than are shown. The cut keeps the oldest, t00 to t59, so the latest ones
  // are those left out.
  thread_of(75);
  const std::string id = chain_of("t00");
  const Outcome o = read_chain(store(), Json{{"id", id}});
  ASSERT_TRUE(o.ok) << o.text;
  EXPECT_EQ(o.summary, "read \u201cT\u201d (60 messages)");
  ASSERT_EQ(o.sources.size(), 60u);
  EXPECT_EQ(o.sources.front().id, "t00");
  EXPECT_EQ(o.sources.back().id, "t59");
  // Without a summary the text begins directly with the first message; the two headings appear
  // only once a summary is stored, as checked next.
  EXPECT_TRUE(o.text.starts_with("\n---  <ana@example.com> \u2014 2026-02-01T09:00:00.000Z \u2014 T\ns\n")) << o.text;

  ASSERT_TRUE(store::set_summary(store(), id, "A long thread.", "2026-02-01T09:00:00.000Z", "m"));
  EXPECT_TRUE(read_chain(store(), Json{{"id", id}}).text.starts_with("SUMMARY:\nA long thread.\n\nMESSAGES:\n\n--- "));
  EXPECT_EQ(read_chain(store(), Json{{"id", "nope"}}), Outcome::err("no conversation with id `nope`"));
}

TEST_F(MailTools, HistoryWithTrimsAndComparesWithoutCase) {
  // The message `upper` has the address as both sender and recipient, in different case. It must
  // appear once, as coming from them.
  put({{.id = "in", .subject = "Hi", .from = "ana@example.com", .at = "2026-02-01T10:00:00.000Z", .snippet = "a"},
       {.id = "upper", .subject = "Note", .from = "ANA@Example.com", .at = "2026-02-02T10:00:00.000Z",
        .snippet = "b", .state = "available", .to = {"ana@example.com"}},
       {.id = "out", .subject = "Re: Hi", .from = "me@founder.example", .at = "2026-02-03T10:00:00.000Z",
        .snippet = "c", .state = "available", .to = {"Ana@example.com"}}});
  const Outcome o = history_with(store(), Json{{"email", "  ana@example.com "}});
  EXPECT_EQ(o.text,
            "you \u2192 | 2026-02-03T10:00:00.000Z | Re: Hi | c\n"
            "\u2190 them | 2026-02-02T10:00:00.000Z | Note | b\n"
            "\u2190 them | 2026-02-01T10:00:00.000Z | Hi | a");
  // The address is trimmed for the search, but the summary repeats it as typed, with its blanks.
  EXPECT_EQ(o.summary, "history with   ana@example.com : 3 message(s)");
  EXPECT_EQ(history_with(store(), Json{{"email", " "}}), Outcome::err("history_with needs an email address"));
  EXPECT_EQ(history_with(store(), Json{{"email", "zed@x"}}),
            Outcome::done("No messages to or from zed@x on this machine.", "history with zed@x: nothing"));
}

TEST(Now, NamesTheLocalWeekdayAcrossMidnight) {
  const date::time_zone* kiritimati = text::find_zone("Pacific/Kiritimati");
  ASSERT_NE(kiritimati, nullptr);
  // Kiritimati is 14 hours ahead of UTC, so 23:30 on Wednesday 12 March is 13:30 on Thursday the
  // 13th there. A weekday taken from the UTC date would be wrong.
  rt::FakeClock clock(*text::parse_rfc3339("2025-03-12T23:30:00Z"), kiritimati);
  // Declared after the clock it refers to, so it is undone before that clock is destroyed.
  rt::ScopedClock scoped(clock);
  EXPECT_EQ(now(), Outcome::done("2025-03-13 13:30 (local). 2025-03-12T23:30:00Z (UTC). Day of week: Thursday.",
                                 "checked the date"));
}

}  // namespace
}  // namespace ovel::tools
