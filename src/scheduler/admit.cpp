// Admission before each pass of the loop (see admit.h).
#include "scheduler/admit.h"

#include "budget/vocabulary.h"
#include "providers/actions.h"
#include "providers/routing.h"
#include "rt/clock.h"
#include "store/index.h"

namespace ovel::scheduler {

// Lets through the passes that need no budget decision and hands the rest to budget::admit, with
// the open store, the caller's budget memory, the power reading and the present time.
Admission admit(app::Application& app, Pass pass, budget::Memory& memory) {
  const budget::Kind kind = budget::kind_of(key(pass));
  if (kind == budget::Kind::free) return Admission{};
  auto index = app.state().get<store::Index>(app::Injected::Index);
  if (!index) return Admission{};
  auto store = index->store();
  if (!store) return Admission{};
  // The route is read for a brief alone; one routed to the local model falls through to the
  // budget.
  if (kind == budget::Kind::brief && providers::action_route(**store, providers::Action::brief) != model::Route::local)
    return Admission{};
  return budget::admit(**store, memory, key(pass), seams()->power(), rt::clock().now());
}

}  // namespace ovel::scheduler
