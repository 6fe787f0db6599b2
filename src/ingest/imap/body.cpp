// ImapSource::fetch_body: one message's whole text, read without marking it
// read.
//
// The message's folder is opened read-only (EXAMINE, afresh on every call)
// and the message asked for with BODY.PEEK[], so every flag on the server,
// \Seen included, stays as it was. The UIDVALIDITY of the stored id must be
// the folder's current one: under another, the UID may name a different
// message, so the message counts as gone rather than fetched. A message
// whose folder the server no longer has (NO [NONEXISTENT] to EXAMINE: renamed
// or deleted by another client) is gone too, as is one the reply answers
// nothing for. Any other refusal is a failure, retried next pass.
//
// The body is the BODY[] item of a FETCH response for this message's UID: a
// server may send FETCH responses at any time (a flag that another client
// changed, for this message or another), and none of them is this message's
// text. A server that leaves the UID item out of its answer (RFC 3501 asks
// for it in every answer to a UID command, and some servers forget it) still
// answered this one-UID fetch: a lone BODY[] without a UID is this message's.
// Two of them cannot be told apart, which is a failure of this message, never
// a sign that it is gone. The reply is read to its completion, so the next
// command of the session never meets the rest of this answer, and it is read
// for as long as bytes keep coming: only silence ends it.
//
// Whose fault a failure is decides what the pass does with it: a refusal,
// an answer that does not read, a message that does not parse are the
// message's (the server answered); a failure to sign in, examine or send is
// the server's, and so is a refusal whose response code names the server's
// state (NO [SERVERBUG], NO [INUSE], …), whichever message it answers. An
// exchange that broke off mid-answer (silence, a dropped connection) is asked
// of the server once more: when a fresh sign-in examines the folder within
// the step limit, the server still answers and the message alone is at
// fault; the fresh session serves the next fetch.
#include "ingest/imap/body.h"

#include <charconv>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "ingest/imap/message.h"
#include "ingest/imap/sentences.h"
#include "ingest/imap/source.h"

