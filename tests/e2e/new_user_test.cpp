// A new founder's first session in the real program, through the window
// only: from an empty home, the set-up page, a mailbox connected to dovecot
// on loopback, its mail listed and searched, the background passes run from
// Settings, the ask they find in Suggested with its prepared reply, today's
// brief on the day page, and the chat answering from the index without a
// model. Each step leaves a screenshot under
// build/test-artifacts/e2e/new_user/; started again on the same home, the
// program shows the same and reads no message twice.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <date/date.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brief/prompts.h"
#include "eras/pass.h"
#include "harness.h"
#include "prepared/reply.h"
#include "round_kit.h"
#include "settle/question.h"
#include "store/settings.h"
#include "store/store.h"
#include "summarise_run/run.h"
#include "support/dovecot.h"
#include "support/fake_ollama.h"
#include "support/index/conversations.h"
#include "support/temp_home.h"
#include "text/json.h"
#include "triage/prompt.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFounder = "founder@kiln.test";
constexpr std::string_view kAsk = "Could you send me the signed contract by Friday?";
constexpr std::string_view kAction = "Send Dana the signed contract";
// Eight words at least, or the prepare pass finds no usable reply in it.
constexpr std::string_view kReply = "Hi Dana, the signed contract is attached. Thanks for waiting.";
constexpr std::string_view kHeadline = "One ask waits on you";
constexpr std::string_view kBriefText = "Dana needs the signed contract by Friday.";

// The mailbox the founder connects: one conversation in which Dana asks for
// the signed contract, one whose body holds a rare word (in plain text and
// HTML, as most mail comes), a newsletter and a receipt. Newest first: the
// order the mail page lists them in.
struct Letter {
  std::string id, from, subject;
  int hours_ago;
  std::string headers;  // after Date, each ending in CRLF, the content type included
  std::string body;
};

std::vector<Letter> letters() {
  constexpr std::string_view kPlain = "Content-Type: text/plain; charset=utf-8\r\n";
  return {
      {"dana-2", "Dana Reyes <dana@harbor.test>", "Re: Contract", 1,
       fmt::format("In-Reply-To: <dana-1@harbor.test>\r\nReferences: <dana-1@harbor.test>\r\n{}", kPlain),
       fmt::format("Hi,\n\nThe board meets on Monday and wants the paperwork in hand. {} Our lawyer has read the "
                   "terms we agreed at the fair and has no further changes to ask for.\n\nThanks,\nDana\n",
                   kAsk)},
      {"receipt", "Paper Mill <receipts@papermill.test>", "Your receipt for order 5521", 2,
       fmt::format("Auto-Submitted: auto-generated\r\n{}", kPlain),
       "Thank you for your order.\n\nOrder 5521: 2 reams of kraft paper, 38.00 EUR, paid by card.\n"},
      {"letter", "The Maker Weekly <news@makerweekly.test>", "This week: kilns, glazes and fairs", 3,
       fmt::format("List-Unsubscribe: <https://makerweekly.test/unsubscribe>\r\nPrecedence: bulk\r\n{}", kPlain),
       "This week in the maker world: three new glazes, a kiln that fires in half the time, and the spring "
       "fairs.\n\nUnsubscribe: https://makerweekly.test/unsubscribe\n"},
      {"lee", "Lee Park <lee@lab.test>", "Glaze test results", 4,
       "Content-Type: multipart/alternative; boundary=\"tiles\"\r\n",
       "--tiles\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
       "Hi,\r\n\r\nThe test tiles came back from the lab. The blue glaze that crazed had a trace of quinoline in "
       "it, which the supplier says came from a dirty drum. The new batch is clean.\r\n\r\nLee\r\n"
       "--tiles\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
       "<p>Hi,</p><p>The test tiles came back from the lab. The blue glaze that crazed had <b>a trace of "
       "quinoline</b> in it, which the supplier says came from a dirty drum. The new batch is clean.</p>"
       "<p>Lee</p>\r\n--tiles--\r\n"},
      {"dana-1", "Dana Reyes <dana@harbor.test>", "Contract", 5, std::string(kPlain),
       "Hi,\n\nGood to meet you at the fair. I am sending the contract we talked about, with the terms we "
       "agreed on for the spring supply.\n\nDana\n"},
  };
}

// The asks of the founder the first hour's mailbox holds: Dana's, one in a
// conversation triage reads in its first batch, and one in the oldest,
// which only its second batch reaches.
struct Ask {
  std::string_view quote, action;
};
constexpr Ask kAsks[] = {
    {kAsk, kAction},
    {"Could you send me the kiln schedule by Friday?", "Send Ana the kiln schedule"},
    {"Could you send me the glaze invoice by Friday?", "Send Omar the glaze invoice"},
};

