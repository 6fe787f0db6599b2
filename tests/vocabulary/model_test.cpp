// The routes: their names, written alone or in lists, and read back only
// from exactly those names; the route picker's readiness record and the text
// form of a failure.
#include "vocabulary/model.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/json.h"

namespace ovel::model {
namespace {

using text::Json;

TEST(Route, NamesReadBackExactly) {
  // Each route goes through both readers, the plain name and the JSON string, so the two cannot
  // drift apart for a route in kRoutes.
  for (Route r : kRoutes) {
    EXPECT_EQ(parse_route(route_name(r)).value(), r);
    EXPECT_EQ(text::from_json<Route>(Json(r)).value(), r);
  }
  // The list is written in the order given, which differs here from the order in which the refusal
  // names the routes.
  EXPECT_EQ(text::dump_json(Json(std::vector<Route>{Route::openai, Route::local, Route::ovel})),
            R"(["openai","local","ovel"])");
  EXPECT_EQ(text::dump_json(Json{{"route", Route::claude}}), R"({"route":"claude"})");
}

TEST(Route, AnythingElseIsRefusedNamingTheFour) {
  // "Local" and " local" show that case is not folded and spaces are not trimmed; "default" and
  // the empty name show that no route is assumed.
  for (const char* name : {"Local", "OVEL", "default", "", " local", "gpt"}) {
    auto r = parse_route(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(),
              fmt::format("unknown variant `{}`, expected one of `local`, `claude`, `ovel`, `openai`", name));
  }
  // A value of the wrong JSON type is refused for its type, before any name is compared.
  EXPECT_EQ(text::from_json<Route>(Json(1)).error(), "invalid type: integer `1`, expected a string");
  // Inside a list the message also gives the position, counted from zero: "Claude" is the second
  // entry, so [1].
  EXPECT_EQ(text::read_json<std::vector<Route>>(R"(["local","Claude"])").error(),
            "unknown variant `Claude`, expected one of `local`, `claude`, `ovel`, `openai` (at [1])");
}

TEST(Availability, WritesEveryKeyInOrderWithWhyNullWhenReady) {
  // The whole text is compared, so a changed key order or a dropped null fails here.
  EXPECT_EQ(text::dump_json(text::to_json(Availability{Route::local, true, std::nullopt, {"gemma3:4b", "qwen3:8b"}})),
            R"({"route":"local","ready":true,"why":null,"models":["gemma3:4b","qwen3:8b"]})");
  const Availability down{Route::ovel, false, "Sign in to use Ovel AI.", {}};
  const std::string written = text::dump_json(text::to_json(down));
  EXPECT_EQ(written, R"({"route":"ovel","ready":false,"why":"Sign in to use Ovel AI.","models":[]})");
  // Reading back must restore the reason and the empty model list as well as the route.
  EXPECT_EQ(text::read_json<Availability>(written).value(), down);
}

TEST(ModelError, TextFormIsTheSentenceAlone) {
  const ModelError e = ModelError::unavailable("Ollama is not answering at http://127.0.0.1:11434.");
  EXPECT_EQ(e.kind, ModelError::Kind::Unavailable);
  EXPECT_EQ(fmt::format("{}", e), "Ollama is not answering at http://127.0.0.1:11434.");
  // The kind is not part of the text, so code that needs to tell failures apart has to look at
  // `kind`.
  EXPECT_EQ(e.text(), e.message);
  EXPECT_EQ(fmt::format("{}", ModelError::empty("qwen3:8b returned nothing")), "qwen3:8b returned nothing");
}

}  // namespace
}  // namespace ovel::model
