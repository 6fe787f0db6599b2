// The prepared-draft and style commands as the page calls them: the mailbox
// scope, the drafts shown and their order, the founder's edit and dismissal,
// and the style switch with its preview and exclusions.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/prepared.h"
#include "index_harness.h"
#include "prepared/drafts.h"
#include "rt/clock.h"
#include "store/settings.h"
#include "support/golden.h"
#include "support/index/conversations.h"
#include "text/time.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

constexpr std::string_view kFounder = "me@founder.example";
const std::string kProse = "Thanks Ann, the deck is attached and I am happy to talk it through on Friday.";

class PreparedCommandsTest : public ::testing::Test {
 protected:
  void sql(const std::string& s) { testkit::writer_exec(index_.store(), s); }
  std::string read(const std::string& s) { return testkit::read_text(index_.store(), s); }
  void scope(std::string_view account) {
    ASSERT_TRUE(store::sync_set(index_.store(), "account.id", account));
  }
  // A draft row of mailbox `account` as the prepare pass leaves it.
  void draft(std::string_view id, std::string_view state, std::string_view updated_at,
             std::string_view account = "M", bool edited = false) {
    sql(fmt::format("INSERT INTO prepared_drafts ({}) VALUES ('{}', '{}', 'c-{}', 'm-{}', 'rev-{}', '{}', "
                    "'ann@partner.example', 'Re: Deck', 'Body', NULL, NULL, {}, NULL, 0, 'gemma3:4b', NULL, "
                    "'2026-02-01T08:00:00.000Z', '{}')",
                    ovel::prepared::kColumns, id, account, id, id, id, state,
                    edited ? "'2026-02-02T08:00:00.000Z'" : "NULL", updated_at));
  }
  void sent(std::string_view id, std::string_view at, std::string_view account = "M") {
    testkit::put_mail(index_.store(), testkit::StoredMail{.id = std::string(id),
                                                          .chain_id = fmt::format("c-{}", id),
                                                          .account = std::string(account),
                                                          .from_email = std::string(kFounder),
                                                          .to_emails = "ann@partner.example",
                                                          .subject = "Deck",
                                                          .body = kProse,
                                                          .received_at = std::string(at),
                                                          .direction = "out"});
  }
  std::vector<std::string> listed() {
    std::vector<std::string> ids;
    for (const Json& d : index_.ok("prepared_list")) ids.push_back(d["obligationId"].get<std::string>());
    return ids;
  }

  rt::FakeClock clock_{*text::parse_rfc3339("2026-03-01T10:00:00.000Z")};
  rt::ScopedClock scoped_{clock_};
  IndexCommands index_;
};

TEST_F(PreparedCommandsTest, AClosedIndexAndNoMailboxAnswerAsTheyShould) {
  IndexCommands closed(std::make_shared<store::Index>(Result<store::Store>(fail(std::string("cannot open it")))));
  for (const auto& [name, args] : std::vector<std::pair<std::string, std::string>>{
           {"prepared_list", "{}"},
           {"prepared_edit", R"({"id":"o1","subject":"s","body":"b"})"},
           {"prepared_dismiss", R"({"id":"o1"})"},
           {"style_status", "{}"},
           {"style_set_enabled", R"({"on":true})"},
           {"style_exclude", R"({"id":"m1"})"}})
    EXPECT_EQ(closed.err(name, args), "cannot open it") << name;

  // Drafts and sent mail of some mailbox, but no mailbox is the scope and no
  // own address is known.
  draft("o1", "prepared", "2026-02-03T08:00:00.000Z", "");
  EXPECT_EQ(index_.ok("prepared_list"), Json::array());
  EXPECT_EQ(index_.ok("style_status").dump(), R"({"enabled":false,"available":0,"preview":[]})");
}

TEST_F(PreparedCommandsTest, TheFiveNewestDraftsOfTheMailboxAndWhatTheFounderDoes) {
  scope("M");
  for (int i = 1; i <= 5; ++i) draft(fmt::format("o{}", i), "prepared", fmt::format("2026-02-0{}T08:00:00.000Z", i));
  draft("o0b", "prepared", "2026-02-05T08:00:00.000Z");  // ties o5: by id, o0b first
  draft("o-old", "prepared", "2026-01-01T08:00:00.000Z");
  draft("x1", "prepared", "2026-02-09T08:00:00.000Z", "other");
  draft("inv", "invalidated", "2026-02-08T08:00:00.000Z");
  draft("inv-edited", "invalidated", "2026-02-07T08:00:00.000Z", "M", true);
  draft("failed", "failed", "2026-02-09T08:00:00.000Z");
  EXPECT_EQ(listed(), (std::vector<std::string>{"inv-edited", "o0b", "o5", "o4", "o3"}));

  // The founder edits the unedited invalidated draft: it is shown from then
  // on (updated now, so first) and stays invalidated.
  EXPECT_EQ(index_.ok("prepared_edit", R"({"id":"inv","subject":"Re: Mine","body":"My words"})"), Json(nullptr));
  const Json first = index_.ok("prepared_list")[0];
  EXPECT_EQ(first["obligationId"], "inv");
  EXPECT_EQ(first["state"], "invalidated");
  EXPECT_EQ(first["subject"], "Re: Mine");
  EXPECT_EQ(first["body"], "My words");
  EXPECT_EQ(first["editedAt"], "2026-03-01T10:00:00.000Z");

  // A dismissal records the revision put away, and a dismissed or failed
  // draft can no longer be edited; an unknown id dismisses nothing.
  EXPECT_EQ(index_.ok("prepared_dismiss", R"({"id":"o5"})"), Json(nullptr));
  EXPECT_EQ(read("SELECT state || ' ' || dismissed_revision FROM prepared_drafts WHERE obligation_id = 'o5'"),
            "dismissed rev-o5");
  for (const char* id : {"o5", "failed", "nobody"})
    EXPECT_EQ(index_.err("prepared_edit", fmt::format(R"({{"id":"{}","subject":"s","body":"b"}})", id)),
              "that draft is no longer here to edit")
        << id;
  EXPECT_EQ(read("SELECT body FROM prepared_drafts WHERE obligation_id = 'o5'"), "Body");
  EXPECT_EQ(index_.ok("prepared_dismiss", R"({"id":"nobody"})"), Json(nullptr));
  EXPECT_EQ(read("SELECT COUNT(*) FROM prepared_drafts"), "11");
}

