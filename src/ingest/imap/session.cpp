// Tagged commands over the TLS stream, and the typed commands.
#include "ingest/imap/session.h"

#include <fmt/format.h>

namespace ovel::ingest::imap {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::string_view kBroken =
    "the connection was cut off in the middle of an earlier answer and is not used again";
constexpr std::string_view kClosed = "the server closed the connection";

std::unexpected<Failure> failure(Failure::Kind kind, std::string text) {
  return std::unexpected(Failure{kind, std::move(text)});
}

// The server completed a command with NO or BAD.
std::unexpected<Failure> refusal(const Response& r) {
  // A completion without a status word is reported as Bad: run treats whatever is not OK as a
  // refusal, and the failure needs a word to show. The code name stays empty when the response has
  // no code.
  auto code = read_code(r);
  return std::unexpected(Failure{Failure::Kind::refused, describe_status(r), r.status.value_or(StatusWord::bad),
                                 code ? code->name : std::string()});
}

// Picks out the bytes that string() sends as a literal instead of in quotes. The loop variable is
// unsigned because, where plain char is signed, no byte would compare as 0x80 or more.
bool needs_literal(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80 || c == '\r' || c == '\n' || c == '\0') return true;
  return false;
}

}  // namespace

// Escapes only the quote and the backslash, so a"b becomes "a\"b". Line breaks pass through
// unchanged; string() diverts them to a literal and login refuses them beforehand.
std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// There is at least one piece from the start, so the builders can append to the last one. Each
// piece except the last ends with a literal's announcement, and start() pauses at those
// boundaries.
Command::Command(std::string_view words) : pieces_{std::string(words)} {}

Command& Command::atom(std::string_view raw) {
  pieces_.back().append(" ").append(raw);
  return *this;
}

Command& Command::quoted(std::string_view s) {
  pieces_.back().append(" ").append(quote(s));
  return *this;
}

Command& Command::string(std::string_view s) {
  if (!needs_literal(s)) return quoted(s);
  // The size counts bytes, not characters: "é" in UTF-8 is announced as {2}. The data opens a new
  // piece, and later arguments are appended to that same piece, after the literal's bytes.
  pieces_.back().append(fmt::format(" {{{}}}\r\n", s.size()));
  pieces_.emplace_back(s);
  return *this;
}

Session::Session(TlsStream stream) : stream_(std::move(stream)) {}

Reply<void> Session::write(std::string_view bytes, const Io& io) {
  // After a failed write the server may hold part of a command, so the connection cannot carry
  // another one.
  if (auto w = stream_.write_all(bytes, io); !w) {
    broken_ = true;
    return failure(Failure::Kind::send, w.error());
  }
  return {};
}

// Asks the framer before the stream, because one read can deliver several responses and the later
// ones are already buffered. Each failure marks the session broken, since the position in the
// answer is then lost.
Reply<Response> Session::read_response(const Io& io) {
  if (broken_) return failure(Failure::Kind::read, std::string(kBroken));
  std::string chunk;
  while (true) {
    auto framed = framer_.next();
    if (!framed) {
      broken_ = true;
      return failure(Failure::Kind::read, framed.error());
    }
    if (*framed) {
      auto head = read_head(std::move(**framed));
      if (!head) {
        broken_ = true;
        return failure(Failure::Kind::read, head.error());
      }
      return std::move(*head);
    }
    // Allocated only once the stream has to be read, so a response that is already buffered does
    // not cost 64 KiB.
    if (chunk.empty()) chunk.resize(kReadChunk);
    auto got = stream_.read(chunk.data(), chunk.size(), io);
    if (!got) {
      broken_ = true;
      return failure(Failure::Kind::read, got.error());
    }
    // Zero bytes mean the end of the stream. It has its own failure kind, which logout relies on
    // to accept a server that hangs up.
    if (*got == 0) {
      broken_ = true;
      return failure(Failure::Kind::closed, std::string(kClosed));
    }
    io.touch();
    framer_.feed(std::string_view(chunk.data(), *got));
  }
}

// Reads and discards what is left of an answer its caller abandoned. The loop ends because next()
// clears open_tag_ when the tagged completion arrives.
Reply<void> Session::drain(const Io& io) {
  while (open_tag_) {
    auto r = next(*open_tag_, io);
    if (!r) return std::unexpected(std::move(r.error()));
  }
  return {};
}

Reply<std::string> Session::start(const Command& command, const Io& io) {
  if (broken_) return failure(Failure::Kind::send, std::string(kBroken));
  // The earlier answer must be finished first, or its untagged responses would be taken for part
  // of the new one. A failure here is reported as a send failure, as the new command never went
  // out.
  if (auto d = drain(io); !d) return failure(Failure::Kind::send, d.error().text);
  std::string tag = fmt::format("A{}", next_tag_++);
  const auto& pieces = command.pieces();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // The tag leads the first piece only and the closing CR LF follows the last only. A LIST with
    // an empty reference and the pattern "é" goes out as A1 LIST "" {2} with its CR LF, then,
    // after the go-ahead, the two bytes and CR LF.
    std::string bytes = i == 0 ? fmt::format("{} {}", tag, pieces[0]) : pieces[i];
    bool last = i + 1 == pieces.size();
    if (last) bytes.append("\r\n");
    if (auto w = write(bytes, io); !w) return std::unexpected(std::move(w.error()));
    if (last) break;
    // A literal follows: wait for the server's go-ahead.
    while (true) {
      auto r = read_response(io);
      if (!r) return failure(Failure::Kind::send, r.error().text);
      if (r->kind == Response::Kind::continuation) break;
      // A tagged answer here ends the command before its literal was sent, so the remaining pieces
      // are dropped and open_tag_ stays unset. Untagged responses that arrive during the wait are
      // discarded.
      if (r->is_tagged(tag)) return refusal(*r);
    }
  }
  // Set only once the whole command is out: from here an answer is owed, and the next start() will
  // drain it if the caller stops reading early.
  open_tag_ = tag;
  return tag;
}