// Twelve conversations from people, older than the letters above (6 to 17
// hours old), each from a sender of its own and with enough written for
// triage to read, so that with Dana's and Lee's triage has fourteen to read
// and reads them in two batches of at most twelve, newest first.
std::vector<Letter> more_letters() {
  constexpr std::string_view kPlain = "Content-Type: text/plain; charset=utf-8\r\n";
  constexpr std::string_view kTopics[] = {"tiles",  "stalls",   "banners",  "tables", "lanterns", "ribbons",
                                          "badges", "tickets",  "awnings",  "crates", "ladders",  "clay"};
  constexpr std::string_view kFair =
      "The spring fair is set out along the river this year, and the organisers have asked every maker to bring "
      "a table, a cloth and a lamp of their own, since the hall will not lend any. The stalls open at nine on "
      "the Saturday and close at six, and the carts may unload from seven at the north gate only.";
  std::vector<Letter> out;
  for (int i = 0; i < 12; ++i) {
    const std::string_view topic = kTopics[i];
    // A domain of its own: conversations of one sender domain under like
    // subjects are one chain.
    std::string from = fmt::format("Maker {0} <maker{0}@{1}.test>", i, topic);
    std::string middle = fmt::format("About the {}: they are ready whenever you want them.", topic);
    if (i == 0) {
      from = "Ana Silva <ana@tiles.test>";
      middle = fmt::format("The tiles are glazed and wait for the last firing. {}", kAsks[1].quote);
    }
    if (i == 11) {
      from = "Omar Haddad <omar@clay.test>";
      middle = fmt::format("The clay went out on Tuesday with the usual carrier. {}", kAsks[2].quote);
    }
    out.push_back({fmt::format("note-{}", i), from, fmt::format("The {} for the fair", topic), 6 + i,
                   std::string(kPlain), fmt::format("Hi,\n\n{} {}\n\nBest wishes,\nMaker\n", kFair, middle)});
  }
  return out;
}

// Into INBOX, oldest first, each arriving at the time its Date says.
void deliver(testkit::Dovecot& dovecot, std::vector<Letter> all) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (auto l = all.rbegin(); l != all.rend(); ++l) {
    const auto at = now - std::chrono::hours(l->hours_ago);
    dovecot.deliver("INBOX",
                    fmt::format("From: {}\r\nTo: Founder <{}>\r\nSubject: {}\r\nMessage-ID: <{}@harbor.test>\r\n"
                                "Date: {}\r\nMIME-Version: 1.0\r\n{}\r\n{}",
                                l->from, kFounder, l->subject, l->id, date::format("%a, %d %b %Y %H:%M:%S +0000", at),
                                l->headers, l->body),
                    "", at);
  }
}

void deliver_all(testkit::Dovecot& dovecot) { deliver(dovecot, letters()); }

// The id the triage request gives the message that holds `needle` ("" when
// none does): the request's messages each open under "--- id: {id} | ...".
std::string message_holding(std::string_view prompt, std::string_view needle) {
  const auto at = prompt.find(needle);
  if (at == std::string_view::npos) return "";
  const auto header = prompt.rfind("\n--- id: ", at);
  if (header == std::string_view::npos) return "";
  const auto from = header + 9;
  return std::string(prompt.substr(from, prompt.find(" |", from) - from));
}

// Triage's claims: the founder's move for every ask among the messages it
// was shown.
std::string triage_claims(std::string_view user) {
  text::Json claims = text::Json::array();
  for (const Ask& a : kAsks) {
    const std::string id = message_holding(user, a.quote);
    if (id.empty()) continue;
    claims.push_back({{"action", a.action},
                      {"owedBy", kFounder},
                      {"quote", a.quote},
                      {"messageId", id},
                      {"status", "open"},
                      {"due", "Friday"},
                      {"confidence", 0.9}});
  }
  return text::dump_json(claims);
}

// The actions of the brief prompt's list of what is owed, in its order.
std::vector<std::string> owed_in(std::string_view prompt) {
  std::vector<std::string> out;
  const auto head = prompt.find("WHAT IS OWED");
  if (head == std::string_view::npos) return out;
  std::string_view rest = prompt.substr(prompt.find('\n', head) + 1);
  while (rest.starts_with("- ")) {
    const std::string_view line = rest.substr(2, rest.find('\n') - 2);
    out.emplace_back(line.substr(0, line.find(" (owed by ")));
    rest.remove_prefix(std::min(rest.size(), rest.find('\n') + 1));
  }
  return out;
}

// The model server's answers, by the pass the system prompt belongs to.
// Only triage needs the request itself (the id of the message it claims).
std::string by_pass(std::string_view system, std::string_view user) {
  const std::string_view triage_head = triage::kSystemPrompt.substr(0, triage::kSystemPrompt.find("{{LESSONS}}"));
  if (system.starts_with(triage_head)) {
    const std::string id = message_holding(user, kAsk);
    if (id.empty()) return "[]";
    return text::dump_json(text::Json::array({{{"action", kAction},
                                               {"owedBy", kFounder},
                                               {"quote", kAsk},
                                               {"messageId", id},
                                               {"status", "open"},
                                               {"due", "Friday"},
                                               {"confidence", 0.9}}}));
  }
  if (system == summarise::kSystemPrompt) return "About: the spring supply contract.\nStanding: terms agreed.\nWaiting on: you.";
  if (system == settle::kSettleInstructions) return "settled: no";
  if (system == eras::kErasSystemPrompt) return R"({"new":[],"assign":[]})";
  if (system == prepared::kSystemPrompt) return text::dump_json(text::Json{{"body", kReply}, {"note", ""}});
  if (system == brief::prompt::kBriefSystem || system == brief::prompt::kNarrativeSystem)
    return text::dump_json(text::Json{{"headline", kHeadline},
                                      {"content", kBriefText},
                                      {"sections", {{"business", "You run Kiln, a pottery."}}},
                                      {"confidence", 0.8}});
  return "[]";
}

