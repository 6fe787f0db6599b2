// The filing run and the step around it (see run.h).
#include "filing_run/run.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "filing/choose.h"
#include "filing_run/sentences.h"
#include "store/ledger/filing_asks.h"
#include "store/ledger/filings.h"
#include "text/codec.h"

namespace ovel::filing {

// Files the accepted candidates against one copy of the task list, and step puts the review in
// front of it and turns both outcomes into a sentence. All store reads come before the first desk
// call. Each candidate ends up linked, created or held with a reason, and the held ones are
// tallied at the end for the report.
Result<Report> run(store::Store& store, Desk& desk, const text::AccountId& account, const noise::Owner& owner,
                   text::Instant now, std::uint64_t taken_back, std::stop_token stop) {
  auto candidates = store::filing_candidates(store, account, text::iso_millis(now - kFortnight));
  if (!candidates) return fail(candidates.error());
  auto today = store::ovel_filings_since(store, text::iso_millis(now - kDay));
  if (!today) return fail(today.error());
  auto choices = Choices::load(store);
  if (!choices) return fail(choices.error());

  Chosen chosen = choose(*candidates, owner, *choices, now);
  // With 8 added in the last day, min(3, 10 - 8) allows 2. The first test guards the unsigned
  // subtraction: at 12 it would wrap to a huge number and allow 3.
  const std::uint64_t allowance = *today >= kAddedPerDay ? 0 : std::min(kAddedPerRun, kAddedPerDay - *today);
  Report report{.considered = candidates->size(), .taken_back = taken_back};
  auto hold = [&](const Candidate* c, Held why) { chosen.held.emplace_back(c, why); };

  // With nothing to file or the day's limit reached, the list is not fetched at all.
  if (chosen.to_file.empty() || *today >= kAddedPerDay) {
    for (const Candidate* c : chosen.to_file) hold(c, Held::capped);
  } else {
    auto tasks = desk.tasks(stop);
    if (!tasks) return fail(tasks.error());
    for (const Candidate* c : chosen.to_file) {
      if (report.added >= allowance) {
        hold(c, Held::capped);
        continue;
      }
      const text::ObligationId obligation(c->id);
      if (const ServerTask* match = match_task(*c, *tasks)) {
        if (match->closed()) {
          hold(c, Held::already_handled);
          continue;
        }
        // A link records no version: retract and undo drop it without comparing one.
        auto linked = store::record_filing(store, obligation, match->id, store::FiledBy::ovel_link, std::nullopt);
        if (!linked) return fail(linked.error());
        report.matched += *linked ? 1 : 0;
        continue;
      }
      auto created = desk.create(new_task(*c, text::new_id()), stop);
      if (!created) return fail(created.error());
      // The updated_at stored here is what retract and undo later compare with the task to see
      // whether it was changed.
      auto recorded =
          store::record_filing(store, obligation, created->id, store::FiledBy::ovel, created->updated_at);
      if (!recorded) return fail(recorded.error());
      report.added += *recorded ? 1 : 0;
      // Moved only now, after its id and updated_at were read for the record.
      tasks->push_back(std::move(*created));
    }
  }
  report.held = tally(chosen.held);
  return report;
}

std::string step(store::Store& store, Desk& desk, const text::AccountId& account, const noise::Owner& owner,
                 text::Instant now, std::stop_token stop) {
  std::uint64_t taken_back = 0;
  // A failed review is printed and the run still goes ahead, reporting 0 taken back.
  if (auto back = retract(store, desk, stop)) {
    taken_back = *back;
  } else {
    fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(sentence::kCouldNotReview), back.error()));
  }
  auto report = run(store, desk, account, owner, now, taken_back, stop);
  if (!report) {
    fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(sentence::kCouldNotAdd), report.error()));
    return std::string(sentence::kTaskListUnreachable);
  }
  return report->says();
}

}  // namespace ovel::filing
