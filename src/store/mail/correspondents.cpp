// Correspondents of the founder (see correspondents.h).
#include "store/mail/correspondents.h"

#include <chrono>

#include "rt/clock.h"
#include "store/mail/bounds.h"
#include "store/mail/message.h"
#include "text/time.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// 365 days of 86,400 s.
constexpr std::chrono::seconds kRecent{31'536'000};

// SQLite refuses a LIKE pattern longer than this (SQLITE_MAX_LIKE_PATTERN_LENGTH,
// 50,000 bytes by default) with an error. The narrowing is only an aid, so an
// address that long is looked up without it rather than failing the caller,
// which would otherwise stall on the same message at every pass.
constexpr std::size_t kLongestLikePattern = 50'000;

bool has_at(std::string_view s) { return s.find('@') != std::string_view::npos; }

// Calls fn(line) for the non-empty lines of To, then of Cc.
template <class F>
void each_recipient(const Stmt& st, F&& fn) {
  for (int col : {0, 1}) {
    for (const std::string& line : split(st.text(col))) fn(line);
  }
}

bool is_recent(const std::optional<std::string>& received_at, const std::string& cutoff) {
  return received_at && *received_at >= cutoff;
}

}  // namespace

std::string correspondent_key(std::string_view address) { return text::to_lower_ascii(text::trim(address)); }

std::string correspondent_cutoff() { return text::iso_millis(rt::clock().now() - kRecent); }

WroteTo CorrespondentSets::lookup(std::string_view address) const {
  const std::string key = correspondent_key(address);
  return WroteTo{.ever = ever.contains(key), .recent = recent.contains(key)};
}

Result<AddressSet> correspondents(Store& store) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  return correspondents(reader->conn());
}

Result<AddressSet> correspondents(Conn& conn) {
  const std::string cutoff = correspondent_cutoff();
  auto st = conn.prepare(
      "SELECT to_emails, cc_emails FROM messages WHERE direction IN ('out', 'outbound') "
      "AND (to_emails IS NOT NULL OR cc_emails IS NOT NULL) AND received_at >= ?1");
  if (!st) return fail(st.error());
  st->bind(1, cutoff);
  AddressSet out;
  auto walked = st->rows([&](const Stmt& row) {
    each_recipient(row, [&](const std::string& line) {
      // bare_address folds ASCII only; the full folding on top of it is the
      // full folding of the trimmed address.
      std::string address = text::to_lower(bare_address(line));
      if (has_at(address)) out.insert(std::move(address));
    });
  });
  if (!walked) return fail(walked.error());
  return out;
}

Result<WroteTo> wrote_to(Conn& conn, std::string_view address) {
  const std::string needle = correspondent_key(address);
  if (needle.empty()) return WroteTo{};
  const std::string cutoff = correspondent_cutoff();
  std::optional<std::string> pattern = "%" + like_literal(needle) + "%";
  if (pattern->size() > kLongestLikePattern) pattern.reset();
  auto st = conn.prepare(
      "SELECT to_emails, cc_emails, received_at FROM messages WHERE direction IN ('out', 'outbound', 'draft') "
      "AND (?1 IS NULL OR lower(COALESCE(to_emails, '')) LIKE ?1 ESCAPE '\\' "
      "OR lower(COALESCE(cc_emails, '')) LIKE ?1 ESCAPE '\\')");
  if (!st) return fail(st.error());
  st->bind(1, pattern);
  WroteTo out;
  auto walked = st->rows([&](const Stmt& row) {
    bool addressed = false;
    each_recipient(row, [&](const std::string& line) { addressed = addressed || bare_address(line) == needle; });
    if (!addressed) return;
    out.ever = true;
    if (is_recent(row.text(2), cutoff)) out.recent = true;
  });
  if (!walked) return fail(walked.error());
  return out;
}

// Walked through messages_by_time_direction, which carries the direction:
// only the sent and drafted rows are read, not every message with its text
// (the classification asks for these sets once per batch).
Result<CorrespondentSets> correspondent_sets(Conn& conn) {
  const std::string cutoff = correspondent_cutoff();
  auto st = conn.prepare(
      "SELECT to_emails, cc_emails, received_at FROM messages INDEXED BY messages_by_time_direction "
      "WHERE direction IN ('out', 'outbound', 'draft')");
  if (!st) return fail(st.error());
  CorrespondentSets out;
  auto walked = st->rows([&](const Stmt& row) {
    const bool recent = is_recent(row.text(2), cutoff);
    each_recipient(row, [&](const std::string& line) {
      std::string address = bare_address(line);
      if (!has_at(address)) return;
      if (recent) out.recent.insert(address);
      out.ever.insert(std::move(address));
    });
  });
  if (!walked) return fail(walked.error());
  return out;
}

