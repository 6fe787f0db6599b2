// The mail page of the real front end in the real program, over an index the
// test seeded before the program started: one IMAP mailbox, 30 messages in 4
// conversations (two of them today, three in Gmail's updates tab) and one
// row of the spam mirror; and one HTML message whose image lives on a
// loopback server.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"
#include "support/http_fake.h"
#include "store/mail/accounts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "text/time.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kPrefix = "imap:acct-1:INBOX:7:";

text::Instant ago(std::chrono::seconds back) {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - back);
}

Status add_account(store::Store& store) {
  return store::add_mail_account(store, {.id = std::string(kAccount),
                                         .provider = "imap",
                                         .address = "founder@example.com",
                                         .display_name = "Founder",
                                         .auth_ref = "mail.acct-1",
                                         .created_at = "2026-01-01T00:00:00.000Z"});
}

// Four conversations: "Invoice 42" (two today and the rest of this one
// earlier), "Quarterly numbers", "Board dinner", and the updates tab's
// "Your weekly digest"; 30 messages in all.
Status seed(store::Store& store) {
  if (auto added = add_account(store); !added) return added;
  struct Thread {
    std::string id, subject, from, name;
    int count;
  };
  const std::vector<Thread> threads{{"t-invoice", "Invoice 42", "ana@example.com", "Ana Lima", 3},
                                    {"t-numbers", "Quarterly numbers", "bo@client.example", "Bo Chen", 14},
                                    {"t-dinner", "Board dinner", "cy@board.example", "Cy Diaz", 10},
                                    {"t-digest", "Your weekly digest", "news@digest.example", "Digest", 3}};
  std::vector<store::NewMessage> page;
  std::vector<std::uint32_t> inbox, updates;
  std::uint32_t uid = 0;
  for (const auto& t : threads) {
    for (int i = 0; i < t.count; ++i) {
      ++uid;
      // The invoice's two newest arrive seconds ago; everything else days back.
      const auto back = t.id == "t-invoice" && i < 2 ? std::chrono::seconds(1 + i) : std::chrono::hours(24 * (3 + uid));
      page.push_back({.id = std::string(kPrefix) + std::to_string(uid), .account = std::string(kAccount),
                      .thread_id = t.id, .subject = (i == 0 ? "" : "Re: ") + t.subject, .from_email = t.from,
                      .from_name = t.name, .received_at = store::ReceivedAt(ago(back)),
                      .snippet = "About " + t.subject, .is_read = i > 0, .direction = "in"});
      inbox.push_back(uid);
      if (t.id == "t-digest") updates.push_back(uid);
    }
  }
  if (auto stored = store::upsert_messages(store, page); !stored) return fail(stored.error());
  const store::GmailCategories tabs{.inbox_prefix = std::string(kPrefix), .inbox_uids = inbox,
                                    .tabs = {{.name = "updates", .uids = updates}}};
  if (auto set = store::set_gmail_categories(store, kAccount, tabs); !set) return fail(set.error());
  const std::vector<store::SpamRow> spam{{.id = "imap:acct-1:Spam:3:1", .account = std::string(kAccount),
                                          .subject = "You have won", .from_email = "win@lottery.example",
                                          .received_at = text::iso_millis(ago(std::chrono::hours(5)))}};
  if (auto mirrored = store::replace_spam(store, kAccount, spam); !mirrored) return fail(mirrored.error());
  if (auto chained = store::reindex_chains(store); !chained) return fail(chained.error());
  return {};
}

// The text of every element the selector finds, as a JSON list.
Json texts(Session& s, const std::string& selector) {
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", Json::array({selector}));
}

// One newsletter in HTML whose only image is on `image_url`.
Status seed_newsletter(store::Store& store, const std::string& image_url) {
  if (auto added = add_account(store); !added) return added;
  const std::string id = std::string(kPrefix) + "1";
  const std::vector<store::NewMessage> page{{.id = id, .account = std::string(kAccount), .thread_id = "t-news",
                                             .subject = "The weekly letter", .from_email = "letters@news.example",
                                             .from_name = "News", .received_at = store::ReceivedAt(ago(60s)),
                                             .snippet = "This week", .is_read = false, .direction = "in"}};
  if (auto stored = store::upsert_messages(store, page); !stored) return fail(stored.error());
  const store::MessageDetail detail{.id = id, .to = {"founder@example.com"}, .server_body_state = "available",
                                    .body = "This week in letters.",
                                    .body_html = "<p id=\"week\">This week in letters.</p><img src=\"" + image_url + "\">"};
  if (auto set = store::set_detail(store, detail); !set) return set;
  if (auto chained = store::reindex_chains(store); !chained) return fail(chained.error());
  return {};
}

// Starts the program over an index `seed` wrote and opens Mail with its list drawn.
template <class Seed>
std::unique_ptr<Session> open_mail(Desktop& desktop, WebDriver& driver, Seed seed) {
  {
    auto seeded = store::Store::open(desktop.home() / ".local/share/app.ovel.desktop/index.sqlite3");
    if (!seeded) {
      ADD_FAILURE() << seeded.error();
      return nullptr;
    }
    if (auto done = seed(*seeded); !done) {
      ADD_FAILURE() << done.error();
      return nullptr;
    }
  }
  auto s = driver.start(binary("ovel-e2e-local-session"));
  if (!s->wait_until("return !!document.querySelector('.app .rail')")) {
    ADD_FAILURE() << "the page never showed its rail";
    return nullptr;
  }
  if (!open_from_rail(*s, "Mail", "mail", "return document.querySelectorAll('.mail-list .mrow').length > 0")) {
    ADD_FAILURE() << s->execute("return document.body.innerText").dump();
    return nullptr;
  }
  return s;
}