namespace ovel::ingest {
namespace imap {
namespace {

// An unsigned 32-bit decimal, '+' allowed in front; nothing else.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

Result<StoredId> parse_store_id(std::string_view account, std::string_view id) {
  auto say = [&](std::string_view sentence) { return fail(fmt::format(fmt::runtime(sentence), id)); };
  const std::string prefix = fmt::format("imap:{}:", account);
  if (!id.starts_with(prefix)) return say(sentence::kNotThisAccount);
  std::string_view rest = id.substr(prefix.size());

  const std::size_t last = rest.rfind(':');
  auto uid = read_u32(last == std::string_view::npos ? rest : rest.substr(last + 1));
  if (!uid) return say(sentence::kNoUid);
  if (last == std::string_view::npos) return say(sentence::kNoUidvalidity);
  rest = rest.substr(0, last);

  const std::size_t before = rest.rfind(':');
  auto uidvalidity = read_u32(before == std::string_view::npos ? rest : rest.substr(before + 1));
  if (!uidvalidity) return say(sentence::kNoUidvalidity);
  if (before == std::string_view::npos) return say(sentence::kNoFolder);
  return StoredId{std::string(rest.substr(0, before)), *uidvalidity, *uid};
}

}  // namespace imap

namespace {

namespace s = imap::sentence;

std::string labelled(std::string_view label, std::string_view what) { return fmt::format(fmt::runtime(label), what); }

}  // namespace

MailSource::Place ImapSource::place(std::string_view id) const {
  auto stored = imap::parse_store_id(account_id_, id);
  if (!stored) return {};
  return {std::move(stored->folder), stored->uid};
}

Result<std::optional<FetchedBody>> ImapSource::fetch_body(std::string_view id, std::stop_token stop) {
  body_fault_ = Fault::server;
  auto body = fetch_body_inner(id, std::move(stop));
  // A stream left mid-answer is never read again.
  if (!body && live_session_ && live_session_->broken()) drop_session();
  return body;
}

bool ImapSource::answers_again(const std::string& folder, std::stop_token stop) {
  drop_session();
  auto session = this->session(stop);
  if (!session) return false;
  auto opened = with_io_timeout(labelled(s::kOpenLabel, folder), stop, [&](const imap::Io& io) -> Status {
    auto e = (*session)->examine(folder, io);
    if (!e) return fail(std::move(e.error().text));
    return {};
  });
  if (!opened) drop_session();
  return opened.has_value();
}

Result<std::optional<FetchedBody>> ImapSource::fetch_body_inner(std::string_view id, std::stop_token stop) {
  auto stored = imap::parse_store_id(account_id_, id);
  if (!stored) {
    body_fault_ = Fault::message;  // no server ever sends it
    return fail(std::move(stored.error()));
  }
  auto session = this->session(stop);
  if (!session) return fail(std::move(session.error()));
  imap::Session& live = **session;

  // Open: the folder's current generation, or none when the server has no
  // such folder any more. A folder the server refuses to open is this
  // message's trouble (unless the server names its own state), and the
  // session is whole.
  auto opened = with_io_timeout(
      labelled(s::kOpenLabel, stored->folder), stop, [&](const imap::Io& io) -> Result<std::optional<imap::Examined>> {
        auto e = live.examine(stored->folder, io);
        if (e) return std::optional(*e);
        if (e.error().kind == imap::Failure::Kind::refused && e.error().status == imap::StatusWord::no &&
            e.error().code == "NONEXISTENT")
          return std::nullopt;
        if (e.error().kind == imap::Failure::Kind::refused && !imap::names_server_state(e.error().code))
          body_fault_ = Fault::message;
        return fail(fmt::format(fmt::runtime(s::kCannotOpen), stored->folder, e.error().text));
      });
  if (!opened) return fail(std::move(opened.error()));
  if (!*opened || (*opened)->uidvalidity != stored->uidvalidity) return std::nullopt;

  auto tag = with_io_timeout(labelled(s::kFetchLabel, id), stop, [&](const imap::Io& io) -> Result<std::string> {
    auto t = live.start(imap::Command("UID FETCH").atom(fmt::format("{}", stored->uid)).atom("(BODY.PEEK[])"), io);
    if (!t) return fail(fmt::format(fmt::runtime(s::kCannotFetch), id, t.error().text));
    return std::move(*t);
  });
  if (!tag) return fail(std::move(tag.error()));

  // The whole reply, to its completion: the BODY[] of this UID's FETCH
  // responses (the first that carries one), else of the one FETCH response
  // that carries a BODY[] and no UID, and whether any of them came.
  struct Reply {
    bool answered = false;                  // a FETCH response for this UID came
    std::optional<std::string> bytes;       // its BODY[] data
    std::optional<std::string> unplaced;    // the BODY[] of a FETCH response without a UID, while it is the only one
    std::size_t unplaced_count = 0;         // such responses
    std::optional<std::string> unreadable;  // why a FETCH response that may be this UID's did not read
  };
  const std::string read_label = labelled(s::kReadReplyLabel, id);
  // How the reply ended when the server refused the fetch: under a code
  // that names its own state, or not.
  std::optional<bool> refused_by_state;
  auto reply = with_io_silence(read_label, step_limit_, stop, [&](const imap::Io& io) -> Result<Reply> {
    Reply out;
    while (true) {
      auto r = live.next(*tag, io);
      if (!r) return fail(fmt::format(fmt::runtime(s::kLostFetching), id, r.error().text));
      if (r->is_tagged(*tag)) {
        // A refusal after the body came takes nothing from what it carried.
        if (!out.bytes && out.unplaced_count != 1 && r->status != imap::StatusWord::ok) {
          auto code = imap::read_code(*r);
          refused_by_state = code && imap::names_server_state(code->name);
          return fail(fmt::format(fmt::runtime(s::kCannotFetch), id, imap::describe_status(*r)));
        }
        return out;
      }
      if (!r->is_untagged("FETCH") || out.bytes) continue;
      // The response gives its buffer to the message's bytes.
      auto items = imap::read_fetch(std::move(*r));
      if (!items) {
        // Still whole: read_fetch takes the bytes only once it has read them.
        const auto hint = imap::fetch_uid_hint(*r);
        if (!hint || *hint == stored->uid) out.unreadable = std::move(items.error());
        continue;
      }
      std::optional<std::uint32_t> uid;
      imap::BodySectionItem* whole = nullptr;
      for (imap::FetchItem& item : *items) {
        if (const auto* u = std::get_if<imap::UidItem>(&item)) uid = u->value;
        if (auto* b = std::get_if<imap::BodySectionItem>(&item); b && b->is_whole() && b->data && !whole) whole = b;
      }
      if (!uid) {
        // Only a text says it answers the fetch; a flag change without a
        // UID is some message's, maybe another's.
        if (!whole) continue;
        if (++out.unplaced_count == 1) out.unplaced = std::move(whole->data);
        else out.unplaced.reset();
        continue;
      }
      if (uid != stored->uid) continue;
      out.answered = true;
      if (whole) {
        out.bytes = std::move(whole->data);
        out.unplaced.reset();
      }
    }
  });
  if (!reply) {
    // A refusal leaves the stream whole (the message's, unless its code
    // named the server's state); a broken stream is asked again.
    if (refused_by_state) {
      if (!*refused_by_state) body_fault_ = Fault::message;
    } else if (!live.broken() || (!stop.stop_requested() && answers_again(stored->folder, stop))) {
      body_fault_ = Fault::message;
    }
    return fail(std::move(reply.error()));
  }
  if (!reply->bytes && reply->unplaced_count == 1) reply->bytes = std::move(reply->unplaced);
  if (!reply->bytes) {
    if (reply->unplaced_count > 1) {
      body_fault_ = Fault::message;
      return fail(fmt::format(fmt::runtime(s::kUnplacedBodies), id, reply->unplaced_count));
    }
    if (!reply->answered && !reply->unreadable) return std::nullopt;
    body_fault_ = Fault::message;
    if (reply->unreadable) return fail(fmt::format(fmt::runtime(s::kUnreadableBody), id, *reply->unreadable));
    return fail(fmt::format(fmt::runtime(s::kNoBody), id));
  }
  auto parsed = imap::parse_message_taking(std::move(*reply->bytes));
  if (!parsed) {
    body_fault_ = Fault::message;
    return fail(fmt::format(fmt::runtime(s::kCannotParseBody), id));
  }
  return std::optional(std::move(*parsed));
}

}  // namespace ovel::ingest
