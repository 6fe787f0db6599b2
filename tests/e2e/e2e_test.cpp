// The real program under Xvfb, driven through WebDriver.
#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "commands/model_catalogue.h"
#include "commands/shell.h"
#include "harness.h"
#include "hosts/hosts.h"
#include "screen.h"
#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "support/fake_cloud.h"
#include "support/temp_home.h"
#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

TEST(Shell, OpensTheWindowServesThePageAndHandsASecondLaunchOver) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  EXPECT_EQ(s->get("/title"), Json("Ovel"));
  EXPECT_TRUE(s->get("/url").get<std::string>().starts_with("ovelapp://localhost/"));
  Json rect = s->get("/window/rect");
  EXPECT_EQ(rect["width"], Json(1140));
  EXPECT_EQ(rect["height"], Json(860));
  // The window does not become smaller than its minimum.
  Json small = s->post("/window/rect", {{"width", 500}, {"height", 400}});
  EXPECT_GE(small["width"].get<int>(), 720);
  EXPECT_GE(small["height"].get<int>(), 620);

  Json a = s->invoke("model_catalogue");
  ASSERT_TRUE(a.contains("ok")) << a.dump();
  // WebDriver hands objects back with keys in an order of its own.
  EXPECT_EQ(nlohmann::json::parse(text::dump_json(a["ok"])), nlohmann::json::parse(text::dump_json(commands::catalogue_json())));
  const fs::path data = desktop.home() / ".local/share/app.ovel.desktop";
  EXPECT_TRUE(fs::exists(data / "index.sqlite3"));
  // The page's storage lives in the data folder too.
  s->execute("localStorage.setItem('ovel.e2e', '\"kept\"'); return true;");
  EXPECT_TRUE(fs::is_directory(data / "web"));

  // A second launch hands over and leaves with success; the first goes on.
  Child second({binary("ovel-automation").string(), "app.ovel.desktop://oauth/callback?code=x"}, desktop.env(),
               desktop.log("second"));
  auto status = second.wait_exit(kMustHappen);
  ASSERT_TRUE(status) << "the second launch did not leave";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(s->invoke("model_catalogue").contains("ok"));
  EXPECT_EQ(s->get("/title"), Json("Ovel"));
}

TEST(Shell, SignOutFromThePageErasesTheStoredSession) {
  Desktop desktop(/*with_session_bus=*/true, /*with_keyring=*/true);
  // This process reaches the desktop's keyring as the program does.
  testkit::EnvGuard env;
  env.set("DBUS_SESSION_BUS_ADDRESS", desktop.bus_address());
  keychain::ScopedBackend store(platform::secret_service_backend());
  using commands::shell::kTokenAccount, commands::shell::kTokenService;
  ASSERT_TRUE(keychain::write(kTokenService, kTokenAccount, R"({"access_token":"e2e"})"));

  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  Json answer = s->invoke("sign_out");
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"], Json(nullptr));
  auto left = keychain::read(kTokenService, kTokenAccount);
  ASSERT_TRUE(left) << left.error();
  EXPECT_EQ(*left, std::nullopt);
}

