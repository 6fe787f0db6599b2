// The Settings dialog of the real front end in the real program: What Ovel
// does lists the round's passes as the program answers them, and the
// Notifications section's test banner reaches the desktop's notification
// service (a recording one on a bus of the test's own), says so, and shows
// in the history as shown; Your data counts the index seeded before the
// program started, and the network log lists and shows a seeded call.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "store/assistant/debug_calls.h"
#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "support/notification_service.h"
#include "text/json.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

// Each test here gives the program its own desktop, drives the Settings dialog by running scripts
// in the page, and compares what the page shows with what the program's commands answer or with
// what was seeded. The page fills in at its own pace, so a wait comes before a click or read that
// depends on new content. The order of setup matters: the notification bus must exist, and the
// index must be seeded, before the driver starts the program.
Json texts(Session& s, const std::string& selector) {
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", Json::array({selector}));
}

// Matches the whole text exactly and clicks the first hit. With no match, find gives undefined and
// the script throws, so the element has to be on the page before this is called.
void click(Session& s, const std::string& selector, const std::string& text) {
  s.execute("[...document.querySelectorAll(arguments[0])].find((b) => b.textContent === arguments[1]).click(); return true;",
            Json::array({selector, text}));
}

TEST(Settings, WhatOvelDoesListsThePassesAndATestBannerReachesTheDesktop) {
  // Declared first because its bus address goes into the program's environment at launch; being
  // destroyed last, it also outlives the session that posts to it.
  testkit::NotificationService service;
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"), {"DBUS_SESSION_BUS_ADDRESS=" + service.bus_address()});
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.app .rail')"));

  click(*s, ".railfoot .lens", "Settings");
  // The rows can arrive after the dialog opens, so one row at least must be there before the
  // titles are read.
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.secdlg-pane [data-pass]').length > 0"))
      << s->execute("return document.body.innerText").dump();
  Json status = s->invoke("pass_status");
  ASSERT_TRUE(status.contains("ok")) << status.dump();
  // The expected titles come from the program's own answer, so both the number of passes and their
  // order must match, and a new pass needs no change here.
  Json says = Json::array();
  for (const auto& row : status["ok"]) says.push_back(row["says"]);
  EXPECT_EQ(texts(*s, ".secdlg-pane [data-pass] .set-row-title"), says);

  click(*s, ".secdlg-tab", "Notifications");
  // A scripted click on a disabled button does nothing, so the wait asks for an enabled one and
  // not just for its presence.
  ASSERT_TRUE(s->wait_until("return [...document.querySelectorAll('.secdlg-pane button')]"
                            ".some((b) => b.textContent.startsWith('Send a test') && !b.disabled)"));
  s->execute("[...document.querySelectorAll('.secdlg-pane button')].find((b) => b.textContent.startsWith('Send a test'))"
             ".click(); return true;");
  // The status element may be there while still empty; only its text tells that the send has been
  // answered.
  ASSERT_TRUE(s->wait_until("const t = document.querySelector('.secdlg-pane .set-actions [role=status]');"
                            " return !!t && t.textContent.length > 0"));
  EXPECT_EQ(texts(*s, ".secdlg-pane .set-actions [role=status]"),
            Json::array({"Sent. If nothing appeared, allow Ovel in your system's notification settings."}));
  const auto posted = service.wait_for(1);
  // Stops here on any other count, since the next line indexes the first banner.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].summary, "Ovel can reach you");

  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.secdlg-pane .set-history').length === 1"))
      << s->execute("return document.body.innerText").dump();
  const Json title = texts(*s, ".secdlg-pane .set-history .set-row-title");
  // Only the start is compared, because more text follows the separator; the line below it is
  // likewise checked by its ending alone.
  EXPECT_TRUE(title[0].get<std::string>().starts_with("Ovel can reach you · ")) << title.dump();
  const Json line = texts(*s, ".secdlg-pane .set-history .set-meta");
  EXPECT_TRUE(line[0].get<std::string>().ends_with(" Shown")) << line.dump();
}

