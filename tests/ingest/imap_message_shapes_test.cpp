// Messages of every shape through the whole-message parse, each read as a
// mail reader shows it: the text it keeps, what it must not keep as text,
// and whether it carries attachments.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ingest/imap/message.h"

namespace ovel::ingest::imap {
namespace {

// A multipart/mixed letter with one line of text and a PDF attached, after
// `fields` (each ending in CR LF).
std::string letter_with_attachment(std::string_view fields) {
  return std::string("From: ana@example.com\r\n") + std::string(fields) +
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nThe figures are attached.\r\n"
         "--b\r\nContent-Type: application/pdf; name=\"q3.pdf\"\r\n"
         "Content-Disposition: attachment; filename=\"q3.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQKJcfsj6IK\r\n--b--\r\n";
}

std::string single(std::string_view content_type, std::string_view body) {
  return "From: ana@example.com\r\nSubject: x\r\nContent-Type: " + std::string(content_type) + "\r\n\r\n" +
         std::string(body);
}

constexpr std::string_view kPgp =
    "From: ana@example.com\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/encrypted; protocol=\"application/pgp-encrypted\"; boundary=\"e\"\r\n\r\n"
    "--e\r\nContent-Type: application/pgp-encrypted\r\nContent-Description: PGP/MIME version identification\r\n\r\n"
    "Version: 1\r\n"
    "--e\r\nContent-Type: application/octet-stream; name=\"encrypted.asc\"\r\n"
    "Content-Disposition: inline; filename=\"encrypted.asc\"\r\n\r\n"
    "-----BEGIN PGP MESSAGE-----\r\nhQEMA0rS2b8Nz1wWAQf/\r\n-----END PGP MESSAGE-----\r\n--e--\r\n";

constexpr std::string_view kSigned =
    "From: ana@example.com\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha256; boundary=\"s\"\r\n\r\n"
    "--s\r\n{}"
    "--s\r\nContent-Type: application/pgp-signature; name=\"signature.asc\"\r\n\r\n"
    "-----BEGIN PGP SIGNATURE-----\r\niQEzBAEBCAAdFiEE\r\n-----END PGP SIGNATURE-----\r\n--s--\r\n";

std::string signed_letter(std::string_view content) {
  std::string out(kSigned);
  out.replace(out.find("{}"), 2, content);
  return out;
}

struct Shape {
  const char* what;
  std::string bytes;
  std::optional<std::string> text;           // the text kept exactly; none: no text
  std::vector<std::string> not_in_text = {};  // what must never be read as text
  bool attachments = false;
  bool encrypted = false;
};

TEST(ImapMessageShapes, EachIsReadAsAReaderShowsIt) {
  const std::vector<Shape> shapes = {
      // A header block with one odd line among real fields: the fields after
      // it stay fields, the body stays the body.
      {"a Subject continuation that lost its leading space",
       letter_with_attachment("Subject: the quarterly figures for\r\nthe northern region\r\n"),
       "The figures are attached.",
       {"Content-Type", "JVBERi0", "--b"},
       true},
      {"a line without a colon among the fields",
       letter_with_attachment("X-Mailer-Note written by a gateway\r\nSubject: figures\r\n"),
       "The figures are attached.",
       {"Content-Type", "JVBERi0", "X-Mailer-Note"},
       true},
      // Where nothing but body follows the odd line, it starts the body.
      {"a header block without its blank line",
       "From: ana@example.com\r\nSubject: x\r\nDear Bo,\r\nthe body.\r\n",
       "Dear Bo,\r\nthe body.\r\n"},
      {"no blank line at all, and a line in the body that looks like a field",
       "From: ana@example.com\r\nSubject: x\r\nHello Bob,\r\nPS: see you at noon\r\n",
       "Hello Bob,\r\nPS: see you at noon\r\n"},
      {"a blank line with nothing after it",
       "From: ana@example.com\r\nSubject: x\r\nHello Bob,\r\nPS: see you at noon\r\n\r\n",
       "Hello Bob,\r\nPS: see you at noon\r\n\r\n"},
      // A text subtype this reader does not know, alone, is plain text.
      {"text/enriched alone", single("text/enriched", "<bold>Lunch</bold> at noon\r\n"),
       "<bold>Lunch</bold> at noon\r\n"},
      {"text/markdown alone", single("text/markdown; charset=utf-8", "# Notes\r\n- ship it\r\n"),
       "# Notes\r\n- ship it\r\n"},
      {"text/calendar alone", single("text/calendar; method=REQUEST", "BEGIN:VCALENDAR\r\nSUMMARY:Planning\r\n"),
       "BEGIN:VCALENDAR\r\nSUMMARY:Planning\r\n"},
      {"text/enriched beside text/plain: the plain one",
       "From: ana@example.com\r\nSubject: x\r\nContent-Type: multipart/alternative; boundary=a\r\n\r\n"
       "--a\r\nContent-Type: text/enriched\r\n\r\n<bold>Lunch</bold>\r\n"
       "--a\r\nContent-Type: text/plain\r\n\r\nLunch\r\n--a--\r\n",
       "Lunch",
       {"<bold>"}},
      {"a text file of an unknown subtype is a file, not the text",
       single("text/csv; name=\"figures.csv\"", "region,total\r\nnorth,12\r\n"), std::nullopt, {}, true},
      // A Content-Type that does not parse is text/plain, with the charset
      // it names.
      {"a type without its media type", single("/plain; charset=iso-8859-1", "Caf\xe9"), "Caf\xc3\xa9"},
      {"a type that is one word", single("garbage; charset=utf-8", "Caf\xc3\xa9"), "Caf\xc3\xa9"},
      {"a type with a space for its slash", single("text plain", "hello"), "hello"},
      {"a type without its subtype", single("text/", "hello"), "hello"},
      {"a real application/octet-stream is no text", single("application/octet-stream", "\x01\x02"), std::nullopt},
      // A short HTML letter holds too little markup to look like HTML, but
      // its type says what it is.
      {"a short HTML-only letter", single("text/html; charset=utf-8", "<p>See you <b>Friday</b></p>"),
       "See you Friday"},
      // The seal of a letter is not an attachment; what is inside an
      // encrypted one cannot be seen.
      {"a PGP-encrypted letter", std::string(kPgp), std::nullopt, {"BEGIN PGP", "Version: 1"}, false, true},
      {"an S/MIME-encrypted letter",
       "From: ana@example.com\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
       "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=\"smime.p7m\"\r\n"
       "Content-Disposition: attachment; filename=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "MIAGCSqGSIb3DQEHA6CAMIACAQAxggHX\r\n",
       std::nullopt, {}, false, true},
      {"a signed letter", signed_letter("Content-Type: text/plain\r\n\r\nSigned words.\r\n"), "Signed words.",
       {"BEGIN PGP"}, false},
      {"a signed letter with a file inside its signed content",
       signed_letter("Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n"
                     "--m\r\nContent-Type: text/plain\r\n\r\nSee the file.\r\n"
                     "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n"
                     "%PDF\r\n--m--\r\n"),
       "See the file.", {}, true},
      {"an encrypted letter beside a file attached outside it",
       "From: ana@example.com\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
       "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n" +
           std::string(kPgp.substr(kPgp.find("Content-Type: multipart/encrypted"))) +
           "--o\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=a.pdf\r\n\r\n"
           "%PDF\r\n--o--\r\n",
       std::nullopt, {"BEGIN PGP"}, true, true},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    auto m = parse_message(shape.bytes);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, shape.text);
    for (const std::string& absent : shape.not_in_text)
      EXPECT_EQ(m->text.value_or("").find(absent), std::string::npos) << absent << " in " << m->text.value_or("");
    EXPECT_EQ(m->has_attachments, shape.attachments);
    EXPECT_EQ(m->encrypted, shape.encrypted);
  }
}

}  // namespace
}  // namespace ovel::ingest::imap
