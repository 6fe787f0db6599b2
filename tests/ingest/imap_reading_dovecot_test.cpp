// What the index keeps of each message read over IMAP, against dovecot: the
// text of every shape a mail reader shows (and none of an attachment's),
// whether a message has attachments, and a conversation across the inbox and
// the sent folder read whole.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "imap_pass_fixture.h"
#include "store/mail/counts.h"
#include "store/mail/mailbox.h"

namespace ovel::ingest {
namespace {

using namespace std::chrono_literals;

// Each test delivers handwritten messages to dovecot, runs one pass and then checks what that pass
// wrote to the index. Deliveries have to come before pass(), because nothing reaches the index
// until it runs. The results are read in two ways: through the store's own page and facet queries,
// as a mailbox view would ask them, and through plain SQL on the fixture's second connection for
// exact column values. Subjects serve as the keys that tie a delivered message to its row.
class ImapReadingTest : public ImapPassTest {
 protected:
  // The subjects of the messages a filter's first page lists, newest first.
  std::vector<std::string> subjects(const store::MailboxFilter& filter) {
    // A limit of 100 is well above the twelve messages of the largest test here, so the first page
    // holds every match and a missing subject cannot be blamed on paging.
    auto rows = store::mailbox_page(*store_, filter, std::nullopt, 100);
    if (!rows) throw std::runtime_error(rows.error());
    std::vector<std::string> out;
    for (const auto& r : *rows) out.push_back(r.subject.value_or("<none>"));
    return out;
  }
  std::string of(std::string_view subject, std::string_view column) {
    return text(fmt::format("SELECT quote({}) FROM messages WHERE subject = '{}'", column, subject));
  }
};

// "{h}" is the header block (From, To, Subject, Date) of the case's subject.
TEST_F(ImapReadingTest, EveryShapeOfMessageYieldsItsSearchableTextAndItsAttachmentFlag) {
  struct Case {
    // Has to be unique among the cases: searches are judged by the subject they return, and of()
    // looks the row up by it.
    std::string subject;
    // Appended directly after the Date line's CRLF. A rest that starts with an empty line ends the
    // headers at once; one that starts with Content-Type adds headers first and brings its own
    // blank line.
    std::string rest;  // what follows the header block
    std::vector<std::string> found;   // words a search finds the message by
    std::vector<std::string> hidden;  // words of its attachments, found nowhere
    bool attachments = false;
  };
  // Already ends with the blank line that closes the header block, so a case continues straight
  // with its first "--B" delimiter.
  const std::string multipart = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
  // The flag does not simply follow Content-Disposition. The images and the csv carry only a name
  // and still count, while the signature part of "signed" is marked as an attachment and does not.
  // "header without blank line" goes from the Date line straight into prose, and both of its lines
  // must still be found as text.
  const std::vector<Case> cases = {
      {"plain", "\r\nA sunflower field.\r\n", {"sunflower"}},
      {"no subtype", "Content-Type: text; charset=us-ascii\r\n\r\nA marigold bed.\r\n", {"marigold"}},
      {"no subtype in latin1",
       "Content-Type: text; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\nCaf\xe9 noisette.\r\n",
       {"café noisette"}},
      {"header without blank line", "The quokka smiles.\r\nSecond line.\r\n", {"quokka smiles", "second line"}},
      {"forwarded whole",
       "MIME-Version: 1.0\r\nContent-Type: message/rfc822\r\n\r\nFrom: cy@far.example\r\nSubject: inner\r\n\r\n"
       "The pineapple crate.\r\n",
       {"pineapple crate"}},
      {"digest",
       "MIME-Version: 1.0\r\nContent-Type: multipart/digest; boundary=\"D\"\r\n\r\n--D\r\n\r\nFrom: a@list.example\r\n"
       "Subject: one\r\n\r\nThe walnut harvest.\r\n--D\r\n\r\nFrom: b@list.example\r\nSubject: two\r\n\r\n"
       "The hazelnut harvest.\r\n--D--\r\n",
       {"walnut harvest", "hazelnut harvest"}},
      {"text attachment stays out",
       multipart + "--B\r\nContent-Type: text/plain\r\n\r\nThe notes are attached.\r\n--B\r\n"
                   "Content-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n\r\n"
                   "Confidential zeppelin figures.\r\n--B--\r\n",
       {"notes are attached"}, {"zeppelin"}, true},
      {"three images",
       multipart + "--B\r\nContent-Type: text/plain\r\n\r\nThe holiday photos.\r\n"
                   "--B\r\nContent-Type: image/png; name=\"a.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
                   "--B\r\nContent-Type: image/png; name=\"b.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
                   "--B\r\nContent-Type: image/png; name=\"c.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
                   "--B--\r\n",
       {"holiday photos"}, {}, true},
      {"a pdf and a csv",
       multipart + "--B\r\nContent-Type: text/html\r\n\r\n<html><body><p>The <b>quarterly</b> export.</p></body></html>\r\n"
                   "--B\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment\r\n\r\n%PDF-1.4\r\n"
                   "--B\r\nContent-Type: text/csv; name=\"export.csv\"\r\n\r\nrhubarb,42\r\n--B--\r\n",
       {"quarterly export"}, {"rhubarb"}, true},
      {"attachments alone",
       "MIME-Version: 1.0\r\nContent-Type: application/pdf; name=\"scan.pdf\"\r\n\r\n%PDF-1.4 tapioca\r\n",
       {}, {"tapioca"}, true},
      {"a forward attached beside its own text",
       multipart + "--B\r\nContent-Type: text/plain\r\n\r\nSee the original below.\r\n--B\r\n"
                   "Content-Type: message/rfc822\r\nContent-Disposition: attachment\r\n\r\nFrom: cy@far.example\r\n"
                   "Subject: original\r\n\r\nThe gooseberry memo.\r\n--B--\r\n",
       {"original below"}, {"gooseberry"}, true},
      {"signed",
       "MIME-Version: 1.0\r\nContent-Type: multipart/signed; protocol=\"application/pgp-signature\"; "
       "micalg=pgp-sha256; boundary=\"S\"\r\n\r\n--S\r\nContent-Type: text/plain\r\n\r\nThe signed damson order.\r\n"
       "--S\r\nContent-Type: application/pgp-signature; name=\"signature.asc\"\r\n"
       "Content-Disposition: attachment; filename=\"signature.asc\"\r\n\r\n-----BEGIN PGP SIGNATURE-----\r\n--S--\r\n",
       {"damson order"}},
  };
  // The index i keeps the Message-IDs distinct, while sender, recipient and date are the same for
  // all the cases.
  for (std::size_t i = 0; i < cases.size(); ++i)
    dovecot_.deliver("INBOX", fmt::format("From: bob@partner.example\r\nTo: ann@example.org\r\nSubject: {}\r\n"
                                          "Message-ID: <shape{}@test.example>\r\nDate: Mon, 2 Feb 2026 10:00:00 +0000\r\n{}",
                                          cases[i].subject, i, cases[i].rest));
  const SyncReport report = pass();
  // One body per message is expected, also for the lone pdf, which ends up with no text in the
  // index.
  EXPECT_EQ(report.bodies_fetched, cases.size());
  // The streamed troubles().front() is evaluated only when the expectation fails, that is when the
  // list has an element, so it never touches an empty vector.
  EXPECT_TRUE(troubles().empty()) << troubles().front();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    // Comparing with the whole one-element list also proves that no other message matches. The
    // words are lower case where the mail has "Second line" or "Café", and "quarterly export"
    // spans a closing </b> tag, so case and markup must not get in the way.
    for (const std::string& word : c.found)
      EXPECT_EQ(subjects({.query = word}), std::vector<std::string>{c.subject}) << word;
    for (const std::string& word : c.hidden) EXPECT_EQ(subjects({.query = word}), std::vector<std::string>{}) << word;
    EXPECT_EQ(of(c.subject, "has_attachments"), c.attachments ? "1" : "0");
  }
  // The single Latin-1 byte E9 has become a UTF-8 é, and the CRLF at the end of the text is kept.
  // The outer single quotes come from quote().
  EXPECT_EQ(of("no subtype in latin1", "body"), "'Café noisette.\r\n'");
  // Unquoted NULL means that the column has no value; an empty text would read as two single
  // quotes.
  EXPECT_EQ(of("attachments alone", "body"), "NULL");
  // A digest's text is its messages' one after another.
  EXPECT_EQ(of("digest", "body"), "'The walnut harvest.\n\nThe hazelnut harvest.'");