// Ctrl+Q quits by the road the window's close button takes: the window is
// asked to close and the program ends at once, with the same clean status,
// even while a text field of the page has the keyboard.
TEST(Shell, CtrlQEndsTheProgramAsClosingTheWindowDoes) {
  struct Way {
    const char* name;
    void (*act)(Session& s);
  };
  const Way ways[] = {
      {"the window's close button", [](Session& s) { ASSERT_TRUE(close_window(s.display())); }},
      {"Ctrl+Q", [](Session& s) { ASSERT_TRUE(press_keys(s.display(), {"Control_L", "q"})); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Desktop desktop;
    WebDriver driver(desktop);
    auto s = driver.start(binary("ovel-automation"));
    EXPECT_EQ(s->execute("const field = document.createElement('input'); document.body.append(field); field.focus();"
                         "return document.activeElement === field;"),
              Json(true));
    way.act(*s);
    const auto status = s->program_exit(kMustHappen);
    ASSERT_TRUE(status) << way.name << " left the program running";
    EXPECT_EQ(*status, 0);
  }
}

// The symbols the front end's sources write (arrows, shapes, dingbats,
// enclosed letters and emoji; not the typographic punctuation), one string
// each.
std::vector<std::string> marks_of_the_front_end() {
  std::set<char32_t> found;
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(OVEL_SOURCE_DIR) / "frontend/src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".ts" && ext != ".tsx") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t c = n == 1 ? b : b & (0x7F >> n);
      for (int k = 1; k < n && i + k < bytes.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
      if ((c >= 0x2190 && c <= 0x2BFF) || (c >= 0x1F000 && c <= 0x1FAFF)) found.insert(c);
      i += n;
    }
  }
  std::vector<std::string> out;
  for (char32_t c : found) out.push_back(text::to_utf8(c));
  return out;
}

// No mark of the window is the missing-glyph box on a stock Debian desktop:
// each symbol the front end writes, and emoji as mail subjects carry them,
// drawn in the page's own text face, differ from what a character that no
// font has draws.
TEST(Window, DrawsEveryMarkOfItsOwnAndTheEmojiOfMail) {
  std::vector<std::string> marks = marks_of_the_front_end();
  ASSERT_GE(marks.size(), 5u) << "the front end's marks were not found";
  for (const char* emoji : {"📧", "🎉", "🍕", "👍", "✅", "✈️"}) marks.emplace_back(emoji);
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  const Json boxes = s->execute(R"(
    const [marks] = arguments;
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = 48;
    const g = canvas.getContext("2d", { willReadFrequently: true });
    const face = getComputedStyle(document.body).fontFamily;
    const draw = (text) => {
      g.clearRect(0, 0, 48, 48);
      g.font = "32px " + face;
      g.textBaseline = "top";
      g.fillStyle = "#000";
      g.fillText(text, 4, 4);
      return Array.from(g.getImageData(0, 0, 48, 48).data).join();
    };
    const missing = draw("\u{10FFFD}");
    return marks.filter((m) => draw(m) === missing);
  )",
                                Json::array({marks}));
  EXPECT_EQ(boxes, Json::array()) << "drawn as the missing-glyph box";
}

TEST(Shell, StartsAloneWithoutASessionBus) {
  Desktop desktop(/*with_session_bus=*/false);
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"));
  EXPECT_TRUE(s->invoke("model_catalogue").contains("ok"));
}

// The real front end in the real program, outside local-only mode with the
// cloud at the fake and no session stored: the sign-in page, without an
// error and without the rail.
TEST(Frame, WithoutASessionTheWindowOpensOnTheSignInPage) {
  testkit::FakeCloud cloud;
  Desktop desktop(/*with_session_bus=*/true, /*with_keyring=*/true);
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"),
                        {"-OVEL_LOCAL_ONLY", "OVEL_CLOUD_HOSTS=" + hosts::override_json(cloud.override())});
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('main.signin')"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(s->execute("return document.querySelectorAll('.signin-error').length"), Json(0));
  EXPECT_EQ(s->execute("return document.querySelectorAll('.rail').length"), Json(0));
}

