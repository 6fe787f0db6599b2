// The Maildir form of the corpus (corpus.h): the rows of the corpus index,
// written out as the messages a mail server would have delivered for them.
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "store/sqlite.h"
#include "support/corpus.h"
#include "support/rng.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::bench {
namespace {

namespace fs = std::filesystem;

// Raised whenever the files written here change, so a cached Maildir of an
// older form is never measured as if it were the current one.
constexpr int kMaildirForm = 1;

// Shares, in percent, of the messages written with each oddity.
constexpr unsigned kEncodedSubjects = 20;
// Shares one draw of 0 to 99 with kLatin1: 0 to 14 give HTML, 15 to 24 Latin-1 and 25 to 99 plain
// UTF-8. The two together must not exceed 100.
constexpr unsigned kHtmlOnly = 15;
constexpr unsigned kLatin1 = 10;

bool ascii(std::string_view s) {
  // The bytes are read as unsigned because plain char may be signed, and a byte from 0x80 up would
  // then be negative and pass the test.
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// RFC 2047 Q-encoded words of UTF-8 text, each at most 75 characters, split
// only between characters.
std::string q_encode(std::string_view text) {
  // These 10 characters and the closing 2 leave 63 of the 75 for the text itself.
  constexpr std::string_view kOpen = "=?UTF-8?Q?";
  std::string out, word(kOpen);
  for (char32_t cp : text::to_u32(text)) {
    std::string piece;
    if (cp == U' ') {
      piece = "_";
    } else if (cp < 0x80 && ((cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || (cp >= U'0' && cp <= U'9'))) {
      // Just letters and digits stand for themselves; other characters are written in hex, so that
      // the result also fits a display name, where RFC 2047 allows few others.
      piece = static_cast<char>(cp);
    } else {
      // A character's bytes form one piece: é becomes =C3=A9. As a piece goes into a word whole, a
      // split cannot fall inside a character.
      for (unsigned char byte : text::to_utf8(cp)) piece += fmt::format("={:02X}", byte);
    }
    // The 2 is for the closing mark. A word of 70 characters still takes a piece of 3, as 70 + 3 +
    // 2 is 75; from 71 on, the word is closed and the piece starts a new one. Decoders drop the
    // space between neighbouring encoded words, so it adds nothing to the text.
    if (word.size() + piece.size() + 2 > 75) {
      out += (out.empty() ? "" : " ") + word + "?=";
      word = kOpen;
    }
    word += piece;
  }
  // Closes the word still open at the end. Empty text gives a single encoded word with nothing in
  // it.
  out += (out.empty() ? "" : " ") + word + "?=";
  return out;
}

// UTF-8 text of Latin-1 characters as quoted-printable ISO-8859-1.
std::string latin1_qp(std::string_view text) {
  std::string out;
  for (char32_t cp : text::to_u32(text)) {
    // Latin-1 bytes equal the first 256 code points, so é is the one byte E9 and is written =E9. A
    // character beyond that range becomes a question mark.
    const unsigned byte = cp < 0x100 ? static_cast<unsigned>(cp) : '?';
    if (byte == '\n' || (byte >= 0x20 && byte < 0x7f && byte != '='))
      out += static_cast<char>(byte);
    else
      out += fmt::format("={:02X}", byte);
  }
  return out;
}

// Words cut into lines of about 60 characters, CR LF after each.
std::string lines(std::string_view words) {
  std::string out;
  std::size_t line = 0;
  for (std::string_view w : text::split_whitespace(words)) {
    // Lengths are in bytes, and the space to come is not counted: 55 + 5 passes and makes a line
    // of 61. A word longer than 60 bytes gets a line to itself and is not cut.
    if (line > 0 && line + w.size() > 60) {
      out += "\r\n";
      line = 0;
    } else if (line > 0) {
      out += ' ';
      ++line;
    }
    out += w;
    line += w.size();
  }
  return out + "\r\n";
}

// Goes through the text once, so the ampersands it writes are not escaped again. Quotes are left
// as they are, which suits text between tags but not attribute values.
std::string html_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  return out;
}

// "Sun, 01 Mar 2026 00:00:00 +0000".
std::string rfc5322_date(std::chrono::sys_seconds t) {
  using namespace std::chrono;
  // The mail format wants English names, so they are spelled out here and do not depend on a
  // locale. The list starts with Sunday because c_encoding() gives Sunday as 0.
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Rounds down to midnight, so the remainder is a time of day from 0 up to 24 hours. Months count
  // from 1, hence the - 1 in the index below.
  const auto day = floor<days>(t);
  const year_month_day ymd{day};
  const hh_mm_ss hms{t - day};
  return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} +0000", kDays[weekday{day}.c_encoding()],
                     static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                     static_cast<int>(ymd.year()), hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

struct Row {
  std::string thread_id, subject, from_email, from_name, to, received_at, text;
  bool read = false, starred = false;
  std::int64_t bulk = 0;
};

// Returns the whole message and records its id in `threads`, so call it once per row and in row
// order: a reply can refer only to messages written before it.
std::string message_file(const Row& row, std::size_t n, std::uint64_t seed, Rng& rng,
                         std::unordered_map<std::string, std::pair<std::string, std::string>>& threads,
                         std::chrono::sys_seconds at) {
  const std::string id = fmt::format("<c{}.{}@corpus.example>", n, seed);
  // Without an @ in the address, find gives npos, npos + 1 wraps to 0 and the whole string is
  // used.
  const std::string domain = row.from_email.substr(row.from_email.find('@') + 1);
  std::string m;
  m += fmt::format("From: {} <{}>\r\n", ascii(row.from_name) ? row.from_name : q_encode(row.from_name), row.from_email);
  m += fmt::format("To: {}\r\n", row.to);
  // The draw stands first in the condition so that it takes place for every subject. Behind the
  // ASCII test it would be skipped for some, and the later draws would shift.
  m += fmt::format("Subject: {}\r\n",
                   rng.percent(kEncodedSubjects) || !ascii(row.subject) ? q_encode(row.subject) : row.subject);
  m += fmt::format("Date: {}\r\n", rfc5322_date(at));
  m += fmt::format("Message-ID: {}\r\n", id);
  // The map keeps the first and the latest id of a thread. For messages 4, 9 and 12 of one thread,
  // 4 has no references, 9 refers to 4, and 12 refers to 4 and 9 and replies to 9.
  if (auto t = threads.find(row.thread_id); t != threads.end()) {
    auto& [first, last] = t->second;
    m += first == last ? fmt::format("References: {}\r\n", first) : fmt::format("References: {} {}\r\n", first, last);
    m += fmt::format("In-Reply-To: {}\r\n", last);
    // Changes the map's entry through the reference, and must follow the two headers above, which
    // need the previous id.
    last = id;
  } else {
    threads.emplace(row.thread_id, std::pair{id, id});
  }
  // A value of 2 gets both list headers, 1 just List-Unsubscribe and 0 neither.
  if (row.bulk == 2) m += fmt::format("List-Id: <news.{}>\r\n", domain);
  if (row.bulk >= 1) m += fmt::format("List-Unsubscribe: <mailto:leave@{}>\r\n", domain);
  m += "MIME-Version: 1.0\r\n";

  const unsigned kind = static_cast<unsigned>(rng.below(100));
  if (kind < kHtmlOnly) {
    m += "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    m += "<html><body><div><p>" + html_escape(row.text) + "</p><p>Sent from the corpus</p></div></body></html>\r\n";
  } else if (kind < kHtmlOnly + kLatin1) {
    m += "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    m += latin1_qp(lines(row.text));
  } else {
    m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n";
    m += lines(row.text);
  }
  return m;
}

Status write_at(const fs::path& path, const std::string& bytes, std::chrono::sys_seconds at) {
  {
    // The inner block closes the stream before the file is dated. Bytes flushed after that would
    // set the modification time back to now.
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return fail(fmt::format("cannot write {}", path.string()));
  }
  const timespec when{at.time_since_epoch().count(), 0};
  const timespec times[2] = {when, when};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(fmt::format("cannot date {}", path.string()));
  return {};
}

Status fill_maildir(const fs::path& index, const fs::path& root, const CorpusOptions& options) {
  for (const char* sub : {"cur", "new", "tmp"}) fs::create_directories(root / sub);
  auto conn = store::Conn::open(index.string());
  if (!conn) return fail(conn.error());
  // The callback reads the columns by position, so this list and the Row below must keep the same
  // order. A message without a stored body is written with its snippet as the text. Row order is
  // time order, which puts replies after what they answer.
  auto st = conn->prepare(
      "SELECT thread_id, subject, from_email, from_name, to_emails, received_at, coalesce(body, snippet, ''), "
      "is_read, is_starred, bulk FROM messages ORDER BY rowid");
  if (!st) return fail(st.error());
  // Follows from the corpus seed, so the same options give the same oddities, but starts from
  // another state than the generator that made the rows.
  Rng rng(options.seed ^ 0x6d61696c64697221ull);
  std::unordered_map<std::string, std::pair<std::string, std::string>> threads;
  std::size_t n = 0;
  return st->rows([&](const store::Stmt& r) -> Status {
    // A null column becomes an empty string, false or 0, so a sparse row still yields a message.
    Row row{.thread_id = r.text(0).value_or(""),
            .subject = r.text(1).value_or(""),
            .from_email = r.text(2).value_or(""),
            .from_name = r.text(3).value_or(""),
            .to = r.text(4).value_or(""),
            .received_at = r.text(5).value_or(""),
            .text = r.text(6).value_or(""),
            .read = r.flag(7).value_or(false),
            .starred = r.flag(8).value_or(false),
            .bulk = r.int64(9).value_or(0)};
    // Raised before use, so numbering starts at 1. The number is part of the Message-ID and the
    // file name and keeps names apart when received times are equal.
    ++n;
    // A received time that does not parse becomes the epoch and does not fail the run.
    const auto at =
        std::chrono::floor<std::chrono::seconds>(text::parse_rfc3339(row.received_at).value_or(text::Instant{}));
    // Maildir wants the flag letters in ASCII order, so F comes before S: a starred, read message
    // ends in 2,FS.
    const std::string flags = std::string(row.starred ? "F" : "") + (row.read ? "S" : "");
    const fs::path file = root / "cur" / fmt::format("{}.M{}P0.corpus:2,{}", at.time_since_epoch().count(), n, flags);
    return write_at(file, message_file(row, n, options.seed, rng, threads, at), at);
  });
}

}  // namespace

Result<fs::path> corpus_maildir(const CorpusOptions& options, const fs::path& folder) {
  auto index = corpus_index(options, folder);
  if (!index) return index;
  std::string name = options.file_name();
  // Cuts off the .sqlite3 ending and adds the form number, so the folder's name changes with the
  // options, the schema version or kMaildirForm.
  name = fmt::format("maildir-{}-f{}", name.substr(0, name.rfind('.')), kMaildirForm);
  const fs::path path = folder / name;
  std::error_code ec;
  if (fs::exists(path, ec)) return path;

  const fs::path building = folder / (name + ".building");
  // An interrupted build may have left messages here, and they would otherwise end up among the
  // new ones.
  fs::remove_all(building, ec);
  if (auto s = fill_maildir(*index, building, options); !s) {
    fs::remove_all(building, ec);
    return fail(s.error());
  }
  // The final name appears only after the last message is written, which is why the check above
  // can take an existing folder as complete.
  fs::rename(building, path, ec);
  if (ec) return fail(fmt::format("cannot keep {}: {}", path.string(), ec.message()));
  return path;
}

}  // namespace ovel::bench
