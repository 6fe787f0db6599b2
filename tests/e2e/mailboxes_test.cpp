// A mailbox connected and read by the real program: dovecot on loopback, the
// keyring on the desktop's private bus, and the automation build trusting
// the test's CA through its environment variable.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "support/dovecot.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel::e2e {
namespace {

// The three letters are in place before the account exists, so the first sync has all of them to
// insert and its count can be exact.
TEST(Mailboxes, AnImapMailboxIsConnectedReadAndListed) {
  testkit::Dovecot dovecot;
  for (int i = 1; i <= 3; ++i)
    dovecot.deliver("INBOX", fmt::format("From: bo@partner.example\r\nTo: ann@example.org\r\nSubject: Note {0}\r\n"
                                         "Message-ID: <e2e-{0}@test.example>\r\nDate: Mon, 2 Feb 2026 10:0{0}:00 +0000\r\n"
                                         "\r\nHello {0}.\r\n",
                                         i));
  Desktop desktop(true, /*with_keyring=*/true);
  // The CA file has to be written before the program starts, because its path is handed over in
  // the environment at start.
  const fs::path ca = desktop.home() / "imap-ca.pem";
  testkit::write_file(ca, dovecot.ca().ca_pem());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"OVEL_AUTOMATION_IMAP_CA=" + ca.string()});

  Json made = s->invoke("mail_connect_imap", {{"address", "ann"},
                                              {"appPassword", dovecot.password()},
                                              {"server", {{"host", "localhost"}, {"port", dovecot.imaps_port()}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  EXPECT_EQ(made["ok"]["imapHost"], Json("localhost"));

  // No account or password is passed here: the sync has to work from what the connect call left
  // behind.
  Json synced = s->invoke("mail_sync_local", {{"onEvent", {{"channel", 900001}}}});
  ASSERT_TRUE(synced.contains("ok")) << synced.dump();
  // The size is asserted before element 0 is read, here and for the account list below.
  ASSERT_EQ(synced["ok"].size(), 1u) << synced.dump();
  EXPECT_EQ(synced["ok"][0]["inserted"], Json(3));

  Json listed = s->invoke("mail_accounts");
  ASSERT_TRUE(listed.contains("ok")) << listed.dump();
  ASSERT_EQ(listed["ok"].size(), 1u);
  // Only the type is checked, since the time differs with each run.
  EXPECT_TRUE(listed["ok"][0]["lastSyncAt"].is_string()) << listed.dump();
}

// The text of every element the selector finds, as a JSON list.
Json texts(Session& s, const std::string& selector) {
  // The selector travels as a script argument, so quotes in it need no escaping. Elements come in
  // document order, and a selector that finds nothing gives an empty list.
  return s.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", Json::array({selector}));
}

// Their message and their answer in the inbox, the founder's reply between
// them in Sent, and a message with a PDF attached: read by the program, the
// conversation is one row and opens whole, and the attachment shows in its
// filter, which choosing Inbox turns off.
TEST(Mailboxes, AConversationAcrossInboxAndSentIsOneRowOpenedWholeAndAttachmentsAreFound) {
  testkit::Dovecot dovecot;
  const auto now = std::chrono::system_clock::now();
  // `refs` is either empty or whole header lines that each end in CRLF, as it stands directly
  // before "Date:"; without the last CRLF the two headers would run together. The Date is the same
  // for every letter, so the times passed to deliver are what set them apart.
  const auto letter = [](std::string_view from, std::string_view subject, std::string_view id, std::string_view refs,
                         std::string_view body) {
    return fmt::format("From: {}\r\nTo: bo@partner.example\r\nSubject: {}\r\nMessage-ID: <{}>\r\n{}"
                       "Date: Mon, 2 Feb 2026 10:00:00 +0000\r\n\r\n{}\r\n",
                       from, subject, id, refs, body);
  };
  dovecot.deliver("INBOX",
                  letter("Bo <bo@partner.example>", "Stock report export is broken", "stock-1@partner.example", "",
                         "The stock report export fails."),
                  "", now - std::chrono::hours(3));
  dovecot.deliver("Sent",
                  letter("Ann <ann@example.org>", "Re: Stock report export is broken", "stock-2@example.org",
                         "In-Reply-To: <stock-1@partner.example>\r\nReferences: <stock-1@partner.example>\r\n",
                         "Which stock report?"),
                  "S", now - std::chrono::hours(2));
  // Answers the letter in Sent, so the thread runs stock-1, stock-2, stock-3 across both folders.
  dovecot.deliver("INBOX",
                  letter("Bo <bo@partner.example>", "Re: Stock report export is broken", "stock-3@partner.example",
                         "In-Reply-To: <stock-2@example.org>\r\n"
                         "References: <stock-1@partner.example> <stock-2@example.org>\r\n",
                         "The weekly stock report."),
                  "", now - std::chrono::hours(1));
  // Two parts, each opened by "--B", with "--B--" closing the last. The PDF's file name stands
  // only in the `name` of its Content-Type.
  dovecot.deliver("INBOX",
                  "From: Cy <cy@supplier.example>\r\nTo: ann@example.org\r\nSubject: March invoice\r\n"
                  "Message-ID: <invoice@supplier.example>\r\nDate: Mon, 2 Feb 2026 10:00:00 +0000\r\n"
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                  "--B\r\nContent-Type: text/plain\r\n\r\nThe invoice is attached.\r\n"
                  "--B\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\nContent-Disposition: attachment\r\n\r\n"
                  "%PDF-1.4\r\n--B--\r\n",
                  "", now - std::chrono::minutes(30));
  Desktop desktop(true, /*with_keyring=*/true);
  const fs::path ca = desktop.home() / "imap-ca.pem";
  testkit::write_file(ca, dovecot.ca().ca_pem());
  WebDriver driver(desktop);
  auto s = driver.start(binary("ovel-automation"), {"OVEL_AUTOMATION_IMAP_CA=" + ca.string()});
  // Unlike the first test, this one gives the full address and passes the login name separately.
  Json made = s->invoke("mail_connect_imap",
                        {{"address", "ann@example.org"},
                         {"appPassword", dovecot.password()},
                         {"server", {{"host", "localhost"}, {"port", dovecot.imaps_port()}, {"username", dovecot.user()}}}});
  ASSERT_TRUE(made.contains("ok")) << made.dump();
  Json synced = s->invoke("mail_sync_local", {{"onEvent", {{"channel", 900001}}}});
  ASSERT_TRUE(synced.contains("ok")) << synced.dump();
  // Three letters from INBOX and one from Sent; a sync that skipped Sent would give 3.
  ASSERT_EQ(synced["ok"][0]["bodiesFetched"], Json(4)) << synced.dump();

  // Streamed into the assertions below, where gtest evaluates it only on failure, so it shows the
  // page as it was at that moment.
  const std::string page = "return document.body.innerText";
  ASSERT_TRUE(s->wait_until("return !!document.querySelector('.app .rail')")) << s->execute(page).dump();
  // Four messages make two rows: the three stock letters fold into one, and the invoice is the
  // other.
  ASSERT_TRUE(open_from_rail(*s, "Mail", "mail", "return document.querySelectorAll('.mail-list .mrow').length === 2"))
      << s->execute(page).dump();
  // Newest first: the invoice came 30 minutes ago, Bo's last letter an hour ago.
  EXPECT_EQ(texts(*s, ".mail-list .mrow-subject"), Json::array({"March invoice", "Re: Stock report export is broken"}));

  // The search finds their two messages: one row, one conversation.
  s->execute(R"(
    const input = document.querySelector('.mail-search input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, 'stock report');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    document.querySelector('.mail-search').requestSubmit();
    return true;
  )");
  // Ann's reply holds the searched words too, yet the count is 2: it covers Bo's letters and not
  // the one in Sent.
  ASSERT_TRUE(s->wait_until(
      "return document.querySelector('.mail-count').textContent === '2 messages in 1 conversation for “stock report”'"))
      << texts(*s, ".mail-count").dump();
  EXPECT_EQ(texts(*s, ".mail-list .mrow-subject"), Json::array({"Re: Stock report export is broken"}));
  // The row counts the whole conversation, the founder's reply in Sent included, as it opens.
  EXPECT_EQ(texts(*s, ".mail-list .mrow-count"), Json::array({"3"}));

  // Opened, it is whole: the founder's reply from Sent between theirs.
  s->execute("document.querySelector('.mail-list .mrow button').click(); return true;");
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.conversation .turn').length === 3"))
      << s->execute(page).dump();
  // Oldest first, the reverse of the list: three, two and one hours ago.
  EXPECT_EQ(texts(*s, ".conversation .turn-from"), Json::array({"Bo", "Ann", "Bo"}));
  EXPECT_EQ(texts(*s, ".conversation-people"), Json::array({"Bo, Ann · 3 messages"}));
  // Waits again, because a turn may be on the page before its text is. Joining with "|" checks the
  // texts and their order in one comparison.
  ASSERT_TRUE(s->wait_until("return [...document.querySelectorAll('.conversation .turn-text')].map((e) => e.textContent.trim())"
                            ".join('|') === 'The stock report export fails.|Which stock report?|The weekly stock report.'"))
      << texts(*s, ".conversation .turn").dump();

  // Show only › Attachments: the invoice, marked; choosing Inbox shows the whole inbox again.
  s->execute("document.querySelector('.conversation-back').click(); document.querySelector('.searchfield-clear').click(); return true;");
  // Matches the start of the label, so that text after it in the button does no harm.
  s->execute("[...document.querySelectorAll('.mail-nav .lens')].find((b) => b.textContent.startsWith('Attachments')).click(); return true;");
  // One row alone would prove little: the search just cleared also left one, with the stock
  // subject. The subject and the clip are therefore tested in the same script as the count.
  ASSERT_TRUE(s->wait_until("const r = document.querySelectorAll('.mail-list .mrow'); return r.length === 1 && "
                            "r[0].querySelector('.mrow-subject').textContent === 'March invoice' && "
                            "!!r[0].querySelector('.mrow-clip')"))
      << s->execute(page).dump();
  s->execute("[...document.querySelectorAll('.mail-nav .lens')].find((b) => b.textContent.startsWith('Inbox')).click(); return true;");
  // The filter left one row, so two can only appear once the list has changed.
  ASSERT_TRUE(s->wait_until("return document.querySelectorAll('.mail-list .mrow').length === 2"))
      << s->execute(page).dump();
  // getAttribute gives a string, hence "false" in quotes and not a JSON boolean.
  EXPECT_EQ(s->execute("return [...document.querySelectorAll('.mail-nav .lens')].find((b) => "
                       "b.textContent.startsWith('Attachments')).getAttribute('aria-pressed')"),
            Json("false"));
}

}  // namespace
}  // namespace ovel::e2e
