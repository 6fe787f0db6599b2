// The gap run (see generate.h).
#include "gaps/generate.h"

#include <optional>
#include <string>

#include <fmt/format.h>

#include "gaps/sentences.h"
#include "memory/memory.h"
#include "store/assistant/founder_memory.h"
#include "store/assistant/gaps.h"
#include "text/unicode.h"

namespace ovel::gaps {
namespace {

// A display name of blanks names no one: the sender is asked about by
// address, as one without a name.
std::optional<std::string_view> name_of(const Candidate& c) {
  if (!c.name || text::trim(*c.name).empty()) return std::nullopt;
  return *c.name;
}

}  // namespace

Result<GapReport> generate(store::Store& store, const text::AccountId& account, const noise::Owner& owner,
                           std::stop_token stop) {
  auto candidates = store::gap_candidates(store, account, owner, stop);
  if (!candidates) return fail(std::move(candidates.error()));

  GapReport report;
  for (const Candidate& c : *candidates) {
    if (c.conversations < kMinConversations) continue;
    const auto name = name_of(c);
    if (name) {
      // A name that forms no address (".." or a path with an empty part) is
      // no reason to stay silent: it is asked about as it is.
      if (auto path = memory::normalise_path(memory::Namespace::people, *name)) {
        auto known = store::memory_entry(store, account, *path);
        if (!known) return fail(std::move(known.error()));
        if (*known) {
          ++report.considered;
          ++report.already_known;
          continue;
        }
      }
    }
    const std::string question = fmt::format(fmt::runtime(sentence::kWhoIs), name.value_or(c.address));
    if (auto id = store::put_gap(store, account, c.address, question); !id) return fail(std::move(id.error()));
    ++report.considered;
    ++report.raised;
  }
  return report;
}

}  // namespace ovel::gaps
