// The mail pass simulation over a fixed set of seeds, each a test of its
// own; and the long run over the seeds OVEL_SIM_SEEDS names ("1-5000"),
// which prints every seed that breaches an invariant so that it can be
// replayed alone (OVEL_SIM_SEEDS=1234), with the faults it drew; with
// OVEL_SIM_DEBUG set a replay also prints the index after every pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "mail_simulation/simulation.h"

namespace ovel::simulation {
namespace {

std::string told(const Outcome& o) {
  std::string out = fmt::format("seed {} breached after {} passes:\n", o.seed, o.passes);
  for (const auto& b : o.breaches) out += "  " + b + "\n";
  out += " faults drawn:\n";
  for (const auto& f : o.faults) out += "  " + f + "\n";
  return out;
}

class Seeds : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(Seeds, EveryInvariantHolds) {
  const Outcome o = simulate(GetParam());
  EXPECT_TRUE(o.breaches.empty()) << told(o);
  EXPECT_GT(o.passes, 5);
}

INSTANTIATE_TEST_SUITE_P(Fixed, Seeds,
                         ::testing::Values(1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u, 55u, 89u, 144u, 233u, 377u, 610u, 987u,
                                           1597u, 2584u, 4181u, 6765u, 10946u));

// Runs only when asked: OVEL_SIM_SEEDS="from-to" or one seed.
TEST(LongRun, SeedsNamedByTheEnvironment) {
  const char* range = std::getenv("OVEL_SIM_SEEDS");
  if (!range) GTEST_SKIP() << "set OVEL_SIM_SEEDS to run it";
  std::uint64_t from = 0, to = 0;
  if (std::sscanf(range, "%lu-%lu", &from, &to) < 2) to = from = std::strtoull(range, nullptr, 10);
  std::uint64_t passes = 0, breached = 0;
  for (std::uint64_t seed = from; seed <= to; ++seed) {
    const Outcome o = simulate(seed);
    passes += static_cast<std::uint64_t>(o.passes);
    if (!o.breaches.empty()) {
      ++breached;
      std::fputs(told(o).c_str(), stdout);
      std::fflush(stdout);
    }
  }
  std::printf("seeds %lu-%lu: %lu seeds, %lu passes, %lu breached\n", from, to, to - from + 1, passes, breached);
  EXPECT_EQ(breached, 0u);
}

}  // namespace
}  // namespace ovel::simulation
