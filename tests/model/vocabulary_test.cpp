// The routes: their names, written alone or in lists, and read back only
// from exactly those names.
#include "model/vocabulary.h"

#include <gtest/gtest.h>

#include <vector>

#include "text/json.h"

namespace ovel::model {
namespace {

using text::Json;

// Walks the list of routes, so one added there is checked both as a plain name and through JSON
// without a change here.
TEST(Route, NamesReadBackExactly) {
  for (Route r : kRoutes) {
    EXPECT_EQ(parse_route(route_name(r)).value(), r);
    EXPECT_EQ(text::from_json<Route>(Json(r)).value(), r);
  }
  EXPECT_EQ(text::dump_json(Json(std::vector<Route>{Route::openai, Route::local, Route::ovel})),
            R"(["openai","local","ovel"])");
  EXPECT_EQ(text::dump_json(Json{{"route", Route::claude}}), R"({"route":"claude"})");
}

TEST(Route, AnythingElseIsRefusedNamingTheFour) {
  // Near misses show that names are neither trimmed nor folded to lower case, and that an empty
  // name picks no default.
  for (const char* name : {"Local", "OVEL", "default", "", " local", "gpt"}) {
    auto r = parse_route(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(),
              fmt::format("unknown variant `{}`, expected one of `local`, `claude`, `ovel`, `openai`", name));
  }
  // A number is refused for its type, before names come into it. Inside a list the error also
  // gives the position, counted from zero: "local" passes at 0 and "Claude" fails at 1.
  EXPECT_EQ(text::from_json<Route>(Json(1)).error(), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(text::read_json<std::vector<Route>>(R"(["local","Claude"])").error(),
            "unknown variant `Claude`, expected one of `local`, `claude`, `ovel`, `openai` (at [1])");
}

}  // namespace
}  // namespace ovel::model
