// Who the founder is, and which way a message went.
//
// An Owner is built once per piece of work from the founder's addresses and
// passed down; it is immutable and may be shared between threads.
#pragma once

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

namespace ovel::noise {

// Addresses are compared after trimming Unicode white space and full Unicode
// lower-casing ("ΣΑΣ@x" is "σας@x"); nothing else is stripped, so a display
// name, angle brackets or a "+tag" make an address differ.
std::string normalise_address(std::string_view address);

class Owner {
 public:
  // No addresses: every address is someone else's, and no direction can be told.
  Owner() = default;

  // Keeps each address normalised, in the order of its first appearance;
  // blank entries and repeats are dropped.
  Owner(std::initializer_list<std::string_view> addresses);

  template <std::ranges::input_range R>
  requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view>
  explicit Owner(R&& addresses) {
    for (auto&& address : addresses) add(std::string_view(address));
  }

  // Whether `address`, normalised, is one of the founder's. A blank address
  // is nobody's.
  bool is_me(std::string_view address) const;

  // Trimmed, lower-case, non-empty, distinct, in first-seen order.
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  void add(std::string_view address);

  std::vector<std::string> addresses_;
};

enum class Direction : std::uint8_t { In = 0, Out = 1, Draft = 2, Unknown = 3 };

// "in", "out", "draft" or "unknown": the form the index stores.
std::string_view as_str(Direction direction);

// Reads a stored or delivered direction. The mail sources write "inbound" and
// "outbound", the index its own four forms; the text is compared exactly and
// case-sensitively, untrimmed. Any other text is none.
std::optional<Direction> parse_direction(std::string_view text);

// The direction of a message from `from` as seen by `owner`: Out when the
// founder sent it, In otherwise; none when the owner has no addresses.
// Never Draft or Unknown.
std::optional<Direction> direction(std::string_view from, const Owner& owner);

}  // namespace ovel::noise
