// The stored baton's reading (see row.h).
#include "quests/row.h"

#include "text/json_record.h"

namespace ovel::quests {

std::optional<agent_run::Baton> baton_from_text(const std::optional<std::string>& json) {
  if (!json) return std::nullopt;
  auto baton = text::read_json<agent_run::Baton>(*json);
  if (!baton) return std::nullopt;
  return std::move(*baton);
}

}  // namespace ovel::quests