namespace {

// The kept addresses (each with the latest received time of written mail
// addressed to it, "" for none), the commit count of other connections they
// were read at and whether they still hold, and the rows of written mail
// (with recipients) added since. Names in a trigger's body are not
// qualified; these exist in the temporary database alone.
constexpr std::string_view kKeptObjects =
    "CREATE TEMP TABLE IF NOT EXISTS correspondents_kept (address TEXT PRIMARY KEY, latest TEXT NOT NULL) "
    "WITHOUT ROWID;"
    "CREATE TEMP TABLE IF NOT EXISTS correspondents_kept_state (one INTEGER PRIMARY KEY CHECK (one = 1), "
    "data_version INTEGER NOT NULL, valid INTEGER NOT NULL);"
    "CREATE TEMP TABLE IF NOT EXISTS correspondents_kept_added (row INTEGER PRIMARY KEY);"
    "CREATE TEMP TRIGGER IF NOT EXISTS correspondents_kept_insert AFTER INSERT ON main.messages "
    "WHEN NEW.direction IN ('out', 'outbound', 'draft') "
    "AND (NEW.to_emails IS NOT NULL OR NEW.cc_emails IS NOT NULL) BEGIN "
    "INSERT OR IGNORE INTO correspondents_kept_added (row) VALUES (NEW.rowid); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS correspondents_kept_update "
    "AFTER UPDATE OF direction, to_emails, cc_emails, received_at ON main.messages "
    "WHEN OLD.direction IS NOT NEW.direction OR OLD.to_emails IS NOT NEW.to_emails "
    "OR OLD.cc_emails IS NOT NEW.cc_emails OR OLD.received_at IS NOT NEW.received_at BEGIN "
    "UPDATE correspondents_kept_state SET valid = 0 WHERE OLD.direction IN ('out', 'outbound', 'draft') "
    "AND (OLD.to_emails IS NOT NULL OR OLD.cc_emails IS NOT NULL);"
    "INSERT OR IGNORE INTO correspondents_kept_added (row) SELECT NEW.rowid "
    "WHERE NEW.direction IN ('out', 'outbound', 'draft') "
    "AND (NEW.to_emails IS NOT NULL OR NEW.cc_emails IS NOT NULL); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS correspondents_kept_delete AFTER DELETE ON main.messages "
    "WHEN OLD.direction IN ('out', 'outbound', 'draft') "
    "AND (OLD.to_emails IS NOT NULL OR OLD.cc_emails IS NOT NULL) BEGIN "
    "UPDATE correspondents_kept_state SET valid = 0; END;";

// Adds the addresses of the written mail `st` walks (to_emails, cc_emails,
// received_at) to the kept ones.
Status keep_addresses(Conn& conn, Stmt& st) {
  std::unordered_map<std::string, std::string> latest;
  auto walked = st.rows([&](const Stmt& row) {
    std::string at = row.text(2).value_or("");
    each_recipient(row, [&](const std::string& line) {
      std::string address = bare_address(line);
      if (!has_at(address)) return;
      auto [it, added] = latest.try_emplace(std::move(address), at);
      if (!added && it->second < at) it->second = at;
    });
  });
  if (!walked) return fail(walked.error());
  auto put = conn.prepare(
      "INSERT INTO correspondents_kept (address, latest) VALUES (?1, ?2) "
      "ON CONFLICT(address) DO UPDATE SET latest = max(latest, excluded.latest)");
  if (!put) return fail(put.error());
  for (const auto& [address, at] : latest) {
    put->reset();
    put->bind_all(address, at);
    if (auto s = put->run(); !s) return fail(s.error());
  }
  return {};
}

// Brings the kept addresses up to date with the connection's view of
// written mail.
Status refresh_kept(Conn& conn) {
  if (auto s = conn.exec(kKeptObjects); !s) return fail(s.error());
  auto version = conn.scalar<std::int64_t>("PRAGMA data_version");
  if (!version) return fail(version.error());
  auto valid = conn.scalar<std::int64_t>(
      "SELECT valid AND data_version = ?1 FROM correspondents_kept_state WHERE one = 1", version->value_or(0));
  if (!valid) return fail(valid.error());
  if (valid->value_or(0) == 1) {
    auto st = conn.prepare(
        "SELECT to_emails, cc_emails, received_at FROM messages "
        "WHERE rowid IN (SELECT row FROM correspondents_kept_added) AND direction IN ('out', 'outbound', 'draft')");
    if (!st) return fail(st.error());
    if (auto s = keep_addresses(conn, *st); !s) return s;
    return conn.exec("DELETE FROM correspondents_kept_added");
  }
  if (auto s = conn.exec("DELETE FROM correspondents_kept; DELETE FROM correspondents_kept_added"); !s) return s;
  auto st = conn.prepare(
      "SELECT to_emails, cc_emails, received_at FROM messages INDEXED BY messages_by_time_direction "
      "WHERE direction IN ('out', 'outbound', 'draft')");
  if (!st) return fail(st.error());
  if (auto s = keep_addresses(conn, *st); !s) return s;
  auto n = conn.run("INSERT OR REPLACE INTO correspondents_kept_state (one, data_version, valid) VALUES (1, ?1, 1)",
                    version->value_or(0));
  if (!n) return fail(n.error());
  return {};
}

}  // namespace

CorrespondentLookup CorrespondentLookup::kept_on_writer(Conn& conn) {
  CorrespondentLookup lookup(conn);
  lookup.kept_ = true;
  return lookup;
}

Result<WroteTo> CorrespondentLookup::operator()(std::string_view sender) {
  std::string key = correspondent_key(sender);
  if (has_at(key) && kept_) {
    if (auto it = asked_.find(key); it != asked_.end()) return it->second;
    if (!kept_ready_) {
      if (auto s = refresh_kept(*conn_); !s) return fail(s.error());
      kept_ready_ = true;
    }
    auto latest = conn_->scalar<std::string>("SELECT latest FROM correspondents_kept WHERE address = ?1", key);
    if (!latest) return fail(latest.error());
    const WroteTo answer{.ever = latest->has_value(), .recent = is_recent(*latest, correspondent_cutoff())};
    asked_.emplace(std::move(key), answer);
    return answer;
  }
  if (has_at(key)) {
    if (!sets_) {
      auto sets = correspondent_sets(*conn_);
      if (!sets) return fail(sets.error());
      sets_ = std::move(*sets);
    }
    return WroteTo{.ever = sets_->ever.contains(key), .recent = sets_->recent.contains(key)};
  }
  if (auto it = asked_.find(key); it != asked_.end()) return it->second;
  auto answer = wrote_to(*conn_, key);
  if (!answer) return fail(answer.error());
  asked_.emplace(std::move(key), *answer);
  return *answer;
}

}  // namespace ovel::store
