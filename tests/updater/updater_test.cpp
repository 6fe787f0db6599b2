// The standing, the installation and the words of self-update, with a
// scripted facility.
#include "updater/updater.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace ovel::updater {
namespace {

using text::Json;

// A facility that answers as the test scripts it and records what it was
// asked.
struct Scripted : Facility {
  // When set, checker() fails with this text before a Run exists, so neither check() nor install()
  // can be reached.
  std::optional<std::string> build_failure;
  // Three outcomes fit here: an update, a success holding nothing (no newer version), or a
  // failure. The default is the second, so an untouched Scripted reads as current.
  Result<std::optional<Update>> found = std::optional<Update>{};
  // Sizes of single chunks, not running totals. Left empty, on_chunk is not called at all.
  std::vector<std::size_t> chunks;
  // Passed along with each chunk; unset, it reaches the steps as a null total.
  std::optional<std::uint64_t> length;
  // The wording picks the moment of failure: a text starting with "Download" fails before
  // on_downloaded, any other text after it.
  std::optional<std::string> install_failure;
  // Counts failed builds too, since checker() increments it before looking at build_failure.
  int built = 0;
  std::chrono::milliseconds timeout{0};

  // Reads the script through a plain pointer at the time of each call, so the Scripted must
  // outlive the Run it hands out.
  struct Run : Checker {
    Scripted* s;
    explicit Run(Scripted* f) : s(f) {}
    Result<std::optional<Update>> check() override { return s->found; }
    Status install(const Update&, const std::function<void(std::size_t, std::optional<std::uint64_t>)>& on_chunk,
                   const std::function<void()>& on_downloaded) override {
      // The chunks are reported even when the install is going to fail, as a transfer that breaks
      // off partway would do.
      for (auto c : s->chunks) on_chunk(c, s->length);
      if (s->install_failure && s->install_failure->starts_with("Download")) return fail(*s->install_failure);
      // This call divides the two phases: a failure returned above it leaves the installing step
      // unsent, one returned below it comes after that step.
      on_downloaded();
      if (s->install_failure) return fail(*s->install_failure);
      return {};
    }
  };
  Result<std::unique_ptr<Checker>> checker(std::chrono::milliseconds t) override {
    ++built;
    timeout = t;
    if (build_failure) return fail(*build_failure);
    return std::make_unique<Run>(this);
  }
};

// The body becomes the notes and `pub_date` in the raw JSON becomes the date, so a test can spoil
// either one alone.
Update newer(std::string body = "Faster search.", Json raw = Json{{"pub_date", "2026-12-01T00:00:00Z"}}) {
  return Update{"0.23.0", std::move(body), std::move(raw)};
}

// The second case holds words of two kinds, a signature and a connection; the signature sentence
// must win, because it tells the user that nothing was installed. Recognised failures keep their
// own text in brackets at the end, and the 404 text, which matches no kind, comes back unchanged.
TEST(UpdateWords, HumanByTheWordsItHolds) {
  struct Case {
    std::string failure, sentence;
  } cases[] = {
      {"Permission denied (os error 13)",
       "Ovel could not replace itself on disk. If you are running it from a disk image, move it to your Applications "
       "folder first. (Permission denied (os error 13))"},
      {"bad signature, could not connect",
       "The download did not carry Ovel's signature, so it was discarded. Nothing was installed. (bad signature, could "
       "not connect)"},
      {"unverified", "The download did not carry Ovel's signature, so it was discarded. Nothing was installed. (unverified)"},
      {"DNS lookup failed", "Could not reach the Ovel update server. (DNS lookup failed)"},
      {"connection reset", "Could not reach the Ovel update server. (connection reset)"},
      {"Download request failed with status: 404 Not Found", "Download request failed with status: 404 Not Found"},
  };
  for (const Case& c : cases) EXPECT_EQ(human(c.failure), c.sentence) << c.failure;
}

TEST(UpdateStanding, EachVariant) {
  Scripted f;
  EXPECT_EQ(to_json_value(standing(f, true, "0.22.0")),
            (Json{{"state", "idle"},
                  {"version", "0.22.0"},
                  {"why", "local-only mode \u2014 Ovel is not asked whether there is a newer one"}}));
  // Zero proves that local-only mode answers without even building a checker.
  EXPECT_EQ(f.built, 0);

  EXPECT_EQ(to_json_value(standing(f, false, "0.22.0")).dump(), R"j({"state":"current","version":"0.22.0"})j");
  EXPECT_EQ(f.timeout, std::chrono::seconds(15));
  f.found = newer();
  EXPECT_EQ(to_json_value(standing(f, false, "0.22.0")).dump(),
            R"j({"state":"ready","version":"0.23.0","current":"0.22.0","notes":"Faster search.","date":"2026-12-01T00:00:00Z"})j");
  // Notes of nothing but whitespace and a date that is not a string both become null; neither
  // turns the ready state into a failure.
  f.found = newer("  \n", Json{{"pub_date", 5}});
  EXPECT_EQ(to_json_value(standing(f, false, "0.22.0")).dump(),
            R"j({"state":"ready","version":"0.23.0","current":"0.22.0","notes":null,"date":null})j");
  f.found = fail("connection refused");
  EXPECT_EQ(to_json_value(standing(f, false, "0.22.0")).dump(),
            R"j({"state":"unreachable","version":"0.22.0","why":"Could not reach the Ovel update server. (connection refused)"})j");
  // `found` still holds the refused connection, but the build fails first, so its sentence is the
  // one reported.
  f.build_failure = "no endpoint configured";
  EXPECT_EQ(to_json_value(standing(f, false, "0.22.0")).dump(),
            R"j({"state":"unreachable","version":"0.22.0","why":"Ovel cannot check for updates: no endpoint configured"})j");
}

// Runs one install and returns its steps as JSON text in the order sent. The status goes to
// `result` only if the caller asks for it.
std::vector<std::string> steps_of(Scripted& f, Status* result = nullptr) {
  std::vector<std::string> sent;
  Status s = install(f, [&](const Progress& p) { sent.push_back(to_json_value(p).dump()); });
  if (result) *result = s;
  return sent;
}

TEST(UpdateInstall, StepsAndFailures) {
  Scripted f;
  f.found = newer();
  f.chunks = {10, 20, 5};
  f.length = 35;
  // `got` is a running sum of the chunks: 10, then 10 + 20 = 30, then 30 + 5 = 35. "started"
  // carries the total, which is first known when a chunk arrives.
  EXPECT_EQ(steps_of(f), (std::vector<std::string>{R"j({"step":"started","total":35})j", R"j({"step":"downloading","got":10,"total":35})j",
                                                   R"j({"step":"downloading","got":30,"total":35})j",
                                                   R"j({"step":"downloading","got":35,"total":35})j", R"j({"step":"installing"})j",
                                                   R"j({"step":"installed","version":"0.23.0"})j"}));
  f.length.reset();
  f.chunks = {4};
  EXPECT_EQ(steps_of(f), (std::vector<std::string>{R"j({"step":"started","total":null})j",
                                                   R"j({"step":"downloading","got":4,"total":null})j", R"j({"step":"installing"})j",
                                                   R"j({"step":"installed","version":"0.23.0"})j"}));
  f.chunks.clear();
  // Without a chunk there is no "started" step either, since the first chunk is what sets it off.
  EXPECT_EQ(steps_of(f), (std::vector<std::string>{R"j({"step":"installing"})j", R"j({"step":"installed","version":"0.23.0"})j"}));

  // A window that cannot be told still gets its update.
  int tries = 0;
  EXPECT_TRUE(install(f, [&](const Progress&) {
    ++tries;
    throw std::runtime_error("channel closed");
  }));
  // The chunks are still empty, so the two tries are "installing" and "installed". The second
  // happens although the first threw, and the install still succeeds.
  EXPECT_EQ(tries, 2);

  Status s;
  f.install_failure = "Download request failed with status: 404 Not Found";
  steps_of(f, &s);
  EXPECT_EQ(s.error(), "Download request failed with status: 404 Not Found");
  f.install_failure = "minisign: bad signature";
  // The download had finished, so "installing" is the last step sent and no "installed" follows
  // the failure.
  EXPECT_EQ(steps_of(f, &s).back(), R"j({"step":"installing"})j");
  EXPECT_EQ(s.error(), human("minisign: bad signature"));
  // Nothing newer is an error when installing, though standing() reports the same answer as the
  // ordinary current state. The install failure still set above plays no part, as install() on the
  // checker is not reached.
  f.found = std::optional<Update>{};
  steps_of(f, &s);
  EXPECT_EQ(s.error(), "Ovel is already up to date.");
  f.build_failure = "broken";
  steps_of(f, &s);
  EXPECT_EQ(s.error(), "Ovel cannot check for updates: broken");
}

}  // namespace
}  // namespace ovel::updater
