// The activity registry: the process-wide list of background work running
// right now, so that the window can show what Ovel is doing this moment.
//
// A piece of work registers itself with begin() and keeps the Guard while it
// runs; it names the item it is on and its progress through the guard, and
// dropping the guard (finished, failed or stopped) removes its entry. now()
// answers a copy of the list, newest first. Any thread may call anything at
// any time; the registry's lock is held only for the list operation itself.
// Nothing here fails: a registry whose lock was left unusable registers
// nothing and answers an empty list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/json.h"

namespace ovel::activity {

// One running piece of work.
struct Doing {
  std::string pass;                    // the background pass's key: "mail", "summarise", "triage"
  std::string what;                    // "Checking for new mail", "Summarising", "Reading"
  std::optional<std::string> subject;  // the item it is on now
  std::optional<std::string> model;    // the model it uses
  std::optional<std::pair<std::uint64_t, std::uint64_t>> step;  // item n of total, from 1
  std::string since;  // RFC 3339 UTC with milliseconds: when it began or moved to its item

  friend bool operator==(const Doing&, const Doing&) = default;
};

// {"pass","what","subject","model","step","since"} in that order; absent
// values are null, a step is [n, total].
void to_json(text::Json& j, const Doing& d);

// The handle of one entry. Not copyable; dropping it removes the entry.
class [[nodiscard]] Guard {
 public:
  Guard(Guard&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Guard& operator=(Guard&& other) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

  // The work moved to a new item: its subject (none clears it), its step,
  // and `since` restarts now.
  void on(std::optional<std::string_view> subject, std::uint64_t n, std::uint64_t total) const;
  // Progress within the same item: the step only.
  void step(std::uint64_t n, std::uint64_t total) const;

  std::uint64_t id() const { return id_; }

 private:
  explicit Guard(std::uint64_t id) : id_(id) {}
  friend Guard begin(std::string_view, std::string_view, std::optional<std::string_view>,
                     std::optional<std::string_view>);

  std::uint64_t id_ = 0;  // 0: moved from, owns no entry
};

// Registers the work with no step and `since` now, under the next id (from
// 1, never reused).
Guard begin(std::string_view pass, std::string_view what, std::optional<std::string_view> subject = std::nullopt,
            std::optional<std::string_view> model = std::nullopt);

// A copy of the entries, newest first.
std::vector<Doing> now();

}  // namespace ovel::activity
