// The defaults of the mailbox source interface: nothing to refresh.
#include "ingest/source.h"

namespace ovel::ingest {

Result<std::optional<FlagRefresh>> MailSource::refresh_flags(std::string_view, const std::optional<std::string>&,
                                                             std::stop_token) {
  return std::nullopt;
}

Result<std::optional<ListMarkRefresh>> MailSource::refresh_list_marks(std::string_view,
                                                                      const std::optional<std::string>&,
                                                                      std::stop_token) {
  return std::nullopt;
}

MailSource::Place MailSource::place(std::string_view) const { return {}; }

}  // namespace ovel::ingest
