// The Artifacts page of the real front end in the real program: the first
// start makes the folder "Strategy" and the board "Scratch board", the board
// opens under WebKit's policy without a violation (its drawing component and
// fonts come from the program's own files), and after the program restarts
// the same two items, the open item and the drawing are still there.
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "harness.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

// Presses the rail's "Artifacts" once the rail shows it, then waits for the
// board. The press is not repeated once the page is shown: every press from
// the rail is a new visit that mounts the page afresh, so pressing on each
// poll restarted the board each time, and where its mount took longer than
// one poll (a loaded machine) the board never got to draw.
constexpr const char* kOpenBoard =
    "const b = [...document.querySelectorAll('.rail button')].find((e) => e.textContent.startsWith('Artifacts'));"
    "if (!b) return false; if (b.getAttribute('aria-pressed') !== 'true') b.click();"
    "return !!document.querySelector('.board .excalidraw canvas');";

// Every policy violation the page meets from now on.
constexpr const char* kWatchPolicy =
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation', (e) =>"
    "  window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));"
    "return true;";

constexpr const char* kHasShapes =
    "const f = document.querySelector('.art-askfield');"
    "return !!f && f.placeholder === 'Ask Ovel about this board';";

// The board's stored drawing: how many elements it holds, or -1 when none is stored.
constexpr const char* kStoredElements = R"(
  const [id, done] = arguments;
  const req = indexedDB.open('keyval-store');
  req.onerror = () => done(-1);
  req.onsuccess = () => {
    const db = req.result;
    if (!db.objectStoreNames.contains('keyval')) return done(-1);
    const get = db.transaction('keyval').objectStore('keyval').get('ovel-canvas-' + id);
    get.onsuccess = () => done(get.result ? get.result.elements.length : -1);
    get.onerror = () => done(-1);
  };
)";

Json stored(Session& s) {
  return s.execute(
      "return [localStorage.getItem('ovel.artifacts'), localStorage.getItem('ovel.openArtifact'),"
      " [...document.querySelectorAll('.tree-name')].map((e) => e.textContent)]");
}

TEST(ArtifactsPage, TheFirstBoardOpensUnderThePolicyAndOutlastsARestart) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"));
  s->execute(kWatchPolicy);
  ASSERT_TRUE(s->wait_until(kOpenBoard)) << s->execute("return document.body.innerText").dump();
  Json first = stored(*s);
  EXPECT_EQ(first[2], Json::array({"Strategy", "Scratch board"}));
  auto list = Json::parse(first[0].get<std::string>());
  ASSERT_EQ(list.size(), 2u);
  const std::string board = list[1]["id"].get<std::string>();
  EXPECT_EQ(Json::parse(first[1].get<std::string>()), board);

  // The Note tool is offered once the board's stored drawing is on it.
  ASSERT_TRUE(s->wait_until("const b = document.querySelector('.board-note');"
                            "if (!b || b.disabled) return false; b.click(); return true;"));
  ASSERT_TRUE(s->wait_until(kHasShapes));
  bool saved = false;
  const auto end = std::chrono::steady_clock::now() + kMustHappen;
  while (!saved && std::chrono::steady_clock::now() < end) {
    saved = s->execute_async(kStoredElements, Json::array({board})) == Json(1);
    if (!saved) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(saved) << "the board's drawing was not stored";
  EXPECT_EQ(s->execute("return window.__violations"), Json::array());

  s.reset();
  s = driver.start(binary("ovel-e2e-local-session"));
  s->execute(kWatchPolicy);
  ASSERT_TRUE(s->wait_until(kOpenBoard)) << s->execute("return document.body.innerText").dump();
  ASSERT_TRUE(s->wait_until(kHasShapes)) << "the drawing did not outlast the restart";
  EXPECT_EQ(stored(*s), first);
  EXPECT_EQ(s->execute_async(kStoredElements, Json::array({board})), Json(1));
  EXPECT_EQ(s->execute("return window.__violations"), Json::array());
}

}  // namespace
}  // namespace ovel::e2e
