// The cloud host table: the two environment switches, the loopback override
// and the two shared clients.
#include "hosts/hosts.h"

#include <cstdlib>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "hosts/settings.h"
#include "hosts/updates.h"
#include "hosts/vendors.h"
#include "hosts/web.h"
#include "support/temp_home.h"

namespace ovel::hosts {
namespace {

using namespace std::chrono_literals;

// nullopt: the variable is unset.
struct SwitchCase {
  // An unset variable and one set to an empty text are different inputs, so both have a case,
  // although the two suites expect the same of them.
  std::optional<std::string> value;
  // What it means depends on the suite: the result of local_only() for LocalOnly, the staging set
  // for Environment.
  bool expected;
};

// Each case is a test of its own, and CTest runs each in its own process.
class LocalOnly : public ::testing::TestWithParam<SwitchCase> {};

// Goes through the real environment, so reading the variable is tested along with judging its
// text. The nullopt case unsets it, so that a value inherited from the shell cannot decide the
// result.
TEST_P(LocalOnly, ReadsTheVariableAsTheSwitchSays) {
  testkit::EnvGuard env;
  const SwitchCase& c = GetParam();
  if (c.value) env.set("OVEL_LOCAL_ONLY", *c.value);
  else env.unset("OVEL_LOCAL_ONLY");
  EXPECT_EQ(local_only(), c.expected) << (c.value ? "\"" + *c.value + "\"" : "unset");
}

// White space is trimmed at the ends and case is ignored, so " TRUE " switches on. After that the
// whole word has to match: "tr ue" keeps its inner space and "y" is just the start of a word, so
// both leave the switch off.
INSTANTIATE_TEST_SUITE_P(Values, LocalOnly,
                         ::testing::Values(SwitchCase{" TRUE ", true}, SwitchCase{"1", true}, SwitchCase{"On", true},
                                           SwitchCase{"yes", true},
                                           // Unicode white space (no-break space, em space) is trimmed too.
                                           SwitchCase{"\u00a0yes\u2003", true}, SwitchCase{"2", false},
                                           SwitchCase{"y", false}, SwitchCase{"enabled", false},
                                           SwitchCase{"", false}, SwitchCase{"0", false}, SwitchCase{"off", false},
                                           SwitchCase{"false", false}, SwitchCase{"tr ue", false},
                                           // Not UTF-8: as if unset.
                                           SwitchCase{"true\xff", false}, SwitchCase{std::nullopt, false}));

// expected: staging (true) or production.
class Environment : public ::testing::TestWithParam<SwitchCase> {};

// The override variable is cleared first, so that the choice rests on OVEL_ENV alone. The sign-up
// address is checked against the chosen set, since it has to follow the same switch.
TEST_P(Environment, ChoosesStagingOnlyForTheExactWords) {
  testkit::EnvGuard env;
  env.unset(std::string(kOverrideVariable));
  const SwitchCase& c = GetParam();
  if (c.value) env.set("OVEL_ENV", *c.value);
  else env.unset("OVEL_ENV");
  const Hosts chosen = hosts();
  EXPECT_EQ(chosen, c.expected ? staging() : production()) << (c.value ? "\"" + *c.value + "\"" : "unset");
  EXPECT_EQ(signup_url(), chosen.app + "/signup");
}

// Stricter than the local-only switch: nothing is trimmed and case counts, so "Staging" and "
// stage" both mean production. A mistyped value therefore ends at the production hosts.
INSTANTIATE_TEST_SUITE_P(Values, Environment,
                         ::testing::Values(SwitchCase{"stage", true}, SwitchCase{"staging", true},
                                           SwitchCase{"Staging", false}, SwitchCase{"STAGE", false},
                                           SwitchCase{" stage", false}, SwitchCase{"staging ", false},
                                           SwitchCase{"prod", false}, SwitchCase{"", false},
                                           SwitchCase{std::nullopt, false}));

TEST(Hosts, TheBuiltInSetsAreTheBuildSettings) {
  EXPECT_EQ(production(), (Hosts{std::string(kIdentityUrl), std::string(kApiUrl), std::string(kAppUrl)}));
  EXPECT_EQ(staging(),
            (Hosts{std::string(kStagingIdentityUrl), std::string(kStagingApiUrl), std::string(kStagingAppUrl)}));
  // The Environment cases above depend on this: if the two sets were equal, they would pass
  // whichever one was chosen.
  EXPECT_NE(production(), staging());
}

TEST(Hosts, SignUpUnderStageIsTheStagingAppWithOneSlash) {
  testkit::EnvGuard env;
  env.set("OVEL_ENV", "stage");
  const std::string url = signup_url();
  EXPECT_EQ(url, fmt::format("{}/signup", kStagingAppUrl));  // g++ 12 warns falsely on string + literal here
  // The slashes of the scheme cannot match, as "signup" does not follow them. A match would mean
  // that the app address itself ends in a slash.
  EXPECT_EQ(url.find("//signup"), std::string::npos);
}

TEST(Override, TakesOnlyLoopbackOrigins) {
  struct Case {
    std::string origin;
    bool accepted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", true},
      {"http://api.ovel.localhost:1", true},
      {"http://a-b.c1.localhost:65535", true},
      {"https://127.0.0.1:8080", false},          // the fake speaks plain HTTP on loopback only
      {"http://127.0.0.1", false},                // no port
      {"http://127.0.0.1:8080/", false},          // a path
      {"http://127.0.0.1:0", false},
      {"http://127.0.0.1:65536", false},
      {"http://127.0.0.2:80", false},
      {"http://localhost:80", false},
      {"http://.localhost:80", false},
      {"http://API.ovel.localhost:80", false},    // compared as written, lower case only
      {"http://api.ovel.localhost.example.com:80", false},
      {"http://localhost.example.com:80", false},
      {"http://evil.example@127.0.0.1:80", false},
      {"http://127.0.0.1.nip.io:80", false},
      {"http://api.ovel.app:80", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_loopback_origin(c.origin), c.accepted) << c.origin;
}

// The override is state of the whole process, so this runs as one sequence: put a good one in
// force, try two bad ones, see that the good one still holds, then clear it.
TEST(Override, PutsTheFakeInPlaceAndRefusesAnythingElse) {
  const Override fake{{"http://identity.ovel.localhost:4000", "http://api.ovel.localhost:4000",
                       "http://app.ovel.localhost:4000"},
                      "ovel.localhost"};
  ASSERT_TRUE(set_override(fake));
  EXPECT_EQ(hosts(), fake.hosts);
  EXPECT_EQ(signup_url(), "http://app.ovel.localhost:4000/signup");
  EXPECT_EQ(cloud_domain(), "ovel.localhost");

  // One address off this machine refuses the whole override and keeps the
  // one in force.
  Override leaky = fake;
  // Identity and app stay on loopback, so this shows that a single bad address is enough. The
  // error has to quote it, so that the reader knows which one to change.
  leaky.hosts.api = "https://api.example.com";
  auto refused = set_override(leaky);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("https://api.example.com"), std::string::npos) << refused.error();
  Override wrong_domain = fake;
  // Here the three origins are good and just the domain is the real cloud's; the override is
  // refused all the same.
  wrong_domain.domain = std::string(kCloudDomain);
  EXPECT_FALSE(set_override(wrong_domain));
  EXPECT_EQ(hosts(), fake.hosts);

  // nullopt takes the override away, and the choice goes back to OVEL_ENV. Expecting production
  // here needs that variable not to name staging.
  ASSERT_TRUE(set_override(std::nullopt));
  EXPECT_EQ(hosts(), production());
  EXPECT_EQ(cloud_domain(), kCloudDomain);
}

// Writes an override as JSON and reads it back unchanged. The three ports differ, so two addresses
// swapped on the way would show.
TEST(Override, ReadsItsJsonForm) {
  const Override fake{{"http://127.0.0.1:4001", "http://127.0.0.1:4002", "http://127.0.0.1:4003"}, "127.0.0.1"};
  auto back = read_override(override_json(fake));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, fake);

