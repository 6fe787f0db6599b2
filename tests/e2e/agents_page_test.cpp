// The Agents page of the real front end in the real program, over an index
// the test seeded before the program started: the mailbox that names the
// account, its chief of staff, and one agent Ovel made that the founder has
// not approved yet.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "harness.h"
#include "store/assistant/agents.h"
#include "store/store.h"
#include "support/index/seed.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

nlohmann::json value_of(const Json& j) { return nlohmann::json::parse(text::dump_json(j)); }

void seed(const fs::path& file) {
  auto s = store::Store::open(file);
  ASSERT_TRUE(s) << s.error();
  ASSERT_TRUE(testkit::seed_index(*s));
  const text::AccountId account{std::string(testkit::kSeedAccount)};
  ASSERT_TRUE(store::ensure_local_chief_of_staff(*s, account));
  auto chief = store::chief_of_staff(*s, account);
  ASSERT_TRUE(chief && *chief) << (chief ? "no chief of staff" : chief.error());
  agents::Agent made{.id = "agent-researcher",
                     .account = std::string(testkit::kSeedAccount),
                     .name = "Researcher",
                     .role = std::string(agents::kRoleWorker),
                     .remit = "Looks into the vendors",
                     .prompt = "You compare vendors.",
                     .parent_id = (*chief)->id,
                     .depth = 1,
                     .created_by = std::string(agents::kCreatedByOvel),
                     .created_at = "2026-02-04T09:00:00.000Z",
                     .updated_at = "2026-02-04T09:00:00.000Z"};
  auto put = store::put_agent(*s, made);
  ASSERT_TRUE(put) << put.error();
}

// Presses the rail's "Agents" once the rail shows it; false until then.
constexpr const char* kOpenAgents =
    "const b = [...document.querySelectorAll('.rail .lens')].find((e) => e.textContent.startsWith('Agents'));"
    "if (!b) return false; b.click(); return true;";

// The rows' names, in the page's order.
Json names(Session& s) {
  return s.execute("return [...document.querySelectorAll('.agent-row .agent-name')].map((e) => e.firstChild.textContent)");
}

// Types into the editor's field at `index` the way a person does, so that
// React sees the change.
std::string type_into(int index, const std::string& value) {
  return "const f = document.querySelectorAll('.agent-editor .field-text')[" + std::to_string(index) +
         "]; if (!f) return false;"
         "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(f, " +
         text::dump_json(Json(value)) + "); f.dispatchEvent(new Event('input', { bubbles: true })); return true;";
}

TEST(AgentsPage, ApprovingOvelsAgentAndMakingANewOne) {
  Desktop desktop;
  seed(desktop.index_file());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  ASSERT_TRUE(s->wait_until(kOpenAgents));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.agent-row').length === 2"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(names(*s), Json::array({"Ovel", "Researcher"}));
  // Only the agent Ovel made, and no one approved, waits for the founder.
  EXPECT_EQ(s->execute("return [...document.querySelectorAll('.agent-approve')].map((b) => "
                       "b.closest('.agent-row').querySelector('.agent-name').firstChild.textContent)"),
            Json::array({"Researcher"}));
  EXPECT_EQ(s->execute("return document.querySelectorAll('.agent-row .agent-facts')[1].textContent.includes('made by Ovel')"),
            Json(true));

  s->execute("document.querySelector('.agent-approve').click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.agent-row').length === 2 && "
                            "document.querySelector('.agent-approve') === null"))
      << s->execute("return document.body.innerText").dump();
  Json listed = s->invoke("agents_list", {{"account", std::string(testkit::kSeedAccount)}});
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  for (const auto& a : value_of(listed["ok"])) EXPECT_TRUE(a["approvedAt"].is_string()) << a.dump();

  // A new agent from the editor joins the list, approved as the founder made it.
  ASSERT_TRUE(s->wait_until("const b = [...document.querySelectorAll('.agents-actions button')]"
                            ".find((e) => e.textContent === 'New agent'); if (!b) return false; b.click(); return true;"));
  ASSERT_TRUE(s->wait_until(type_into(0, "Scout")));
  ASSERT_TRUE(s->wait_until(type_into(1, "Reads the board's mail")));
  ASSERT_TRUE(s->wait_until("const b = [...document.querySelectorAll('.modal-panel button')]"
                            ".find((e) => e.textContent === 'Create'); if (!b || b.disabled) return false;"
                            "b.click(); return true;"))
      << s->execute("return document.body.innerText").dump();
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.agent-row').length === 3 && "
                            "document.querySelector('.agent-editor') === null"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(names(*s), Json::array({"Ovel", "Scout", "Researcher"}));
  EXPECT_EQ(s->execute("return document.querySelector('.agent-approve')"), Json(nullptr));

  Json after = s->invoke("agents_list", {{"account", std::string(testkit::kSeedAccount)}});
  ASSERT_TRUE(after.contains("ok")) << after.dump();
  const auto rows = value_of(after["ok"]);
  ASSERT_EQ(rows.size(), 3u) << rows.dump();
  const auto scout = std::find_if(rows.begin(), rows.end(), [](const auto& a) { return a["name"] == "Scout"; });
  ASSERT_NE(scout, rows.end()) << rows.dump();
  EXPECT_EQ((*scout)["remit"], "Reads the board's mail");
  EXPECT_EQ((*scout)["createdBy"], "person");
}

}  // namespace
}  // namespace ovel::e2e
