// The Chat page of the real front end in the real program, against the model
// server stand-in: a question typed in the page streams its answer into a
// bubble, the conversation is saved on this machine and listed, and after a
// reload opening it brings both turns back.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "mailbox_kit.h"
#include "store/store.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

// Presses the rail's "Chat" once the rail shows it, and true once the chat
// is drawn. The press is not repeated while Chat is the view: each press
// mounts the page afresh, and one on every poll could keep a page whose
// mount outlasts a poll (a busy machine) from ever being drawn.
constexpr const char* kOpenChat =
    "const b = [...document.querySelectorAll('.rail button')].find((e) => e.textContent.startsWith('Chat'));"
    "if (!b) return false; if (b.getAttribute('aria-pressed') !== 'true') b.click();"
    "return !!document.querySelector('.chat-shell');";

// Types into the composer as React sees typing, then presses Send once it is enabled.
constexpr const char* kAsk =
    "const t = document.querySelector('.composer textarea'); if (!t || t.disabled) return false;"
    "const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;"
    "set.call(t, 'Say hello'); t.dispatchEvent(new Event('input', { bubbles: true }));"
    "const send = document.querySelector('.chat-send'); if (!send || send.disabled) return false;"
    "send.click(); return true;";

Json texts(Session& s, const std::string& selector) {
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", Json::array({selector}));
}

// The model server stand-in streams "Hel" then "lo" for every turn.
testkit::FakeOllama::Options models() { return {.models = {"qwen3:8b"}}; }

void stream_hello(testkit::FakeOllama& ollama) {
  ollama.stream("POST", "/api/chat",
                {{0ms, R"({"message":{"role":"assistant","content":"Hel"},"done":false})"
                       "\n"},
                 {20ms, R"({"message":{"role":"assistant","content":"lo"},"done":true,"eval_count":2})"
                        "\n"}});
}

// Opens Chat, asks, and waits for the answer's bubble to be whole and finished.
void ask_and_see_hello(Session& s) {
  ASSERT_TRUE(s.wait_until(kOpenChat));
  ASSERT_TRUE(s.wait_until(kAsk)) << s.execute("return document.body.innerText").dump();
  ASSERT_TRUE(s.wait_until(
      "const b = [...document.querySelectorAll('.turn.is-assistant .bubble')];"
      "return b.length === 1 && b[0].textContent === 'Hello' && !document.querySelector('.turn-working');"))
      << s.execute("return document.body.innerText").dump();
  EXPECT_EQ(texts(s, ".bubble"), Json::array({"Say hello", "Hello"}));
}

TEST(ChatPage, TheConversationIsListedAndOpensAgainAfterAReload) {
  testkit::FakeOllama ollama(models());
  stream_hello(ollama);
  testkit::EnvGuard env;  // the program inherits it
  env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama.port()));
  Desktop desktop;
  // The conversations are kept under the mail account.
  ASSERT_NO_FATAL_FAILURE(seed_one_message(desktop.index_file()));
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"));
  ask_and_see_hello(*s);
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.convo-title').length === 1"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(texts(*s, ".convo-title"), Json::array({"Say hello"}));

  s->execute("window.__beforeReload = true; location.reload(); return true;");
  ASSERT_TRUE(s->wait_until(fmt::format("if (window.__beforeReload) return false; {}", kOpenChat)));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.convo-open').length === 1"));
  EXPECT_EQ(texts(*s, ".turn").size(), 0u);
  s->execute("document.querySelector('.convo-open').click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.turn').length === 2"));
  EXPECT_EQ(texts(*s, ".bubble"), Json::array({"Say hello", "Hello"}));
}

}  // namespace
}  // namespace ovel::e2e
