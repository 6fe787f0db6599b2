// The local-answer seam: declines every question for now.
#include "answers/answers.h"

namespace ovel::answers {

void to_json(text::Json& j, const Source& s) {
  j = text::Json::object();
  j["kind"] = s.kind;
  j["id"] = s.id;
  j["label"] = s.label;
  j["when"] = s.when ? text::Json(*s.when) : text::Json(nullptr);
}

void to_json(text::Json& j, const LocalAnswer& a) {
  j = text::Json::object();
  j["kind"] = a.kind;
  j["text"] = a.text;
  j["summary"] = a.summary;
  j["sources"] = a.sources;
  j["exactness"] = a.exactness;
}

Result<std::optional<LocalAnswer>> try_answer(store::Store&, std::string_view, const text::LocalTime&) {
  return std::optional<LocalAnswer>{};
}

}  // namespace ovel::answers
