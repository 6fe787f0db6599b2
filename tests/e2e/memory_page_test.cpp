// The Memory page of the real front end in the real program, over an index
// the test seeded before the program started: a chief of staff, and founder
// memory in "you", in "people" and in a namespace the page does not show.
#include <string>
#include <tuple>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "memory/memory.h"
#include "store/assistant/founder_memory.h"
#include "store/store.h"
#include "support/index/conversations.h"

namespace ovel::e2e {
namespace {

const text::AccountId kFounder("A");

void seed(const fs::path& file) {
  auto s = store::Store::open(file);
  ASSERT_TRUE(s) << s.error();
  testkit::writer_exec(*s,
                       "INSERT INTO agents (id, account, name, role, remit, prompt, tier, route, created_by, "
                       "created_at, updated_at) VALUES ('cos-1', 'A', 'Chief of staff', 'cos', 'r', 'p', 'corpus', "
                       "'local', 'seed', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
  for (const auto& [ns, path, summary] :
       {std::tuple{memory::Namespace::you, "role", "I run a small design studio"},
        std::tuple{memory::Namespace::people, "Ann Lee", "Ann chairs the board"},
        std::tuple{memory::Namespace::areas, "studio-archive", "An entry of another namespace"}}) {
    auto id = store::remember_fact(*s, kFounder, ns, path, summary, std::nullopt, summary);
    ASSERT_TRUE(id) << id.error();
  }
  // A namespace of another build: the list holds it, the page leaves it out.
  testkit::writer_exec(*s, "UPDATE memory_entries SET namespace = 'projects' WHERE path LIKE 'areas/%'");
}

// Presses the rail's "Memory" once the rail shows it; false until then.
constexpr const char* kOpenMemory =
    "const b = [...document.querySelectorAll('.rail .lens')].find((e) => e.textContent.startsWith('Memory'));"
    "if (!b) return false; b.click(); return true;";

// The text of every element the selector finds, as a JSON list.
Json texts(Session& s, const std::string& selector) {
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", Json::array({selector}));
}

TEST(MemoryPage, ShowsTheShownNamespacesAndForgetsForGood) {
  Desktop desktop;
  seed(desktop.index_file());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"));
  ASSERT_TRUE(s->wait_until(kOpenMemory));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mem-entry').length === 2"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(texts(*s, ".mem-group-head"), Json::array({"you", "people"}));
  EXPECT_EQ(texts(*s, ".mem-summary"), Json::array({"I run a small design studio", "Ann chairs the board"}));
  Json listed = s->invoke("memory_list");
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  EXPECT_EQ(listed["ok"].size(), 3u) << listed.dump();

  s->execute(
      "[...document.querySelectorAll('.mem-row')].find((r) => r.textContent.includes('Ann chairs'))"
      ".querySelector('.mem-forget').click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mem-entry').length === 1"))
      << texts(*s, ".mem-summary").dump();
  EXPECT_EQ(texts(*s, ".mem-group-head"), Json::array({"you"}));

  // For good: the index no longer lists it, and a fresh page does not show it.
  Json after = s->invoke("memory_list");
  ASSERT_TRUE(after.contains("ok")) << after.dump();
  EXPECT_EQ(after["ok"].size(), 2u) << after.dump();
  // The mark goes with the old page, so the wait cannot be met by it.
  s->execute("window.__beforeReload = true; location.reload(); return true;");
  ASSERT_TRUE(s->wait_until(fmt::format("if (window.__beforeReload) return false; {}", kOpenMemory)));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mem-entry').length === 1"));
  EXPECT_EQ(texts(*s, ".mem-summary"), Json::array({"I run a small design studio"}));
}

}  // namespace
}  // namespace ovel::e2e
