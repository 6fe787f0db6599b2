// Dispatch of one tool call: the offer test, the gates, the fall-through
// sentences, lenient arguments, and the citation records.
#include <gtest/gtest.h>

#include "auth/state.h"
#include "text/json.h"
#include "tools/dispatch.h"
#include "tools_fixture.h"

namespace ovel::tools {
namespace {

namespace fs = std::filesystem;
using agents::Tier;
using text::Json;

// Sends single tool calls through dispatch_raw and checks which answer comes back at each stage. A
// name has to be in the Toolset first, then the gate for that tool must be met by the context, and
// only then does the handler run; a call that fails a gate falls through to a sentence that
// depends on whether a folder is attached. The tests steer this by changing the store, sign-in,
// scopes and folder in the shared context_. The last test stands apart and checks how citation
// sources are written as JSON.
class Dispatch : public testing::ToolsTest {
 protected:
  // Fills the set by hand instead of through assemble, so a test can offer tools whose gates the
  // context does not meet. The names are views and own no text; the callers pass literals.
  Toolset offering(std::vector<std::string_view> names, Tier tier = Tier::pipeline) {
    Toolset set;
    set.names = std::move(names);
    set.tier = tier;
    return set;
  }
  workspace::Workspace folder() {
    // The directory has to exist before it is opened, as the result is dereferenced unchecked.
    fs::create_directories(dir_ / "folder");
    return *workspace::Workspace::open((dir_ / "folder").string());
  }
};

TEST_F(Dispatch, RefusesWhatWasNotOffered) {
  context_.store = &store();
  const Toolset corpus = Toolset::assemble(Tier::corpus, context_);
  struct Case {
    Toolset set;
    const char* name;
    const char* sentence;
  };
  // Names are compared with case, so `List_mail` is refused. The last case shows that even `now`
  // has to be offered, and that the tier in the sentence comes from the set.
  const Case cases[] = {
      {corpus, "Fetch_url", "`Fetch_url` is not available to this agent (tier `corpus`)"},
      {corpus, "fetch_url", "`fetch_url` is not available to this agent (tier `corpus`)"},
      {corpus, "List_mail", "`List_mail` is not available to this agent (tier `corpus`)"},
      {offering({}, Tier::reach), "now", "`now` is not available to this agent (tier `reach`)"},
  };
  for (const Case& c : cases) {
    const Outcome o = dispatch_raw(c.set, context_, c.name, Json::object());
    EXPECT_EQ(o, Outcome::err(c.sentence)) << c.name;
    EXPECT_EQ(o.text, std::string("Error: ") + c.sentence);
    EXPECT_FALSE(o.ok);
  }
}

TEST_F(Dispatch, AGateNotMetFallsThroughToTheFolderSentences) {
  context_.store = nullptr;
  const Toolset set = offering({"list_mail", "list_events", "read_task", "fetch_url", "read_file"});
  EXPECT_EQ(dispatch_raw(set, context_, "list_mail", Json::object()).summary, "`list_mail` needs an attached folder");
  context_.folder = folder();
  // The same call with the store still missing changes its sentence once a folder is attached: the
  // folder is no longer what is lacking, so the name is reported as unknown.
  EXPECT_EQ(dispatch_raw(set, context_, "list_mail", Json::object()).summary, "there is no tool called `list_mail`");

  auth::AuthState auth;
  context_.auth = &auth;
  // A sign-in with the tasks scope does not open list_events, so it falls through like a tool with
  // no sign-in.
  context_.scopes = {"ovel.tasks.read"};
  context_.folder.reset();
  EXPECT_EQ(dispatch_raw(set, context_, "list_events", Json::object()).summary,
            "`list_events` needs an attached folder");
  // The folder tools' gate is the folder itself.
  EXPECT_EQ(dispatch_raw(set, context_, "read_file", Json::object()).summary, "`read_file` needs an attached folder");
}

TEST_F(Dispatch, NowAndCreateAgentRunWithTheIndexClosed) {
  context_.store = nullptr;
  const Toolset set = offering({"now", "create_agent"});
  const Outcome now = dispatch_raw(set, context_, "now", Json::object());
  EXPECT_TRUE(now.ok);
  EXPECT_EQ(now.summary, "checked the date");
  // create_agent is reached and gives its own sentence, not a fall-through.
  EXPECT_EQ(dispatch_raw(set, context_, "create_agent", Json::object()).summary,
            "creating agents needs the local index and an acting agent");
}

TEST_F(Dispatch, ArgumentsThatAreNotAnObjectReadAsAbsent) {
  // m2 is already read, so if the string "unread_only" or the array were taken as a filter, the
  // list would lose it and differ from the plain one.
  add_account();
  put({{.id = "m1", .subject = "One", .at = "2026-02-01T10:00:00.000Z"},
       {.id = "m2", .subject = "Two", .at = "2026-02-02T10:00:00.000Z", .read = true}});
  const Toolset set = offering({"list_mail", "read_mail"});
  const Outcome as_object = dispatch_raw(set, context_, "list_mail", Json::object());
  for (const Json& args : {Json::array({true, 1}), Json("unread_only"), Json(nullptr)}) {
    EXPECT_EQ(dispatch_raw(set, context_, "list_mail", args), as_object) << args.dump();
    EXPECT_EQ(dispatch_raw(set, context_, "read_mail", args).summary, "no message with id ``");
  }
}

TEST_F(Dispatch, AHandlerThatThrowsGivesTheFailureOfItsText) {
  add_account();
  put({{.id = "m1"}});
  // A reader taken on this thread makes the store's next hold of its own
  // throw (the lock is not re-entrant).
  auto held = store().read();
  // The reader stays alive until the end of the test, so it is still held when the handler asks
  // for its own.
  ASSERT_TRUE(held);
  const Outcome o = dispatch_raw(offering({"list_mail"}), context_, "list_mail", Json::object());
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.text, "Error: " + o.summary);
  EXPECT_EQ(o.summary, "this thread already holds a reader of this index");
}

// The JSON is compared as text, which pins the key order; sorted by name, `id` would come before
// `kind`.
TEST(Sources, AreWrittenInDeclaredOrderWithWhenAsNull) {
  store::StoredMessage m;
  m.id = "m1";
  m.received_at = "2026-02-01T10:00:00.000Z";
  // The raw string needs its own delimiter because the label ends in a parenthesis followed by a
  // quote, which would close a plain one early.
  EXPECT_EQ(text::Json(message_source(m)).dump(),
            R"x({"kind":"message","id":"m1","label":"(no subject)","when":"2026-02-01T10:00:00.000Z"})x");
  EXPECT_EQ((text::Json(Source{"chain", "c1", "T", std::nullopt}).dump()),
            R"({"kind":"chain","id":"c1","label":"T","when":null})");
}

}  // namespace
}  // namespace ovel::tools
