// The argument schemas, the toolset offered in each context, and the small
// lookups around it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "auth/state.h"
#include "model/cli/locate.h"
#include "support/script_tool.h"
#include "support/temp_home.h"
#include "tools/schemas.h"
#include "tools/table.h"
#include "tools_fixture.h"

namespace ovel::tools {
namespace {

namespace fs = std::filesystem;
using agents::Tier;

// Keeps the order of the names, so a comparison with the result checks the order of the toolset as
// well as its members.
std::string joined(const Toolset& set) {
  std::string out;
  for (std::string_view n : set.names) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

// The golden file holds one line per name: the name, a tab, the compact
// schema, written from the argument table by hand.
TEST(Parameters, EveryNameGivesItsSchemaByteForByte) {
  std::ifstream in(OVEL_TEST_SOURCE_DIR "/golden/parameters.txt");
  ASSERT_TRUE(in);
  std::string line;
  int names = 0;
  while (std::getline(in, line)) {
    // Splits at the first tab. The assertion has to come before the substr calls: with npos, tab +
    // 1 wraps to 0 and the whole line would pass as the schema.
    const auto tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const std::string name = line.substr(0, tab);
    EXPECT_EQ(parameters(name).dump(), line.substr(tab + 1)) << "name `" << name << "`";
    ++names;
  }
  // An empty or shortened golden file would pass the loop without complaint; the count catches
  // that. It has to change together with the number of lines in the file.
  EXPECT_EQ(names, 30);
}

TEST(Parameters, EachCallGivesAFreshValue) {
  nlohmann::json first = parameters("list_mail");
  // Empties the caller's copy. If calls shared one value, the second would show 0 properties
  // instead of 3.
  first["properties"].clear();
  EXPECT_EQ(parameters("list_mail")["properties"].size(), 3u);
}

class Assembly : public testing::ToolsTest {
 protected:
  void SetUp() override {
    ToolsTest::SetUp();
    // Whether a Claude tool or a search key is found must depend on the test alone. The override
    // and the key reader are set through free functions and outlive a fixture, so they are reset
    // here and again in TearDown.
    home_.isolate_path();
    set_claude_override(std::nullopt);
    set_web_search_key_reader(nullptr);
    fs::create_directories(dir_ / "folder");
    auto w = workspace::Workspace::open((dir_ / "folder").string());
    ASSERT_TRUE(w) << w.error();
    // Opened for each test but not yet offered: the folder tools appear only once a test copies it
    // into context_.folder.
    folder_.emplace(*w);
  }
  void TearDown() override {
    set_web_search_key_reader(nullptr);
    set_claude_override(std::nullopt);
  }

  // Store, folder, sign-in with every scope, a Claude tool, a qualifying agent.
  void everything() {
    // The context holds plain pointers to auth_ and cos_, which is why both are members and not
    // locals of this method. No search key is set, so search_web is offered on the strength of the
    // Claude script alone.
    context_.folder = folder_;
    context_.auth = &auth_;
    context_.scopes = {"ovel.tasks.read", "ovel.tasks.write", "ovel.contacts.read", "ovel.brief.read",
                       "ovel.calendar.read"};
    claude_.emplace(home_.bin(), "claude", "exit 0");
    cos_ = agent("cos", Tier::pipeline, 0);
    context_.agent = &cos_;
  }

  // Has to stay above tuning_, whose initializer reads home_.root(); members are initialized in
  // the order they are declared.
  testkit::TempHome home_;
  ScopedTuning tuning_{Tuning{.system_root = home_.root() / "sys"}};
  std::optional<workspace::Workspace> folder_;
  std::optional<testkit::ScriptTool> claude_;
  auth::AuthState auth_;
  agents::Agent cos_;
};

TEST_F(Assembly, AChatWithoutAgentSignInKeyOrClaudeTool) {
  context_.folder = folder_;
  const Toolset set = Toolset::assemble(Tier::pipeline, context_);
  // Four things are absent, each for its own reason: the cloud tools without sign-in, search_web
  // without a key or a Claude tool, ask_claude without that tool, and create_agent without an
  // agent.
  EXPECT_EQ(joined(set),
            "list_mail, read_mail, search_mail, list_chains, read_chain, history_with, now, read_memory, remember, "
            "fetch_url, list_files, read_file, write_doc, read_doc, list_docs");
  EXPECT_EQ(set.tier, Tier::pipeline);
  // Names and schemas run in parallel, so one index serves both: 0 is list_mail and 6 is now.
  ASSERT_EQ(set.schemas.size(), set.names.size());
  EXPECT_EQ(set.schemas[6].dump(),
            R"({"function":{"description":"Today's date and the current time. Call this before reasoning about )"
            R"(anything dated — you do not otherwise know what day it is.","name":"now","parameters":)"
            R"({"properties":{},"type":"object"}},"type":"function"})");
  EXPECT_EQ(set.schemas[0]["function"]["parameters"], parameters("list_mail"));
}

TEST_F(Assembly, TheTierCapsWhatEverythingElseAllows) {
  // The context stays the same for all three calls, so the differences come from the tier. Reach
  // adds the two web tools to corpus, and pipeline adds the folder tools and ask_claude;
  // create_agent stays last throughout.
  everything();
  const std::string rows_1_to_17 =
      "list_mail, read_mail, search_mail, list_chains, read_chain, history_with, now, read_memory, remember, "
      "list_tasks, read_task, create_task, update_task, list_people, read_person, read_brief, list_events";
  EXPECT_EQ(joined(Toolset::assemble(Tier::corpus, context_)), rows_1_to_17 + ", create_agent");
  EXPECT_EQ(joined(Toolset::assemble(Tier::reach, context_)), rows_1_to_17 + ", search_web, fetch_url, create_agent");
  EXPECT_EQ(joined(Toolset::assemble(Tier::pipeline, context_)),
            rows_1_to_17 +
                ", search_web, fetch_url, list_files, read_file, write_doc, read_doc, list_docs, ask_claude, "
                "create_agent");
}

TEST_F(Assembly, CloudToolsNeedSignInAndTheExactScope) {
  struct Case {
    const char* name;
    bool signed_in;
    std::vector<std::string> scopes;
    const char* cloud_tools;
  };
  // A read scope brings only the reading tools: create_task and update_task stay out of the first
  // row. Scopes are compared exactly, so a stray space or a capital in the third row costs the
  // tool even though the user is signed in.
  const Case cases[] = {
      {"tasks and calendar read", true, {"ovel.tasks.read", "ovel.calendar.read"}, "list_tasks, read_task, list_events"},
      {"scopes without sign-in", false, {"ovel.tasks.read", "ovel.calendar.read"}, ""},
      {"spaces or case", true, {" ovel.tasks.read", "Ovel.calendar.read", "ovel.brief.read "}, ""},
      {"no scopes", true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolContext ctx;  // no store, no folder: only now and the cloud rows can appear at corpus
    ctx.auth = c.signed_in ? &auth_ : nullptr;
    ctx.scopes = c.scopes;
    std::string got = joined(Toolset::assemble(Tier::corpus, ctx));
    // joined() puts a comma only between names, so the expected text gets one only when cloud
    // tools follow.
    EXPECT_EQ(got, std::string("now") + (*c.cloud_tools ? ", " : "") + c.cloud_tools);
  }
}

TEST_F(Assembly, WhoMayCreateAgents) {
  struct Case {
    const char* role;
    bool may_create;
    std::int64_t depth;
    bool offered;
  };
  // The role `cos` needs no flag, while another role needs may_create. Depth 2 rules out both,
  // flag or not. The role is compared with its case, so `COS` counts as an ordinary role without
  // the flag.
  const Case cases[] = {
      {"cos", false, 0, true},   {"cos", false, 1, true}, {"cos", false, 2, false},
      {"worker", true, 0, true}, {"worker", true, 2, false}, {"worker", false, 0, false},
      {"COS", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.role) + " depth " + std::to_string(c.depth));
    agents::Agent a = agent(c.role, Tier::corpus, c.depth, c.may_create);
    ToolContext ctx;
    ctx.agent = &a;
    EXPECT_EQ(Toolset::assemble(Tier::corpus, ctx).offers("create_agent"), c.offered);
  }
}

// Plain functions, so that their addresses can be handed to set_web_search_key_reader.
std::optional<std::string> a_key() { return "brave-key"; }
std::optional<std::string> throws() { throw std::runtime_error("keyring locked"); }

TEST_F(Assembly, SearchWebWithAKeyMakesNoClaudeProbe) {
  testkit::ScriptTool claude(home_.bin(), "claude", "exit 0");
  set_web_search_key_reader(&a_key);
  EXPECT_TRUE(Toolset::assemble(Tier::reach, context_).offers("search_web"));
  // No run of the script means the key was enough and the tool was never probed.
  EXPECT_EQ(claude.run_count(), 0u);

  set_web_search_key_reader(&throws);  // an unreadable key is no key: then the tool is looked for
  EXPECT_TRUE(Toolset::assemble(Tier::reach, context_).offers("search_web"));
  EXPECT_EQ(claude.run_count(), 1u);
}

TEST_F(Assembly, NoKeyAndNoClaudeToolMeansNoSearchWeb) {
  EXPECT_FALSE(Toolset::assemble(Tier::pipeline, context_).offers("search_web"));
  EXPECT_TRUE(Toolset::assemble(Tier::reach, context_).offers("fetch_url"));
}

TEST_F(Assembly, AskClaudeIsNotLookedForWithoutAFolder) {
  testkit::ScriptTool claude(home_.bin(), "claude", "exit 0");
  // With a key, search_web makes no probe of its own. Without this line its probe would add to
  // run_count and hide whether ask_claude had caused one.
  set_web_search_key_reader(&a_key);
  const Toolset set = Toolset::assemble(Tier::pipeline, context_);
  EXPECT_FALSE(set.offers("ask_claude"));
  EXPECT_EQ(claude.run_count(), 0u);
  context_.folder = folder_;
  EXPECT_TRUE(Toolset::assemble(Tier::pipeline, context_).offers("ask_claude"));
  EXPECT_EQ(claude.run_count(), 1u);
}

TEST(Toolsets, WhetherTheyReadTheFoundersWorld) {
  // Only the names are filled in, so the answer rests on them and not on the tier or the schemas.
  // In the last row list_files alone turns it to true.
  auto reads = [](std::vector<std::string_view> names) {
    Toolset set;
    set.names = std::move(names);
    return set.reads_their_world();
  };
  EXPECT_FALSE(reads({}));
  EXPECT_FALSE(reads({"now", "fetch_url"}));
  EXPECT_FALSE(reads({"now", "fetch_url", "search_web", "create_agent"}));
  EXPECT_TRUE(reads({"now", "fetch_url", "list_files"}));
}

TEST(Toolsets, OutsideContentKinds) {
  using O = Outside;
  // The lookup is by exact name: an empty name, a capital or a name it has no kind for gives
  // nullopt. Close relatives can differ, as read_person counts as mail and list_people has no
  // kind.
  const std::pair<const char*, std::optional<O>> cases[] = {
      {"list_mail", O::mail},       {"read_person", O::mail},  {"list_people", std::nullopt},
      {"list_events", O::calendar}, {"search_web", O::web},    {"fetch_url", O::web},
      {"read_file", O::file},       {"read_doc", std::nullopt}, {"ask_claude", O::model},
      {"read_memory", std::nullopt}, {"create_task", std::nullopt}, {"delegate", std::nullopt},
      {"", std::nullopt},           {"List_mail", std::nullopt},
  };
  for (const auto& [name, kind] : cases) EXPECT_EQ(content_of(name), kind) << name;
}

}  // namespace
}  // namespace ovel::tools
