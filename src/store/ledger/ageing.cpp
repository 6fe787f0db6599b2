// Ageing the ledger (see ageing.h).
#include "store/ledger/ageing.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "noise/simulated.h"
#include "obligations/clauses.h"
#include "obligations/debtor.h"
#include "obligations/redact.h"
#include "store/ledger/access.h"
#include "store/ledger/decisions.h"
#include "store/ledger/reattribute.h"
#include "store/ledger/same_ask.h"
#include "store/ledger/scrub.h"
#include "store/mail/accounts.h"
#include "store/mail/owner.h"
#include "store/mail/resweep.h"
#include "store/sentences.h"
#include "summarise/prose.h"
#include "text/time.h"

namespace ovel::store {
namespace {

using Millis = std::chrono::sys_time<std::chrono::milliseconds>;

// How far back a deadline is still looked at, in days.
constexpr std::int64_t kDeadlineWindowDays = 120;
// The most asks one namespace's same-ask collapse closes per run.
constexpr std::uint64_t kCollapseLimit = 300;
// The human-mail re-check's batch.
constexpr std::uint64_t kReclassifyBatch = 5000;
// Beyond this many silent days, three times as many reach before the year 1
// from any instant the clock can hold.
constexpr std::int64_t kMostSilentDays = 1'000'000;

Millis days_before(Millis t, std::int64_t days) { return t - std::chrono::days(days); }

int year_of(Millis t) {
  return static_cast<int>(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(t)}.year());
}

// One obligation with what the choice to retire it needs: three age tests already worked out by
// SQL, and the texts that Never::why reads.
struct Candidate {
  std::string id;
  bool past_deadline = false;
  bool silent = false;
  bool old_ask = false;
  std::optional<std::string> subject;
  std::optional<std::string> sender;
  std::optional<std::string> noise_class;
  std::string quote;
  std::string action;
  std::string debtor;
};

// The instants are compared as text, so the bound ones must have the stored form. A deadline
// counts as past only when it fell within the window from ?4 to ?3 and the chain has no message at
// or after it; an older one can still go as silent or as an old ask. The LEFT JOIN keeps an
// obligation whose evidence message is gone, its old-ask test then being 0, while one without a
// chain row drops out. Obligations promoted to a task are left out.
constexpr std::string_view kCandidates =
    "SELECT o.id, "
    "(o.due_at IS NOT NULL AND o.due_at < ?3 AND o.due_at >= ?4 AND COALESCE(c.last_message_at, '') < o.due_at), "
    "(COALESCE(c.last_message_at, o.last_seen_at) < ?2), "
    "(m.received_at IS NOT NULL AND m.received_at < ?5 AND (o.due_at IS NULL OR o.due_at < ?3)), "
    "m.subject, m.from_email, m.noise_class, o.evidence_quote, o.action_text, o.owed_by "
    "FROM obligations o "
    "JOIN chains c ON c.id = o.chain_id "
    "LEFT JOIN messages m ON m.id = o.evidence_message_id "
    "WHERE o.account = ?1 "
    "AND o.promoted_task_id IS NULL";

// Follows the column order of kCandidates. An age test that came out NULL, for want of an instant
// to compare, reads as false and so never retires anything.
Result<Candidate> read_candidate(const Stmt& row) {
  return Candidate{.id = row.text(0).value_or(""),
                   .past_deadline = row.int64(1).value_or(0) != 0,
                   .silent = row.int64(2).value_or(0) != 0,
                   .old_ask = row.int64(3).value_or(0) != 0,
                   .subject = row.text(4),
                   .sender = row.text(5),
                   .noise_class = row.text(6),
                   .quote = row.text(7).value_or(""),
                   .action = row.text(8).value_or(""),
                   .debtor = row.text(9).value_or("")};
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

// The counter a retirement for `reason` feeds.
std::uint64_t& counter(Aged& aged, NeverOwed reason) {
  switch (reason) {
    case NeverOwed::Secret: return aged.secret;
    case NeverOwed::Noise: return aged.noise;
    case NeverOwed::Boilerplate: return aged.boilerplate;
    case NeverOwed::NoDebtor: return aged.no_debtor;
    case NeverOwed::NotAPerson: return aged.not_a_person;
    case NeverOwed::Offer: return aged.offer;
    case NeverOwed::Report: return aged.report;
  }
  // Reached only by a value outside the enumerators; note_of falls back to noise as well, so note
  // and counter still agree.
  return aged.noise;
}

// Retiring adds a decision and leaves the obligation row as it is. The lock is taken for this one
// insert, so other writers can get in between two retirements. `at` is the clock's time, not the
// `now` the ageing run was given.
Status retire(Store& store, const std::string& id, std::string_view note, std::stop_token stop) {
  auto guard = store.lock(std::move(stop));
  if (!guard) return fail(guard.error());
  auto n = guard->conn().run(
      "INSERT INTO obligation_decisions (obligation_id, verdict, source, note, housekeeping, at) "
      "VALUES (?1, ?2, ?3, ?4, 1, ?5)",
      id, Verdict(Verdict::not_owed).name(), Source(Source::ovel).name(), note, now_iso());
  if (!n) return fail(n.error());
  return {};
}

Result<noise::Owner> owner_of(Store& store) {
  auto addresses = owner_emails(store);
  if (!addresses) return fail(addresses.error());
  return noise::Owner(*addresses);
}

// The thresholds of one ageing run in the store's form, or the refusal.
struct Thresholds {
  std::string t1, t3, t120, now;
};

// With now on 2026-03-31 and silent_days 10, t1 falls on 2026-03-21, t3 on 2026-03-01 and t120 on
// 2025-12-01, all at the same time of day. The range tests come before the multiplication by 3, so
// a huge count is refused before it can overflow. 300,000 days passes them, but three times that
// reaches back beyond the year 1 and is refused too.
Result<Thresholds> thresholds(std::int64_t silent_days, std::string_view now) {
  auto parsed = text::read_rfc3339(now);
  if (!parsed) return fail(fmt::format(fmt::runtime(sentence::kNotATimestamp), parsed.error()));
  const Millis at = std::chrono::floor<std::chrono::milliseconds>(*parsed);
  // A negative d would make every conversation silent and retire the ledger.
  if (silent_days < 0 || silent_days > kMostSilentDays || year_of(days_before(at, 3 * silent_days)) < 1)
    return fail(fmt::format(fmt::runtime(sentence::kSilentDaysOutOfRange), silent_days));
  return Thresholds{.t1 = text::iso_millis(days_before(at, silent_days)),
                    .t3 = text::iso_millis(days_before(at, 3 * silent_days)),
                    .t120 = text::iso_millis(days_before(at, kDeadlineWindowDays)),
                    .now = text::iso_millis(at)};
}

}  // namespace

std::string_view note_of(NeverOwed reason) {
  switch (reason) {
    case NeverOwed::Secret: return sentence::kAgedSecret;
    case NeverOwed::Noise: return sentence::kAgedNoise;
    case NeverOwed::Boilerplate: return sentence::kAgedBoilerplate;
    case NeverOwed::NoDebtor: return sentence::kAgedNoDebtor;
    case NeverOwed::NotAPerson: return sentence::kAgedNotAPerson;
    case NeverOwed::Offer: return sentence::kAgedOffer;
    case NeverOwed::Report: return sentence::kAgedReport;
  }
  return sentence::kAgedNoise;
}

// The first test that matches names the reason, so the order decides both the note and the
// counter. A marketing mail whose quote is boilerplate, and which no earlier test catches, is
// Boilerplate and not NotAPerson, because the tests on the mail's class alone come last.
std::optional<NeverOwed> Never::why(const Never& never, std::string_view subject, const noise::Owner& owner) {
  if (obligations::redact_one_time_codes(never.evidence_quote) || obligations::redact_one_time_codes(never.action_text))
    return NeverOwed::Secret;
  // Being transactional is not enough by itself: the quote must also be a machine's ask without a
  // stake. An absent class equals none of the class names.
  const bool transactional = never.evidence_noise_class == std::optional<std::string_view>("transactional");
  if (obligations::owed_by_a_machine(never.debtor, owner) ||
      (transactional && obligations::machine_ask_without_stake(never.evidence_quote, subject)) ||
      (never.evidence_sender && obligations::from_ovels_own_report(*never.evidence_sender)))
    return NeverOwed::Noise;
  if (summarise::is_boilerplate(never.evidence_quote)) return NeverOwed::Boilerplate;
  if (obligations::conditional(never.evidence_quote, never.action_text) == obligations::Condition::Offer)
    return NeverOwed::Offer;
  if (obligations::reports_done(never.evidence_quote, never.action_text)) return NeverOwed::Report;
  if (obligations::names_no_debtor(never.debtor, owner)) return NeverOwed::NoDebtor;
  if (never.evidence_noise_class == "notification" || never.evidence_noise_class == "marketing" ||
      never.evidence_noise_class == "calendar")
    return NeverOwed::NotAPerson;
  return std::nullopt;
}

// age_every_namespace adds up its namespaces through this, so a counter added to Aged but not here
// would be missing from the total.
Aged& Aged::operator+=(const Aged& o) {
  examined += o.examined;
  retired += o.retired;
  already_closed += o.already_closed;
  kept_by_person += o.kept_by_person;
  past_deadline += o.past_deadline;
  old_ask += o.old_ask;
  simulation += o.simulation;
  secret += o.secret;
  noise += o.noise;
  boilerplate += o.boilerplate;
  no_debtor += o.no_debtor;
  not_a_person += o.not_a_person;
  offer += o.offer;
  reclassified += o.reclassified;
  reattributed += o.reattributed;
  speaker += o.speaker;
  report += o.report;
  scrubbed += o.scrubbed;
  duplicate += o.duplicate;
  namespaces += o.namespaces;
  return *this;
}

Result<std::vector<std::string>> obligation_namespaces(Store& store) {
  auto scope = account_id(store);
  if (!scope) return fail(scope.error());
  auto found = ledger_access::writer(store, [](Conn& conn) {
    return ledger_access::all_rows<std::string>(
        conn, "SELECT DISTINCT account FROM obligations WHERE account <> '' ORDER BY account",
        [](const Stmt& row) -> Result<std::string> { return row.text(0).value_or(""); });
  });
  if (!found) return fail(found.error());
  std::vector<std::string> out;
  // The store's own account goes first, but only when it has obligations. With a, b and c found
  // and b the own account, the answer is b, a, c; the search in the loop keeps b from coming
  // twice.
  if (*scope && std::ranges::find(*found, **scope) != found->end()) out.push_back(**scope);
  for (std::string& account : *found) {
    if (std::ranges::find(out, account) == out.end()) out.push_back(std::move(account));
  }
  return out;
}

// Reads the candidates in one go, then decides and writes them one by one. No transaction spans
// the loop: when a step fails, the retirements before it stay and the counts are lost to the
// caller.
Result<Aged> age_silent_obligations(Store& store, const text::AccountId& account, std::int64_t silent_days,
                                    std::string_view now, std::stop_token stop) {
  auto limits = thresholds(silent_days, now);
  if (!limits) return fail(limits.error());
  const Thresholds& at = *limits;

  // The arguments go by placeholder, not by the order of Thresholds: t1 is ?2, now ?3, t120 ?4 and
  // t3 ?5. All are text, so a mix-up would compile and shift the tests.
  auto rows = ledger_access::reader(store, [&](Conn& conn) {
    return ledger_access::all_rows<Candidate>(conn, kCandidates, read_candidate, account.view(), at.t1, at.now, at.t120,
                                              at.t3);
  });
  if (!rows) return fail(rows.error());
  auto owner = owner_of(store);
  if (!owner) return fail(owner.error());

  Aged aged;
  for (const Candidate& c : *rows) {
    const bool simulation = c.subject && noise::simulated(*c.subject);
    const std::optional<NeverOwed> reason =
        Never::why(Never{.evidence_quote = c.quote,
                         .action_text = c.action,
                         .debtor = c.debtor,
                         .evidence_sender = view(c.sender),
                         .evidence_noise_class = view(c.noise_class)},
                   c.subject.value_or(""), *owner);
    // A never-owed reason or a simulation is ground enough for an ask of any age. Rows without any
    // ground leave here, before their decisions are read, and do not count as examined.
    if (!c.past_deadline && !c.silent && !c.old_ask && !simulation && !reason) continue;
    ++aged.examined;

    auto log = decisions(store, ObligationId(c.id));
    if (!log) return fail(log.error());
    const std::optional<Standing> standing = Standing::of(*log);
    if (standing && standing->settled()) {
      ++aged.already_closed;
      continue;
    }
    // Reached only while the obligation is not settled: where a person's decision left it so,
    // ageing does not overrule it.
    if (standing && standing->settled_by_person) {
      ++aged.kept_by_person;
      continue;
    }

    std::string note;
    // Stays null for plain silence, which has no counter of its own and shows only in `retired`.
    std::uint64_t* also = nullptr;
    if (reason) {
      note = note_of(*reason);
      also = &counter(aged, *reason);
    } else if (simulation) {
      note = sentence::kAgedSimulation;
      also = &aged.simulation;
    } else if (c.past_deadline) {
      note = sentence::kAgedPastDeadline;
      also = &aged.past_deadline;
    } else if (c.old_ask && !c.silent) {
      // With silent_days 14, an ask received 50 days ago without a deadline is old, being past 42
      // days. If its chain last had a message 3 days ago it is retired here; if 20 days ago, it is
      // silent too and takes the note below.
      note = fmt::format(fmt::runtime(sentence::kAgedOldAsk), 3 * silent_days);
      also = &aged.old_ask;
    } else {
      note = fmt::format(fmt::runtime(sentence::kAgedSilent), silent_days);
    }
    if (auto s = retire(store, c.id, note, stop); !s) return fail(s.error());
    ++aged.retired;
    if (also) ++*also;
  }

  // Duplicates count as retired but not as examined, so `retired` can be the larger: 2 retired by
  // the loop and 5 duplicates make 7.
  auto duplicates = collapse_same_asks(store, account, kCollapseLimit, stop);
  if (!duplicates) return fail(duplicates.error());
  aged.duplicate = *duplicates;
  aged.retired += *duplicates;
  // Runs after the loop, whose secret test looks for one-time codes in the quote and the action.
  auto scrubbed = scrub_one_time_codes(store, account, stop);
  if (!scrubbed) return fail(scrubbed.error());
  aged.scrubbed = *scrubbed;
  // One per call, so that the sum in age_every_namespace counts the namespaces aged.
  aged.namespaces = 1;
  return aged;
}

// The three store-wide passes come before the namespaces are listed and aged, so ageing judges the
// rows as those passes leave them. Each namespace gets the same `now` and silent_days, hence the
// same thresholds. The first failure ends the run, and the namespaces after it are not aged.
Result<Aged> age_every_namespace(Store& store, std::int64_t silent_days, std::string_view now,
                                 std::stop_token stop) {
  // Refused before the first step writes anything.
  if (auto limits = thresholds(silent_days, now); !limits) return fail(limits.error());
  Aged total;
  auto reclassified = reclassify_human(store, kReclassifyBatch, stop);
  if (!reclassified) return fail(reclassified.error());
  total.reclassified = *reclassified;
  auto owner = owner_of(store);
  if (!owner) return fail(owner.error());
  auto questions = reattribute_questions(store, *owner, stop);
  if (!questions) return fail(questions.error());
  total.reattributed = static_cast<std::uint64_t>(*questions);
  auto promises = reattribute_promises(store, *owner, stop);
  if (!promises) return fail(promises.error());
  total.speaker = static_cast<std::uint64_t>(*promises);
  auto namespaces = obligation_namespaces(store);
  if (!namespaces) return fail(namespaces.error());
  for (const std::string& account : *namespaces) {
    auto aged = age_silent_obligations(store, text::AccountId(account), silent_days, now, stop);
    if (!aged) return fail(aged.error());
    total += *aged;
  }
  return total;
}

}  // namespace ovel::store
