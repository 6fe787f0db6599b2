// The defaults of the mailbox source interface: nothing to refresh, no place
// known, and every failed body the server's.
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

MailSource::Fault MailSource::body_fault() const { return Fault::server; }

}  // namespace ovel::ingest
