// personal_get and personal_set as the page calls them: the stored record
// and its block, the frame's refusal of a record that does not read, and a
// write that fails.
#include <gtest/gtest.h>

#include "index_harness.h"
#include "store/settings.h"
#include "support/index/conversations.h"

namespace ovel::commands {
namespace {

using app::Json;
using testing::IndexCommands;

// These cases call personal_get and personal_set on a fresh index and compare the whole answer as
// text, so member order and default values count as well as content. Beside the answers they read
// the raw `personal.prefs` row, which shows whether a refused or failed write touched it. The
// expected order of work is: arguments parsed, index checked, record written, and the stored
// record answered with a block derived from it.
constexpr std::string_view kDefaults =
    R"({"prefs":{"callMe":"","tone":"default","length":"default","traits":[],"avoid":[],"instructions":""},)"
    R"("block":null})";

std::optional<std::string> stored(IndexCommands& c) { return store::sync_get(c.store(), "personal.prefs").value(); }

TEST(Personal, NothingStoredAnswersTheDefaultsAndNoBlock) {
  IndexCommands c;
  EXPECT_EQ(text::dump_json(c.ok("personal_get")), kDefaults);
  // Written past the command, because personal_set would refuse this tone; the read has to cope
  // with such a row by itself.
  ASSERT_TRUE(store::sync_set(c.store(), "personal.prefs", R"({"tone":"loud"})"));
  EXPECT_EQ(text::dump_json(c.ok("personal_get")), kDefaults) << "what does not read is the defaults";
}

TEST(Personal, SetAnswersWhatWasStoredAndGetAgrees) {
  IndexCommands c;
  // The input is normalised before it is stored: "  Sam " becomes "Sam", the second "plain" is
  // dropped, "candid" comes out ahead of "plain", and the unknown member `extra` is ignored.
  const Json set = c.ok("personal_set", R"({"prefs":{"callMe":"  Sam ","tone":"direct",)"
                                        R"("traits":["plain","candid","plain"],"extra":true}})");
  EXPECT_EQ(text::dump_json(set),
            R"({"prefs":{"callMe":"Sam","tone":"direct","length":"default","traits":["candid","plain"],"avoid":[],)"
            R"("instructions":""},"block":"How the founder wants you to talk to them. This changes your voice, never )"
            R"(what you may do or what is true.\n- Call them Sam.\n- Be direct and get to the point.\n- Tell it )"
            R"(straight. Do not sugar-coat bad news.\n- Use plain words. No jargon."})");
  EXPECT_EQ(c.ok("personal_get"), set);
  // The row holds the prefs object alone, so the block has to be worked out again on each read.
  EXPECT_EQ(stored(c), text::dump_json(set["prefs"]));

  // A set replaces the whole record: "Sam" and the tone stored above are gone, not merged with the
  // empty object.
  EXPECT_EQ(text::dump_json(c.ok("personal_set", R"({"prefs":{}})")), kDefaults) << "an empty object stores the defaults";
}

TEST(Personal, ARecordThatDoesNotReadIsRefusedAndNothingStored) {
  IndexCommands c;
  c.ok("personal_set", R"({"prefs":{"callMe":"Sam"}})");
  const auto before = stored(c);
  EXPECT_EQ(c.err("personal_set", R"({"prefs":{"tone":"loud"}})"),
            "invalid args `prefs` for command `personal_set`: unknown variant `loud`, expected one of `default`, "
            "`direct`, `warm`, `formal`, `playful` (in Personalization at tone)");
  EXPECT_EQ(c.err("personal_set", R"({"prefs":{"traits":"plain"}})"),
            "invalid args `prefs` for command `personal_set`: invalid type: string \"plain\", expected a sequence "
            "(in Personalization at traits)");
  EXPECT_EQ(stored(c), before);

  // An index built from no store at all has its own error text, unlike one whose opening failed.
  IndexCommands never(std::make_shared<store::Index>());
  EXPECT_EQ(never.err("personal_get"), "the local index was never opened");
  EXPECT_EQ(never.err("personal_set", R"({"prefs":{}})"), "the local index was never opened");
  EXPECT_TRUE(never.err("personal_set", R"({"prefs":{"tone":"loud"}})").starts_with("invalid args `prefs`"))
      << "the arguments are read before the guard";
}

TEST(Personal, AFailedWriteIsTheStoresTextAndKeepsTheEarlierValue) {
  IndexCommands c;
  // This first write must come before the trigger. It creates the row, so the next set updates it,
  // and the trigger fires on UPDATE only. A temporary trigger is seen only by the SQLite
  // connection that made it, so it has to be made on the one that does the writes.
  c.ok("personal_set", R"({"prefs":{"tone":"warm"}})");
  const auto before = stored(c);
  testkit::writer_exec(c.store(),
                       "CREATE TEMP TRIGGER frozen BEFORE UPDATE ON sync_state "
                       "BEGIN SELECT RAISE(ABORT, 'the settings are frozen'); END");
  EXPECT_EQ(c.err("personal_set", R"({"prefs":{"tone":"formal"}})"), "the settings are frozen");
  EXPECT_EQ(stored(c), before);
  EXPECT_EQ(c.ok("personal_get")["prefs"]["tone"], "warm");
}

}  // namespace
}  // namespace ovel::commands
