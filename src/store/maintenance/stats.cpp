// Index statistics (see stats.h).
#include "store/maintenance/stats.h"

#include <string_view>

#include "store/keys.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

Status count_into(Conn& conn, std::string_view sql, std::int64_t& out) {
  auto n = conn.scalar<std::int64_t>(sql);
  if (!n) return fail(n.error());
  out = n->value_or(0);
  return {};
}

Status text_into(Conn& conn, std::string_view sql, std::optional<std::string>& out) {
  auto v = conn.scalar<std::string>(sql);
  if (!v) return fail(v.error());
  out = std::move(*v);
  return {};
}

Result<LastRead> last_read(Conn& conn) {
  auto attempt = read_state(conn, key::kEmailsLastAttemptAt);
  if (!attempt) return fail(attempt.error());
  auto trouble = read_state(conn, key::kEmailsLastTrouble);
  if (!trouble) return fail(trouble.error());
  // An install that never attempts the hosted mailbox (local-only) reads
  // its mail through the directly connected mailboxes alone.
  if (!*attempt && !*trouble) {
    attempt = read_state(conn, key::kMailboxesLastAttemptAt);
    if (!attempt) return fail(attempt.error());
    trouble = read_state(conn, key::kMailboxesLastTrouble);
    if (!trouble) return fail(trouble.error());
  }
  return LastRead{std::move(*attempt), std::move(*trouble)};
}

}  // namespace

Result<LastRead> last_read(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return last_read(reader->conn());
}

void to_json(text::Json& j, const StoreStats& s) {
  j = text::Json::object();
  j["path"] = s.path;
  j["messages"] = s.messages;
  j["withBody"] = s.with_body;
  j["bodiesOnlyHere"] = s.bodies_only_here;
  j["chains"] = s.chains;
  j["summarisedChains"] = s.summarised_chains;
  j["extractedChains"] = s.extracted_chains;
  j["oldestMessage"] = text::nullable(s.oldest_message);
  j["newestMessage"] = text::nullable(s.newest_message);
  j["bytes"] = s.bytes;
  j["lastAttemptAt"] = text::nullable(s.last_attempt_at);
  j["lastTrouble"] = text::nullable(s.last_trouble);
}

Result<StoreStats> stats(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  Conn& conn = reader->conn();

  StoreStats s;
  s.path = text::to_valid_utf8(store.path().string());
  const std::pair<std::string_view, std::int64_t*> counts[] = {
      {"SELECT COUNT(*) FROM messages", &s.messages},
      {"SELECT COUNT(*) FROM messages WHERE body IS NOT NULL", &s.with_body},
      {"SELECT COUNT(*) FROM messages WHERE body IS NOT NULL AND server_body_state = 'purged'",
       &s.bodies_only_here},
      {"SELECT COUNT(*) FROM chains", &s.chains},
      {"SELECT COUNT(*) FROM chains WHERE summary IS NOT NULL", &s.summarised_chains},
      // Read once is read: new mail in a chain clears its watermark, not the
      // time of that reading.
      {"SELECT COUNT(*) FROM chains WHERE COALESCE(extracted_through_at, extracted_at) IS NOT NULL",
       &s.extracted_chains},
  };
  for (const auto& [sql, out] : counts) {
    if (auto ok = count_into(conn, sql, *out); !ok) return fail(ok.error());
  }
  if (auto ok = text_into(conn, "SELECT MIN(received_at) FROM messages", s.oldest_message); !ok) {
    return fail(ok.error());
  }
  if (auto ok = text_into(conn, "SELECT MAX(received_at) FROM messages", s.newest_message); !ok) {
    return fail(ok.error());
  }

  auto read = last_read(conn);
  if (!read) return fail(read.error());
  s.last_attempt_at = std::move(read->attempt_at);
  if (read->trouble && !read->trouble->empty()) s.last_trouble = std::move(read->trouble);

  if (auto ok = count_into(conn, "SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size()",
                           s.bytes);
      !ok) {
    return fail(ok.error());
  }
  return s;
}

}  // namespace ovel::store
