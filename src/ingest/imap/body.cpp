// ImapSource::fetch_body: one message's whole text, read without marking it
// read.
//
// The message's folder is opened read-only (EXAMINE, afresh on every call)
// and the message asked for with BODY.PEEK[], so every flag on the server,
// \Seen included, stays as it was. The UIDVALIDITY of the stored id must be
// the folder's current one: under another, the UID may name a different
// message, so the message counts as gone rather than fetched. A message
// whose folder the server no longer has (NO [NONEXISTENT] to EXAMINE: renamed
// or deleted by another client) is gone too; without that one row of a
// vanished folder would stop every later body fetch of the account, since the
// pass ends its body loop at the first failure. Any other refusal is a
// failure, retried next pass.
//
// Only the first FETCH response of the reply is used, but the reply is read
// to its completion within the same time limit, so the next command of the
// session never meets the rest of this answer.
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
  auto body = fetch_body_inner(id, std::move(stop));
  if (!body) drop_session();
  return body;
}

Result<std::optional<FetchedBody>> ImapSource::fetch_body_inner(std::string_view id, std::stop_token stop) {
  auto stored = imap::parse_store_id(account_id_, id);
  if (!stored) return fail(std::move(stored.error()));
  auto session = this->session(stop);
  if (!session) return fail(std::move(session.error()));
  imap::Session& live = **session;

  // Open: the folder's current generation, or none when the server has no
  // such folder any more.
  auto opened = with_io_timeout(
      labelled(s::kOpenLabel, stored->folder), stop, [&](const imap::Io& io) -> Result<std::optional<imap::Examined>> {
        auto e = live.examine(stored->folder, io);
        if (e) return std::optional(*e);
        if (e.error().kind == imap::Failure::Kind::refused && e.error().status == imap::StatusWord::no &&
            e.error().code == "NONEXISTENT")
          return std::nullopt;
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

  // The whole reply: the first FETCH response's items (none when the reply
  // had no FETCH: the UID is gone), read to the completion.
  using Items = std::optional<std::vector<imap::FetchItem>>;
  auto first = with_io_timeout(labelled(s::kReadReplyLabel, id), stop, [&](const imap::Io& io) -> Result<Items> {
    Items items;
    bool fetched = false;
    while (true) {
      auto r = live.next(*tag, io);
      if (!r) return fail(fmt::format(fmt::runtime(s::kLostFetching), id, r.error().text));
      if (r->is_tagged(*tag)) {
        // A refusal after the FETCH came takes nothing from what it carried.
        if (!fetched && r->status != imap::StatusWord::ok)
          return fail(fmt::format(fmt::runtime(s::kCannotFetch), id, imap::describe_status(*r)));
        return items;
      }
      if (fetched || !r->is_untagged("FETCH")) continue;
      fetched = true;
      // The response gives its buffer to the message's bytes.
      auto read = imap::read_fetch(std::move(*r));
      items = read ? std::move(*read) : std::vector<imap::FetchItem>{};
    }
  });
  if (!first) return fail(std::move(first.error()));
  if (!*first) return std::nullopt;

  std::string* bytes = nullptr;
  for (imap::FetchItem& item : **first)
    if (auto* b = std::get_if<imap::BodySectionItem>(&item); b && b->is_whole() && b->data) bytes = &*b->data;
  if (!bytes) return fail(fmt::format(fmt::runtime(s::kNoBody), id));
  auto parsed = imap::parse_message_taking(std::move(*bytes));
  if (!parsed) return fail(fmt::format(fmt::runtime(s::kCannotParseBody), id));
  return std::optional(std::move(*parsed));
}

}  // namespace ovel::ingest
