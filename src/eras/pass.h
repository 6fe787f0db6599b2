// The eras pass: places summarised conversations into the founder's phases
// of work. Each run offers the local model a few conversations it has not
// judged at their current summary, with the phases the mailbox already has;
// the model puts each one in an existing phase, in a new one it defines, or
// in none. The answer is read defensively and written in one transaction.
//
// A conversation is judged on its stored three-line summary, never on its
// messages. One linked to an era is never offered again; one judged without
// an era comes back when its summary moves on. No store hold spans the model
// call.
//
//   auto y = eras::run(store, account, base, model, stop);
//   if (!y) ...                        // the error's text
//   else if (y->offered == 0) ...      // nothing new to place
//   else if (!y->applied) ...          // the answer could not be read
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "eras/eras.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::eras {

// Conversations offered per run; a run that offered this many asks for
// another soon.
inline constexpr std::size_t kOffered = 8;
// Existing eras shown to the model.
inline constexpr std::size_t kExistingShown = 40;

// The system prompt of every eras call.
extern const std::string_view kErasSystemPrompt;

// One conversation offered to the model.
struct Offered {
  std::string id;
  std::string title;  // "(no subject)" when the chain has none
  std::optional<std::string> first_message_at;
  std::optional<std::string> last_message_at;
  std::string summary;  // never blank
  std::optional<std::string> summary_through_at;

  friend bool operator==(const Offered&, const Offered&) = default;
};

// A new era the model defined; subject at most 80 characters, title 120,
// summary 400 (absent when empty).
struct Proposed {
  std::string kind;
  std::string subject;
  std::string title;
  std::optional<std::string> summary;

  friend bool operator==(const Proposed&, const Proposed&) = default;
};

// Where one conversation goes.
struct Unplaced {
  friend bool operator==(const Unplaced&, const Unplaced&) = default;
};
struct Existing {
  std::string era_id;
  friend bool operator==(const Existing&, const Existing&) = default;
};
struct New {
  std::size_t index = 0;  // into Plan::fresh
  friend bool operator==(const New&, const New&) = default;
};
using Placement = std::variant<Unplaced, Existing, New>;

struct NewEra {
  Proposed proposed;
  std::optional<std::string> follows_id;  // an ended era of the same subject
  friend bool operator==(const NewEra&, const NewEra&) = default;
};

struct Placed {
  std::string chain_id;
  Placement placement;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// What an answer comes to: the new eras at least one placement refers to, in
// the model's order, and one placement per offered conversation, in offered
// order.
struct Plan {
  std::vector<NewEra> fresh;
  std::vector<Placed> placements;
  friend bool operator==(const Plan&, const Plan&) = default;
};

// The counts of one apply.
struct Applied {
  std::uint64_t created = 0;
  std::uint64_t linked = 0;
  std::uint64_t unplaced = 0;
  friend bool operator==(const Applied&, const Applied&) = default;
};

// At most `limit` conversations of the mailbox to offer, newest last message
// first: summarised, linked to no era, and not judged at their current
// summary. Conversations made only of simulated mail are recorded as judged
// instead of offered.
[[nodiscard]] Result<std::vector<Offered>> pending(store::Store& store, std::string_view account, std::size_t limit,
                                                   std::stop_token stop = {});

// The user text of the eras call.
std::string build_prompt(std::span<const Offered> offered, std::span<const EraView> existing);

// The plan an answer makes against what was offered and shown, or nothing
// when the answer holds no readable JSON object. Elements that do not fit
// are skipped one by one.
std::optional<Plan> reconcile(std::string_view answer, std::span<const Offered> offered,
                              std::span<const EraView> existing);

// A new era's id: the first 32 hex digits of the SHA-256 of the mailbox,
// NUL, norm(subject), NUL, and the chain id of its first conversation.
std::string era_id(std::string_view account, std::string_view subject, std::string_view first_chain_id);

// Writes the plan in one transaction: new eras with their "inferred"
// decision (an id already there is kept as it is), the links (a conversation
// keeps the first era it was linked to) and every offered conversation as
// judged at its summary's watermark. A failure writes nothing.
[[nodiscard]] Result<Applied> apply(store::Store& store, std::string_view account, std::span<const Offered> offered,
                                    const Plan& plan, std::stop_token stop = {});

// What a run comes to: how many conversations were offered and, when the
// answer could be read, what apply wrote. offered 0: nothing to place (no
// model call); offered > 0 without `applied`: the answer could not be read
// (nothing written).
struct Yield {
  std::size_t offered = 0;
  std::optional<Applied> applied;
  friend bool operator==(const Yield&, const Yield&) = default;
};

// One run for the mailbox `account` with the local model `model` at `base`.
// Fails with the store's or the model's sentence.
[[nodiscard]] Result<Yield> run(store::Store& store, std::string_view account, std::string_view base,
                                std::string_view model, std::stop_token stop = {});

}  // namespace ovel::eras
