// The founder's own addresses and the direction of a message.
#include "noise/owner.h"

#include <algorithm>

#include "text/unicode.h"

namespace ovel::noise {

// Stored and looked-up addresses both pass through here, so add and is_me can compare plain
// strings.
std::string normalise_address(std::string_view address) {
  return text::to_lower(text::trim(address));
}

Owner::Owner(std::initializer_list<std::string_view> addresses) {
  for (std::string_view address : addresses) add(address);
}

void Owner::add(std::string_view address) {
  std::string normal = normalise_address(address);
  // An owner given only blank entries therefore stays empty, and direction then returns none.
  if (normal.empty()) return;
  if (std::ranges::find(addresses_, normal) != addresses_.end()) return;
  addresses_.push_back(std::move(normal));
}

bool Owner::is_me(std::string_view address) const {
  if (addresses_.empty()) return false;
  const std::string normal = normalise_address(address);
  if (normal.empty()) return false;
  return std::ranges::find(addresses_, normal) != addresses_.end();
}

std::string_view as_str(Direction direction) {
  switch (direction) {
    case Direction::In: return "in";
    case Direction::Out: return "out";
    case Direction::Draft: return "draft";
    case Direction::Unknown: return "unknown";
  }
  // Reached only by a value cast from a number outside the enumerators.
  return "unknown";
}

std::optional<Direction> parse_direction(std::string_view text) {
  // The long forms are read but not written back: "inbound" becomes In, which as_str gives as
  // "in".
  if (text == "in" || text == "inbound") return Direction::In;
  if (text == "out" || text == "outbound") return Direction::Out;
  if (text == "draft") return Direction::Draft;
  if (text == "unknown") return Direction::Unknown;
  return std::nullopt;
}

std::optional<Direction> direction(std::string_view from, const Owner& owner) {
  // Tested first because is_me is false for an empty owner, which would turn every message into
  // In.
  if (owner.addresses().empty()) return std::nullopt;
  // A blank sender counts as In.
  return owner.is_me(from) ? Direction::Out : Direction::In;
}

}  // namespace ovel::noise
