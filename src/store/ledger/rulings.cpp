// Rulings and automated closures (see rulings.h).
#include "store/ledger/rulings.h"

#include <fmt/format.h>

#include "store/ledger/access.h"
#include "store/sentences.h"

namespace ovel::store {
namespace {

// Every ruling in this file ends in this insert. It does not check that the obligation exists; a
// missing note is stored as NULL.
Status append(Conn& conn, const ObligationId& id, Verdict verdict, Source source,
              std::optional<std::string_view> note, bool housekeeping) {
  auto n = conn.run(
      "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, housekeeping, at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      id.view(), verdict.name(), source.name(), note, housekeeping ? 1 : 0, now_iso());
  if (!n) return fail(n.error());
  return {};
}

}  // namespace

Status rule_on_obligation(Store& store, const ObligationId& id, Verdict verdict,
                          std::optional<std::string_view> note) {
  return ledger_access::transaction(store, [&](Conn& conn) -> Status {
    // Counted in the same transaction as the insert, so the row cannot vanish between the check
    // and the ruling.
    auto count = conn.scalar<std::int64_t>("SELECT count(*) FROM obligations WHERE id = ?1", id.view());
    if (!count) return fail(count.error());
    if (count->value_or(0) == 0) return fail(std::string(sentence::kNoLongerInLedger));
    // Source::person is what later turns accepts_automated_ruling to false for this obligation,
    // whatever the verdict.
    return append(conn, id, verdict, Source::person, note, false);
  });
}

Status close_by_verification(Conn& conn, const ObligationId& id, std::string_view note) {
  return append(conn, id, Verdict::done, Source::ovel, note, false);
}

Status close_by_verification(Store& store, const ObligationId& id, std::string_view note) {
  // A single INSERT is atomic by itself, so this takes the writer without the transaction that the
  // check-then-insert above needs.
  return ledger_access::writer(store, [&](Conn& conn) { return close_by_verification(conn, id, note); });
}

Status close_as_duplicate(Conn& conn, const ObligationId& id, const ObligationId& survivor) {
  // fmt::runtime moves the format check to run time: a sentence asking for more than this one
  // argument throws instead of failing to compile.
  const std::string note = fmt::format(fmt::runtime(sentence::kDuplicateNote), survivor.view());
  return append(conn, id, Verdict::not_owed, Source::ovel, note, true);
}

Status close_as_duplicate(Store& store, const ObligationId& id, const ObligationId& survivor) {
  return ledger_access::writer(store, [&](Conn& conn) { return close_as_duplicate(conn, id, survivor); });
}

Result<bool> accepts_automated_ruling(Conn& conn, const ObligationId& id) {
  auto s = standing(conn, id);
  if (!s) return fail(s.error());
  // No decisions means true; otherwise only the person flag counts, so an obligation the assistant
  // itself closed still accepts its rulings.
  return !*s || !(*s)->settled_by_person;
}

Result<bool> accepts_automated_ruling(Store& store, const ObligationId& id) {
  return ledger_access::reader(store, [&](Conn& conn) { return accepts_automated_ruling(conn, id); });
}

}  // namespace ovel::store
