// The sync pass in the real program's background round: signed in to the
// fake cloud's program form (a paid account), the round registers this
// computer, finds nothing to send or receive, and tells the page.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "auth/tokens.h"
#include "harness.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "rt/process.h"
#include "support/temp_home.h"
#include "text/json_record.h"

namespace ovel::e2e {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, so a missing request log shows up below as
// zero registrations.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Gensync, TheRoundSyncsAndAnnouncesIt) {
  testkit::TempDir dir("ovel-e2e-gensync");
  Desktop desktop(/*with_session_bus=*/true, /*with_keyring=*/true);
  // The same pair goes into the keyring and to the fake cloud's --session, so the two must stay
  // equal.
  const std::string access = "e2e-access-5d1f", refresh = "e2e-refresh-9a2c";
  {
    testkit::EnvGuard env;
    // The tokens must land on the desktop's own bus, whose address Desktop::env() also hands to
    // the program.
    env.set("DBUS_SESSION_BUS_ADDRESS", desktop.bus_address());
    keychain::ScopedBackend keyring(platform::secret_service_backend());
    // One hour from now in seconds, well past the longest wait here.
    const auto expires = static_cast<std::uint64_t>(std::time(nullptr)) + 3600;
    auto written =
        keychain::write(auth::kTokenService, auth::kTokenAccount,
                        text::dump_json(text::to_json(auth::Tokens{access, refresh, expires, std::nullopt})));
    ASSERT_TRUE(written) << written.error();
  }

  rt::Command cmd;
  cmd.argv = {binary("ovel-fake-cloud").string(), "--session", access + ":" + refresh, "--log",
              (dir / "requests.jsonl").string()};
  cmd.term_grace = 2s;
  // Declared before the thread, as are cmd and stop_cloud: its lambda holds them by reference, and
  // the jthread joins on destruction before they go.
  std::promise<std::string> first_line;
  std::stop_source stop_cloud;
  std::jthread cloud([&] {
    bool told = false;
    auto status = rt::run_streaming(cmd, {},
                                    {.on_stdout =
                                         [&](std::string_view line) {
                                           // Only the first line fulfils the promise; a second
                                           // set_value would throw.
                                           if (!told) first_line.set_value(std::string(line));
                                           told = true;
                                         },
                                     .lines = true},
                                    120s, stop_cloud.get_token());
    // A cloud that ends without printing a line still fulfils the promise, so the test fails at
    // the hosts check with the exit status or error in its message instead of waiting out the
    // limit.
    if (!told) first_line.set_value(status ? status->describe() : status.error());
  });
  auto line = first_line.get_future();
  ASSERT_EQ(line.wait_for(kMustHappen), std::future_status::ready);
  const std::string hosts_json = line.get();
  ASSERT_TRUE(hosts::read_override(hosts_json)) << hosts_json;

  {
    WebDriver driver(desktop);
    // Desktop::env() sets OVEL_LOCAL_ONLY=1; the leading dash removes it for this start.
    auto s = driver.start(binary("ovel-e2e-fixture"), {"-OVEL_LOCAL_ONLY", "OVEL_CLOUD_HOSTS=" + hosts_json});
    ASSERT_TRUE(s->wait_until("return window.moduleRan === true"));
    // No arguments are passed, so the driver's callback is arguments[0]. A refused listen answers
    // with its error, which then fails the comparison with true.
    Json listened = s->execute_async(R"(
      const done = arguments[0];
      e2e.invoke("plugin:event|listen", { event: "ovel://pass-ran", target: { kind: "Any" }, handler: 1 })
        .then(() => done(true), (err) => done(err));
    )");
    ASSERT_EQ(listened, Json(true));
    ASSERT_TRUE(s->wait_until("return window.events.some((e) => e.payload[0] === 'gensync')", 60s))
        << s->execute("return window.events").dump();
    Json events = s->execute("return window.events.filter((e) => e.payload[0] === 'gensync')");
    EXPECT_EQ(events[0]["payload"], Json::array({"gensync", "0 sent, 0 received"}));
  }
  // The session went with the block above, ending the program first; the log is read only after
  // the join, once the cloud's run is over.
  stop_cloud.request_stop();
  cloud.join();

  std::size_t registrations = 0;
  std::istringstream log(read_all(dir / "requests.jsonl"));
  for (std::string entry; std::getline(log, entry);) {
    auto r = text::parse_json(entry);
    ASSERT_TRUE(r) << entry;
    // The comparison adds 1 for a POST to exactly this path and 0 for any other request.
    registrations += (*r)["method"] == "POST" && (*r)["target"] == "/v1/devices";
  }
  EXPECT_EQ(registrations, 1u);
}

}  // namespace
}  // namespace ovel::e2e
