// The sync pass's body (see gensync.h).
#include "scheduler/gensync.h"


#include "app/auth_state.h"
#include "gensync/pass.h"
#include "gensync/sentences.h"
#include "hosts/hosts.h"
#include "scheduler/dispatch.h"

namespace ovel::scheduler {

// Each early return comes before the pass, so only a run that really took place reaches record.
PassOutcome gensync(app::Application& app, const RunContext& /*context*/, std::stop_token stop) {
  namespace sentence = ovel::gensync::sentence;
  if (hosts::local_only()) return did(std::string(sentence::kLocalOnly));
  auto opened = index_step(app);
  if (!opened) return declined(std::move(opened.error()));
  // The first star unwraps the checked result, the second the pointer it holds.
  store::Store& store = **opened;
  switch (seams()->session()) {
    case SessionRead::failed:
      return declined(std::string(sentence::kKeychainLocked));
    case SessionRead::none:
      return did(std::string(sentence::kNotSignedIn));
    // The only case that goes on to the pass.
    case SessionRead::stored:
      break;
  }
  auto auth = app.state().required<app::AuthState>(app::Injected::AuthState);

  const ovel::gensync::SyncRun run = ovel::gensync::pass(*auth, store, stop);
  // A run with trouble is recorded too.
  ovel::gensync::record(store, run, stop);
  const bool ok = !run.trouble;
  // Trouble with more left gives more = false, so a failed run does not ask for the loop's 30 s
  // spacing.
  return PassOutcome{.said = run.says(), .ok = ok, .more = ok && run.more};
}

}  // namespace ovel::scheduler
