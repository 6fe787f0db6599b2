// The record of local-model work: what each operation leaves in it, and the
// work's JSON form in the server status.
#include "ollama/shared.h"

#include <gtest/gtest.h>

#include "text/json.h"

namespace ovel::ollama {
namespace {

Shared record() {
  return with([](Shared& s) { return s; });
}

TEST(Shared, WorkAndTheLastFailureReplaceEachOther) {
  with([](Shared& s) { s = Shared{}; });
  set_work(Phase::downloading, 10, 400);
  EXPECT_EQ(record().work, (Work{Phase::downloading, 10, 400}));

  testing::internal::CaptureStderr();
  fail("could not download gemma3:4b: boom");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ollama: could not download gemma3:4b: boom\n");
  EXPECT_EQ(record().work, std::nullopt);
  EXPECT_EQ(record().error, "could not download gemma3:4b: boom");

  clear_work();  // leaves the error
  EXPECT_EQ(record().error, "could not download gemma3:4b: boom");
  set_work(Phase::pulling);  // the next piece of work clears it
  EXPECT_EQ(record().work, (Work{Phase::pulling, std::nullopt, std::nullopt}));
  EXPECT_EQ(record().error, std::nullopt);
  clear_work();
  EXPECT_EQ(record().work, std::nullopt);
}

TEST(Shared, WorkIsWrittenWithNullCounts) {
  EXPECT_EQ(text::dump_json(text::to_json(Work{Phase::pulling, 350, std::nullopt})),
            R"({"phase":"pulling","done":350,"total":null})");
  EXPECT_EQ(text::dump_json(text::to_json(Work{Phase::starting, std::nullopt, std::nullopt})),
            R"({"phase":"starting","done":null,"total":null})");
}

}  // namespace
}  // namespace ovel::ollama
