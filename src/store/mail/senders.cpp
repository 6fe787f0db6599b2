// Sender statistics (see senders.h).
#include "store/mail/senders.h"

#include <algorithm>
#include <limits>

#include "store/mail/scoped.h"
#include "store/schema/mail_tables.h"
#include "text/unicode.h"

namespace ovel::store {
namespace {

// No direction yet counts as inbound; no class yet counts as human.
constexpr std::string_view kTopSenders =
    "SELECT from_email, MAX(from_name), COUNT(*), MAX(received_at) FROM messages"
    " WHERE (?1 = '' OR received_at >= ?1) AND (?2 = '' OR received_at < ?2)"
    " AND COALESCE(direction, 'in') NOT IN ('out', 'outbound', 'draft')"
    " AND COALESCE(noise_class, 'human') = 'human'"
    " AND (?4 IS NULL OR account = ?4)"
    " GROUP BY from_email ORDER BY COUNT(*) DESC, MAX(received_at) DESC LIMIT ?3";

// Gives the addresses rather than a COUNT because distinct_senders applies the exclusions row by
// row. SQLite's LOWER folds ASCII letters only, so two forms that differ in the case of an
// accented letter remain two senders.
constexpr std::string_view kDistinctSenders =
    "SELECT DISTINCT LOWER(from_email) FROM messages"
    " WHERE received_at >= ?1 AND received_at < ?2"
    " AND COALESCE(direction, 'in') NOT IN ('out', 'outbound', 'draft')"
    " AND (?3 IS NULL OR account = ?3)";

// The local part is the text before the first '@'; an address without one
// has an empty local part here, and can still match as a whole address.
constexpr std::string_view kCandidates =
    "SELECT LOWER(from_email), MAX(from_name), COUNT(*), MAX(received_at) FROM messages"
    " WHERE (?4 IS NULL OR account = ?4)"
    " AND (LOWER(from_email) = ?1 OR LOWER(TRIM(from_name)) = ?1"
    " OR LOWER(from_name) LIKE ?2 ESCAPE '\\' OR LOWER(from_name) LIKE ?3 ESCAPE '\\'"
    " OR LOWER(substr(from_email, 1, instr(from_email, '@') - 1)) = ?1)"
    " GROUP BY LOWER(from_email) ORDER BY COUNT(*) DESC, MAX(received_at) DESC LIMIT 8";

// Folds both sides, so callers may pass either in any ASCII case. The list is scanned for every
// row, which suits a short list such as one owner's addresses.
bool is_excluded(std::string_view address, const std::vector<std::string>& excluded) {
  const std::string folded = text::to_lower_ascii(address);
  return std::any_of(excluded.begin(), excluded.end(),
                     [&](const std::string& e) { return text::to_lower_ascii(e) == folded; });
}

// Reads the column order shared by kTopSenders and kCandidates: address, name, count, newest time.
// A NULL address fails the whole read instead of skipping the row.
Result<SenderCount> read_sender(const Stmt& row) {
  auto address = row.text(0);
  if (!address) return fail("a sender without an address");
  return SenderCount{.address = std::move(*address),
                     .name = row.text(1),
                     .count = row.int64(2).value_or(0),
                     .last_received_at = row.text(3)};
}

// Adds one grouped row, its address already lower-cased, into the entries
// built so far, where case variants of one address meet.
void merge(std::vector<SenderCount>& entries, SenderCount row) {
  // Compares exactly, so two forms meet only if the caller folded both the same way. The scan is
  // linear in the entries so far, bounded by the rows fetch_limit lets through.
  auto same = std::find_if(entries.begin(), entries.end(),
                           [&](const SenderCount& e) { return e.address == row.address; });
  if (same == entries.end()) {
    // Rows arrive with the largest count first, so the first form seen is the one with the most
    // messages, and its name is the starting one.
    entries.push_back(std::move(row));
    return;
  }
  same->count += row.count;
  // The count is added regardless, but time and name move only with newer mail. If "Ana@x" has 5
  // messages and the name Ana, and "ana@x" has 2 newer ones without a name, the result is 7
  // messages, the newer time and still Ana.
  if (row.last_received_at && (!same->last_received_at || *row.last_received_at > *same->last_received_at)) {
    same->last_received_at = std::move(row.last_received_at);
    if (row.name) same->name = std::move(row.name);
  }
}

// More messages first; then newer mail first, a sender without a time last.
bool ranks_before(const SenderCount& a, const SenderCount& b) {
  if (a.count != b.count) return a.count > b.count;
  if (a.last_received_at.has_value() != b.last_received_at.has_value()) return a.last_received_at.has_value();
  // Past the test above both have a time or neither has, so reading b's is valid whenever a's is
  // there. Two senders without a time answer false both ways, as a sort's ordering requires.
  return a.last_received_at && *a.last_received_at > *b.last_received_at;
}

// 3 * limit + the exclusions, saturating.
std::int64_t fetch_limit(std::uint64_t limit, std::size_t excluded) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The min keeps this unsigned subtraction from wrapping below zero.
  const std::uint64_t room = kMax - std::min<std::uint64_t>(excluded, kMax);
  // Dividing the room by 3 tests for overflow without causing it: when limit is at most room / 3,
  // the sum fits in kMax. A limit of 10 with 2 exclusions gives 32. The extra rows are there
  // because SQL applies its LIMIT before exclusions and merging shrink the list.
  return static_cast<std::int64_t>(limit > room / 3 ? kMax : 3 * limit + excluded);
}

}  // namespace

