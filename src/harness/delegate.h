// The `delegate` tool: a turn hands one self-contained piece of work to a
// helper that starts from a blank conversation with tools of its own (never
// more than the delegating agent's, never `delegate`), runs the same loop to
// its end, and gives back only its final answer. The founder approves each
// delegation first; nothing the helper streams reaches the window.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "harness/turn.h"
#include "text/json.h"
#include "tools/outcome.h"

namespace ovel::harness::delegate {

inline constexpr std::chrono::seconds kApprovalWait{300};

// The tool's schema, in the form of the other tool schemas.
text::Json schema();

// The delegation arm of the loop, for a call named exactly "delegate" while
// delegation is on. Never fails: every failure is a refused outcome.
tools::Outcome run_delegated(const turn::TurnContext& cx, const tools::ToolContext& tc, const Events& events,
                             const text::Json& arguments);

// The first line (up to a line feed, a CR before it dropped), trimmed; a line
// longer than 120 characters becomes its first 117 and "…".
std::string first_line(std::string_view text);

// The outcome of a refusal: "Error: {reason}", the reason as summary, ok false.
tools::Outcome refused(std::string_view reason);

// How long an approval is waited for; tests shorten it while this lives.
std::chrono::milliseconds approval_wait();
class ScopedApprovalWait {
 public:
  explicit ScopedApprovalWait(std::chrono::milliseconds limit);
  ~ScopedApprovalWait();
  ScopedApprovalWait(const ScopedApprovalWait&) = delete;
  ScopedApprovalWait& operator=(const ScopedApprovalWait&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

}  // namespace ovel::harness::delegate
