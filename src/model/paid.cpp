// The paid routes' entry. The module that calls the founder's own Anthropic
// and OpenAI accounts replaces this file; until it is built in, both routes
// are Unavailable and send nothing.
#include <fmt/format.h>

#include "model/local.h"
#include "model/sentences.h"

namespace ovel::model {

Answer paid(const Request&, Route route, std::stop_token) {
  return std::unexpected(ModelError::unavailable(fmt::format(fmt::runtime(sentence::kPaidNotBuilt), route_name(route))));
}

}  // namespace ovel::model
