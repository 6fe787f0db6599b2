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
  const std::string cutoff = correspondent_cutoff();
  auto st = reader->conn().prepare(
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

Result<WroteTo> CorrespondentLookup::operator()(std::string_view sender) {
  std::string key = correspondent_key(sender);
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