// The same, but triage claims every ask it is shown and the brief names each
// thing owed it was given, one sentence each, under a headline without a
// count: the day page then shows which asks the brief was written over.
std::string by_pass_naming_the_asks(std::string_view system, std::string_view user) {
  const std::string_view triage_head = triage::kSystemPrompt.substr(0, triage::kSystemPrompt.find("{{LESSONS}}"));
  if (system.starts_with(triage_head)) return triage_claims(user);
  if (system == brief::prompt::kBriefSystem) {
    std::string content;
    for (const std::string& action : owed_in(user)) content += (content.empty() ? "" : " ") + action + ".";
    return text::dump_json(text::Json{{"headline", "What waits on you"},
                                      {"content", content.empty() ? std::string("Nothing waits on you.") : content}});
  }
  return by_pass(system, user);
}

// ---- The window ----------------------------------------------------------------

Json texts(Session& s, const std::string& selector) {
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", Json::array({selector}));
}

std::string page_text(Session& s) { return s.execute("return document.body.innerText").dump(); }

// Clicks the first button under `scope` whose text starts with `label`;
// false when there is none yet.
bool click(Session& s, const std::string& scope, const std::string& label) {
  return s.execute("const b = [...document.querySelectorAll(arguments[0] + ' button')]"
                   ".find((e) => e.textContent.trim().startsWith(arguments[1]) && !e.disabled);"
                   "if (b) b.click(); return !!b;",
                   Json::array({scope, label})) == Json(true);
}

// Sets an input as typing does, so that React sees the change.
void type_into(Session& s, const std::string& selector, const std::string& value) {
  s.execute(R"(
    const [selector, value] = arguments;
    const input = document.querySelector(selector);
    const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  )",
            Json::array({selector, value}));
}

std::string view_is(const std::string& view) {
  return "return document.querySelector('.colscroll')?.dataset.view === '" + view + "'";
}

// True when `done`; else the failure, with what the page reads, is added.
bool held(Session& s, bool done, std::string_view what) {
  if (!done) ADD_FAILURE() << what << " did not happen; the page reads " << page_text(s);
  return done;
}

// Opens a view from the rail.
bool show(Session& s, const std::string& rail_label, const std::string& view) {
  return held(s, click(s, ".rail", rail_label), "the rail's " + rail_label) &&
         held(s, s.wait_until(view_is(view)), "the view " + view);
}

// Closes the top dialog as Escape does.
bool close_dialog(Session& s) {
  s.execute("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;");
  return held(s, s.wait_until("return !document.querySelector('.modal-root')"), "closing the dialog");
}

// The screenshots of one run, each listed in the test's output as it is taken.
class Shots {
 public:
  explicit Shots(fs::path dir) : dir_(std::move(dir)) {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void take(Session& s, const std::string& name) {
    const fs::path file = dir_ / (name + ".png");
    EXPECT_TRUE(s.screenshot(file)) << "no screenshot " << file;
    std::printf("screenshot: %s\n", file.c_str());
    std::fflush(stdout);
  }

 private:
  fs::path dir_;
};

// Runs a pass from Settings › What Ovel does and waits until its row says
// it has run, then closes Settings.
bool run_now(Session& s, const std::string& pass) {
  const std::string row = fmt::format(".set-row[data-pass='{}']", pass);
  if (!held(s, click(s, ".railfoot", "Settings") && s.wait_until("return !!document.querySelector('.secdlg-tab')") &&
                   click(s, ".secdlg-rail", "What Ovel does") &&
                   s.wait_until(fmt::format("return !!document.querySelector(\"{} button\")", row)),
            "Settings › What Ovel does"))
    return false;
  // Watched from before the click, so that a run quicker than a poll is seen
  // as running and then done.
  const bool clicked = s.execute(R"(
    const b = document.querySelector(arguments[0] + ' button');
    if (!b || b.disabled) return false;
    window.__runSeen = false;
    new MutationObserver(() => { if (b.disabled) window.__runSeen = true; })
        .observe(b, { attributes: true, childList: true, subtree: true, characterData: true });
    b.click();
    if (b.disabled) window.__runSeen = true;
    return true;
  )",
                                 Json::array({row})) == Json(true);
  return held(s, clicked, "Run now of " + pass) &&
         held(s, s.wait_until(fmt::format("const b = document.querySelector(\"{} button\");"
                                "return window.__runSeen && !!b && !b.disabled && "
                                "b.querySelector('.act-swap')?.textContent === 'Run now';",
                                row)),
              "the end of the run of " + pass) &&
         close_dialog(s);
}


