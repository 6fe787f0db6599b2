// The task view of the real front end in the real program, over one cloud
// task (a stand-in feed) that the built-in agent holds, with the agent's
// last run written into the index before the program started. The run's
// Markdown shows its heading and table and its raw HTML as text, so that an
// image it names on a loopback server is never fetched; "Copy" puts the
// output on the display's clipboard; "Again" starts a run and "Stop" ends
// it through the program's own cancel_run, the stopped run kept in the index.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture/tasks_world.h"
#include "harness.h"
#include "screen.h"
#include "store/assistant/task_runs.h"
#include "store/store.h"
#include "support/http_fake.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;
namespace world = tasks_world;

void seed(const fs::path& file, const std::string& output) {
  auto s = store::Store::open(file);
  ASSERT_TRUE(s) << s.error();
  const store::TaskRun run{.task_id = std::string(world::kTaskId),
                           .agent_id = std::string(world::kAgentId),
                           .agent_name = std::string(world::kAgentName),
                           .model = std::string(world::kModel),
                           .output = output,
                           .status = "done",
                           .finished_at = "2026-03-11T10:00:00.000Z",
                           .ms = 12300};
  ASSERT_TRUE(store::put_task_run(*s, run, store::now_iso()));
  ASSERT_TRUE(store::put_task_holder(*s, world::kTaskId, world::kAgentId, store::now_iso()));
}

// The stand-in chat's log lines, in order.
std::vector<Json> chat_log(const Desktop& desktop) {
  std::vector<Json> out;
  std::ifstream in(desktop.home() / world::kChatLog);
  for (std::string line; std::getline(in, line);) {
    if (auto j = text::parse_json(line)) out.push_back(*j);
  }
  return out;
}

bool is_uuid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::string page_text(Session& s) { return s.execute("return document.body.innerText").dump(); }

Json texts(Session& s, const std::string& selector) {
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)",
                   Json::array({selector}));
}

// Clicks the button through the driver, as a person's click: the page may
// write the clipboard only while handling one.
void click_as_a_person(Session& s, const std::string& xpath) {
  const Json button = s.post("/element", {{"using", "xpath"}, {"value", xpath}});
  ASSERT_TRUE(button.is_object() && !button.empty()) << button.dump();
  s.post("/element/" + button.begin()->get<std::string>() + "/click", Json::object());
}

