// The agent record's JSON form, its tier and route words, and its ids.
#include "agents/agent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "text/json.h"

namespace ovel::agents {
namespace {

using text::Json;

// Checks how an agent is read and written as JSON, and how its words and ids are formed. Tier and
// route words are read on their own first, then inside a whole record, where a failure also names
// the record and the member. A full example is compared with a golden file and read back; a short
// one shows which members may be missing. New ids are checked for shape and for repeats.
TEST(AgentWords, TiersAndRoutesParseExactly) {
  struct Row {
    const char* text;
    const char* tier;   // the tier read, or the failure
    const char* route;  // the route read, or the failure
  };
  // Every text goes to both readers, so each row has one answer for the tier and one for the
  // route: corpus is a tier but no route. Neither reader trims spaces or ignores case.
  const Row rows[] = {
      {"corpus", "corpus", "unknown route `corpus`"},
      {"reach", "reach", "unknown route `reach`"},
      {"pipeline", "pipeline", "unknown route `pipeline`"},
      {"default", "unknown capability tier `default`", "default"},
      {"local", "unknown capability tier `local`", "local"},
      {"claude", "unknown capability tier `claude`", "claude"},
      {"ovel", "unknown capability tier `ovel`", "ovel"},
      {"openai", "unknown capability tier `openai`", "openai"},
      {"Reach", "unknown capability tier `Reach`", "unknown route `Reach`"},
      {" reach", "unknown capability tier ` reach`", "unknown route ` reach`"},
      {"Local", "unknown capability tier `Local`", "unknown route `Local`"},
      {"Default", "unknown capability tier `Default`", "unknown route `Default`"},
      {"", "unknown capability tier ``", "unknown route ``"},
  };
  for (const Row& r : rows) {
    auto tier = tier_from_str(r.text);
    EXPECT_EQ(tier ? std::string(tier_name(*tier)) : tier.error(), r.tier) << r.text;
    auto route = agent_route_from_str(r.text);
    EXPECT_EQ(route ? std::string(route->name()) : route.error(), r.route) << r.text;
  }
  EXPECT_TRUE(AgentRoute().is_default());
  EXPECT_EQ(AgentRoute(model::Route::ovel).route(), model::Route::ovel);
}

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string, so
// it shows up as a failed comparison or read.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AgentJson, FullExampleMatchesItsGoldenFileAndReadsBack) {
  const auto dir = std::filesystem::path(OVEL_TEST_SOURCE_DIR) / "golden";
  auto agent = text::read_json<Agent>(slurp(dir / "Agent.input.json"));
  ASSERT_TRUE(agent) << agent.error();
  const std::string written = text::dump_json(text::to_json(*agent));
  // With the variable set, the file is rewritten before it is compared, so the next check holds
  // for any output. The stream is a temporary and closes at the end of the statement, before slurp
  // reads the file.
  if (std::getenv("OVEL_UPDATE_GOLDEN") != nullptr) std::ofstream(dir / "Agent.json", std::ios::binary) << written << '\n';
  EXPECT_EQ(slurp(dir / "Agent.json"), written + "\n");
  EXPECT_EQ(text::read_json<Agent>(written).value(), *agent);
}

constexpr std::string_view kAgent =
    R"({"id":"a1","account":"o1","name":"Scout","role":"worker","remit":"","prompt":"p","tier":"corpus",)"
    R"("route":"default","canCreateAgents":true,"depth":2,"createdBy":"person","createdAt":"t0","updatedAt":"t1"})";

TEST(AgentJson, OptionalsMayBeMissingOthersAreRequired) {
  auto agent = text::read_json<Agent>(std::string(kAgent));
  ASSERT_TRUE(agent) << agent.error();
  EXPECT_FALSE(agent->model || agent->parent_id || agent->approved_at || agent->archived_at || agent->remote_id);
  EXPECT_TRUE(agent->route.is_default());
  EXPECT_EQ(text::dump_json(text::to_json(*agent)),
            R"({"id":"a1","account":"o1","name":"Scout","role":"worker","remit":"","prompt":"p","tier":"corpus",)"
            R"("route":"default","model":null,"canCreateAgents":true,"parentId":null,"depth":2,"createdBy":"person",)"
            R"("approvedAt":null,"createdAt":"t0","updatedAt":"t1","archivedAt":null,"remoteId":null})");

  struct Row {
    const char* pointer;
    const char* value;  // nullptr: remove the key
    const char* failure;
  };
  const Row rows[] = {
      {"/depth", nullptr, "missing field `depth` (in Agent)"},
      {"/route", "\"Local\"", "unknown route `Local` (in Agent at route)"},
      {"/route", "3", "invalid type: integer `3`, expected a string (in Agent at route)"},
      {"/tier", "\"Reach\"", "unknown capability tier `Reach` (in Agent at tier)"},
      {"/canCreateAgents", "1", "invalid type: integer `1`, expected a boolean (in Agent at canCreateAgents)"},
  };
  for (const Row& r : rows) {
    Json j = text::parse_json(kAgent).value();
    const Json::json_pointer ptr(r.pointer);
    // erase takes a key and not a pointer; the last part is enough because the pointers here are
    // one level deep.
    if (r.value == nullptr) j.erase(ptr.back());
    else j[ptr] = text::parse_json(r.value).value();
    auto read = text::from_json<Agent>(j);
    ASSERT_FALSE(read) << r.pointer;
    EXPECT_EQ(read.error(), r.failure);
  }

  // The positional form: the eighteen values in field order.
  Json row = Json::array();
  const Json written = text::to_json(*agent);
  // items() gives the members in field order, as the text above shows.
  for (const auto& [key, value] : written.items()) row.push_back(value);
  EXPECT_EQ(text::from_json<Agent>(row).value(), *agent);
  // Drops remoteId. As a key it may be missing, but the array form needs all eighteen values.
  row.erase(row.size() - 1);
  EXPECT_EQ(text::from_json<Agent>(row).error(), "invalid length 17, expected struct Agent with 18 elements (in Agent)");
}

TEST(AgentIds, NewIdsAreVersion4Uuids) {
  // The 4 that opens the third group is the version; 8, 9, a or b at the start of the fourth marks
  // the variant.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // A set drops repeats, so 10'000 members at the end mean that no id came twice.
  std::set<std::string> seen;
  for (int i = 0; i < 10'000; ++i) {
    const std::string id = new_id();
    ASSERT_TRUE(std::regex_match(id, v4)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 10'000u);
}

}  // namespace
}  // namespace ovel::agents
