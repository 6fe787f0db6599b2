// The index guard of the index commands.
#include "commands/index_guard.h"

namespace ovel::commands {

Result<store::Store*> index_store(const app::Call& call) {
  auto index = call.state<store::Index>(app::Injected::Index);
  if (!index) return fail("the local index was never opened");
  return index->store();
}

}  // namespace ovel::commands