TEST(TaskPage, TheRunShowsItsMarkdownCopiesAndAnotherRunStopsThroughTheProgram) {
  testkit::HttpFake images;  // whatever asks it anything has fetched the run's image
  const std::string img = fmt::format("<img src=\"{}\">", images.url("/pixel.png"));
  const std::string output = "# Q3 memo\n\n| Item | Owner |\n| --- | --- |\n| Deck | Dana |\n\n" + img;
  Desktop desktop;
  seed(desktop.index_file(), output);
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-tasks"));

  // Tasks from the rail, then the one task. (The set-up page opens by
  // itself only over the day, which is left here.) The rail is pressed
  // again only while Tasks is not the view: each press mounts it afresh.
  ASSERT_TRUE(s->wait_until("const b = [...document.querySelectorAll('.rail .lens')].find((e) => "
                            "e.textContent.startsWith('Tasks')); if (!b) return false;"
                            "if (b.getAttribute('aria-pressed') !== 'true') b.click(); "
                            "return document.querySelectorAll('.task-row .task-body').length === 1;"))
      << page_text(*s);
  s->execute("document.querySelector('.task-row .task-body').click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelector('.taskview .run-work h1')?.textContent === 'Q3 memo'"))
      << page_text(*s);

  EXPECT_EQ(texts(*s, ".taskview .tv-title"), Json::array({std::string(world::kTaskTitle)}));
  EXPECT_EQ(texts(*s, ".runpanel .run-label"), Json::array({"Ovel wrote this"}));
  EXPECT_EQ(texts(*s, ".runpanel .run-meta"), Json::array({fmt::format("{} · 12.3s", world::kModel)}));
  EXPECT_EQ(texts(*s, ".run-work th"), Json::array({"Item", "Owner"}));
  EXPECT_EQ(texts(*s, ".run-work td"), Json::array({"Deck", "Dana"}));
  // The raw HTML is text, and no image element anywhere names the server.
  EXPECT_EQ(s->execute("return document.querySelector('.run-work').textContent.includes(arguments[0])",
                       Json::array({img})),
            Json(true));
  EXPECT_EQ(s->execute("return [...document.querySelectorAll('img, [src]')].some((e) => "
                       "(e.getAttribute('src') || '').includes(arguments[0]))",
                       Json::array({std::to_string(images.port())})),
            Json(false));
  EXPECT_EQ(texts(*s, ".output-name"), Json::array({"Q3 memo"}));

  // The page writes the clipboard once the click's promise settles.
  click_as_a_person(*s, "//span[@class='run-acts']/button[text()='Copy']");
  std::optional<std::string> copied;
  const auto copy_end = std::chrono::steady_clock::now() + kMustHappen;
  for (; copied != output && std::chrono::steady_clock::now() < copy_end; std::this_thread::sleep_for(50ms))
    copied = clipboard_text(display_of(desktop.env()));
  EXPECT_EQ(copied, std::optional<std::string>(output));

  // Again: a live run streams from the stand-in chat, registered under the
  // page's run id.
  s->execute("[...document.querySelectorAll('.run-acts .run-act')].find((b) => b.textContent === 'Again').click();"
             "return true;");
  ASSERT_TRUE(s->wait_until(fmt::format("return document.querySelector('.runpanel .run-label')?.textContent === "
                                        "'Ovel is working' && !!document.querySelector('.run-act.is-stop') && "
                                        "(document.querySelector('.run-work')?.textContent ?? '').startsWith('{}')",
                                        world::kFirstPiece)))
      << page_text(*s);
  const std::vector<Json> began = chat_log(desktop);
  ASSERT_EQ(began.size(), 1u) << desktop.home();
  const std::string run_id = began[0].value("runId", "");
  EXPECT_TRUE(is_uuid(run_id)) << run_id;
  EXPECT_EQ(began[0]["model"], Json(std::string(world::kModel)));
  EXPECT_EQ(began[0]["surface"], Json("unattended"));

  // Stop: the page's cancel_run reaches the program's registry, which ends
  // that very run; the header reads it as stopped.
  s->execute("document.querySelector('.run-act.is-stop').click(); return true;");
  ASSERT_TRUE(s->wait_until("const m = document.querySelector('.runpanel .run-meta');"
                            "return !!m && m.textContent.endsWith(' · stopped') && "
                            "document.querySelector('.runpanel .run-label').textContent === 'Ovel wrote this'"))
      << page_text(*s);
  EXPECT_TRUE(texts(*s, ".runpanel .run-meta")[0].get<std::string>().starts_with(std::string(world::kModel) + " · "))
      << texts(*s, ".runpanel .run-meta").dump();
  const auto deadline = std::chrono::steady_clock::now() + kMustHappen;
  while (chat_log(desktop).size() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  const std::vector<Json> log = chat_log(desktop);
  ASSERT_EQ(log.size(), 2u) << desktop.home();
  EXPECT_EQ(log[1].value("runId", ""), run_id) << log[1].dump();
  EXPECT_EQ(log[1].value("ended", ""), "cancelled") << log[1].dump();

  // The stopped run replaced the stored one in the index.
  Json runs;
  for (auto end = std::chrono::steady_clock::now() + kMustHappen; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(50ms)) {
    runs = s->invoke("task_runs");
    if (runs.contains("ok") && runs["ok"].size() == 1 && runs["ok"][0]["status"] == "stopped") break;
  }
  ASSERT_TRUE(runs.contains("ok")) << runs.dump();
  ASSERT_EQ(runs["ok"].size(), 1u) << runs.dump();
  EXPECT_EQ(runs["ok"][0]["status"], Json("stopped")) << runs.dump();
  EXPECT_TRUE(runs["ok"][0].value("output", "").starts_with(world::kFirstPiece)) << runs.dump();

  // Nothing the page showed ever asked the loopback server for the image.
  EXPECT_EQ(images.request_count(), 0u);
  EXPECT_TRUE(images.connections().empty());
}

}  // namespace
}  // namespace ovel::e2e