// Fills the general IMAP form of Integrations › Mail as a person would,
// connects, waits for the account's row; the form's connect starts the
// mailbox's first sync. The dialog stays open.
bool fill_imap_form(Session& s, testkit::Dovecot& dovecot) {
  if (!held(s, s.wait_until("return !!document.querySelector('#mail-imap')"), "the IMAP form")) return false;
  const auto field = [](int n) { return fmt::format("#mail-imap ~ .mailacc-fields .field-row:nth-child({}) input", n); };
  type_into(s, field(1), std::string(kFounder));
  type_into(s, field(2), dovecot.password());
  type_into(s, field(3), "localhost");
  type_into(s, field(4), std::to_string(dovecot.imaps_port()));
  type_into(s, field(5), dovecot.user());
  return held(s, s.wait_until("const b = [...document.querySelectorAll('.mailacc-way button')]"
                              ".find((e) => e.querySelector('.act-swap')?.textContent === 'Connect mailbox'); if (!b || b.disabled) return false;"
                              "b.click(); return true;"),
              "Connect mailbox") &&
         held(s, s.wait_until(fmt::format("return document.querySelector('.mailacc-row .mailacc-address')?.textContent === '{}'",
                                          kFounder)),
              "the connected account's row");
}

// The same, Integrations › Mail opened from Set up's mailbox step.
bool connect_mailbox(Session& s, testkit::Dovecot& dovecot) {
  return held(s, click(s, ".setup", "Connect a mailbox…"), "Set up's Connect a mailbox…") && fill_imap_form(s, dovecot);
}

// The same from the rail's Integrations › Mail, over the page that is open.
bool connect_mailbox_from_the_rail(Session& s, testkit::Dovecot& dovecot) {
  return held(s, click(s, ".railfoot", "Integrations") && s.wait_until("return !!document.querySelector('.secdlg-tab')") &&
                     click(s, ".secdlg-rail", "Mail"),
              "Integrations › Mail") &&
         fill_imap_form(s, dovecot);
}

// Asks the chat `question` and answers the assistant's new bubble ("" when
// no one new came): the answer from the index is waited for as one more
// such answer than the conversation held before the question.
std::string ask_chat(Session& s, const std::string& question) {
  if (!show(s, "Chat", "chat") ||
      !held(s, s.wait_until("const t = document.querySelector('.composer textarea'); return !!t && !t.disabled;"),
            "the composer"))
    return "";
  const std::size_t before = texts(s, ".turn.is-assistant .bubble").size();
  const std::size_t answers = texts(s, ".turn-index").size();
  type_into(s, ".composer textarea", question);
  if (!held(s, s.wait_until("const b = document.querySelector('.chat-send'); if (!b || b.disabled) return false;"
                            "b.click(); return true;"),
            "sending the question") ||
      !held(s, s.wait_until(fmt::format("return document.querySelectorAll('.turn-index').length > {}", answers)),
            "the answer from the index"))
    return "";
  const Json bubbles = texts(s, ".turn.is-assistant .bubble");
  EXPECT_EQ(bubbles.size(), before + 1) << bubbles.dump();
  return bubbles.size() == before + 1 ? bubbles[before].get<std::string>() : "";
}

// What a new founder's sessions run against: the mailbox above on dovecot,
// a model server that answers each pass, and a desktop with its keyring, in
// a zone where today's brief is due.
struct World {
  // Held so that a test can stop them under the running program.
  std::optional<testkit::Dovecot> dovecot{std::in_place};
  std::optional<testkit::FakeOllama> ollama{std::in_place, testkit::FakeOllama::Options{.models = {"gemma3:4b"}}};
  testkit::EnvGuard env;  // the program inherits it
  std::optional<Desktop> desktop;
  std::vector<std::string> program_env;

  // `busy`: the first hour's mailbox, with twelve more conversations and
  // three asks, and a model whose brief names every ask it was given.
  explicit World(bool busy = false) {
    deliver_all(*dovecot);
    if (busy) {
      deliver(*dovecot, more_letters());
      answer_by_prompt(*ollama, by_pass_naming_the_asks);
    } else {
      answer_by_prompt(*ollama, by_pass);
    }
    env.set("OLLAMA_HOST", fmt::format("127.0.0.1:{}", ollama->port()));
    env.set("TZ", midday_zone());
    desktop.emplace(true, /*with_keyring=*/true);
    const fs::path ca = desktop->home() / "imap-ca.pem";
    testkit::write_file(ca, dovecot->ca().ca_pem());
    program_env = {"OVEL_AUTOMATION_IMAP_CA=" + ca.string()};
  }
};

constexpr std::string_view kEntryOfTheAsk =
    "[...document.querySelectorAll('.entry')].find((e) => e.querySelector('.entry-action')?.textContent === "
    "'Send Dana the signed contract')";

