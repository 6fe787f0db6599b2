// The triage pass's body (see triage.h).
#include "scheduler/triage.h"

#include <cstdio>

#include <fmt/format.h>

#include "app/auth_state.h"
#include "app/command_table.h"
#include "localmodel/mail_model.h"
#include "model/signed_in.h"
#include "ollama/base.h"
#include "scheduler/dispatch.h"
#include "scheduler/file.h"
#include "scheduler/says.h"
#include "scheduler/sentences.h"
#include "store/ledger/ball.h"
#include "store/mail/owner.h"
#include "triage/run.h"

namespace ovel::scheduler {

// Reads conversations for the owner's obligations in a chain of steps that build on one another.
// The store yields the owner's addresses, the addresses make the Owner that the re-derivation, the
// reading and the filing all share, and the model is resolved just before it is needed. A missing
// store, address or model, or a failed reading, returns early as a declined outcome, and filing is
// reached only through an ok outcome.
PassOutcome triage(app::Application& app, const RunContext& context, std::stop_token stop) {
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  store::Store& store = **opened;

  auto addresses = store::owner_emails(store);
  if (!addresses) return declined(fmt::format(fmt::runtime(sentence::kWhoYouAre), addresses.error()));
  if (addresses->empty()) return declined(std::string(sentence::kNoOwnAddress));
  const noise::Owner owner(*addresses);

  // Done before the model is looked up, so the stored values are refreshed even on a run that is
  // then declined for want of a model.
  auto changed = store::recompute_ball_in_court(store, owner, stop);
  if (!changed) {
    fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(sentence::kBallNotRederived), changed.error()));
  } else if (*changed > 0) {
    fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(sentence::kBallRederived), *changed));
  }

  auto auth = app.state().required<app::AuthState>(app::Injected::AuthState);

  const std::string base = ollama_base();
  auto model = localmodel::resolve(base, std::nullopt, stop);
  if (!model) return declined(std::move(model.error()));

  const std::uint32_t limit = context.bite && *context.bite < kTriageChains ? *context.bite : kTriageChains;
  // Kept in a named local because ModelContext is given only its address; it has to outlive the
  // triage::run call.
  const model::Session session = model::signed_in(*auth);
  auto report = triage::run(store, owner, triage::ModelContext{.base = base, .session = &session}, limit, nullptr,
                            *model, model::Route::local, stop);
  if (!report) return declined(fmt::format(fmt::runtime(sentence::kCouldNotReadConversations), report.error()));
  PassOutcome outcome = triage_says(TriageFigures{.considered = report->considered,
                                                  .read = report->read,
                                                  .starved = report->starved,
                                                  .failed = report->failed,
                                                  .kept = report->kept,
                                                  .unreadable = report->unreadable});
  if (!outcome.ok) return outcome;
  return with_filing(std::move(outcome), file(app, store, owner, stop));
}

}  // namespace ovel::scheduler
