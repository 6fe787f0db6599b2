// How much of a conversation is test mail: a service's test, sandbox or
// simulation mode tags the subject ("[TEST] Payment received"), and a chain
// made only of such mail is not a real conversation.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

struct SimulationCount {
  std::uint64_t simulated = 0;  // messages whose subject noise::simulated marks
  std::uint64_t messages = 0;   // messages in the chain

  friend bool operator==(const SimulationCount&, const SimulationCount&) = default;
};

// For each chain id given, its two counts; a chain with no messages is
// (0, 0) and an id given twice has one entry. Every account's chains count.
// Any failure, reading a chain's subjects included, fails the whole call:
// a count cut short would pass a chain of test mail off as a real one.
[[nodiscard]] Result<std::map<std::string, SimulationCount>> simulation_counts(Store& store,
                                                                               std::span<const std::string> chain_ids);

}  // namespace ovel::store