  // Among the refused forms are one with no domain, one with an address off this machine, one with
  // a number where an address belongs, and an array in place of the object.
  for (const char* bad : {
           R"({"identity":"http://127.0.0.1:1","api":"http://127.0.0.1:1","app":"http://127.0.0.1:1"})",
           R"({"identity":"http://127.0.0.1:1","api":"http://10.0.0.1:1","app":"http://127.0.0.1:1","domain":"localhost"})",
           R"({"identity":"http://127.0.0.1:1","api":1,"app":"http://127.0.0.1:1","domain":"localhost"})",
           R"(["http://127.0.0.1:1"])",
           "",
       }) {
    EXPECT_FALSE(read_override(bad)) << bad;
  }
}

// The environment's overrides are read once per process: each case runs in
// a fresh process of its own. Only a build that allows them (the automation
// builds, at start) listens to them at all.
TEST(OverrideFromEnvironment, PointsATestBuildAtTheFakeAndIgnoresAnythingElse) {
  // In this style googletest starts the test program anew for the child instead of just forking
  // it, so nothing the parent has already read or cached is carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const Override fake{{"http://identity.ovel.localhost:4000", "http://api.ovel.localhost:4000",
                       "http://app.ovel.localhost:4000"},
                      "ovel.localhost"};
  // The block runs in the child process, so its setenv calls do not reach the parent, and the exit
  // code is what carries the result back. OVEL_ENV names staging here to show that the override
  // goes before it. The empty pattern puts no condition on the child's error output.
  EXPECT_EXIT(
      {
        allow_environment_overrides();
        ::setenv(kOverrideVariable.data(), override_json(fake).c_str(), 1);
        ::setenv("OVEL_ENV", "staging", 1);
        std::exit(hosts() == fake.hosts && cloud_domain() == "ovel.localhost" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");

  Override leaky = fake;
  // One address off loopback makes the whole variable count for nothing: no override is active,
  // and the two good addresses are not used either.
  leaky.hosts.identity = "http://id.example.com:80";
  // OVEL_ENV is unset in this child, so the set to fall back on is production.
  EXPECT_EXIT(
      {
        allow_environment_overrides();
        ::setenv(kOverrideVariable.data(), override_json(leaky).c_str(), 1);
        ::unsetenv("OVEL_ENV");
        std::exit(hosts() == production() && !active_override() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The released program: every one of the environment's host overrides is
// set to a loopback fake, and every address stays the build's own.
TEST(OverrideFromEnvironment, IsNotReadByTheReleasedProgram) {
  // Needed as above: both children must begin with the environment unread and overrides not yet
  // allowed.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The ports run from 4000 to 4008 over all the fakes, so an address taken from the wrong
  // variable would not compare equal.
  const Override fake{{"http://127.0.0.1:4000", "http://127.0.0.1:4001", "http://127.0.0.1:4002"}, "127.0.0.1"};
  const Vendors vendors_fake{"http://127.0.0.1:4003", "http://127.0.0.1:4004"};
  const Web web_fake{"http://127.0.0.1:4005", "http://127.0.0.1:4006", "http://127.0.0.1:4007", std::nullopt};
  // Shared by both children, so that the call to allow_environment_overrides is the one difference
  // between them. It runs inside the child blocks and leaves the parent's environment alone.
  const auto set_all = [&] {
    ::setenv(kOverrideVariable.data(), override_json(fake).c_str(), 1);
    ::setenv(kVendorOverrideVariable.data(), vendor_override_json(vendors_fake).c_str(), 1);
    ::setenv(kWebOverrideVariable.data(), web_override_json(web_fake).c_str(), 1);
    ::setenv(kUpdateOverrideVariable.data(), "http://127.0.0.1:4008", 1);
    ::unsetenv("OVEL_ENV");
  };
  // This child never allows overrides. It checks hosts, vendors, web and the update endpoint one
  // after another, because each has a variable of its own that could be let through by itself.
  EXPECT_EXIT(
      {
        set_all();
        const bool built = hosts() == production() && !active_override() && cloud_domain() == kCloudDomain &&
                           vendors() == built_vendors() && web() == built_web() && !update_endpoint_override();
        std::exit(built && !environment_overrides_allowed() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The same environment in a test build: every fake is taken.
  EXPECT_EXIT(
      {
        allow_environment_overrides();
        set_all();
        const bool faked = hosts() == fake.hosts && vendors() == vendors_fake && web() == web_fake &&
                           update_endpoint_override() == std::string("http://127.0.0.1:4008") + std::string(kUpdatePath);
        std::exit(faked ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Both clients allow 10 seconds to connect. The ordinary one then has a total of 30 seconds and a
// read time-out of zero; the streaming one has a total of zero and a read time-out of 120 seconds,
// so that the length of a stream is not what ends it.
TEST(Clients, CarryTheirTimeOutsAndNothingElse) {
  struct Case {
    // A reference, so the options are read from the shared client itself and not from a copy.
    const net::Client& client;
    std::chrono::milliseconds connect, total, read;
  };
  const Case cases[] = {
      {client(), 10s, 30s, 0ms},
      {streaming_client(), 10s, 0ms, 120s},
  };
  // Compared with a default-built Options rather than with literals, so the check still holds when
  // the library's defaults change.
  const net::Options defaults;
  for (const Case& c : cases) {
    const net::Options& o = c.client.options();
    EXPECT_EQ(o.connect_timeout, c.connect);
    EXPECT_EQ(o.total_timeout, c.total);
    EXPECT_EQ(o.read_timeout, c.read);
    EXPECT_EQ(o.follow_redirects, defaults.follow_redirects);
    EXPECT_EQ(o.max_redirects, defaults.max_redirects);
  }
}

TEST(Clients, ConcurrentFirstCallersShareOneClient) {
  // Nobody has asked for either client in this process yet (CTest runs each
  // case in its own).
  std::vector<const net::Client*> seen(16, nullptr);
  std::vector<const net::Client*> seen_streaming(16, nullptr);
  // Holds the threads back until all of them exist. Without it the first thread could finish its
  // calls before the second one starts, and the first use would not be contested.
  std::atomic<bool> go{false};
  {
    // The jthreads join when this scope closes, so both vectors are fully written before they are
    // read below.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      // i is captured by value, because the loop goes on changing its own. Each thread writes to
      // its own slot, so the vectors need no lock.
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        seen[i] = &client();
        seen_streaming[i] = &streaming_client();
      });
    }
    go.store(true);
  }
  // Sixteen equal pointers shrink to one element in the set; a second client built in the race
  // would leave two.
  EXPECT_EQ(std::set<const net::Client*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(std::set<const net::Client*>(seen_streaming.begin(), seen_streaming.end()).size(), 1u);
  EXPECT_NE(seen[0], seen_streaming[0]);
  EXPECT_EQ(seen[0], &client());
}

}  // namespace
}  // namespace ovel::hosts
