// Building outcomes and message citations.
#include "tools/outcome.h"

#include <fmt/format.h>

#include "tools/sentences.h"

namespace ovel::tools {

// Builds the records that tool handlers return: err for refusals and failures, done for results,
// and message_source for citing a stored message. Handlers fill no fields themselves, so ok and
// the error prefix stay consistent.
Outcome Outcome::err(std::string_view sentence) {
  Outcome o;
  o.text = fmt::format("Error: {}", sentence);
  o.summary = std::string(sentence);
  o.ok = false;
  return o;
}

Outcome Outcome::done(std::string text, std::string summary, std::vector<Source> sources) {
  Outcome o;
  o.text = std::move(text);
  o.summary = std::move(summary);
  o.sources = std::move(sources);
  o.ok = true;
  return o;
}

Source message_source(const store::StoredMessage& message) {
  return Source{"message", message.id, message.subject ? *message.subject : std::string(kNoSubject),
                message.received_at};
}

}  // namespace ovel::tools