// Three messages of one IMAP mailbox, and one network call in the debug log.
Status seed(store::Store& store) {
  // The account goes in first, as the messages below carry its id.
  if (auto added = store::add_mail_account(store, {.id = "acct-1", .provider = "imap", .address = "founder@example.com",
                                                   .display_name = "Founder", .auth_ref = "mail.acct-1",
                                                   .created_at = "2026-01-01T00:00:00.000Z"});
      !added)
    return added;
  std::vector<store::NewMessage> page;
  // Message 1 is 24 hours old and message 3 is 72, counted back from now so that the mail stays
  // recent whenever the test runs. The cast fixes the unit, as the system clock's own tick differs
  // between platforms.
  for (int i = 1; i <= 3; ++i) {
    const auto at = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() -
                                                                           std::chrono::hours(24 * i));
    // Messages 1 and 2 share thread t-a and message 3 is alone in t-b.
    page.push_back({.id = "imap:acct-1:INBOX:7:" + std::to_string(i), .account = "acct-1",
                    .thread_id = i == 3 ? "t-b" : "t-a", .subject = "Subject " + std::to_string(i),
                    .from_email = "ana@example.com", .from_name = "Ana", .received_at = store::ReceivedAt(at),
                    .snippet = "Hello", .is_read = true, .direction = "in"});
  }
  if (auto stored = store::upsert_messages(store, page); !stored) return fail(stored.error());
  // Has to follow the upsert, so that the stored messages are there to be grouped.
  if (auto chained = store::reindex_chains(store); !chained) return fail(chained.error());
  // These values come back on the page at the end of the test: method and path as the title "GET
  // /seeded/teapot", status and failure as "✕ 418".
  const store::NewDebugCall call{.status = 418, .kind = "http", .method = "GET", .path = "/seeded/teapot",
                                 .host = "example.com", .response = "short and stout", .duration_ms = 42, .ok = false};
  if (auto logged = store::debug_log(store, call, ""); !logged) return fail(logged.error());
  return {};
}

TEST(Settings, YourDataCountsTheIndexAndTheNetworkLogShowsASeededCall) {
  Desktop desktop;
  {
    // The block closes the test's own store before the program is started on the same index file.
    auto seeded = store::Store::open(desktop.index_file());
    ASSERT_TRUE(seeded) << seeded.error();
    ASSERT_TRUE(seed(*seeded));
  }
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-e2e-local-session"));
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.app .rail')"));

  click(*s, ".railfoot .lens", "Settings");
  // An exact count, so adding or removing a tab makes this wait fail.
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.secdlg-tab').length === 11"));
  click(*s, ".secdlg-tab", "Your data");
  // The first figure can show a dash before its count is known, so five figures alone do not mean
  // the numbers are in.
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.secdlg-pane .set-figure dd').length === 5 &&"
                            " document.querySelector('.secdlg-pane .set-figure dd').textContent !== '—'"))
      << s->execute("return document.body.innerText").dump();
  const Json figures = texts(*s, ".secdlg-pane .set-figure dd");
  EXPECT_EQ(figures[0], Json("3")) << figures.dump();
  // However the index grouped them, the figure is the program's count.
  Json stats = s->invoke("index_stats");
  ASSERT_TRUE(stats.contains("ok")) << stats.dump();
  // Without this, a count of zero on both sides would pass the comparison below.
  EXPECT_GE(stats["ok"]["chains"].get<int>(), 1);
  EXPECT_EQ(figures[2], Json(std::to_string(stats["ok"]["chains"].get<int>()))) << figures.dump();

  click(*s, ".secdlg-tab", "Debug");
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('[aria-label=\"Open Logs Terminal\"]')"));
  s->execute("document.querySelector('[aria-label=\"Open Logs Terminal\"]').click(); return true;");
  // Looked up by path, so other calls in the log do not matter.
  ASSERT_TRUE(s->wait_until("return [...document.querySelectorAll('.debuglog-row')].some((r) => r.textContent.includes('/seeded/teapot'))"))
      << s->execute("return document.body.innerText").dump();
  s->execute("[...document.querySelectorAll('.debuglog-row')].find((r) => r.textContent.includes('/seeded/teapot')).click();"
             " return true;");
  ASSERT_TRUE(s->wait_until("const t = document.querySelector('.debuglog-detail .debuglog-title');"
                            " return !!t && t.textContent === 'GET /seeded/teapot'"))
      << texts(*s, ".debuglog-detail").dump();
  // The one-element array also proves that a single row is selected.
  EXPECT_EQ(texts(*s, ".debuglog-row.is-selected .debuglog-mark"), Json::array({"✕"}));
  EXPECT_EQ(texts(*s, ".debuglog-detail dd")[0], Json("✕ 418"));
}

}  // namespace
}  // namespace ovel::e2e