// With a local-only session the window opens on the application: the rail,
// and the day in the column. In a home with steps left to do, Set up opens by
// itself over the day once it has heard from each of them, unless the founder
// took it out of the rail ("Not now", kept in the page's storage): the page
// is opened again so, and then nothing but the day may hold the column, from
// the first drawing to after the day has read the index.
TEST(Frame, ALocalOnlySessionOpensOnTheRailAndTheDay) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"));
  const std::string rail = "!!document.querySelector('.app .rail nav[aria-label=\"Ovel\"]')";
  ASSERT_TRUE(s->wait_until("return " + rail)) << s->execute("return document.body.innerText").dump();
  s->execute("localStorage.setItem('ovel.setupDismissed', 'true'); window.__beforeReload = true; location.reload(); return true;");
  ASSERT_TRUE(s->wait_until("return !window.__beforeReload && " + rail))
      << s->execute("return document.body.innerText").dump();
  const std::string view = "return document.querySelector('.colscroll').dataset.view";
  EXPECT_EQ(s->execute(view), Json("day"));
  // The day has read the (empty) index.
  ASSERT_TRUE(s->wait_until("return document.querySelector('.colscroll .day-sentence')?.textContent === "
                            "'No mail on this machine yet.'"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(s->execute(view), Json("day"));
  EXPECT_EQ(s->execute("return document.querySelectorAll('.rail-new').length"), Json(0));
}

// The fixture page (tests/e2e/site) in the fixture build.
class FixturePage : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<Desktop>();
    driver_ = std::make_unique<WebDriver>(*desktop_);
    s_ = driver_->start(binary("ovel-e2e-fixture"));
    ASSERT_TRUE(s_->wait_until("return window.moduleRan === true && document.getElementById('handler').complete"));
  }
  void TearDown() override {
    s_.reset();
    driver_.reset();
    desktop_.reset();
  }
  Json invoke(const std::string& cmd, const Json& args = Json::object()) {
    return s_->execute_async(R"(
      const [cmd, args, done] = arguments;
      e2e.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err: err instanceof Error ? err.message : err }));
    )",
                             Json::array({cmd, args}));
  }
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<WebDriver> driver_;
  std::unique_ptr<Session> s_;
};

TEST_F(FixturePage, UnpaintedGroundIsTheDuskColour) {
  // The fixture page paints no background of its own, so the view's ground shows.
  EXPECT_EQ(window_pixel(display_of(desktop_->env()), 20), "#241837");
}

TEST_F(FixturePage, OnlyTheModuleScriptRuns) {
  Json ran = s_->execute("return [window.moduleRan === true, 'injectedRan' in window, 'handlerRan' in window]");
  EXPECT_EQ(ran, Json::array({true, false, false}));
}

TEST_F(FixturePage, NothingOnLoopbackIsReached) {
  httplib::Server server;
  std::atomic<int> hits{0};
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
    hits++;
    res.set_content("x", "text/plain");
  });
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  Json img = s_->execute_async(R"(
    const [url, done] = arguments;
    const img = new Image();
    img.onload = () => done("loaded");
    img.onerror = () => done("refused");
    img.src = url;
  )",
                               Json::array({base + "/pixel.png"}));
  EXPECT_EQ(img, Json("refused"));
  Json fetched = s_->execute_async(R"(
    const [url, done] = arguments;
    fetch(url).then(() => done("fetched"), () => done("refused"));
  )",
                                   Json::array({base + "/data"}));
  EXPECT_EQ(fetched, Json("refused"));
  s_->execute("window.open(arguments[0]); location.href = arguments[0] + '/page?token=s3cret'; return true;",
              Json::array({base}));
  // The refusal happens before any request; give a request that slipped
  // through the time to arrive, and make sure the page stayed.
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(s_->get("/url").get<std::string>().starts_with("ovelapp://localhost/"));
    std::this_thread::sleep_for(25ms);
  }
  EXPECT_EQ(hits.load(), 0);
  server.stop();
  listener.join();
  // The refusal is logged by scheme and host: a link's path and query may
  // carry a token.
  std::ifstream in(desktop_->log("program"));
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("ovel: refused to navigate to http://127.0.0.1\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
}

TEST_F(FixturePage, ASandboxedFrameCannotReachTheBridge) {
  Json outcomes = s_->execute_async("const done = arguments[0]; e2e.frame(true).then(done);");
  ASSERT_EQ(outcomes.size(), 3u) << outcomes.dump();
  // Sync commands answer in arrival order: an accepted call from the frame
  // would be answered before this one.
  Json a = invoke("model_catalogue");
  EXPECT_TRUE(a.contains("ok"));
  Json received = s_->execute("return window.received");
  for (const auto& id : received) EXPECT_TRUE(id != Json(777) && id != Json(778) && id != Json(779)) << id;
}