TEST_F(PreparedCommandsTest, EachDraftNamesItsRecipientAsTheirMailInTheConversationDoes) {
  scope("M");
  draft("named", "prepared", "2026-02-03T08:00:00.000Z");
  draft("blank", "prepared", "2026-02-02T08:00:00.000Z");
  draft("elsewhere", "prepared", "2026-02-01T08:00:00.000Z");
  auto mail = [&](std::string id, std::string chain, std::string from, std::string at, std::string name) {
    testkit::put_mail(index_.store(), testkit::StoredMail{.id = id, .chain_id = chain, .account = "M",
                                                          .from_email = from, .received_at = at});
    sql(fmt::format("UPDATE messages SET from_name = '{}' WHERE id = '{}'", name, id));
  };
  // Ann wrote twice in the first conversation, newest under her full name and
  // her address in capitals; the founder's later message there is not hers.
  mail("n1", "c-named", "ann@partner.example", "2026-01-10T08:00:00.000Z", "Ann");
  mail("n2", "c-named", "Ann@Partner.Example", "2026-01-11T08:00:00.000Z", " Ann Lee ");
  mail("n3", "c-named", std::string(kFounder), "2026-01-12T08:00:00.000Z", "Me Myself");
  // In the second she wrote under a blank name only; the third conversation
  // has none of her mail, though another one has it under a name.
  mail("b1", "c-blank", "ann@partner.example", "2026-01-10T08:00:00.000Z", "  ");
  mail("e1", "c-other", "ann@partner.example", "2026-01-10T08:00:00.000Z", "Ann Elsewhere");

  const Json listed = index_.ok("prepared_list");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["obligationId"], "named");
  EXPECT_EQ(listed[0]["toName"], "Ann Lee");
  EXPECT_EQ(listed[1]["toName"], nullptr);
  EXPECT_EQ(listed[2]["toName"], nullptr);
  // The name follows the draft's own keys.
  std::vector<std::string> keys;
  for (const auto& item : listed[0].items()) keys.push_back(item.key());
  EXPECT_EQ(keys.front(), "obligationId");
  EXPECT_EQ(keys.back(), "toName");
}

TEST_F(PreparedCommandsTest, StyleStatusTheSwitchAndExclusions) {
  scope("M");
  sent("s1", "2026-02-01T08:00:00.000Z");
  sent("s2", "2026-02-02T08:00:00.000Z");
  sent("s-other", "2026-02-03T08:00:00.000Z", "other");

  // Learning off still counts and previews the samples; only exactly "1" is on.
  for (const char* value : {"true", "0", "on"}) {
    ASSERT_TRUE(store::sync_set(index_.store(), "style.enabled", value));
    const Json status = index_.ok("style_status");
    EXPECT_EQ(status["enabled"], false) << value;
    EXPECT_EQ(status["available"], 2) << value;
    ASSERT_EQ(status["preview"].size(), 2u) << value;
    EXPECT_EQ(status["preview"][0]["messageId"], "s2");
  }
  EXPECT_EQ(index_.ok("style_set_enabled", R"({"on":true})"), Json(nullptr));
  EXPECT_EQ(read("SELECT value FROM sync_state WHERE key = 'style.enabled'"), "1");
  EXPECT_EQ(index_.ok("style_status")["enabled"], true);
  EXPECT_EQ(index_.ok("style_set_enabled", R"({"on":false})"), Json(nullptr));
  EXPECT_EQ(read("SELECT value FROM sync_state WHERE key = 'style.enabled'"), "0");
  EXPECT_FALSE(index_.err("style_set_enabled", R"({"on":"yes"})").empty());

  // An exclusion keeps its first time and takes the message out of the pool.
  EXPECT_EQ(index_.ok("style_exclude", R"({"id":"s2"})"), Json(nullptr));
  clock_.advance(std::chrono::hours(1));
  EXPECT_EQ(index_.ok("style_exclude", R"({"id":"s2"})"), Json(nullptr));
  EXPECT_EQ(read("SELECT group_concat(message_id || ' ' || at) FROM style_exclusions"),
            "s2 2026-03-01T10:00:00.000Z");
  const Json status = index_.ok("style_status");
  EXPECT_EQ(status["available"], 1);
  EXPECT_EQ(status["preview"][0]["messageId"], "s1");
}

TEST(StyleStatusJson, MatchesItsGoldenFile) {
  const auto dir = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";
  testkit::expect_golden(dir, "StyleStatus",
                         prepared::StyleStatus{.enabled = true,
                                               .available = 12,
                                               .preview = {style::Sample{.message_id = "m1",
                                                                         .to = {"ann@partner.example"},
                                                                         .subject = std::nullopt,
                                                                         .received_at = "2026-02-01T08:00:00.000Z",
                                                                         .text = kProse}}});
}

}  // namespace
}  // namespace ovel::commands
