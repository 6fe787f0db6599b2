// Local answers: a chat question answered straight from the index, without
// a model, or declined so that the chat asks one.
//
// The question is read into an intent (or refused) by the parser, the
// executor answers the intent from the index, and one telemetry fact records
// how the question went. A declined question is no failure: the chat goes on
// to a model exactly as it does for a question no rule recognises.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/stream_event.h"
#include "store/store.h"
#include "text/json.h"
#include "text/result.h"
#include "text/time.h"

namespace date {
class time_zone;
}

namespace ovel::answers {

// One thing an answer rests on: a message, a thread or a ledger entry.
using Source = tools::Source;

struct LocalAnswer {
  std::string kind;       // the answering intent's name, or "person_ambiguous"
  std::string text;       // Markdown, as the chat shows it
  std::string summary;    // one plain line restating the result
  std::vector<Source> sources;
  std::string exactness = "exact";  // "exact" or "approximate"

  friend bool operator==(const LocalAnswer&, const LocalAnswer&) = default;
};

// {"kind","text","summary","sources","exactness"}, every key present.
void to_json(text::Json& j, const LocalAnswer& a);

// The answer to `question` from the index, as of `now` in the founder's
// zone; none when the question is declined or nothing answers it; a failure
// is the sentence of the read that failed, and then no fact is recorded.
// Blocks on the caller's thread; takes no lock of its own.
[[nodiscard]] Result<std::optional<LocalAnswer>> try_answer(store::Store& store, std::string_view question,
                                                            text::Instant now, const date::time_zone& zone);

}  // namespace ovel::answers
