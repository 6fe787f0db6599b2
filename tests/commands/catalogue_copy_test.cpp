// The front end carries its own copy of the model catalogue for its pickers;
// it must list the same rows, in the same order, as the program answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "commands/model_catalogue.h"
#include "text/json.h"

namespace ovel::commands {
namespace {

TEST(ModelCatalogue, TheFrontEndsCopyHasTheSameRowsInTheSameOrder) {
  const auto path = std::filesystem::path(OVEL_SOURCE_DIR) / "frontend/src/agents/catalogue.json";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto copy = text::parse_json(text);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(text::dump_json(*copy), text::dump_json(catalogue_json()));
}

}  // namespace
}  // namespace ovel::commands
