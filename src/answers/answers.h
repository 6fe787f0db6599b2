// Local answers: a chat question answered straight from the index, without
// a model, or declined so that the chat asks one.
//
// This is the seam the chat's local-answer command calls. Until the
// question parser and the executor are here it declines every question: a
// declined question is no failure, and the chat goes on to a model exactly
// as it will for a question no rule recognises.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/json.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::answers {

// One thing an answer rests on: a message, a thread or a ledger entry.
struct Source {
  std::string kind;
  std::string id;
  std::string label;
  std::optional<std::string> when;

  friend bool operator==(const Source&, const Source&) = default;
};

struct LocalAnswer {
  std::string kind;       // the answering intent's name
  std::string text;       // Markdown, as the chat shows it
  std::string summary;    // one plain line restating the result
  std::vector<Source> sources;
  std::string exactness;  // "exact" or "approximate"

  friend bool operator==(const LocalAnswer&, const LocalAnswer&) = default;
};

// {"kind","id","label","when"} and {"kind","text","summary","sources",
// "exactness"}, every key present, an absent `when` as null.
void to_json(text::Json& j, const Source& s);
void to_json(text::Json& j, const LocalAnswer& a);

// The answer to `question` from the index, as of `now` (the founder's local
// date and time, with its offset); none when the question is declined or
// nothing answers it; a failure is the sentence of the read that failed.
[[nodiscard]] Result<std::optional<LocalAnswer>> try_answer(store::Store& store, std::string_view question,
                                                            const text::LocalTime& now);

}  // namespace ovel::answers
