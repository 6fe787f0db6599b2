// Identifiers that cannot be passed for one another.
//
// An obligation id, a chain id and an account id are all text, and a call
// such as mark_promoted(obligation, task) with its two texts swapped compiles
// and quietly writes the wrong row. `Id<Tag>` wraps the text so that each kind
// of id is its own type: made only on purpose (explicit construction), never
// converted back implicitly, compared and hashed like the text, and written to
// JSON as the plain string. Code that binds an id into SQL or formats it asks
// for view() or str().
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace ovel::text {

template <class Tag>
class Id {
 public:
  Id() = default;
  explicit Id(std::string value) : value_(std::move(value)) {}
  explicit Id(std::string_view value) : value_(value) {}
  explicit Id(const char* value) : value_(value) {}

  const std::string& str() const& { return value_; }
  std::string str() && { return std::move(value_); }
  std::string_view view() const { return value_; }
  bool empty() const { return value_.empty(); }

  friend bool operator==(const Id&, const Id&) = default;
  friend std::strong_ordering operator<=>(const Id& a, const Id& b) { return a.value_ <=> b.value_; }

  // nlohmann's hooks, found by argument-dependent lookup.
  template <class J>
  friend void to_json(J& j, const Id& id) {
    j = id.value_;
  }
  template <class J>
  friend void from_json(const J& j, Id& id) {
    id.value_ = j.template get<std::string>();
  }

 private:
  std::string value_;
};

// The ids of the ledger and of the mail it is read from.
using ObligationId = Id<struct ObligationTag>;  // obligations.id, its fingerprint
using ChainId = Id<struct ChainTag>;            // chains.id
using AccountId = Id<struct AccountTag>;        // the account namespace of mail, chains and obligations

}  // namespace ovel::text

template <class Tag>
struct std::hash<ovel::text::Id<Tag>> {
  std::size_t operator()(const ovel::text::Id<Tag>& id) const noexcept {
    return std::hash<std::string_view>{}(id.view());
  }
};
