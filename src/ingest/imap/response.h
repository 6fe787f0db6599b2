// IMAP responses as the server sends them, and the framer that cuts a byte
// stream into them.
//
// The Framer is the one entry point through which the parser reads bytes:
// the session feeds it what the TLS stream delivers, the fuzz target and the
// recorded-answer tests feed it files. A response is one line, extended by
// every literal ("{n}" at a line's end, then exactly n bytes, then the rest
// of the line): the Framer only frames, so a literal's data can hold anything,
// CR LF and "{9}" included. A literal or a whole response longer than the cap
// (256 MiB) is refused as soon as its size is known, before anything is kept
// for it: a server announcing {99999999999} does not make us allocate it.
//
// A Response keeps its framed bytes and what its first words say (tag,
// number, keyword, status); the typed readers in reader.h parse the rest on
// demand, so a response nobody reads costs only the framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/result.h"

namespace ovel::ingest::imap {

inline constexpr std::size_t kResponseCap = std::size_t{256} << 20;

// The status word of a status response; named No, Bad, PreAuth, Bye in
// sentences ("the mail server refused the fetch request (No)").
enum class StatusWord { ok, no, bad, preauth, bye };
std::string_view status_name(StatusWord s);

struct Response {
  enum class Kind { continuation, untagged, tagged };
  Kind kind = Kind::untagged;
  std::string bytes;           // the framed response, final CR LF removed
  std::string tag;             // tagged only
  std::optional<std::uint32_t> number;  // "* 3 EXISTS", "* 12 FETCH (…)"
  std::string keyword;         // upper-cased: "OK", "CAPABILITY", "LIST", "FETCH", "EXISTS"
  std::optional<StatusWord> status;  // OK, NO, BAD, PREAUTH, BYE responses
  std::size_t rest = 0;        // offset in `bytes` just after the keyword (and its space)

  bool is_tagged(std::string_view t) const { return kind == Kind::tagged && tag == t; }
  bool is_untagged(std::string_view kw) const { return kind == Kind::untagged && keyword == kw; }
  std::string_view rest_text() const { return std::string_view(bytes).substr(rest); }
};

// Reads the head of one framed response. Fails on a response that does not
// start like one ("* ", "+", or a tag and a space).
[[nodiscard]] Result<Response> read_head(std::string bytes);

class Framer {
 public:
  explicit Framer(std::size_t cap = kResponseCap) : cap_(cap) {}

  // Appends bytes as they arrive.
  void feed(std::string_view bytes);

  // The next whole response, framed; nullopt when more bytes are needed; a
  // failure when the stream cannot be framed (a literal or response over the
  // cap, a malformed literal size). After a failure the framer stays failed.
  [[nodiscard]] Result<std::optional<std::string>> next();

  // Bytes fed but not yet handed out.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  void reserve(std::size_t size);
  void release();
  std::string hand_out(std::size_t line_end, std::size_t next);

  std::size_t cap_;
  std::string buffer_;
  std::size_t start_ = 0;  // start of the response being framed
  std::size_t scan_ = 0;   // where the search for the next line end resumes
  std::size_t seg_ = 0;    // start of the line piece after the last literal
  std::size_t literal_left_ = 0;
  std::optional<std::string> error_;
};

}  // namespace ovel::ingest::imap
