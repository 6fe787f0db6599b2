// How much of the command table the program answers: prints how many of the
// 162 commands have a bound handler.
#include "main/bindings.h"

#include <cstdio>

#include <gtest/gtest.h>

#include "../app/recording_outbox.h"

namespace ovel::app {
namespace {

TEST(Bindings, HandlersBoundInTheProgram) {
  auto outbox = std::make_shared<testing::RecordingOutbox>();
  Application app(outbox, {});
  Dispatcher dispatcher(Dispatcher::Options{&app, outbox, {}});
  bind_commands(dispatcher, app);
  std::printf("commands with a bound handler: %zu of %zu\n", dispatcher.bound_count(), command_table().size());
  for (const auto& c : command_table())
    if (c.owner == "shell") {
      EXPECT_TRUE(dispatcher.bound(c.name)) << c.name;
    }
}

}  // namespace
}  // namespace ovel::app