TEST(NewUser, TheFirstSessionFromSetUpToABriefAndAPreparedReply) {
  World world;
  testkit::Dovecot& dovecot = *world.dovecot;
  testkit::FakeOllama& ollama = *world.ollama;
  Shots shots(fs::path(OVEL_ARTIFACT_DIR) / "new_user");
  WebDriver driver(*world.desktop);
  auto s = driver.start(binary("ovel-automation"), world.program_env);

  // 1. Set up opens by itself once its four facts are known; the folder and
  // the mailbox are open steps.
  ASSERT_TRUE(s->wait_until(view_is("setup"))) << page_text(*s);
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.setup-step').length === 5 && "
                            "!document.querySelector('.setup-step[data-state=\"unknown\"]')"))
      << page_text(*s);
  const int open = s->execute("return document.querySelectorAll('.setup-step[data-state=\"open\"]').length").get<int>();
  EXPECT_GE(open, 2);
  EXPECT_EQ(texts(*s, ".setup-line"), Json::array({fmt::format("{} things and Ovel is yours.", open)}));
  EXPECT_EQ(s->execute("return [...document.querySelectorAll('.setup-step')].find((e) => e.querySelector('.setup-title')"
                       ".textContent === 'A mailbox on this machine')?.dataset.state"),
            Json("open"));
  shots.take(*s, "01-setup");

  // 2. The general IMAP form, filled as a person would.
  ASSERT_TRUE(connect_mailbox(*s, dovecot));
  const std::string meta = texts(*s, ".mailacc-row .mailacc-meta")[0].get<std::string>();
  EXPECT_TRUE(meta.starts_with("IMAP · localhost")) << meta;
  shots.take(*s, "02-connected");
  ASSERT_TRUE(close_dialog(*s));

  // 3. The mail arrives, newest first, and the set-up page counts the mailbox.
  ASSERT_TRUE(show(*s, "Mail", "mail"));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mail-list .mrow').length === 4")) << page_text(*s);
  // Dana's two messages are one conversation: one row, where her reply stands.
  std::vector<std::string> subjects;
  for (const auto& l : letters())
    if (l.id != "dana-1") subjects.push_back(l.subject);
  EXPECT_EQ(texts(*s, ".mail-list .mrow-subject"), Json(subjects));
  ASSERT_TRUE(show(*s, "Set up", "setup"));
  ASSERT_TRUE(s->wait_until("return [...document.querySelectorAll('.setup-say')].some((e) => e.textContent === "
                            "'1 connected. Bodies are indexed here and stay here.')"))
      << page_text(*s);
  ASSERT_TRUE(show(*s, "Mail", "mail"));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mail-list .mrow').length === 4")) << page_text(*s);
  shots.take(*s, "03-mailbox");

  // 4. A rare word finds its one message, whose body opens in the sandboxed frame.
  type_into(*s, ".mail-search input", "quinoline");
  s->execute("document.querySelector('.mail-search').requestSubmit(); return true;");
  ASSERT_TRUE(s->wait_until("const r = document.querySelectorAll('.mail-list .mrow'); return r.length === 1 && "
                            "r[0].querySelector('.mrow-subject').textContent === 'Glaze test results'"))
      << page_text(*s);
  s->execute("document.querySelector('.mail-list .mrow button').click(); return true;");
  ASSERT_TRUE(s->wait_until("const f = document.querySelector('iframe.mailbody-frame'); const d = f && f.contentDocument;"
                            "return !!(d && d.body && d.body.textContent.includes('a trace of quinoline'));"))
      << page_text(*s);
  EXPECT_EQ(s->execute("return document.querySelector('iframe.mailbody-frame').getAttribute('sandbox') !== null"), Json(true));
  shots.take(*s, "04-search");

  // 5. Triage, run now: Dana's ask is the founder's move, with its evidence.
  ASSERT_TRUE(run_now(*s, "triage"));
  ASSERT_TRUE(show(*s, "Suggested", "suggested"));
  ASSERT_TRUE(s->wait_until(fmt::format("return !!{}", kEntryOfTheAsk))) << page_text(*s);
  EXPECT_EQ(s->execute(fmt::format("return {}.querySelector('.entry-quote')?.textContent", kEntryOfTheAsk)), Json(kAsk));
  EXPECT_EQ(s->execute(fmt::format("return {}.querySelector('.entry-ball')?.textContent", kEntryOfTheAsk)), Json("your move"));
  shots.take(*s, "05-suggested");

  // 6. Prepare, run now: the drafted reply under the ask, with Copy and Dismiss.
  ASSERT_TRUE(run_now(*s, "prepare"));
  ASSERT_TRUE(show(*s, "Suggested", "suggested"));
  ASSERT_TRUE(
      s->wait_until(fmt::format("return document.querySelector('.prepared .reply-body')?.value === '{}'", kReply)))
      << page_text(*s);
  const Json acts = texts(*s, ".prepared .reply-acts button");
  EXPECT_NE(std::find(acts.begin(), acts.end(), Json("Copy the reply")), acts.end()) << acts.dump();
  EXPECT_NE(std::find(acts.begin(), acts.end(), Json("Dismiss")), acts.end()) << acts.dump();
  shots.take(*s, "06-prepared");

  // 7. Brief, run now: today's brief on the day page, and the spine names
  // the ask and its ready reply.
  ASSERT_TRUE(run_now(*s, "brief"));
  ASSERT_TRUE(show(*s, "The day", "day"));
  ASSERT_TRUE(
      s->wait_until(fmt::format("return document.querySelector('.day-sentence')?.textContent === '{}'", kHeadline)))
      << page_text(*s);
  EXPECT_EQ(texts(*s, ".day-line"), Json::array({kBriefText}));
  EXPECT_EQ(texts(*s, ".day-mark").size(), 1u);
  ASSERT_TRUE(s->wait_until("const rows = [...document.querySelectorAll('.spine-row')].map((e) => e.textContent);"
                            "return rows.some((r) => r.startsWith('ready') && r.includes('Reply to Dana Reyes'));"))
      << texts(*s, ".spine-row").dump();
  shots.take(*s, "07-brief");

  // 8. The chat answers what is owed from the index, without a model.
  const std::string owed = ask_chat(*s, "what do i owe");
  EXPECT_EQ(texts(*s, ".turn-index > span"), Json::array({"From your index · no model"}));
  EXPECT_NE(owed.find(kAction), std::string::npos) << owed;
  shots.take(*s, "08-chat");
  // No model heard the question; the passes may have gone on asking theirs.
  for (const auto& r : ollama.requests()) EXPECT_EQ(r.body.find("what do i owe"), std::string::npos) << r.body;

  // Started again on the same home: the same mail, the ask with its reply
  // and today's brief, and the mailbox's cursor held.
  s.reset();
  s = driver.start(binary("ovel-automation"), world.program_env);
  // No folder was attached, so Set up opens by itself again over the day,
  // once it has heard from each of its steps; only then is the day read.
  ASSERT_TRUE(s->wait_until(view_is("setup"))) << page_text(*s);
  ASSERT_TRUE(show(*s, "The day", "day"));
  ASSERT_TRUE(
      s->wait_until(fmt::format("return document.querySelector('.day-sentence')?.textContent === '{}'", kHeadline)))
      << page_text(*s);
  ASSERT_TRUE(show(*s, "Suggested", "suggested"));
  ASSERT_TRUE(s->wait_until(fmt::format("return !!{} && document.querySelector('.prepared .reply-body')?.value === '{}'",
                                        kEntryOfTheAsk, kReply)))
      << page_text(*s);
  ASSERT_TRUE(show(*s, "Mail", "mail"));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mail-list .mrow').length === 4")) << page_text(*s);
  EXPECT_EQ(texts(*s, ".mail-list .mrow-subject"), Json(subjects));
  const Json again = s->invoke("mail_sync_local", {{"onEvent", {{"channel", 900001}}}});
  ASSERT_TRUE(again.contains("ok") && again["ok"].size() == 1) << again.dump();
  EXPECT_EQ(again["ok"][0]["seen"], Json(0)) << again.dump();
  EXPECT_EQ(again["ok"][0]["inserted"], Json(0)) << again.dump();
  EXPECT_EQ(again["ok"][0]["bodiesFetched"], Json(0)) << again.dump();
}