  // The Attachments filter and its count see them all.
  const std::vector<std::string> attached = subjects({.attachments = true, .mailbox = "inbox"});
  // Messages are counted, not files: "three images" adds one. The five are the text attachment,
  // the images, the pdf with the csv, the lone pdf and the attached forward; "signed" stays out.
  EXPECT_EQ(attached.size(), 5u);
  auto facets = store::mailbox_facets(*store_);
  ASSERT_TRUE(facets) << facets.error();
  EXPECT_EQ(facets->attachments, 5);
}

// Their message, the founder's reply (in Sent, referring to it) and their
// answer (referring to both): one conversation, read whole from the inbox.
TEST_F(ImapReadingTest, AThreadAcrossTheInboxAndSentIsOneConversation) {
  // Lies three hours back so that the times handed to deliver, start, start + 1h and start + 2h,
  // are all in the past and follow the order of the conversation.
  const auto start = std::chrono::system_clock::now() - 3h;
  const std::string subject = "Stock report export is broken";
  // The opening message has no References or In-Reply-To, so its own Message-ID is what the thread
  // is named after.
  dovecot_.deliver("INBOX",
                   fmt::format("From: Bo <bo@partner.example>\r\nTo: ann@example.org\r\nSubject: {}\r\n"
                               "Message-ID: <stock-1@partner.example>\r\nDate: Mon, 2 Feb 2026 10:00:00 +0000\r\n\r\n"
                               "The stock report export fails since Monday.\r\n",
                               subject),
                   "", start);
  dovecot_.deliver("Sent",
                   fmt::format("From: Ann <ann@example.org>\r\nTo: bo@partner.example\r\nSubject: Re: {}\r\n"
                               "Message-ID: <stock-2@example.org>\r\nIn-Reply-To: <stock-1@partner.example>\r\n"
                               "References: <stock-1@partner.example>\r\nDate: Mon, 2 Feb 2026 11:00:00 +0000\r\n\r\n"
                               "Which stock report: the weekly one?\r\n",
                               subject),
                   "S", start + 1h);
  // References is folded over two lines, the second starting with a space, and In-Reply-To names
  // the second message only. The thread must still come out as that of stock-1, the first
  // reference.
  dovecot_.deliver("INBOX",
                   fmt::format("From: Bo <bo@partner.example>\r\nTo: ann@example.org\r\nSubject: Re: {}\r\n"
                               "Message-ID: <stock-3@partner.example>\r\nIn-Reply-To: <stock-2@example.org>\r\n"
                               "References: <stock-1@partner.example>\r\n <stock-2@example.org>\r\n"
                               "Date: Mon, 2 Feb 2026 12:00:00 +0000\r\n\r\nYes, the weekly stock report.\r\n",
                               subject),
                   "", start + 2h);
  pass();

  EXPECT_EQ(count("1"), 3);
  // Without the "Re: " prefix the subject matches the first message alone, so the query answers
  // one definite row.
  const std::string thread = text("SELECT thread_id FROM messages WHERE subject = 'Stock report export is broken'");
  EXPECT_EQ(thread, "ref:<stock-1@partner.example>");
  EXPECT_EQ(count(fmt::format("thread_id = '{}'", thread)), 3);

  // The inbox's search finds their two; both are of the one conversation.
  auto found = store::mailbox_page(*store_, {.query = "stock report", .mailbox = "inbox"}, std::nullopt, 100);
  ASSERT_TRUE(found) << found.error();
  // Ann's reply contains "stock report" too, but lies in Sent, so the inbox filter leaves two of
  // the three matches. The ASSERT guards the indexing below.
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].thread_id, thread);
  EXPECT_EQ((*found)[1].thread_id, thread);

  // Opened, it reads all three, the founder's reply among them, in order.
  auto whole = store::mailbox_page(*store_, {.thread_id = thread}, std::nullopt, 100);
  ASSERT_TRUE(whole) << whole.error();
  std::vector<std::string> order;
  // A page lists the newest first, so walking it backwards gives reading order: rows 3, 2, 1
  // become 1, 2, 3. The filter names no mailbox, which is how the reply from Sent gets in.
  for (auto it = whole->rbegin(); it != whole->rend(); ++it) order.push_back(it->from_email + " " + it->subject.value_or(""));
  EXPECT_EQ(order, (std::vector<std::string>{"bo@partner.example " + subject, "ann@example.org Re: " + subject,
                                             "bo@partner.example Re: " + subject}));
  // The account's own address as sender makes a message outgoing. Only one message here is from
  // Ann, so the query is unambiguous.
  EXPECT_EQ(text("SELECT direction FROM messages WHERE from_email = 'ann@example.org'"), "out");
}

}  // namespace
}  // namespace ovel::ingest
