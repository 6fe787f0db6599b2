// From FETCH answers, as a server writes them, to message rows: the items
// kept, the decoded text, the thread key and the direction.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ingest/imap/envelope.h"
#include "ingest/imap/message.h"
#include "ingest/imap/mime.h"
#include "mailtext/readable.h"
#include "store/mail/field_caps.h"

namespace ovel::ingest::imap {
namespace {

std::string literal(std::string_view bytes) { return fmt::format("{{{}}}\r\n{}", bytes.size(), bytes); }

// An ENVELOPE item with the given subject and From list (IMAP text as sent).
std::string envelope(std::string_view subject, std::string_view from) {
  return fmt::format("ENVELOPE (\"Wed, 17 Jul 1996 02:23:25 -0700\" {} {} NIL NIL NIL NIL NIL NIL NIL)", subject, from);
}

constexpr std::string_view kDate = R"(INTERNALDATE "17-Jul-1996 02:44:25 -0700")";
constexpr std::string_view kAna = R"((("Ana Lima" NIL "ana" "example.com")))";

// The items of "* 1 FETCH (...)".
std::vector<FetchItem> items(std::string_view inside) {
  auto head = read_head(fmt::format("* 1 FETCH ({})", inside));
  if (!head) throw std::runtime_error(head.error());
  auto items = read_fetch(*head);
  if (!items) throw std::runtime_error(items.error());
  return *items;
}

std::optional<RawFetch> raw(std::string_view inside) { return raw_fetch_from_attrs(items(inside)); }

RawFetch raw_with(std::string_view inside) {
  auto r = raw(fmt::format("UID 7 {} {} {}", kDate, envelope("\"Hello\"", kAna), inside));
  if (!r) throw std::runtime_error("no RawFetch");
  return *r;
}

ParsedEnvelope parsed_with_header(std::string_view header) {
  auto e = into_parsed_envelope(
      raw_with(fmt::format("BODY[HEADER.FIELDS (MESSAGE-ID REFERENCES IN-REPLY-TO)] {}", literal(header))));
  if (!e) throw std::runtime_error("no envelope");
  return *e;
}

TEST(ImapEnvelopeTest, AnAnswerWithoutUidGivesNothing) {
  EXPECT_FALSE(raw(fmt::format("FLAGS (\\Seen) {} {}", kDate, envelope("\"x\"", kAna))));
  EXPECT_FALSE(raw_fetch_from_attrs({}));
  EXPECT_TRUE(raw("UID 1"));
}

TEST(ImapEnvelopeTest, Flags) {
  struct Case {
    std::string flags;
    bool seen, flagged;
  };
  const std::vector<Case> cases = {
      {R"(\Seen \Answered)", true, false}, {R"(\Flagged)", false, true}, {"", false, false},
      {R"(\SEEN)", true, false},           {"seen", true, false},        {"$Seen", false, false},
      {R"(\\Flagged)", false, true},       {R"(\ \Seen)", true, false},  {"Flagged Seen", true, true},
  };
  for (const Case& c : cases) {
    auto r = raw(fmt::format("UID 1 FLAGS ({})", c.flags));
    ASSERT_TRUE(r) << c.flags;
    EXPECT_EQ(r->seen, c.seen) << c.flags;
    EXPECT_EQ(r->flagged, c.flagged) << c.flags;
  }
  auto later = raw(R"(UID 1 FLAGS (\Seen \Flagged) FLAGS (\Answered))");
  EXPECT_FALSE(later->seen || later->flagged) << "a later FLAGS item starts afresh";
}

// Received times are stored in UTC, whatever offset the server writes.
TEST(ImapEnvelopeTest, InternalDates) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> utc;
  };
  const std::vector<Case> cases = {
      {"17-Jul-1996 02:44:25 -0700", "1996-07-17T09:44:25.000Z"},
      {"17-Jul-1996 09:44:25 +0000", "1996-07-17T09:44:25.000Z"},
      {" 7-Jul-1996 02:44:25 +0530", "1996-07-06T21:14:25.000Z"},
      {"7-jul-1996 23:59:59 -1200", "1996-07-08T11:59:59.000Z"},
      {"01-JAN-2026 00:00:00 +0100", "2025-12-31T23:00:00.000Z"},
      {"29-Feb-2024 12:00:00 +0000", "2024-02-29T12:00:00.000Z"},
      {"29-Feb-2023 12:00:00 +0000", std::nullopt},
      {"32-Jan-2026 00:00:00 +0000", std::nullopt},
      {"11-Apr-2262 00:00:00 +0000", "2262-04-11T00:00:00.000Z"},
      {"17-Jul-3992 02:44:25 -0700", std::nullopt},  // overflowed the nanoseconds before
      {"01-Jan-0001 00:00:00 +0000", std::nullopt},
      {"17-Jux-1996 02:44:25 -0700", std::nullopt},
      {"17-Jul-1996 24:00:00 -0700", std::nullopt},
      {"17-Jul-1996 02:44:25", std::nullopt},
      {"17-Jul-1996 02:44:25 -07:00", std::nullopt},
      {"17-Jul-1996 02:44:25 -0700 x", std::nullopt},
      {"1996-07-17T02:44:25-07:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto at = read_internal_date(c.text);
    EXPECT_EQ(at.has_value(), c.utc.has_value()) << c.text;
    if (at && c.utc) {
      EXPECT_EQ(at->text(), *c.utc) << c.text;
    }
  }
  auto unreadable = raw(fmt::format(R"(UID 1 INTERNALDATE "yesterday" {})", envelope("\"x\"", kAna)));
  ASSERT_TRUE(unreadable);
  EXPECT_FALSE(unreadable->internal_date);
  EXPECT_FALSE(into_parsed_envelope(*unreadable)) << "a message without a date is not listed";
}

TEST(ImapEnvelopeTest, SubjectsAndNamesAreDecoded) {
  struct Case {
    std::string subject;  // as the server writes it
    std::optional<std::string> decoded;
  };
  const std::vector<Case> cases = {
      {R"("=?UTF-8?Q?Caf=C3=A9?=")", "Café"},
      {literal("Caf\xe9 au lait"), "Caf\xef\xbf\xbd au lait"},
      {R"("=?iso-8859-1?q?Gr=FC=DFe?= und =?utf-8?b?8J+Ygg==?=")", "Grüße und 😂"},
      {"\"plain text\"", "plain text"},
      {"\"\"", ""},
      {"NIL", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = raw(fmt::format("UID 1 {}", envelope(c.subject, kAna)));
    ASSERT_TRUE(r) << c.subject;
    EXPECT_EQ(r->subject, c.decoded) << c.subject;
  }
  EXPECT_EQ(decode_envelope_text("=?utf-8?q?split?=\r\n =?utf-8?q?_word?="), "split word");
  EXPECT_EQ(decode_envelope_text("\xff\xfe"), "\xef\xbf\xbd\xef\xbf\xbd");

  auto named = [](std::string_view from) {
    auto r = raw(fmt::format("UID 1 {}", envelope("NIL", from)));
    return r ? r->from_name : std::optional<std::string>("<no fetch>");
  };
  EXPECT_EQ(named(R"((("=?utf-8?q?Jos=C3=A9?=" NIL "jose" "x.org")))"), "José");
  EXPECT_EQ(named(R"((("=?utf-8?q??=" NIL "jose" "x.org")))"), std::nullopt) << "a name decoding to nothing";
  EXPECT_EQ(named(R"(((NIL NIL "jose" "x.org")))"), std::nullopt);
}

TEST(ImapEnvelopeTest, TheFirstSenderIsKeptAsWritten) {
  struct Case {
    std::string from;
    std::optional<std::string> email;
  };
  const std::vector<Case> cases = {
      {R"(((NIL NIL "Ana.Lima" "Example.COM")))", "Ana.Lima@Example.COM"},
      {R"(((NIL NIL "ana" "example.com") (NIL NIL "bob" "example.com")))", "ana@example.com"},
      {R"(((NIL NIL "ana" "")))", std::nullopt},
      {R"(((NIL NIL "" "example.com")))", std::nullopt},
      {R"(((NIL NIL "undisclosed-recipients" NIL)))", std::nullopt},
      {"((NIL NIL " + literal("an\xe9") + " \"x.org\"))", "an\xef\xbf\xbd@x.org"},
      {"NIL", std::nullopt},
      {"()", std::nullopt},
  };
  for (const Case& c : cases) {
    auto r = raw(fmt::format("UID 1 {}", envelope("NIL", c.from)));
    ASSERT_TRUE(r) << c.from;
    EXPECT_EQ(r->from_email, c.email) << c.from;
  }
  // An empty From list leaves what an earlier envelope item gave.
  auto r = raw(fmt::format("UID 1 {} {}", envelope("NIL", kAna), envelope("NIL", "NIL")));
  EXPECT_EQ(r->from_email, "ana@example.com");
  EXPECT_FALSE(
      into_parsed_envelope(*raw(fmt::format("UID 1 {} {}", kDate, envelope("NIL", R"(((NIL NIL "ana" "")))")))))
      << "a sender without a host is not listed";
}

TEST(ImapEnvelopeTest, MessageIdsAndThreadKeys) {
  struct Case {
    std::string header;
    std::string message_id, references, in_reply_to, thread;
  };
  const std::vector<Case> cases = {
      {"Message-ID: <c@x>\r\nReferences: <a@x> <b@x>\r\nIn-Reply-To: <b@x>\r\n\r\n", "<c@x>", "<a@x> <b@x>", "<b@x>",
       "ref:<a@x>"},
      {"In-Reply-To: <b@x>\r\nMessage-ID: <c@x>\r\n\r\n", "<c@x>", "", "<b@x>", "ref:<b@x>"},
      {"Message-ID: <c@x>\r\n\r\n", "<c@x>", "", "", "ref:<c@x>"},
      {"References: <a@x>\r\n\t<b@x>\r\n\r\n", "", "<a@x> <b@x>", "", "ref:<a@x>"},
      {"Message-ID: <>\r\n\r\n", "", "", "", "ref:imap:a1:INBOX:9:7"},
      // An empty reference is no conversation: without the mend every
      // message carrying one shared the key "ref:<>".
      {"Message-ID: <c@x>\r\nReferences: <>\r\nIn-Reply-To: <b@x>\r\n\r\n", "<c@x>", "", "<b@x>", "ref:<b@x>"},
      {"Message-ID: <c@x>\r\nReferences: <>\r\n\r\n", "<c@x>", "", "", "ref:<c@x>"},
      {"References: <<a@x>>\r\n\r\n", "", "<a@x>", "", "ref:<a@x>"},
      // A long id folded across lines is one id: cut at the fold, the reply
      // was keyed "ref:<a" and joined nothing of its conversation.
      {"Message-ID: <c\r\n @x>\r\nReferences: <a\r\n @x>\r\n\r\n", "<c@x>", "<a@x>", "", "ref:<a@x>"},
      {"", "", "", "", "ref:imap:a1:INBOX:9:7"},
  };
  for (const Case& c : cases) {
    ParsedEnvelope e = parsed_with_header(c.header);
    EXPECT_EQ(e.message_id, c.message_id) << c.header;
    EXPECT_EQ(e.references, c.references) << c.header;
    EXPECT_EQ(e.in_reply_to, c.in_reply_to) << c.header;
    EXPECT_EQ(envelope_to_message("a1", "INBOX", {}, 9, 7, e).thread_id, c.thread) << c.header;
  }

  auto gmail = into_parsed_envelope(raw_with(
      fmt::format("X-GM-THRID 1234 BODY[HEADER.FIELDS (REFERENCES)] {}", literal("References: <a@x>\r\n\r\n"))));
  ASSERT_TRUE(gmail);
  EXPECT_EQ(envelope_to_message("a1", "INBOX", {}, 9, 7, *gmail).thread_id, "gmthrid:1234");

  EXPECT_EQ(thread_id(std::nullopt, "  <a>  <b>", "<c>", "own"), "ref:<a>");
  EXPECT_EQ(thread_id(std::nullopt, "", " \t", " own id\n"), "ref:own id");
  EXPECT_EQ(header_value_ids(std::vector<std::string>{"a@x", "b@y"}), "<a@x> <b@y>");
}

// Fields of any length are cut as they are read (store/mail/field_caps.h),
// so that a listing of long envelopes holds short rows; what threads a
// message, the first References id, stays whole.
TEST(ImapEnvelopeTest, LongFieldsAreCutAsTheyAreRead) {
  std::string words;
  while (words.size() < (std::size_t{1} << 20)) words += "quarterly figures ";
  std::string refs = "References: ";
  for (int i = 0; i < 20'000; ++i) refs += fmt::format("<r{}@x.example>\r\n ", i);
  refs += "<last@x.example>\r\nMessage-ID: <";
  refs.append(std::size_t{1} << 20, 'm');
  refs += "@x.example>\r\n\r\n";
  auto r = raw(fmt::format(
      "UID 7 {} ENVELOPE (\"Wed, 17 Jul 1996 02:23:25 -0700\" {} (({} NIL {} \"example.com\")) NIL NIL NIL NIL NIL NIL "
      "NIL) BODY[HEADER.FIELDS (REFERENCES MESSAGE-ID)] {}",
      kDate, literal(words), literal(words), literal(std::string(100'000, 'n')), literal(refs)));
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->subject && r->from_name && r->from_email);
  EXPECT_LE(r->subject->size(), store::kSubjectCap);
  EXPECT_TRUE(r->subject->starts_with("quarterly figures quarterly"));
  EXPECT_TRUE(r->subject->ends_with("figures\u2026") || r->subject->ends_with("quarterly\u2026")) << *r->subject;
  EXPECT_LE(r->from_name->size(), store::kNameCap);
  EXPECT_LE(r->from_email->size(), store::kAddressCap);
  EXPECT_TRUE(r->from_email->ends_with("nnn\u2026@example.com"));
  EXPECT_LE(r->header.size(), 2 * mime::kHeaderFieldCap + 64);

  auto e = into_parsed_envelope(*r);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->references.starts_with("<r0@x.example> <r1@x.example>")) << e->references.substr(0, 60);
  const store::NewMessage row = envelope_to_message("a1", "INBOX", noise::Owner{}, 1, 7, *e);
  EXPECT_EQ(row.thread_id, "ref:<r0@x.example>");
  e->references.clear();
  EXPECT_LE(envelope_to_message("a1", "INBOX", noise::Owner{}, 1, 7, *e).thread_id.size(), store::kThreadKeyCap)
      << "a Message-ID of a megabyte keys its thread cut";
}

TEST(ImapEnvelopeTest, ListHeadersGiveTheBulkLevel) {
  EXPECT_EQ(parsed_with_header("List-Id: <news.example.com>\r\n\r\n").bulk, noise::Bulk::List);
  EXPECT_EQ(parsed_with_header("List-Unsubscribe: <mailto:u@x>\r\n\r\n").bulk, noise::Bulk::Bulk);
  EXPECT_EQ(parsed_with_header("Message-ID: <a@x>\r\n\r\n").bulk, noise::Bulk::Plain);
}

TEST(ImapEnvelopeTest, TheRowOfAListedMessage) {
  ParsedEnvelope e = parsed_with_header("Message-ID: <c@x>\r\n\r\n");
  e.seen = true;
  const noise::Owner owner{"founder@x.org"};
  store::NewMessage m = envelope_to_message("a1", "Work:Projects", owner, 9, 7, e);
  EXPECT_EQ(m.id, "imap:a1:Work:Projects:9:7");
  EXPECT_EQ(m.account, "a1");
  EXPECT_EQ(m.subject, "Hello");
  EXPECT_EQ(m.from_email, "ana@example.com");
  EXPECT_EQ(m.from_name, "Ana Lima");
  EXPECT_EQ(m.received_at.text(), "1996-07-17T09:44:25.000Z");
  EXPECT_TRUE(m.is_read);
  EXPECT_FALSE(m.is_starred);
  EXPECT_EQ(m.has_attachments, std::nullopt) << "the body tells, later";
  EXPECT_FALSE(m.snippet || m.importance || m.intent || m.urgency || m.needs_reply || m.analysis_summary);
  EXPECT_EQ(m.direction, "inbound");
}

TEST(ImapEnvelopeTest, Direction) {
  auto from = [](std::string_view sender) {
    ParsedEnvelope e = parsed_with_header("");
    e.from_email = sender;
    return e;
  };
  const noise::Owner owner{"founder@x.org"};
  struct Case {
    std::string folder;
    std::string sender;
    noise::Owner owner;
    FolderRole role;
    std::optional<std::string> direction;
  };
  const std::vector<Case> cases = {
      {"INBOX", " Founder@X.ORG ", owner, FolderRole::other, "outbound"},
      {"INBOX", "ana@example.com", owner, FolderRole::other, "inbound"},
      {"SENT ITEMS", "stranger@example.com", owner, FolderRole::other, "outbound"},
      {"Sent Items Archive", "stranger@example.com", owner, FolderRole::other, "inbound"},
      {"Gesendet", "alias@x.org", owner, FolderRole::sent, "outbound"},
      {"Gesendet", "alias@x.org", owner, FolderRole::other, "inbound"},
      {"Gesendet", "alias@x.org", noise::Owner{}, FolderRole::sent, "outbound"},
      {"Sent", "alias@x.org", noise::Owner{}, FolderRole::other, "outbound"},
      {"INBOX", "founder@x.org", noise::Owner{}, FolderRole::other, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(envelope_to_message("a1", c.folder, c.owner, 1, 1, from(c.sender), c.role).direction, c.direction)
        << c.folder << " " << c.sender;
}

// The whole-message parse the body fetch and the benchmark read mail with.
TEST(ImapMessageTest, BodiesAndRecipients) {
  auto parts = parse_message(
      "From: ana@example.com\r\n"
      "To: Bob <bob@example.com>, Team: carl@example.com, \"Dee\" <Dee@Example.com>;\r\n"
      "Cc: eve@example.com\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n"
      "--out\r\n"
      "Content-Type: multipart/alternative; boundary=\"in\"\r\n\r\n"
      "--in\r\n"
      "Content-Type: text/plain; charset=iso-8859-1\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
      "Gr=FC=DFe\r\n"
      "--in\r\n"
      "Content-Type: text/html; charset=utf-8\r\n\r\n"
      "<p>Gr\xc3\xbc\xc3\x9f"
      "e</p>\r\n"
      "--in--\r\n"
      "--out\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Disposition: attachment; filename=notes.txt\r\n\r\n"
      "attached\r\n"
      "--out--\r\n");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->to, (std::vector<std::string>{"bob@example.com", "carl@example.com", "Dee@Example.com"}));
  EXPECT_EQ(parts->cc, (std::vector<std::string>{"eve@example.com"}));
  EXPECT_EQ(parts->text, "Grüße");
  EXPECT_EQ(parts->html, "<p>Grüße</p>");
}

TEST(ImapMessageTest, OddMessages) {
  auto text_only = parse_message("Subject: x\r\n\r\nhello");
  ASSERT_TRUE(text_only);
  EXPECT_EQ(text_only->text, "hello");
  EXPECT_FALSE(text_only->html);
  EXPECT_TRUE(text_only->to.empty() && text_only->cc.empty());

  auto html_only = parse_message(
      "Subject: x\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
      "<html><body><div>Hello <b>there</b></div><p>Second&nbsp;line</p></body></html>");
  ASSERT_TRUE(html_only);
  EXPECT_EQ(html_only->html, "<html><body><div>Hello <b>there</b></div><p>Second&nbsp;line</p></body></html>");
  ASSERT_TRUE(html_only->text);
  EXPECT_EQ(*html_only->text, mailtext::readable_html(*html_only->html)) << "the readable text of the HTML";
  EXPECT_EQ(html_only->text->find('<'), std::string::npos) << *html_only->text;

  auto bad_charset = parse_message("Subject: x\r\nContent-Type: text/plain; charset=no-such\r\n\r\nCaf\xe9");
  ASSERT_TRUE(bad_charset);
  EXPECT_EQ(bad_charset->text, "Caf\xef\xbf\xbd");

  auto attachment_only =
      parse_message("Subject: x\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\nfile");
  ASSERT_TRUE(attachment_only);
  EXPECT_FALSE(attachment_only->text);
  EXPECT_EQ(attachment_only->has_attachments, true);

  // A message part shown inline is what the message says when it says
  // nothing of its own; an attached one is not this message's text.
  const std::string forward = "Subject: fw\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                              "Content-Type: message/rfc822\r\n{}\r\nSubject: inner\r\n\r\ninner text\r\n--b--\r\n";
  auto forwarded = parse_message(fmt::format(fmt::runtime(forward), ""));
  ASSERT_TRUE(forwarded);
  EXPECT_EQ(forwarded->text, "inner text");
  EXPECT_EQ(forwarded->has_attachments, false);
  auto attached = parse_message(fmt::format(fmt::runtime(forward), "Content-Disposition: attachment\r\n"));
  ASSERT_TRUE(attached);
  EXPECT_FALSE(attached->text) << "an attached message's text is not this message's";
  EXPECT_EQ(attached->has_attachments, true);

  EXPECT_FALSE(parse_message(""));
  EXPECT_FALSE(parse_message("no header here"));
}

// A header block without its blank line ends at its first line that is no
// field and no continuation; a block that ends as it should is read as ever.
TEST(ImapMessageTest, AHeaderBlockWithoutItsBlankLineEndsWhereTheBodyStarts) {
  struct Case {
    std::string bytes;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"Subject: x\r\nDate: Mon, 2 Feb 2026\r\n 10:00:00 +0000\r\nThe body.\r\n", "The body.\r\n"},
      {"Subject: x\nThe body, in lines ended by LF.\n", "The body, in lines ended by LF.\n"},
      {"Subject: x\r\nX-Note : a colon after a space\r\nThe body.", "The body."},
      {"Subject: x\r\nDear Bo: a name with a space is no field\r\n", "Dear Bo: a name with a space is no field\r\n"},
      {"Subject: x\r\n\r\nNot: a field, in the body\r\n", "Not: a field, in the body\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    auto m = parse_message(c.bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, c.text);
  }
  EXPECT_EQ(mime::unmarked_body_start("From sender Mon Feb  2 10:00:00 2026\r\nSubject: x\r\n"), std::nullopt)
      << "a first line that is no field leaves the bytes as they are";
  EXPECT_EQ(mime::unmarked_body_start("Subject: x\r\nTo: y\r\n"), std::nullopt) << "all header";
}

}  // namespace
}  // namespace ovel::ingest::imap