TEST(MailPage, TheSeededMailboxByDayWithItsCountsASearchAndAConversation) {
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = open_mail(desktop, driver, seed);
  ASSERT_TRUE(s);

  EXPECT_EQ(texts(*s, ".mail-title"), Json::array({"Inbox"}));
  // 27 in the inbox (the digest is in its tab) in three conversations, the
  // first of each unread; all fit on one page.
  ASSERT_TRUE(s->wait_until(
      "return document.querySelector('.mail-count').textContent === '27 messages in 3 conversations · 3 unread'"))
      << texts(*s, ".mail-count").dump();
  EXPECT_EQ(texts(*s, ".mday-head")[0], Json("Today"));
  // The invoice's two messages of today are one conversation: one row, counting its three.
  EXPECT_EQ(texts(*s, ".mday:first-child .mrow-subject"), Json::array({"Invoice 42"}));
  EXPECT_EQ(texts(*s, ".mday:first-child .mrow-count"), Json::array({"3"}));
  EXPECT_EQ(texts(*s, ".navlist-heading"), Json::array({"Gmail", "Ovel sorted", "Show only"}));
  EXPECT_EQ(texts(*s, ".mail-nav .navlist-group:nth-child(2) .lens"), Json::array({"Updates1"}));
  EXPECT_EQ(texts(*s, ".mail-nav .navlist-group:first-child .lens"),
            Json::array({"Inbox3", "Starred", "Sent", "Spam1", "All mail"}));
  EXPECT_EQ(texts(*s, ".mail-side .progress-head"), Json::array({"What Ovel has done with founder@example.com"}));
  EXPECT_EQ(texts(*s, ".mail-side .progress-label")[0], Json("Downloaded"));

  // A search narrows the list to its matches.
  s->execute(R"(
    const input = document.querySelector('.mail-search input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'dinner');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    return true;
  )");
  s->execute("document.querySelector('.mail-search').requestSubmit(); return true;");
  // Its ten matches are one conversation, one row: the line says both.
  ASSERT_TRUE(s->wait_until(
      "return document.querySelector('.mail-count').textContent === '10 messages in 1 conversation for “dinner”'"))
      << texts(*s, ".mail-count").dump();

  // A conversation opens in place with its subject and people line, once
  // the index has answered for it.
  s->execute("document.querySelector('.mail-list .mrow button').click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.conversation .turn').length === 10"))
      << texts(*s, ".conversation").dump();
  // The subject is the newest message's, the conversation's first.
  EXPECT_EQ(texts(*s, ".conversation-subject"), Json::array({"Board dinner"}));
  EXPECT_EQ(texts(*s, ".conversation-people"), Json::array({"Cy Diaz · 10 messages"}));

  // The updates tab, once the search is cleared. Its title changes at the
  // press, over the rows of the list before it; the count line is the tab's
  // own only once its rows have come: three digests, one conversation.
  s->execute("document.querySelector('.searchfield-clear').click(); return true;");
  s->execute("[...document.querySelectorAll('.mail-nav .lens')].find((b) => b.textContent.startsWith('Updates')).click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelector('.mail-title').textContent === 'Updates' && "
                            "document.querySelector('.mail-count').textContent === "
                            "'3 messages in 1 conversation · 1 unread'"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(texts(*s, ".mail-list .mrow-subject"), Json::array({"Your weekly digest"}));
  EXPECT_EQ(texts(*s, ".mail-list .mrow-count"), Json::array({"3"}));
}

// The message frame's own policy keeps a remote image out until the founder
// lets it in: the bar says so and the image's server never hears of it.
TEST(MailPage, ARemoteImageIsBlockedAndItsServerSeesNoRequest) {
  testkit::HttpFake images;
  images.reply("GET", "/pixel.gif", {.status = 200, .body = "GIF89a", .content_type = "image/gif"});
  Desktop desktop;
  WebDriver driver(desktop);
  auto s = open_mail(desktop, driver, [&](store::Store& st) { return seed_newsletter(st, images.url("/pixel.gif")); });
  ASSERT_TRUE(s);

  s->execute("document.querySelector('.mail-list .mrow button').click(); return true;");
  // The frame has laid out the message and given up on its image.
  const std::string frame = "const f = document.querySelector('iframe.mailbody-frame'); const d = f && f.contentDocument;";
  ASSERT_TRUE(s->wait_until(frame + " const i = d && d.querySelector('img');"
                            " return !!(d && d.getElementById('week') && i && i.complete);"))
      << s->execute("return document.body.innerText").dump();
  EXPECT_EQ(texts(*s, ".mailbody-bar span"), Json::array({"Images are blocked so the sender cannot tell you opened this."}));
  EXPECT_EQ(s->execute(frame + " return d.querySelector('img').naturalWidth;"), Json(0));
  EXPECT_EQ(images.request_count(), 0u);
}

}  // namespace
}  // namespace ovel::e2e
