// Failures of reading told where the founder looks, in the real program in
// the mode `make run` starts (local-only): a mailbox on dovecot and a local
// model server, both answering at first. Stop the mail server, and the Mail
// page says when the last read failed and why; stop the model server, and
// every place that names it says it is not answering (it answered a minute
// ago), never that it is not installed. (A chat sent while the window has
// not looked yet is told the same by the harness, tested on its own.)
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "round_kit.h"
#include "support/dovecot.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFounder = "founder@kiln.test";

std::string page_text(Session& s) { return s.execute("return document.body.innerText").dump(); }

std::string text_of(Session& s, const std::string& selector) {
  const Json t = s.execute("return document.querySelector(arguments[0])?.textContent ?? ''", Json::array({selector}));
  return t.is_string() ? t.get<std::string>() : "";
}

bool click(Session& s, const std::string& scope, const std::string& label) {
  return s.execute("const b = [...document.querySelectorAll(arguments[0] + ' button')]"
                   ".find((e) => e.textContent.trim().startsWith(arguments[1]) && !e.disabled);"
                   "if (b) b.click(); return !!b;",
                   Json::array({scope, label})) == Json(true);
}

bool show(Session& s, const std::string& rail_label, const std::string& view) {
  return click(s, ".rail", rail_label) &&
         s.wait_until("return document.querySelector('.colscroll')?.dataset.view === '" + view + "'");
}

// Runs a pass as Run now does and answers its sentence ("" on a failure).
std::string run_now(Session& s, std::string_view pass) {
  const Json r = s.invoke("pass_now", {{"key", pass}});
  return r.contains("ok") && r["ok"].is_string() ? r["ok"].get<std::string>() : "";
}

TEST(ReadFailures, TheMailPageSaysTheMailServerStoppedAndTheModelServerIsNotAnswering) {
  auto dovecot = std::make_unique<testkit::Dovecot>();
  dovecot->deliver("INBOX",
                   fmt::format("From: Dana Reyes <dana@harbor.test>\r\nTo: {}\r\nSubject: Contract\r\n"
                               "Message-ID: <dana-1@harbor.test>\r\nDate: Mon, 2 Mar 2026 10:00:00 +0000\r\n\r\n"
                               "Could you send me the signed contract by Friday?\r\n",
                               kFounder));
  auto ollama = std::make_unique<testkit::FakeOllama>(testkit::FakeOllama::Options{.models = {"gemma3:4b"}});
  answer_by_system_prompt(*ollama, [](std::string_view) { return std::string("[]"); });
  const std::string model_base = ollama->base_url();
  testkit::EnvGuard env;  // the program inherits it
  env.set("OLLAMA_HOST", model_base);
  Desktop desktop(true, /*with_keyring=*/true);
  const fs::path ca = desktop.home() / "imap-ca.pem";
  testkit::write_file(ca, dovecot->ca().ca_pem());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"OVEL_AUTOMATION_IMAP_CA=" + ca.string()});
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.app .rail')", 20s)) << page_text(*s);

  const Json connected = s->invoke(
      "mail_connect_imap",
      {{"address", kFounder},
       {"appPassword", dovecot->password()},
       {"server", {{"host", "localhost"}, {"port", dovecot->imaps_port()}, {"username", dovecot->user()}}}});
  ASSERT_TRUE(connected.contains("ok")) << connected.dump();
  const Json synced = s->invoke_streaming("mail_sync_local", Json::object());
  ASSERT_TRUE(synced["answer"].contains("ok")) << synced.dump();
  // The model server answers a pass that reads the mail.
  (void)run_now(*s, "summarise");
  ASSERT_TRUE(show(*s, "Mail", "mail")) << page_text(*s);
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mail-list .mrow').length === 1", 20s)) << page_text(*s);
  EXPECT_EQ(text_of(*s, ".mail-note.is-trouble"), "");

  // The mail server stops: the next read fails, and the Mail page says when
  // and why, the server's detail after the founder's words.
  dovecot.reset();
  const std::string said = run_now(*s, "mail");
  const std::string lead = "0 new from your mailboxes · ";
  ASSERT_TRUE(said.starts_with(lead)) << said;
  std::string why = said.substr(lead.size());
  if (why.ends_with(".")) why.pop_back();
  const std::string told = fmt::format("Ovel could not read your mail just now: {}.", why);
  EXPECT_TRUE(s->wait_until(fmt::format("return document.querySelector('.mail-note.is-trouble')?.textContent === {}",
                                        Json(told).dump()),
                            15s))
      << text_of(*s, ".mail-note.is-trouble") << " / " << page_text(*s);

  // The model server stops after it has answered: it is not answering.
  ollama.reset();
  const std::string not_answering = fmt::format("Ollama at {} is not answering.", model_base);
  EXPECT_EQ(run_now(*s, "summarise"), not_answering);
  EXPECT_TRUE(s->wait_until(fmt::format("return (document.querySelector('.nowline')?.textContent ?? '').endsWith({})",
                                        Json(" · " + not_answering.substr(0, not_answering.size() - 1)).dump()),
                            15s))
      << text_of(*s, ".nowline");

  // The window looks again (as on focus): the chat says the server is not
  // answering, and offers no composer that cannot be answered.
  s->execute("window.dispatchEvent(new Event('focus')); return true;");
  ASSERT_TRUE(show(*s, "Chat", "chat")) << page_text(*s);
  EXPECT_TRUE(s->wait_until("return document.querySelector('.chat-empty h2')?.textContent === \"Ollama isn't answering.\"", 15s))
      << page_text(*s);

  // Set up no longer ticks the reader, and says it stopped rather than that it is missing.
  ASSERT_TRUE(show(*s, "Set up", "setup")) << page_text(*s);
  EXPECT_TRUE(s->wait_until("return !!document.querySelector('.setup-say[data-reader=\"stopped\"]')", 15s))
      << page_text(*s);
  EXPECT_TRUE(s->wait_until(fmt::format("return document.body.innerText.includes({})",
                                        Json(fmt::format("Ollama is not running at {}.", model_base)).dump()),
                            15s))
      << page_text(*s);
  EXPECT_EQ(page_text(*s).find("Ollama is not installed"), std::string::npos) << page_text(*s);
}

}  // namespace
}  // namespace ovel::e2e
