// An IMAP session over one TLS stream: tagged commands, the responses that
// answer them, and the few typed commands the program speaks (LOGIN,
// CAPABILITY, LIST, EXAMINE, UID SEARCH, LOGOUT). UID FETCH and anything
// else go through `start` and `next`, which hand out the answer one response
// at a time.
//
// A session is owned by one caller at a time and is not thread-safe. Once a
// read or write failed, the stream ended, or a wait was cut short by a stop
// or a time-out, the session is broken: the stream may sit in the middle of
// an answer, so every later command fails at once without touching it. A
// command whose answer was not read to its completion is drained before the
// next command goes out, so answers never run into each other.
//
// Nothing here logs or traces; a LOGIN line and its password exist only in
// the bytes written to the TLS stream.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ingest/imap/io.h"
#include "ingest/imap/reader.h"
#include "ingest/imap/response.h"
#include "ingest/imap/transport.h"

namespace ovel::ingest::imap {

// Why a command gave no answer, so that callers can pick their sentence
// ("could not list the mailbox's folders" for `send`, "could not read the
// mailbox's folder list" for `read` and `closed`, …). `text` is the
// protocol layer's description, for after the sentence's colon.
struct Failure {
  enum class Kind {
    send,     // the command could not be sent (or the session was broken)
    refused,  // the server completed it with NO or BAD (or refused a literal)
    read,     // reading the answer failed (transport, cap, malformed framing)
    closed,   // the stream ended before the completion
  };
  Kind kind;
  std::string text;
  // The completion's status word for a refusal (No or Bad); none otherwise.
  std::optional<StatusWord> status = std::nullopt;
  // The completion's response code for a refusal ("NONEXISTENT"), upper-cased.
  std::string code = {};
};
template <class T>
using Reply = std::expected<T, Failure>;

// One command line, built from pieces. Strings are quoted with '\' and '"'
// escaped, or sent as a literal when they hold 8-bit bytes, CR, LF or NUL.
class Command {
 public:
  // `words` are written as they are ("UID FETCH", "EXAMINE").
  explicit Command(std::string_view words);

  // A space, then `raw` unchanged (a UID set, an item list, search criteria).
  Command& atom(std::string_view raw);
  // A space, then the string quoted or as a literal.
  Command& string(std::string_view s);
  // A folder name exactly as listed: the same as string().
  Command& mailbox(std::string_view name) { return string(name); }
  // A space, then `s` quoted whatever it holds (LOGIN's values, which the
  // caller has checked for CR and LF).
  Command& quoted(std::string_view s);

  // The command's pieces after the tag: every piece but the last ends with a
  // literal's "{n}\r\n" and waits for the server's go-ahead.
  const std::vector<std::string>& pieces() const { return pieces_; }

 private:
  std::vector<std::string> pieces_;
};

// '"' + s with '\' and '"' escaped + '"'.
std::string quote(std::string_view s);

// What EXAMINE told about the folder.
struct Examined {
  std::optional<std::uint32_t> uidvalidity;
  std::optional<std::uint32_t> exists;
  // The UID the next message will get: every UID the folder holds is below
  // it (RFC 3501 7.1).
  std::optional<std::uint32_t> uidnext;
};

class Session {
 public:
  explicit Session(TlsStream stream);
  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;

  // One response as it comes (the greeting, or anything of a raw exchange).
  // Failure kind `closed` at the end of the stream, `read` on an error.
  [[nodiscard]] Reply<Response> read_response(const Io& io);

  // Sends the command under a new tag and answers the tag. A command still
  // being answered is drained first.
  [[nodiscard]] Reply<std::string> start(const Command& command, const Io& io);
  // The next response of the command `tag`: its untagged responses and, last,
  // its completion (check `is_tagged(tag)`). Completions of other tags and
  // continuation requests are skipped.
  [[nodiscard]] Reply<Response> next(std::string_view tag, const Io& io);
  // start, then every response to the completion. A completion other than OK
  // is a `refused` failure with describe_status of it.
  [[nodiscard]] Reply<std::vector<Response>> run(const Command& command, const Io& io);

  // LOGIN with both values quoted; a value holding CR or LF is refused before
  // anything is sent (a `send` failure).
  [[nodiscard]] Reply<void> login(std::string_view user, std::string_view password, const Io& io);
  [[nodiscard]] Reply<std::vector<std::string>> capability(const Io& io);
  // LIST reference pattern; the entries in the server's order.
  [[nodiscard]] Reply<std::vector<ListEntry>> list(std::string_view reference, std::string_view pattern,
                                                   const Io& io);
  // The same, each entry handed to `each` as it is read and kept nowhere, so
  // that a server listing millions of folders costs one entry at a time.
  [[nodiscard]] Reply<void> list_each(std::string_view reference, std::string_view pattern, const Io& io,
                                      const std::function<void(ListEntry&&)>& each);
  [[nodiscard]] Reply<Examined> examine(std::string_view mailbox, const Io& io);
  // UID SEARCH with `criteria` written as given ("UID 5:*", "ALL"); the UIDs
  // of every SEARCH response, in the order sent.
  [[nodiscard]] Reply<std::vector<std::uint32_t>> uid_search(std::string_view criteria, const Io& io);
  [[nodiscard]] Reply<void> logout(const Io& io);

  bool broken() const { return broken_; }

 private:
  Reply<void> write(std::string_view bytes, const Io& io);
  Reply<void> drain(const Io& io);

  TlsStream stream_;
  Framer framer_;
  std::uint64_t next_tag_ = 1;
  std::optional<std::string> open_tag_;  // sent, completion not yet read
  bool broken_ = false;
};

}  // namespace ovel::ingest::imap