TEST_F(FixturePage, OnlyTheTopFrameReachesTheBridgeNotAFrameOfItsOwnOrigin) {
  // An unsandboxed frame shares the page's origin, so it can call the top
  // frame's handler as if it were the page.
  const std::string refusal = "a frame of the page's own origin is open, so the page's calls are refused";
  Json outcomes = s_->execute_async("const done = arguments[0]; e2e.frame(false).then(done);");
  // Its own handler posts without the top frame's token, and the program
  // drops that; the top frame's handler refuses at once.
  EXPECT_EQ(outcomes, Json::array({"posted", refusal, refusal}));
  EXPECT_EQ(s_->execute("return document.getElementById('same-origin-frame').contentWindow.inlineInFrame"), Json(nullptr))
      << "the frame runs only the page's own files";
  // While such a frame is open the page's own calls are refused too: from
  // inside, the two cannot be told apart.
  EXPECT_EQ(invoke("model_catalogue"), (Json{{"err", refusal}}));
  s_->execute("document.getElementById('same-origin-frame').remove(); return true;");
  Json a = invoke("model_catalogue");
  EXPECT_TRUE(a.contains("ok")) << a.dump();
  Json received = s_->execute("return window.received");
  for (const auto& id : received) EXPECT_TRUE(id != Json(777) && id != Json(778) && id != Json(779)) << id;
}

// The frame that shows mail shares the page's origin but runs no script:
// while it is open the page's calls go on, until its sandbox is loosened,
// however that is done.
TEST_F(FixturePage, AFrameThatRunsNoScriptLeavesThePageItsCalls) {
  const std::string refusal = "a frame of the page's own origin is open, so the page's calls are refused";
  const std::string make = R"(
    const done = arguments[arguments.length - 1];
    const f = document.createElement("iframe");
    f.id = "quiet";
    f.setAttribute("sandbox", "allow-same-origin");
    f.srcdoc = '<p>mail</p><iframe srcdoc="<p>inner</p>"></iframe><script src="/assets/frame-E2eFr4me.js"><\/script>';
    f.onload = () => done(f.contentDocument.body.firstChild.textContent);
    document.body.appendChild(f);
  )";
  // Readable from the page, which is what the page needs of it.
  ASSERT_EQ(s_->execute_async(make), Json("mail"));
  EXPECT_TRUE(invoke("model_catalogue").contains("ok"));
  // Its script never ran: had it, its calls would have been answered before this one.
  EXPECT_EQ(s_->execute("return [777, 778, 779].some((id) => window.received.includes(id))"), Json(false));

  // Loosened in place: refused at once, before the frame navigates again.
  s_->execute("document.getElementById('quiet').setAttribute('sandbox', 'allow-same-origin allow-scripts'); return true;");
  EXPECT_EQ(invoke("model_catalogue"), (Json{{"err", refusal}}));
  s_->execute("document.getElementById('quiet').remove(); return true;");
  EXPECT_TRUE(invoke("model_catalogue").contains("ok"));

  // Loosened while out of the document (once no observer follows it there),
  // then put back: refused.
  ASSERT_EQ(s_->execute_async(make), Json("mail"));
  EXPECT_TRUE(invoke("model_catalogue").contains("ok"));
  s_->execute("window.kept = document.getElementById('quiet'); window.kept.remove(); return true;");
  s_->execute_async("const done = arguments[0]; setTimeout(() => { kept.setAttribute('sandbox', 'allow-same-origin ALLOW-SCRIPTS'); done(true); }, 0);");
  s_->execute_async("const done = arguments[0]; setTimeout(() => { document.body.appendChild(kept); done(true); }, 0);");
  EXPECT_EQ(invoke("model_catalogue"), (Json{{"err", refusal}}));
  s_->execute("document.getElementById('quiet').remove(); return true;");
  EXPECT_TRUE(invoke("model_catalogue").contains("ok"));
}

TEST_F(FixturePage, CallsAreStillAnsweredAfterTheGarbageCollectorRan) {
  // Nothing on the page holds the message handler between calls; enough
  // garbage makes the collector run, and each call looks the handler up anew.
  ASSERT_TRUE(invoke("model_catalogue").contains("ok"));
  EXPECT_EQ(s_->execute_async(R"(
    const done = arguments[0];
    let rounds = 0;
    const churn = () => {
      let junk = [];
      for (let i = 0; i < 60; i++) {
        junk.push(new Array(100000).fill(i));
        if (junk.length > 10) junk = [];
      }
      if (++rounds < 5) setTimeout(churn, 20);
      else done(true);
    };
    churn();
  )"),
            Json(true));
  EXPECT_TRUE(invoke("model_catalogue").contains("ok"));
}

