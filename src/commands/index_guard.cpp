// The index guard of the index commands.
#include "commands/index_guard.h"

namespace ovel::commands {

Result<store::Store*> index_store(const app::Call& call) { return call.index().store(); }

}  // namespace ovel::commands
