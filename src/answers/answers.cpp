// The front of the local answers: parse, execute, and one telemetry fact per
// question (see answers.h).
#include "answers/answers.h"

#include <chrono>

#include "answers/execute.h"
#include "intent/parse.h"
#include "rt/clock.h"
#include "telemetry/run.h"

namespace ovel::answers {

// Takes a chat question to a local answer, or to a decline that leaves it to a model. try_answer
// parses the question against the founder's local day, hands the intent to the executor, and
// records the outcome with a telemetry fact; to_json gives the answer its wire form.
void to_json(text::Json& j, const LocalAnswer& a) {
  j = text::Json::object();
  j["kind"] = a.kind;
  j["text"] = a.text;
  j["summary"] = a.summary;
  j["sources"] = a.sources;
  j["exactness"] = a.exactness;
}

Result<std::optional<LocalAnswer>> try_answer(store::Store& store, std::string_view question, text::Instant now,
                                              const date::time_zone& zone) {
  using telemetry::Event;
  using telemetry::Name;
  const rt::Monotonic start = rt::clock().monotonic();
  const intent::Parsed parsed = intent::parse(question, execute::local_day(now, zone));
  if (!parsed) {
    telemetry::record(store, Event::unanswered, Name::of(intent::word(parsed.error())), 1);
    return std::optional<LocalAnswer>{};
  }
  auto answered = execute::execute(store, *parsed, now, zone);
  // Covers parsing as well as execution, since `start` is taken before the parse.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(rt::clock().monotonic() - start).count();
  if (!answered) return answered;
  if (!*answered) {
    telemetry::record(store, Event::unanswered, Name::of(intent::name(*parsed)), 1, ms);
    return answered;
  }
  const LocalAnswer& a = **answered;
  // Filed under the answer's kind, not the intent's name, so a question with several matching
  // people counts as answered, under "person_ambiguous".
  telemetry::record(store, Event::answered, Name::of(a.kind), static_cast<std::int64_t>(a.sources.size()), ms);
  return answered;
}

}  // namespace ovel::answers
