/*
 * Turns routes into their JSON names and back.
 */
#include "model/vocabulary.h"

#include <string>

namespace ovel::model {

std::string_view route_name(Route route) {
  // The enum value is the index, so both orders must match.
  return json_variant_names(text::Tag<Route>{}).at(static_cast<std::size_t>(route));
}

Result<Route> parse_route(std::string_view name) {
  return text::from_json<Route>(text::Json(std::string(name)));
}

}  // namespace ovel::model
