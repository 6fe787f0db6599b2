// The brief pass (run.h).
#include "brief/run.h"

#include <fmt/format.h>

#include <chrono>
#include <variant>

#include "brief/answers.h"
#include "brief/due.h"
#include "brief/evidence.h"
#include "brief/local_time.h"
#include "brief/markup.h"
#include "brief/narrative.h"
#include "brief/prompts.h"
#include "brief/readers.h"
#include "brief/records.h"
#include "coverage/hold.h"
#include "devices/brief_lock.h"
#include "eras/eras.h"
#include "gensync/push.h"
#include "hosts/hosts.h"
#include "model/execute.h"
#include "model/signed_in.h"
#include "rt/clock.h"
#include "store/assistant/founder_memory.h"
#include "store/assistant/generated.h"
#include "store/assistant/rehome.h"
#include "store/keys.h"
#include "store/ledger/entries.h"
#include "store/mail/accounts.h"
#include "store/mail/chains.h"
#include "store/mail/simulation.h"
#include "store/settings.h"
#include "text/unicode.h"

namespace ovel::brief {
namespace {

// Runs one pass: it renews the founder narrative when it is due, settles which computer writes
// today's brief, then gathers the sources, asks the model, checks the answer and stores the
// result. The narrative comes before the lock, so it can be renewed even when another computer
// writes the brief, and the brief then reads it back from the store. A failed narrative answer or
// cloud read does not end the pass; a failed brief answer does. The settings written along the way
// carry state from one pass to the next.
constexpr std::string_view kLocalOnly = "this install is local-only";
constexpr std::string_view kSignedOut = "signed out of Ovel";
constexpr std::string_view kNoMailbox = "no mailbox is connected";
constexpr std::string_view kLedgerUnread = "the ledger could not be read";
constexpr std::string_view kAlreadyWrote = "{} already wrote today's brief";
constexpr std::string_view kIsWriting = "{} is writing today's brief";
// Read once per pass. The narrative's recent conversations and the brief's moved ones are both
// chosen from these.
constexpr std::size_t kChains = 60;
constexpr std::size_t kOwed = 10;
constexpr std::size_t kModelBytes = 100;
// Twenty minutes, used when the computer that is writing gives no end time.
constexpr std::chrono::seconds kRetryWait{1200};

// Reads the clock at the moment of storing. The run's own time, args.now, decides which day is
// being written, so the two can differ after a slow model call.
std::string stamp() { return text::iso_millis(rt::clock().now()); }

// The stored narrative, if its data reads.
Result<std::optional<NarrativeData>> stored_narrative(store::Store& store, std::optional<store::GeneratedDoc>* doc) {
  auto row = store::generated(store, store::kNarrativeKind, store::kNarrativeId);
  if (!row) return fail(std::move(row.error()));
  // Handed out even when the data below does not parse, so the caller still has the row's dates.
  if (doc) *doc = *row;
  if (!*row) return std::optional<NarrativeData>();
  auto data = text::read_json<NarrativeData>((*row)->data);
  // Data that does not parse counts as no narrative rather than as an error, so a damaged document
  // does not stop the pass and the next good answer replaces it.
  return data ? std::optional<NarrativeData>(std::move(*data)) : std::nullopt;
}

}  // namespace

// An error result does not mean that nothing changed: the narrative may already be stored when a
// later step fails. A pass that leaves the brief to another computer succeeds, with `skipped` set
// and `written` not set.
Result<BriefReport> run(store::Store& store, const RunArgs& args, std::stop_token stop) {
  const date::time_zone& zone = args.zone ? *args.zone : text::system_zone();
  const text::Instant now = args.now;
  // The local day is fixed once here and serves the lock, the calendar window and the brief's id.
  // For example, 02:00 UTC on 5 March is still 4 March in New York.
  const auto today_date = local_date_of(text::iso_millis(now), zone);
  if (!today_date) return fail(std::string("the run's time does not read"));
  const std::string today = date_text(*today_date);
  // Every use of the cloud account in the readers, the lock and the publishing is behind this
  // flag, which also guarantees that args.auth is not null there.
  const bool usable = args.auth && !hosts::local_only();
  const std::string not_usable(hosts::local_only() ? kLocalOnly : kSignedOut);
  std::optional<model::Session> session;
  if (args.auth) session = model::signed_in(*args.auth);
  // Points into `session`, which must therefore outlive both model calls.
  const model::Session* signed_in = session ? &*session : nullptr;

  // Shared inputs.
  auto scope = store::mail_account(store);
  if (!scope) return fail(std::move(scope.error()));
  auto primary = store::primary_account(store);
  if (!primary) return fail(std::move(primary.error()));
  auto chains = store::chains(store, kChains);
  if (!chains) return fail(std::move(chains.error()));
  std::vector<std::string> ids;
  for (const auto& c : *chains) ids.push_back(c.id);
  auto counted = store::simulation_counts(store, ids);
  if (!counted) return fail(std::move(counted.error()));
  const Simulated simulated(counted->begin(), counted->end());
  std::optional<store::GeneratedDoc> narrative_doc;
  auto previous = stored_narrative(store, &narrative_doc);
  if (!previous) return fail(std::move(previous.error()));
  // Taken from the last update, not from the first writing, because generated_at keeps its value
  // through later renewals.
  const auto narrative_date = narrative_doc ? local_date_of(narrative_doc->updated_at, zone) : std::nullopt;
  auto policy = store::sync_get(store, kNarrativePolicyKey);
  if (!policy) return fail(std::move(policy.error()));

  BriefReport report;

  // The narrative, unless today's under this logic.
  const bool current = narrative_date && std::chrono::sys_days(*narrative_date) >= std::chrono::sys_days(*today_date) &&
                       *policy == kNarrativePolicy;
  // A narrative is renewed when it was last updated before today, when its date is unknown, or
  // when the stored policy differs from kNarrativePolicy. Changing that constant thus forces a
  // renewal even on the same day.
  if (!current) {
    std::vector<store::MemoryEntry> memory;
    // The primary account comes first; the mail account stands in when there is none. With
    // neither, the memory stays empty.
    const std::optional<std::string> memory_account = *primary ? std::optional((*primary)->str()) : *scope;
    if (memory_account) {
      auto m = store::memory_where(store, store::AccountId(*memory_account), std::nullopt, stop);
      if (m) memory = std::move(*m);
    }
    CorrectionsRead corrections;
    if (usable) corrections = read_corrections(store, *args.auth, stop);
    std::vector<std::string> eras;
    if (*scope) {
      // The phases are optional background: an error here leaves them out and the narrative is
      // still written.
      auto e = eras::for_prompt(store, **scope, now);
      if (e) eras = std::move(*e);
    }
    NarrativeInputs in{.today = human_day(*today_date),
                       .previous = *previous ? std::optional((*previous)->content) : std::nullopt,
                       .previous_from = narrative_date ? std::optional(date_text(*narrative_date)) : std::nullopt,
                       .corrections = corrections.lines,
                       .memory = std::move(memory),
                       .recent = recent_for_narrative(*chains, simulated, now),
                       .simulated = simulated,
                       .eras = std::move(eras),
                       .now = now};
    const std::string prompt = build_narrative_prompt(in);
    // Built from the same inputs as the prompt. The previous narrative and the phases are in the
    // prompt but not in this text, so read_narrative() can tell what the evidence itself shows.
    const std::string evidence = narrative_evidence(in);
    model::Request request{.prompt = prompt,
                           .system = std::string(prompt::kNarrativeSystem),
                           .model = args.model,
                           .max_tokens = 1500,
                           .num_ctx = 16384,
                           .temperature = 0.3f};
    auto answer = model::execute(request, args.route, args.base, signed_in, stop);
    // A failed call or an unusable answer falls through without an error. The stored narrative,
    // the policy and the corrections mark stay as they were, so a later pass tries again with the
    // same corrections.
    if (answer) {
      auto read = read_narrative(answer->text, prompt, evidence, *previous ? (*previous)->version : 0);
      if (read) {
        const std::string at = stamp();
        store::GeneratedDoc doc{.kind = std::string(store::kNarrativeKind),
                                .id = std::string(store::kNarrativeId),
                                .for_date = std::nullopt,
                                .data = text::dump_json(text::to_json(*read)),
                                .generated_at = narrative_doc ? narrative_doc->generated_at : at,
                                .updated_at = at};
        // The document goes first, then the policy, then the mark. If the mark were stored first
        // and the document failed, the next read would start after corrections that no narrative
        // had taken in.
        if (auto s = store::put_generated(store, doc, stop); !s) return fail(std::move(s.error()));
        if (auto s = store::sync_set(store, kNarrativePolicyKey, kNarrativePolicy, stop); !s)
          return fail(std::move(s.error()));
        report.narrative_updated = true;
        if (corrections.mark) {
          if (auto s = store::sync_set(store, kCorrectionsSinceKey, *corrections.mark, stop); !s)
            return fail(std::move(s.error()));
        }
      }
    }
  }

  // Who writes today's brief.
  const LockDecision decision = usable ? gate(lock_acquire(today, store, *args.auth, stop)) : decision::Write{false};
  // Without a usable cloud account the decision is to write without a lock, so this branch and the
  // next are reached only after asking for one.
  if (const auto* done = std::get_if<decision::AlreadyWritten>(&decision)) {
    if (auto s = store::sync_set(store, kSettledForKey, today, stop); !s) return fail(std::move(s.error()));
    report.skipped = fmt::format(fmt::runtime(kAlreadyWrote), done->by);
    return report;
  }
  if (const auto* writing = std::get_if<decision::BeingWritten>(&decision)) {
    // Without an end time from the other computer, a pass at 07:00 notes 07:20 as the time to
    // retry.
    const std::string until = writing->until.value_or(text::iso_millis(rt::clock().now() + kRetryWait));
    if (auto s = store::sync_set(store, kRetryAfterKey, until, stop); !s) return fail(std::move(s.error()));
    report.skipped = fmt::format(fmt::runtime(kIsWriting), writing->by);
    return report;
  }
  // std::get throws on any other alternative. The two that return are handled above, and a new one
  // would need its own branch before this line.
  const bool holds_lock = std::get<decision::Write>(decision).holds_lock;

  // The brief.
  BriefInputs in{.coverage = coverage::BriefCoverage::unread()};
  // Three outcomes are kept apart: no mailbox is "not checked", a failed ledger read is
  // "unavailable", and only a list that was read is "complete". In the first two in.owed stays
  // unset, which differs from an empty list.
  if (!*scope) {
    in.coverage.owed = coverage::SourceCoverage::not_checked(std::string(kNoMailbox));
  } else if (auto owed = store::ledger(store, store::AccountId(**scope), false, kOwed); !owed) {
    in.coverage.owed = coverage::SourceCoverage::unavailable(std::string(kLedgerUnread));
  } else {
    in.owed = without_test_mail(std::move(*owed));
    in.coverage.owed = {coverage::Reading::complete, in.owed->size(), std::nullopt, std::nullopt};
  }
  // These requests come after the lock decision, so a computer that leaves the brief to another
  // does not make them.
  if (usable) {
    CalendarRead calendar = read_calendar(*args.auth, *today_date, zone, stop);
    in.meetings = std::move(calendar.meetings);
    in.coverage.calendar = std::move(calendar.coverage);
    TasksRead tasks = read_tasks(*args.auth, *today_date, stop);
    in.tasks = std::move(tasks.tasks);
    in.coverage.tasks = std::move(tasks.coverage);
  } else {
    in.coverage.calendar = coverage::SourceCoverage::not_checked(not_usable);
    in.coverage.tasks = coverage::SourceCoverage::not_checked(not_usable);
  }
  auto mailboxes = store::list_mail_accounts(store);
  if (!mailboxes) return fail(std::move(mailboxes.error()));
  auto last_pass = store::sync_get(store, store::key::kEmailsLastPassAt);
  if (!last_pass) return fail(std::move(last_pass.error()));
  // Views of the mailbox rows are passed on, so the loop binds by reference and the rows stay in
  // place until mail_coverage() has run.
  std::vector<coverage::MailboxRead> reads;
  for (const auto& m : *mailboxes)
    reads.push_back({m.id, m.last_sync_at ? std::optional<std::string_view>(*m.last_sync_at) : std::nullopt});
  in.coverage.mail = coverage::mail_coverage(*scope ? std::optional<std::string_view>(**scope) : std::nullopt, reads,
                                             *last_pass ? std::optional<std::string_view>(**last_pass) : std::nullopt,
                                             rt::clock().now());

  in.today = human_day(*today_date);
  // Read again because the step above may have replaced the narrative; `previous` still holds the
  // old one.
  auto narrative = stored_narrative(store, nullptr);
  if (!narrative) return fail(std::move(narrative.error()));
  if (*narrative) in.narrative = (*narrative)->content;
  in.moved = moved_since(*chains, simulated, wall_clock(now, zone), kMovedWindowHours, zone);
  in.simulated = simulated;

  const std::string evidence = brief_evidence(in);
  model::Request request{.prompt = build_brief_prompt(in),
                         .system = std::string(prompt::kBriefSystem),
                         .model = args.model,
                         .max_tokens = 600,
                         .num_ctx = 16384,
                         .temperature = 0.2f};
  auto answer = model::execute(request, args.route, args.base, signed_in, stop);
  // Unlike the narrative, a brief that fails ends the pass with an error: nothing is stored for
  // the day and the lock is not completed.
  if (!answer) return fail(std::move(answer.error().message));
  auto read = read_brief(answer->text, evidence);
  if (!read) return fail(std::string(kNoBriefInAnswer));
  // The second check on the answer: read_brief() has already held it to the evidence, and this one
  // holds what is left to the coverage. `sentences` is passed in so that both work with the
  // brief's own splitter.
  const coverage::Held held = coverage::hold_to_coverage(read->headline, read->content, in.coverage, sentences);

  const std::pair<std::string_view, const coverage::SourceCoverage*> sources[] = {{"what is owed", &in.coverage.owed},
                                                                                  {"mail", &in.coverage.mail},
                                                                                  {"calendar", &in.coverage.calendar},
                                                                                  {"tasks", &in.coverage.tasks}};
  // Partial and stale readings are listed too, not only sources that failed.
  for (const auto& [name, cov] : sources)
    if (cov->reading != coverage::Reading::complete) report.unread_sources.emplace_back(name);
  // Adds up both checks: two removed by the first and one held by the second give 3.
  report.left_out = read->removed + held.held;

  // The model's name is taken from the answer rather than the request, and cut to at most 100
  // bytes. The coverage is stored with the text, so the brief keeps a record of what it rests on.
  const BriefData data{.headline = held.headline,
                       .content = held.content,
                       .model = std::string(text::cap_bytes(answer->model, kModelBytes)),
                       .prompt_version = std::string(kPromptVersion),
                       .coverage = in.coverage};
  const std::string at = stamp();
  // The local day is both the id and for_date, so another pass on the same day writes under the
  // same id. Both times are new, whereas the narrative keeps its first generated_at.
  const store::GeneratedDoc doc{.kind = std::string(store::kBriefKind),
                                .id = today,
                                .for_date = today,
                                .data = text::dump_json(text::to_json(data)),
                                .generated_at = at,
                                .updated_at = at};
  if (auto s = store::put_generated(store, doc, stop); !s) return fail(std::move(s.error()));
  report.written = true;

  // Publishing and the lock's completion: best effort.
  if (usable) {
    auto published = gensync::publish(*args.auth, store, doc, stop);
    // The lock is completed only by its holder and only after publishing succeeded; otherwise the
    // other computers could take the brief as done without being able to get it. A failure of
    // either step leaves the stored brief and the report unchanged.
    if (holds_lock && published) (void)devices::complete_brief_lock(*args.auth, store, today, stop);
  }
  return report;
}

}  // namespace ovel::brief