// The value of `key` in the index once the program has written one that
// `wanted` accepts, or none at `deadline`.
std::optional<std::string> setting_when(store::Store& index, const std::string& key,
                                        const std::function<bool(const std::string&)>& wanted,
                                        std::chrono::steady_clock::time_point deadline) {
  do {
    if (auto v = store::sync_get(index, key); v && *v && wanted(**v)) return *v;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

// The texts a founder met in the first hour that told of failures which did
// not happen, each where it was seen.
constexpr std::string_view kNoOwnAddress = "no mailbox connected, so Ovel does not know your own address yet";
constexpr std::string_view kTriedAndCouldNot = "Ovel tried";
constexpr std::string_view kSyncFailedNote = "the last sync attempt failed";
constexpr std::string_view kReadFailed = "Last attempt to read your mail failed";
constexpr std::string_view kSignInToRead = "Sign in to read your mail";
constexpr std::string_view kNoMailboxCoverage = "no mailbox is connected";

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The first hour as a new founder lives it, pressing no Run now: the program
// in the mode `make run` starts it in (local-only: the desktop's
// OVEL_LOCAL_ONLY=1), its first round run over no mailbox, then about a
// minute after start, with the Mail page open, an IMAP mailbox on loopback
// connected from the rail's Integrations: sixteen conversations, fourteen of
// them from people, three with an ask of the founder, one of those only in
// the oldest. The page that was open lists the mail within a round; triage
// reads it in two batches; the brief, written once triage has caught up,
// names every ask Suggested lists; and the reply to the ask only the second
// batch found is prepared within one round of it. Nothing tells of a failure
// that did not happen: not over the mail list, not in the local answer, not
// in Settings › Your data, and Set up claims no sign-in. Then the failures
// that do happen are told: the IMAP server stopped, on the Mail page and in
// the chat's answer about syncing; the model server stopped, as not
// answering.
TEST(NewUser, TheFirstHourThePassesReadTheNewMailboxWithoutBeingAsked) {
  World world(/*busy=*/true);
  Shots shots(fs::path(OVEL_ARTIFACT_DIR) / "first_hour");
  WebDriver driver(*world.desktop);
  const auto started = std::chrono::steady_clock::now();
  auto s = driver.start(binary("ovel-automation"), world.program_env);
  auto index = store::Store::open(world.desktop->index_file());
  ASSERT_TRUE(index) << index.error();
  const auto setting = [&](const std::string& key) {
    auto v = store::sync_get(*index, key);
    return v && *v ? **v : std::string();
  };

  // 1. The first round finds no mailbox: triage cannot tell whose the mail
  // is, and a brief is written over nothing.
  ASSERT_EQ(wait_for_setting(*index, "pass.triage.said"), std::optional<std::string>(kNoOwnAddress));
  ASSERT_TRUE(wait_for_setting(*index, "pass.brief.at"));
  ASSERT_TRUE(s->wait_until(view_is("setup"))) << page_text(*s);
  shots.take(*s, "01-before-the-mailbox");

  // 2. About a minute after start, the founder opens the Mail page, which
  // lists nothing, and connects the mailbox from the rail over it.
  ASSERT_TRUE(show(*s, "Mail", "mail"));
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.mail-count') && "
                            "document.querySelector('.mail-count').textContent !== 'Reading…' && "
                            "document.querySelectorAll('.mail-list .mrow').length === 0"))
      << page_text(*s);
  std::this_thread::sleep_until(started + 60s);
  ASSERT_TRUE(connect_mailbox_from_the_rail(*s, *world.dovecot));
  ASSERT_TRUE(close_dialog(*s));
  // The page left open lists the mail within one round (its 30 s pause, then
  // the passes in order); Dana's two messages are one conversation.
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mail-list .mrow').length === 16", 75s)) << page_text(*s);
  EXPECT_EQ(s->execute(view_is("mail")), Json(true));
  shots.take(*s, "02-mail-listed-in-place");

  // 3. Triage reads the mail in two batches, the second reaching the oldest
  // conversation and its ask. Suggested lists all three.
  std::vector<std::string> actions;
  for (const Ask& a : kAsks) actions.emplace_back(a.action);
  std::sort(actions.begin(), actions.end());
  ASSERT_TRUE(show(*s, "Suggested", "suggested"));
  const std::string listed_all = fmt::format(
      "return JSON.stringify([...document.querySelectorAll('.entry .entry-action')].map((e) => e.textContent).sort()) "
      "=== {}",
      Json(Json(actions).dump()).dump());
  ASSERT_TRUE(s->wait_until(listed_all, 180s)) << page_text(*s);
  const std::string caught_up_at = setting("pass.triage.at");
  const auto caught_up = std::chrono::steady_clock::now();
  shots.take(*s, "03-suggested");

  // Within one round of triage catching up, the reply to the ask only its
  // second batch found is ready, beside the others.
  ASSERT_TRUE(s->wait_until("return [...document.querySelectorAll('.prepared .reply-to')]"
                            ".some((e) => e.textContent.includes('omar@clay.test'))",
                            75s))
      << page_text(*s);
  shots.take(*s, "04-prepared");

  // The brief was written after that catch-up, and names every ask Suggested
  // lists.
  ASSERT_TRUE(setting_when(*index, "pass.brief.at", [&](const std::string& at) { return at > caught_up_at; },
                           caught_up + 75s))
      << "the brief was not written over what triage found; it said " << setting("pass.brief.said");
  ASSERT_TRUE(show(*s, "The day", "day"));
  ASSERT_TRUE(s->wait_until("return document.querySelector('.day-sentence')?.textContent === 'What waits on you'"))
      << page_text(*s);
  const Json line = texts(*s, ".day-line");
  ASSERT_EQ(line.size(), 1u) << line.dump();
  for (const std::string& a : actions) EXPECT_TRUE(contains(line[0].get<std::string>(), a)) << a << " in " << line.dump();
  EXPECT_FALSE(contains(page_text(*s), kNoMailboxCoverage)) << page_text(*s);
  shots.take(*s, "05-the-day");

  // 4. No failure that did not happen, wherever the founder looks.
  ASSERT_TRUE(show(*s, "Mail", "mail"));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mail-list .mrow').length === 16")) << page_text(*s);
  EXPECT_FALSE(contains(page_text(*s), kTriedAndCouldNot)) << page_text(*s);
  EXPECT_FALSE(contains(page_text(*s), kNoOwnAddress)) << page_text(*s);
  shots.take(*s, "06-mail");

  const std::string unread = ask_chat(*s, "how many unread emails do I have?");
  EXPECT_FALSE(unread.empty());
  EXPECT_FALSE(contains(unread, kSyncFailedNote)) << unread;
  shots.take(*s, "07-chat");

  ASSERT_TRUE(held(*s, click(*s, ".railfoot", "Settings") && s->wait_until("return !!document.querySelector('.secdlg-tab')") &&
                           click(*s, ".secdlg-rail", "Your data") &&
                           s->wait_until("return !!document.querySelector('.set-figures')"),
                   "Settings › Your data"));
  // The figures are read when the section appears: wait for them.
  ASSERT_TRUE(s->wait_until("return [...document.querySelectorAll('.set-figure dd')].some((e) => e.textContent !== '—')"))
      << page_text(*s);
  EXPECT_FALSE(contains(page_text(*s), kReadFailed)) << page_text(*s);
  EXPECT_FALSE(contains(page_text(*s), kSignInToRead)) << page_text(*s);
  shots.take(*s, "08-your-data");
  ASSERT_TRUE(close_dialog(*s));

  // The steps are read once each has its state: what is absent from a step
  // not yet known proves nothing.
  ASSERT_TRUE(show(*s, "Set up", "setup"));
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.setup-step').length > 0 && "
                            "!document.querySelector('.setup-step[data-state=\"unknown\"]')"))
      << page_text(*s);
  const Json first_step = texts(*s, ".setup-step:first-child");
  ASSERT_EQ(first_step.size(), 1u);
  EXPECT_FALSE(contains(first_step[0].get<std::string>(), "Signed in")) << first_step.dump();
  EXPECT_FALSE(contains(first_step[0].get<std::string>(), "are reachable")) << first_step.dump();
  shots.take(*s, "09-set-up");

  // 5. Failures that do happen are told. The IMAP server stops, and the
  // founder presses Run now: the Mail page says when reading failed and why,
  // Ovel's words first and the server's after them.
  const std::string model_base = fmt::format("http://127.0.0.1:{}", world.ollama->port());
  world.dovecot.reset();
  ASSERT_TRUE(run_now(*s, "mail"));
  const std::string said = setting("pass.mail.said");
  const std::string none_new = "0 new from your mailboxes · ";
  ASSERT_TRUE(said.starts_with(none_new)) << said;
  std::string why = said.substr(none_new.size());
  if (why.ends_with(".")) why.pop_back();
  ASSERT_TRUE(show(*s, "Mail", "mail"));
  EXPECT_TRUE(s->wait_until(fmt::format("return document.querySelector('.mail-note.is-trouble')?.textContent === {}",
                                        Json(fmt::format("Ovel could not read your mail just now: {}.", why)).dump())))
      << texts(*s, ".mail-note").dump();
  shots.take(*s, "10-mail-server-stopped");
  // Asked why the mail has not synced, the chat answers from the index with
  // the failure of that read, not that none was tried.
  const std::string unsynced = ask_chat(*s, "why hasn't my mail synced");
  EXPECT_TRUE(contains(unsynced, "The last attempt failed")) << unsynced;
  EXPECT_TRUE(contains(unsynced, why)) << unsynced;
  EXPECT_FALSE(contains(unsynced, "No sync has been attempted yet.")) << unsynced;
  shots.take(*s, "11-chat-on-the-failure");

  // The model server stops after it has answered: wherever it is named, it
  // is not answering, never missing.
  world.ollama.reset();
  const std::string not_answering = fmt::format("Ollama at {} is not answering.", model_base);
  ASSERT_TRUE(run_now(*s, "summarise"));
  EXPECT_EQ(setting("pass.summarise.said"), not_answering);
  ASSERT_TRUE(show(*s, "Mail", "mail"));
  EXPECT_TRUE(s->wait_until(fmt::format("return (document.querySelector('.nowline')?.textContent ?? '').endsWith({})",
                                        Json(" · " + not_answering.substr(0, not_answering.size() - 1)).dump())))
      << texts(*s, ".nowline").dump();
  // The window looks again, as on focus: the chat offers no composer that
  // cannot be answered, and says why.
  s->execute("window.dispatchEvent(new Event('focus')); return true;");
  ASSERT_TRUE(show(*s, "Chat", "chat"));
  EXPECT_TRUE(
      s->wait_until("return document.querySelector('.composer textarea')?.placeholder === \"Ollama isn't running\""))
      << page_text(*s);
  // Set up no longer ticks the reader and says it stopped; its route picker
  // says the server is not running, not that it is not installed.
  ASSERT_TRUE(show(*s, "Set up", "setup"));
  EXPECT_TRUE(s->wait_until("return !!document.querySelector('.setup-say[data-reader=\"stopped\"]')"))
      << page_text(*s);
  EXPECT_TRUE(s->wait_until(fmt::format("return document.body.innerText.includes({})",
                                        Json(fmt::format("Ollama is not running at {}.", model_base)).dump())))
      << page_text(*s);
  EXPECT_FALSE(contains(page_text(*s), "Ollama is not installed")) << page_text(*s);
  shots.take(*s, "12-model-server-stopped");
}

}  // namespace
}  // namespace ovel::e2e
