// The dispatch table and the index step (see dispatch.h).
#include "scheduler/dispatch.h"


#include "app/command_table.h"
#include "scheduler/age.h"
#include "scheduler/brief.h"
#include "scheduler/chain.h"
#include "scheduler/eras.h"
#include "scheduler/gensync.h"
#include "scheduler/mail.h"
#include "scheduler/notify.h"
#include "scheduler/prepare.h"
#include "scheduler/quest.h"
#include "scheduler/sentences.h"
#include "scheduler/summarise.h"
#include "scheduler/triage.h"
#include "scheduler/verify.h"
#include "store/index.h"

namespace ovel::scheduler {

// Ties each pass to the function that does its work and gives those functions their common way to
// the store. age, brief and chain call index_step before anything else, and eras reaches it
// through account_model_step.
std::array<Body, kPassCount> default_bodies() {
  std::array<Body, kPassCount> bodies;
  // index_of picks the row, so these lines may stand in any order; a pass assigned twice would
  // keep the later body.
  bodies[index_of(Pass::mail)] = mail;
  bodies[index_of(Pass::summarise)] = summarise;
  bodies[index_of(Pass::triage)] = triage;
  bodies[index_of(Pass::verify)] = verify;
  bodies[index_of(Pass::eras)] = eras;
  bodies[index_of(Pass::prepare)] = prepare;
  bodies[index_of(Pass::gensync)] = gensync;
  bodies[index_of(Pass::age)] = age;
  bodies[index_of(Pass::chain)] = chain;
  bodies[index_of(Pass::brief)] = brief;
  bodies[index_of(Pass::notify)] = notify;
  bodies[index_of(Pass::quest)] = quest;
  return bodies;
}

Result<store::Store*> index_step(app::Application& app) {
  // A missing Index throws here, while one that did not open comes back below as a failure the
  // pass can report.
  auto index = app.state().required<store::Index>(app::Injected::Index);
  auto store = index->store();
  if (!store) return fail(std::string(sentence::kNoIndex));
  return *store;
}

}  // namespace ovel::scheduler
