// The index guard of the index commands.
#include "commands/index_guard.h"

#include <string>

#include "store/sentences.h"

namespace ovel::commands {

Result<store::Store*> index_store(const app::Call& call) {
  auto index = call.state<store::Index>(app::Injected::Index);
  if (!index) return fail(std::string(store::sentence::kNeverOpened));
  return index->store();
}

}  // namespace ovel::commands
