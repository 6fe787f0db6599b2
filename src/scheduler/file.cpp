// The filing run of the triage pass (see file.h).
#include "scheduler/file.h"


#include <fmt/format.h>

#include "app/auth_state.h"
#include "app/command_table.h"
#include "filing_run/cloud_desk.h"
#include "filing_run/run.h"
#include "hosts/hosts.h"
#include "rt/clock.h"
#include "store/mail/accounts.h"

namespace ovel::scheduler {

// Runs the filing step for the mail account when the mode allows it, and joins what it said to the
// triage outcome. An empty optional from file makes with_filing return the outcome unchanged.
std::optional<std::string> file(app::Application& app, store::Store& store, const noise::Owner& owner,
                                std::stop_token stop) {
  if (hosts::local_only()) return std::nullopt;
  auto account = store::mail_account(store);
  // An unreadable account ends the run silently, just as a missing one does.
  if (!account || !*account) return std::nullopt;
  auto auth = app.state().required<app::AuthState>(app::Injected::AuthState);
  // auth stays in scope for the whole step, since the desk is built on the object it points to.
  filing::Cloud desk(*auth);
  std::string said = filing::step(store, desk, text::AccountId(**account), owner, rt::clock().now(), stop);
  if (said.empty()) return std::nullopt;
  return said;
}

PassOutcome with_filing(PassOutcome outcome, const std::optional<std::string>& filed) {
  if (filed) outcome.said = fmt::format("{} \u00b7 {}", outcome.said, *filed);
  return outcome;
}

}  // namespace ovel::scheduler