Reply<Response> Session::next(std::string_view tag, const Io& io) {
  while (true) {
    auto r = read_response(io);
    if (!r) return r;
    if (r->kind == Response::Kind::continuation) continue;
    if (r->kind == Response::Kind::tagged) {
      if (r->tag != tag) {
        // The open command can complete while the caller asks for another tag; it must still be
        // cleared, or drain would wait for a completion that has already passed.
        if (open_tag_ && r->tag == *open_tag_) open_tag_.reset();
        continue;
      }
      // When drain calls, `tag` is a view into open_tag_ itself, so it must not be read after this
      // reset.
      if (open_tag_ && *open_tag_ == tag) open_tag_.reset();
    }
    return r;
  }
}

// Returns the untagged responses only. The tagged completion is checked and dropped, so callers
// such as examine do not see a code it carries.
Reply<std::vector<Response>> Session::run(const Command& command, const Io& io) {
  auto tag = start(command, io);
  if (!tag) return std::unexpected(std::move(tag.error()));
  std::vector<Response> out;
  while (true) {
    auto r = next(*tag, io);
    if (!r) return std::unexpected(std::move(r.error()));
    if (r->is_tagged(*tag)) {
      if (r->status != StatusWord::ok) return refusal(*r);
      return out;
    }
    out.push_back(std::move(*r));
  }
}

Reply<void> Session::login(std::string_view user, std::string_view password, const Io& io) {
  // quote() leaves line breaks as they are, and one inside a quoted argument would end the command
  // line early.
  for (std::string_view v : {user, password})
    if (v.find_first_of("\r\n") != std::string_view::npos)
      return failure(Failure::Kind::send, "a login name or password holding a line break cannot be sent");
  auto r = run(Command("LOGIN").quoted(user).quoted(password), io);
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

Reply<std::vector<std::string>> Session::capability(const Io& io) {
  auto r = run(Command("CAPABILITY"), io);
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<std::string> out;
  for (const Response& resp : *r) {
    auto caps = read_capabilities(resp);
    out.insert(out.end(), std::make_move_iterator(caps.begin()), std::make_move_iterator(caps.end()));
  }
  return out;
}

Reply<std::vector<ListEntry>> Session::list(std::string_view reference, std::string_view pattern, const Io& io) {
  std::vector<ListEntry> out;
  auto r = list_each(reference, pattern, io, [&](ListEntry&& e) { out.push_back(std::move(e)); });
  if (!r) return std::unexpected(std::move(r.error()));
  return out;
}

// Hands over entries while the answer is still arriving, so `each` may have run several times
// before the call fails. list() collects them and returns none of them on failure.
Reply<void> Session::list_each(std::string_view reference, std::string_view pattern, const Io& io,
                               const std::function<void(ListEntry&&)>& each) {
  auto tag = start(Command("LIST").string(reference).string(pattern), io);
  if (!tag) return std::unexpected(std::move(tag.error()));
  // A malformed entry fails the listing, but only once the answer is read
  // to its end, so the session stays usable.
  std::optional<std::string> malformed;
  while (true) {
    auto r = next(*tag, io);
    if (!r) return std::unexpected(std::move(r.error()));
    if (r->is_tagged(*tag)) {
      if (r->status != StatusWord::ok) return refusal(*r);
      if (malformed) return failure(Failure::Kind::read, std::move(*malformed));
      return {};
    }
    // After the first malformed entry the rest are read but not parsed, and the first fault is the
    // one reported.
    if (malformed || !r->is_untagged("LIST")) continue;
    auto e = read_list(*r);
    if (!e) malformed = std::move(e.error());
    else each(std::move(*e));
  }
}

Reply<Examined> Session::examine(std::string_view mailbox, const Io& io) {
  auto r = run(Command("EXAMINE").mailbox(mailbox), io);
  if (!r) return std::unexpected(std::move(r.error()));
  Examined e;
  for (const Response& resp : *r) {
    // If a value is sent more than once, the last one stands. "* 3 EXISTS" sets exists to 3.
    if (auto v = read_uidvalidity(resp)) e.uidvalidity = v;
    if (auto v = read_uidnext(resp)) e.uidnext = v;
    if (resp.is_untagged("EXISTS")) e.exists = resp.number;
  }
  return e;
}

Reply<std::vector<std::uint32_t>> Session::uid_search(std::string_view criteria, const Io& io) {
  auto r = run(Command("UID SEARCH").atom(criteria), io);
  if (!r) return std::unexpected(std::move(r.error()));
  std::vector<std::uint32_t> out;
  for (const Response& resp : *r) {
    // A server may spread its hits over several SEARCH lines; they are joined in arrival order,
    // neither sorted nor stripped of duplicates. No hits gives an empty list, not a failure.
    if (!resp.is_untagged("SEARCH")) continue;
    auto uids = read_search(resp);
    if (!uids) return failure(Failure::Kind::read, uids.error());
    if (out.empty()) out = std::move(*uids);
    else out.insert(out.end(), uids->begin(), uids->end());
  }
  return out;
}

Reply<void> Session::logout(const Io& io) {
  auto r = run(Command("LOGOUT"), io);
  // A server may close the connection before its tagged completion is read, and that still counts
  // as logged out.
  if (!r && r.error().kind != Failure::Kind::closed) return std::unexpected(std::move(r.error()));
  return {};
}

}  // namespace ovel::ingest::imap
