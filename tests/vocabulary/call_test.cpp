// The arguments a model wrote, as the value a tool is handed.
#include "vocabulary/call.h"

#include <gtest/gtest.h>

namespace ovel::harness::stream {
namespace {

using text::Json;

TEST(NormaliseArgs, StringsAreReadAsJsonTextAndNullOrUnreadableIsAnEmptyObject) {
  struct Case {
    Json in;
    Json out;
  };
  const Case cases[] = {
      {nullptr, Json::object()},
      {"{\"q\":\"x\"}", Json{{"q", "x"}}},
      {"[1,2]", Json::array({1, 2})},  // whatever the text holds, not only objects
      {"7", 7},
      {"\"s\"", "s"},
      {"not json", Json::object()},
      {"{\"a\":1,\"a\":2}", Json::object()},  // a repeated key does not read
      {"", Json::object()},
      {Json::array({1}), Json::array({1})},  // other values as they are
      {Json{{"k", nullptr}}, Json{{"k", nullptr}}},
      {false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(normalise_args(c.in), c.out) << c.in.dump();
}

}  // namespace
}  // namespace ovel::harness::stream
