// The progress a pass over conversation chains (summarise, triage) reports
// while it runs: it starts over so many chains, finishes one, passes one
// over, meets trouble on one, and ends with its report. One vocabulary for
// every such pass; each brings its own chain step and report.
//
// An event is written as one JSON object whose first key is "kind"
// ("started", "chain", "skipped", "trouble", "done"), then the kind's
// members in field order: a chain step's as its pass writes them, the
// closing report under "report" (text::Json of the report).
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "text/json.h"

namespace ovel::activity::progress {

struct Started {  // once, before the first chain
  std::uint64_t chains = 0;
};
struct Skipped {  // a chain passed over, and why
  std::string id;
  std::string why;
};
struct Trouble {  // a chain whose work failed, and the sentence
  std::string id;
  std::string message;
};
template <class Report>
struct Done {  // once, at the end
  Report report;
};

template <class Chain, class Report>
using Event = std::variant<Started, Chain, Skipped, Trouble, Done<Report>>;

// The event's JSON object; `chain_members(j, step)` adds a chain step's
// members after its "kind".
template <class Chain, class Report, class ChainMembers>
void write(text::Json& j, const Event<Chain, Report>& e, ChainMembers chain_members) {
  j = text::Json::object();
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Started>) {
          j["kind"] = "started";
          j["chains"] = v.chains;
        } else if constexpr (std::is_same_v<T, Chain>) {
          j["kind"] = "chain";
          chain_members(j, v);
        } else if constexpr (std::is_same_v<T, Skipped>) {
          j["kind"] = "skipped";
          j["id"] = v.id;
          j["why"] = v.why;
        } else if constexpr (std::is_same_v<T, Trouble>) {
          j["kind"] = "trouble";
          j["id"] = v.id;
          j["message"] = v.message;
        } else {
          j["kind"] = "done";
          j["report"] = text::Json(v.report);
        }
      },
      e);
}

}  // namespace ovel::activity::progress