TEST_F(FixturePage, TenThousandChannelMessagesArriveInOrderBeforeTheAnswer) {
  Json r = s_->execute_async(R"(
    const done = arguments[0];
    let n = 0, ordered = true;
    e2e.invoke("update_install", { progress: "CHANNEL" }, (m) => { if (m.n !== n) ordered = false; n++; })
      .then((answer) => done({ n, ordered, answer }), (err) => done({ err }));
  )");
  EXPECT_EQ(r["n"], Json(10000));
  EXPECT_EQ(r["ordered"], Json(true));
  EXPECT_EQ(r["answer"], Json("streamed"));
}

TEST_F(FixturePage, TextReachesThePageWithInvalidBytesReplaced) {
  Json r = s_->execute_async(R"(
    const done = arguments[0];
    e2e.invoke("update_relaunch").then((ok) => done(Array.from(ok).map((c) => c.codePointAt(0))), (err) => done({ err }));
  )");
  // "café", U+FFFD for each invalid byte, U+1F600, U+2028 and the closing tag, all intact.
  std::vector<int> want;
  for (char32_t c : std::u32string(U"caf\u00e9 \ufffd\ufffd \U0001F600 \u2028 </script>")) want.push_back(static_cast<int>(c));
  EXPECT_EQ(r, Json(want));
}

TEST_F(FixturePage, ASecondLaunchHandsItsDeepLinksOverInOrder) {
  ASSERT_TRUE(invoke("plugin:event|listen", {{"event", "ovel://e2e-deep-link"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})
                  .contains("ok"));
  Child second({binary("ovel-e2e-fixture").string(), "--flag", "app.ovel.desktop://oauth/callback?code=1&state=a",
                "APP.OVEL.DESKTOP://Second/path?q=2", "https://elsewhere.invalid/"},
               desktop_->env(), desktop_->log("second"));
  auto status = second.wait_exit(kMustHappen);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  ASSERT_TRUE(s_->wait_until("return window.events.length > 0"));
  Json events = s_->execute("return window.events");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["payload"], Json::array({"app.ovel.desktop://oauth/callback?code=1&state=a",
                                               "app.ovel.desktop://second/path?q=2"}));
}

// The background round starts by itself: in local-only mode with no mailbox
// the first mail pass reads nothing and says so.
TEST_F(FixturePage, TheFirstMailPassIsAnnounced) {
  ASSERT_TRUE(invoke("plugin:event|listen", {{"event", "ovel://pass-ran"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})
                  .contains("ok"));
  ASSERT_TRUE(s_->wait_until("return window.events.length > 0"));
  Json events = s_->execute("return window.events");
  EXPECT_EQ(events[0]["payload"], Json::array({"mail", "0 new from your mailboxes"}));
}

TEST_F(FixturePage, ShellOperationsOutsideTheCapabilityAreRefused) {
  for (std::string op : {"plugin:opener|open_url", "plugin:window|set_title", "plugin:updater|check",
                         "plugin:deep-link|get_current", "plugin:dialog|save"})
    EXPECT_EQ(invoke(op, {{"url", "https://example.invalid"}}), (Json{{"err", "Command " + op + " not allowed by ACL"}}));
  EXPECT_TRUE(invoke("plugin:event|listen", {{"event", "ovel://quest"}, {"target", {{"kind", "Any"}}}, {"handler", 1}})
                  .contains("ok"));
  EXPECT_EQ(invoke("Model_catalogue"), (Json{{"err", "Command Model_catalogue not found"}}));
  EXPECT_EQ(invoke("cancel_run"), (Json{{"err", "command cancel_run missing required key runId"}}));
  EXPECT_EQ(invoke("cancel_run", {{"runId", "no-such-run"}}), (Json{{"ok", nullptr}}));
}

}  // namespace
}  // namespace ovel::e2e
