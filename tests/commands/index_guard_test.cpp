/*
 * Sends a malformed and a well-formed call to one small command, whose handler does nothing but
 * run the index guard, and compares the two answers. The test repeats this over an index that
 * failed to open, one that opened and one that was never opened, so the order of argument reading
 * and guard shows up in which error comes back.
 */
#include "commands/index_guard.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "../app/recording_outbox.h"
#include "app/bridge.h"

namespace ovel::commands {
namespace {

namespace fs = std::filesystem;
using app::Json;

struct IndexChains {
  static constexpr std::string_view kCommand = "index_chains";
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"limit">(&IndexChains::limit));
};

// index_chains through the bridge with a handler that only runs the guard.
Json stats_with(std::shared_ptr<store::Index> index) {
  auto outbox = std::make_shared<app::testing::RecordingOutbox>();
  app::Application app(outbox, {});
  if (index) app.state().manage(app::Injected::Index, index);
  app::Dispatcher dispatcher(app::Dispatcher::Options{&app, outbox, {}});
  dispatcher.bind<IndexChains>([](app::Call& call, IndexChains& a) -> app::Answer {
    auto s = index_store(call);
    if (!s) return app::answer_error(s.error());
    // The bound handler echoes 100 when no limit is given, so an "ok" of 100 shows that the call
    // got past the guard.
    return app::answer(a.limit.value_or(100));
  });
  app::Bridge bridge(app, dispatcher);
  // "x" cannot be read as a count, so this call is answered before the handler, and so the guard,
  // runs.
  bridge.receive(R"({"id":1,"cmd":"index_chains","args":{"limit":"x"}})");
  bridge.receive(R"({"id":2,"cmd":"index_chains","args":{}})");
  Json bad = outbox->answer_to(1), good = outbox->answer_to(2);
  return Json::array({bad, good});
}

TEST(IndexGuard, AnswersTheOpenFailureAfterTheArguments) {
  const fs::path dir = fs::temp_directory_path() / ("ovel-guard-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  { std::ofstream(dir / "file") << "x"; }
  // `file` is a regular file, so no folder can exist beneath it and the open has to fail.
  auto failed = std::make_shared<store::Index>(store::Store::open(dir / "file" / "sub" / "index.sqlite3"));
  ASSERT_FALSE(failed->is_open());
  const std::string sentence = failed->store().error();

  Json r = stats_with(failed);
  // A bad argument is answered as such; a good call gets the open failure.
  EXPECT_TRUE(r[0]["err"].get<std::string>().starts_with("invalid args `limit` for command `index_chains`"));
  EXPECT_EQ(r[1]["err"], Json(sentence));

  auto opened = std::make_shared<store::Index>(store::Store::open(dir / "index.sqlite3"));
  ASSERT_TRUE(opened->is_open());
  EXPECT_EQ(stats_with(opened)[1]["ok"], Json(100));

  EXPECT_EQ(stats_with(std::make_shared<store::Index>())[1]["err"], Json("the local index was never opened"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ovel::commands
