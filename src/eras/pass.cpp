// The eras pass's store steps and its run (see pass.h).
#include "eras/pass.h"

#include <algorithm>
#include <utility>

#include "model/execute.h"
#include "rt/clock.h"
#include "store/mail/simulation.h"
#include "text/unicode.h"

namespace ovel::eras {
namespace {

using store::Stmt;

constexpr std::uint32_t kOutputTokens = 1200;
constexpr std::uint32_t kContext = 16384;
constexpr float kTemperature = 0.2F;
constexpr std::string_view kNoSubject = "(no subject)";

// Summarised, linked to no era, and not judged at the current watermark (an
// absent watermark on either side compares as the empty text).
constexpr std::string_view kPending =
    "SELECT c.id, c.title, c.first_message_at, c.last_message_at, c.summary, c.summary_through_at FROM chains c "
    "LEFT JOIN era_considered k ON k.chain_id = c.id "
    "WHERE c.account = ?1 AND c.summary IS NOT NULL AND trim(c.summary, char(32, 9, 10, 11, 12, 13)) <> '' "
    "AND NOT EXISTS (SELECT 1 FROM era_evidence v WHERE v.chain_id = c.id) "
    "AND (k.chain_id IS NULL OR COALESCE(k.through, '') <> COALESCE(c.summary_through_at, '')) "
    "ORDER BY c.last_message_at DESC, c.id ASC LIMIT ?2";
// Keeps one row per conversation, holding the watermark it was last judged at. Once
// summary_through_at differs from it, kPending can select the conversation again.
constexpr std::string_view kConsidered =
    "INSERT INTO era_considered (chain_id, through, at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(chain_id) DO UPDATE SET through = excluded.through, at = excluded.at";
// An id that already exists changes no row, and apply reads that count of 0 as "already there".
constexpr std::string_view kInsertEra =
    "INSERT OR IGNORE INTO eras (id, account, kind, subject, title, summary, follows_id, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
constexpr std::string_view kInferred =
    "INSERT INTO era_decisions (era_id, verdict, source, note, at) VALUES (?1, 'inferred', 'ovel', NULL, ?2)";
constexpr std::string_view kEraHere = "SELECT 1 FROM eras WHERE id = ?1 AND account = ?2";
constexpr std::string_view kLink =
    "INSERT OR IGNORE INTO era_evidence (chain_id, era_id, linked_at) VALUES (?1, ?2, ?3)";

}  // namespace

// Reads candidates, sets aside those made up wholly of simulated messages, and returns at most
// limit of the rest. It is not a pure read: the ones set aside are marked as considered.
Result<std::vector<Offered>> pending(store::Store& store, std::string_view account, std::size_t limit,
                                     std::stop_token stop) {
  std::vector<Offered> candidates;
  {
    auto reader = store.read(stop);
    if (!reader) return fail(reader.error());
    auto st = reader->conn().prepare(kPending);
    if (!st) return fail(st.error());
    st->bind(1, account);
    // Twice the limit is read to make up for simulated conversations. With a limit of 10, 20 are
    // read; if 7 are simulated, 13 remain and are cut to 10. If 15 are simulated, only 5 are
    // returned.
    st->bind(2, static_cast<std::int64_t>(limit * 2));
    auto walked = st->rows([&](const Stmt& row) {
      std::string summary = row.text(4).value_or("");
      // The query strips only six ASCII whitespace characters, so the summary is tested again with
      // the program's own trim.
      if (text::trim(summary).empty()) return;
      std::optional<std::string> title = row.text(1);
      candidates.push_back({.id = row.text(0).value_or(""),
                            .title = title ? std::move(*title) : std::string(kNoSubject),
                            .first_message_at = row.text(2),
                            .last_message_at = row.text(3),
                            .summary = std::move(summary),
                            .summary_through_at = row.text(5)});
    });
    if (!walked) return fail(walked.error());
  }
  if (candidates.empty()) return candidates;

  std::vector<std::string> ids;
  ids.reserve(candidates.size());
  for (const Offered& o : candidates) ids.push_back(o.id);
  auto counts = store::simulation_counts(store, ids);
  if (!counts) return fail(counts.error());
  const auto simulated = [&](const Offered& o) {
    const auto it = counts->find(o.id);
    // Every message must be simulated: 3 of 3 counts, 2 of 3 does not. A conversation with no
    // messages counted is treated as real.
    return it != counts->end() && it->second.messages > 0 && it->second.simulated == it->second.messages;
  };

  std::vector<Offered> offered;
  // These point into candidates, which must not grow or be moved from while they are in use. That
  // is why offered takes copies.
  std::vector<const Offered*> test_mail;
  for (const Offered& o : candidates) {
    if (simulated(o)) {
      test_mail.push_back(&o);
    } else {
      offered.push_back(o);
    }
  }
  // Marking them at their present watermark keeps them out of later queries, where they would take
  // up places again.
  if (!test_mail.empty()) {
    auto guard = store.lock(stop);
    if (!guard) return fail(guard.error());
    auto tx = store::Tx::write(guard->conn());
    if (!tx) return fail(tx.error());
    const std::string at = store::now_iso();
    for (const Offered* o : test_mail) {
      if (auto n = guard->conn().run(kConsidered, o->id, o->summary_through_at, at); !n) return fail(n.error());
    }
    if (auto done = tx->commit(); !done) return fail(done.error());
  }
  // The conversations cut off here are not marked, so they are still pending at the next call.
  if (offered.size() > limit) offered.resize(limit);
  return offered;
}

// Stores a plan in one transaction: new eras with their first log row, then links, then the
// watermark each conversation was judged at. The eras go in first so that the links have a row to
// refer to.
Result<Applied> apply(store::Store& store, std::string_view account, std::span<const Offered> offered,
                      const Plan& plan, std::stop_token stop) {
  const std::string now = store::now_iso();
  // The first placement that refers to a proposal fixes its id.
  std::vector<std::string> ids(plan.fresh.size());
  for (const Placed& p : plan.placements) {
    const New* fresh = std::get_if<New>(&p.placement);
    // The index comes from the plan, so its range is checked before it is used. If conversations A
    // and B both point to proposal 1, A fixes the id and B shares it.
    if (fresh == nullptr || fresh->index >= ids.size() || !ids[fresh->index].empty()) continue;
    ids[fresh->index] = era_id(account, plan.fresh[fresh->index].proposed.subject, p.chain_id);
  }

  auto guard = store.lock(stop);
  if (!guard) return fail(guard.error());
  store::Conn& conn = guard->conn();
  auto tx = store::Tx::write(conn);
  if (!tx) return fail(tx.error());
  Applied applied;
  for (std::size_t i = 0; i < plan.fresh.size(); ++i) {
    // No placement refers to this proposal, so an era made from it would have no conversations.
    if (ids[i].empty()) continue;
    const Proposed& p = plan.fresh[i].proposed;
    auto inserted = conn.run(kInsertEra, ids[i], account, p.kind, p.subject, p.title, p.summary,
                             plan.fresh[i].follows_id, now);
    if (!inserted) return fail(inserted.error());
    // The era was stored before. It keeps its row and log, gets no second 'inferred' entry and is
    // not counted as created, but the placements below still link to it.
    if (*inserted == 0) continue;
    if (auto d = conn.run(kInferred, ids[i], now); !d) return fail(d.error());
    applied.created += 1;
  }
  for (const Placed& p : plan.placements) {
    std::optional<std::string> target;
    if (const auto* era = std::get_if<Existing>(&p.placement)) {
      // Checked again under the write lock, since the list of eras was read earlier. An era that
      // is missing or belongs to another mailbox leaves the conversation unplaced.
      auto here = conn.scalar<std::int64_t>(kEraHere, era->era_id, account);
      if (!here) return fail(here.error());
      if (*here) target = era->era_id;
    } else if (const auto* fresh = std::get_if<New>(&p.placement); fresh != nullptr && fresh->index < ids.size()) {
      target = ids[fresh->index];
    }
    if (target) {
      auto linked = conn.run(kLink, p.chain_id, *target, now);
      if (!linked) return fail(linked.error());
      // Adds the rows actually inserted, so a link that was ignored counts as 0.
      applied.linked += static_cast<std::uint64_t>(*linked);
    } else {
      applied.unplaced += 1;
    }
    const auto judged = std::ranges::find(offered, p.chain_id, &Offered::id);
    const std::optional<std::string> through =
        judged == offered.end() ? std::nullopt : judged->summary_through_at;
    // Recorded for unplaced conversations too; otherwise the model would be asked about the same
    // summary on every run. A conversation not among those offered gets a null watermark, which
    // kPending compares as empty text.
    if (auto n = conn.run(kConsidered, p.chain_id, through, now); !n) return fail(n.error());
  }
  // Eras, log rows, links and watermarks take effect together here, so no conversation is marked
  // as judged without its link.
  if (auto done = tx->commit(); !done) return fail(done.error());
  return applied;
}

Result<Yield> run(store::Store& store, std::string_view account, std::string_view base, std::string_view model,
                  std::stop_token stop) {
  const text::Instant now = rt::clock().now();
  auto offered = pending(store, account, kOffered, stop);
  if (!offered) return fail(offered.error());
  Yield yield{.offered = offered->size()};
  // With nothing to place, the model is not called at all.
  if (offered->empty()) return yield;

  auto existing = list(store, account, now);
  if (!existing) return fail(existing.error());
  // The list is sorted, so the cut keeps current and recent eras first. The prompt and reconcile
  // both get this shortened list, and rejected eras are already gone from it.
  if (existing->size() > kExistingShown) existing->resize(kExistingShown);

  const model::Request request{.prompt = build_prompt(*offered, *existing),
                               .system = std::string(kErasSystemPrompt),
                               .model = std::string(model),
                               .max_tokens = kOutputTokens,
                               .num_ctx = kContext,
                               .temperature = kTemperature};
  auto answer = model::execute(request, model::Route::local, base, nullptr, stop);
  if (!answer) return fail(answer.error().message);

  const auto plan = reconcile(answer->text, *offered, *existing);
  // An answer that gives no plan is not an error. Nothing is written, so the same conversations
  // remain pending, and the yield reports only how many were offered.
  if (!plan) return yield;
  auto applied = apply(store, account, *offered, *plan, stop);
  if (!applied) return fail(applied.error());
  yield.applied = *applied;
  return yield;
}

}  // namespace ovel::eras