Result<std::vector<SenderCount>> top_senders(Store& store, const std::optional<Window>& window,
                                             const std::vector<std::string>& excluded, std::uint64_t limit) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope)
                                       -> Result<std::vector<SenderCount>> {
    auto st = conn.prepare(kTopSenders);
    if (!st) return fail(st.error());
    // The order follows the numbers in kTopSenders: ?1 and ?2 are the window, ?3 the row limit and
    // ?4 the account, which is NULL without a scope.
    st->bind_all(window_from(window), window_to(window), fetch_limit(limit, excluded.size()), scope);
    std::vector<SenderCount> entries;
    auto walked = st->rows([&](const Stmt& row) -> Status {
      auto sender = read_sender(row);
      if (!sender) return fail(sender.error());
      // The query groups by the address as stored, so case variants come as separate rows. They
      // must be lower-cased before merge, which compares exactly.
      sender->address = text::to_lower(sender->address);
      if (is_excluded(sender->address, excluded)) return {};
      merge(entries, std::move(*sender));
      return {};
    });
    if (!walked) return fail(walked.error());
    // Merging can upset the order SQL gave: from A with 6, B with 5 and b with 4, the merged b has
    // 9 and must pass A. The stable sort leaves full ties as they came.
    std::stable_sort(entries.begin(), entries.end(), ranks_before);
    // Cut only after the sort, or a sender that merging lifted into the top could be dropped.
    if (entries.size() > limit) entries.resize(static_cast<std::size_t>(limit));
    return entries;
  });
}

Result<std::uint64_t> distinct_senders(Store& store, std::string_view from, std::string_view to,
                                       const std::vector<std::string>& excluded) {
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope)
                                       -> Result<std::uint64_t> {
    auto st = conn.prepare(kDistinctSenders);
    if (!st) return fail(st.error());
    st->bind_all(from, to, scope);
    std::uint64_t count = 0;
    auto walked = st->rows([&](const Stmt& row) {
      if (!is_excluded(row.text(0).value_or(""), excluded)) ++count;
    });
    if (!walked) return fail(walked.error());
    return count;
  });
}

Result<std::vector<SenderCount>> sender_candidates(Store& store, std::string_view fragment,
                                                   const std::vector<std::string>& excluded) {
  const std::string q = text::to_lower(text::trim(fragment));
  if (q.empty()) return std::vector<SenderCount>{};
  // The fragment comes from a question, and may come from a model: it is
  // matched literally, so "100%" or "a_b" never act as wildcards.
  const std::string literal = like_literal(q);
  // The wildcards are added after escaping, so they alone act as such. For "ana" the patterns are
  // "ana %" and "% ana", which find "Ana Silva" and "Maria Ana" but not "Anabel". Both need a
  // space, so a one-word name is found by the equality test in the query instead.
  const std::string first_word = literal + " %";
  const std::string last_word = "% " + literal;

  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope)
                                       -> Result<std::vector<SenderCount>> {
    auto st = conn.prepare(kCandidates);
    if (!st) return fail(st.error());
    // ?1 takes the unescaped text because it is compared with =, where an escape character would
    // count as part of the address or name.
    st->bind_all(q, first_word, last_word, scope);
    std::vector<SenderCount> out;
    auto walked = st->rows([&](const Stmt& row) -> Status {
      auto sender = read_sender(row);
      if (!sender) return fail(sender.error());
      // No merge is needed here, as the query already groups by the lower-cased address, and its
      // order is kept.
      if (!is_excluded(sender->address, excluded)) out.push_back(std::move(*sender));
      return {};
    });
    if (!walked) return fail(walked.error());
    return out;
  });
}

Result<std::optional<std::string>> sender_name(Store& store, std::string_view address) {
  // Built once, on the first call, and reused. The address is bound as ?1 and the scope as ?2, so
  // the shared address clause must keep to ?1.
  static const std::string sql = "SELECT MAX(from_name) FROM messages WHERE " + std::string(schema::kFromAddressIs) +
                                 " AND (?2 IS NULL OR account = ?2)";
  return detail::with_scope(store, [&](Conn& conn, const std::optional<std::string>& scope)
                                       -> Result<std::optional<std::string>> {
    // MAX over no rows still returns one row holding NULL, so an unknown address comes back as
    // none and not as a failure.
    auto name = conn.scalar<std::string>(sql, address, scope);
    if (!name) return fail(name.error());
    return std::move(*name);
  });
}

}  // namespace ovel::store
