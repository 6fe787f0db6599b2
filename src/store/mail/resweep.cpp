// The human-mail re-sweep (see resweep.h).
#include "store/mail/resweep.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "noise/owner.h"
#include "store/keys.h"
#include "store/mail/bounds.h"
#include "store/mail/demotion.h"
#include "store/mail/owner.h"
#include "store/settings.h"

namespace ovel::store {
namespace {

// The version of the rowid sweep's progress value. A value of another
// version starts the sweep again from the first row.
constexpr std::string_view kSweepVersion = "1";
// Must begin with kSweepVersion and a colon and end in ":done", or sweep_start takes it for
// foreign progress and starts over. A new version number has to change both constants together.
constexpr std::string_view kSweepDone = "1:done";

// read_rows picks these columns by position, so the order here and the indexes there change
// together. The fifth column falls back to the snippet while no body is stored.
constexpr std::string_view kColumns =
    "rowid, id, from_email, subject, COALESCE(body, snippet), intent, direction, detail_fetched_at, bulk";

// A signed decimal 64-bit integer filling the whole text, or none.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  // std::from_chars accepts a minus sign but not a plus, so a leading plus is dropped first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character it can't use, so "12x" parses as 12 with `end` short
  // of the text; the second test turns that into none. A number beyond 64 bits is reported through
  // `ec`.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Where the rowid sweep resumes, or none when it has finished.
std::optional<std::int64_t> sweep_start(const std::optional<std::string>& progress) {
  if (!progress) return 0;
  const std::string_view value = *progress;
  const std::size_t colon = value.find(':');
  // "1:4200" resumes after row 4200, while "4200" or "2:4200" starts over.
  if (colon == std::string_view::npos || value.substr(0, colon) != kSweepVersion) return 0;
  // Tested before the number is parsed: "done" is not a number, and the fallback to 0 below would
  // run a finished sweep again.
  if (value.ends_with(":done")) return std::nullopt;
  return parse_i64(value.substr(colon + 1)).value_or(0);
}

// `where` goes into the SQL text as it stands, so it must be fixed text, never data. It carries
// the ORDER BY too and names its lower bound ?1, since ?2 is the row limit. `after` is a rowid for
// two of the batches and a time mark for the body sweep.
Result<std::vector<demotion::Row>> read_rows(Conn& conn, std::string_view where, const auto& after,
                                             std::int64_t budget) {
  auto st = conn.prepare(fmt::format("SELECT {} FROM messages WHERE {} LIMIT ?2", kColumns, where));
  if (!st) return fail(st.error());
  st->bind_all(after, budget);
  std::vector<demotion::Row> rows;
  auto walked = st->rows([&](const Stmt& r) {
    rows.push_back(demotion::Row{.rowid = r.int64(0).value_or(0),
                                 .id = r.text(1).value_or(""),
                                 .from = r.text(2).value_or(""),
                                 .subject = r.text(3),
                                 .text = r.text(4),
                                 .intent = r.text(5),
                                 .direction = r.text(6),
                                 .detail_fetched_at = r.text(7),
                                 .bulk = r.int64(8)});
  });
  if (!walked) return fail(walked.error());
  return rows;
}

// What one call leaves for the next.
struct Progress {
  std::optional<std::string> swept;     // written only when the rowid sweep ran
  std::optional<std::string> body_at;   // written only when the body sweep found rows
  std::int64_t bulk_at = 0;             // written always
};

}  // namespace

Result<std::uint64_t> reclassify_human(Store& store, std::uint64_t budget, std::stop_token stop) {
  // Needed beyond saving work: with a limit of 0 an empty batch would not count as short below,
  // and back() would be called on an empty vector.
  if (budget == 0) return 0;
  const std::int64_t limit = sql_limit(budget);

  auto emails = owner_emails(store);
  if (!emails) return fail(emails.error());
  const noise::Owner owner(*emails);
  auto swept = sync_get(store, key::kNoiseHumanSwept);
  if (!swept) return fail(swept.error());
  auto body_at = sync_get(store, key::kNoiseHumanBodySweptAt);
  if (!body_at) return fail(body_at.error());
  auto bulk_at = sync_get(store, key::kNoiseHumanBulkAt);
  if (!bulk_at) return fail(bulk_at.error());
  const std::string body_mark = body_at->value_or("");
  // An absent or unreadable value starts a new list cycle from 0.
  const std::int64_t bulk_start = *bulk_at ? parse_i64(**bulk_at).value_or(0) : 0;

  Progress next;
  std::uint64_t demoted = 0;
  {
    auto guard = store.lock(stop);
    if (!guard) return fail(guard.error());
    Conn& conn = guard->conn();

    // The three batches are all read before the first review, so one message can stand in more
    // than one of them and is then reviewed once for each.
    std::vector<demotion::Row> batches;
    // Once the sweep is finished this is skipped, next.swept stays unset and the stored "1:done"
    // is left alone.
    if (const auto start = sweep_start(*swept)) {
      auto rows = read_rows(conn, "noise_class = 'human' AND rowid > ?1 ORDER BY rowid", *start, limit);
      if (!rows) return fail(rows.error());
      // Fewer rows than the limit means the end was reached. With a limit of 100, 40 rows give
      // "1:done" and 100 rows give "1:" and the last rowid; if those were the final 100, the next
      // call reads none and marks the end.
      next.swept = static_cast<std::int64_t>(rows->size()) < limit
                       ? std::string(kSweepDone)
                       : fmt::format("{}:{}", kSweepVersion, rows->back().rowid);
      batches = std::move(*rows);
    }

    auto fetched = read_rows(conn,
                             "noise_class = 'human' AND body IS NOT NULL AND detail_fetched_at IS NOT NULL "
                             "AND detail_fetched_at > ?1 ORDER BY detail_fetched_at",
                             body_mark, limit);
    if (!fetched) return fail(fetched.error());
    for (auto& row : *fetched) {
      // Keeps the greatest time of the batch, compared as text. With no rows the mark stays unset
      // and the stored one is kept. The time is copied before the row is moved into `batches`.
      if (row.detail_fetched_at && (!next.body_at || *row.detail_fetched_at > *next.body_at)) {
        next.body_at = row.detail_fetched_at;
      }
      batches.push_back(std::move(row));
    }

    auto listed = read_rows(conn, "bulk > 0 AND noise_class = 'human' AND rowid > ?1 ORDER BY rowid", bulk_start,
                            limit);
    if (!listed) return fail(listed.error());
    // A full batch continues after its last rowid, a short one wraps to 0. With a limit of 100 and
    // 230 list messages, successive calls read 100, 100 and 30 rows, and the fourth begins again
    // at the first.
    next.bulk_at = static_cast<std::int64_t>(listed->size()) == limit ? listed->back().rowid : 0;
    for (auto& row : *listed) batches.push_back(std::move(row));

    if (!batches.empty()) {
      auto demoter = demotion::Demoter::prepare(conn, owner.addresses());
      if (!demoter) return fail(demoter.error());
      for (const demotion::Row& row : batches) {
        auto n = demoter->review(row);
        if (!n) return fail(n.error());
        demoted += *n;
      }
      // A failure here, as in any review above, returns before a key is written, so the next call
      // starts from the same marks.
      if (auto s = demoter->finish(); !s) return fail(s.error());
    }
  }

  // The guard's block has ended, which matters because each key write takes its own hold of the
  // lock. The three keys are independent: if a later write fails, those already written still
  // describe finished batches.
  if (next.swept) {
    if (auto s = sync_set(store, key::kNoiseHumanSwept, *next.swept); !s) return fail(s.error());
  }
  if (next.body_at) {
    if (auto s = sync_set(store, key::kNoiseHumanBodySweptAt, *next.body_at); !s) return fail(s.error());
  }
  // Written even when it is 0, for that is what starts the new cycle; otherwise the old rowid
  // would stay and later calls would read only the tail of the list mail.
  if (auto s = sync_set(store, key::kNoiseHumanBulkAt, fmt::format("{}", next.bulk_at)); !s) return fail(s.error());
  return demoted;
}

Result<bool> human_sweep_pending(Store& store) {
  auto swept = sync_get(store, key::kNoiseHumanSwept);
  if (!swept) return fail(swept.error());
  return !*swept || **swept != kSweepDone;
}

}  // namespace ovel::store
