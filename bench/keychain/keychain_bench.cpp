// The keychain against gnome-keyring on a private bus, beside secret-tool
// storing and looking up the same values in the same keyring in the same run.
//
//   Write/Read:           keychain::write and keychain::read
//   SecretToolStore/Lookup: `secret-tool store` and `secret-tool lookup`,
//                          each a whole process, as a shell script would
//   0 token: a 64-character token, one item
//   1 long:  39,936 UTF-16 units, the longest value: a head and 31 parts for
//            the keychain, one item for secret-tool (which keeps only the
//            first 8 KiB of it)
//   2 long in 32 items (secret-tool only): the keychain's 32 pieces, one
//            secret-tool process per item
//
// Each repetition is one call; the figure to read is the median.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "keychain/keychain.h"
#include "platform/secret_store.h"
#include "rt/process.h"
#include "support/keyring.h"
#include "support/temp_home.h"
#include "text/codec.h"

#include <fmt/format.h>

namespace ovel {
namespace {

constexpr std::string_view kService = "app.ovel.desktop.bench";
constexpr std::string_view kToolService = "app.ovel.desktop.bench.tool";

// The value of each size, made once: random base64url text, as tokens are.
std::string random_text(std::size_t n) {
  std::string out;
  while (out.size() < n) out += text::base64url_encode(text::random_hex(48));
  out.resize(n);
  return out;
}

const std::string& value(int kind) {
  static const std::array<std::string, 2> values = {random_text(64), random_text(39936)};
  return values[static_cast<std::size_t>(kind)];
}

std::string account(int kind) { return kind == 0 ? "token" : "long"; }

void label(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "token" : "long"); }

void BM_Write(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (auto s = keychain::write(kService, account(kind), value(kind)); !s) state.SkipWithError(s.error().c_str());
  }
  label(state);
}

void BM_Read(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  if (auto s = keychain::write(kService, account(kind), value(kind)); !s) state.SkipWithError(s.error().c_str());
  for (auto _ : state) {
    auto r = keychain::read(kService, account(kind));
    if (!r || *r != value(kind)) state.SkipWithError("the value did not read back");
  }
  label(state);
}

bool secret_tool(benchmark::State& state, std::vector<std::string> args, std::string_view input, std::string* out) {
  args.insert(args.begin(), "secret-tool");
  auto r = rt::run(rt::Command{.argv = std::move(args)}, input, std::chrono::seconds(30));
  if (!r || !r->status.success()) {
    state.SkipWithError(r ? r->err.c_str() : r.error().c_str());
    return false;
  }
  if (out) *out = std::move(r->out);
  return true;
}

// The items secret-tool keeps the value in: one, or for kind 2 the
// keychain's own 32 pieces of 1,248 units, one process per item.
std::vector<std::pair<std::string, std::string>> tool_items(int kind) {
  if (kind < 2) return {{account(kind), value(kind)}};
  std::vector<std::pair<std::string, std::string>> items;
  const std::string& v = value(1);
  for (std::size_t at = 0, i = 0; at < v.size(); at += keychain::kLongestPiece, ++i)
    items.emplace_back("pieces." + std::to_string(i), v.substr(at, keychain::kLongestPiece));
  return items;
}

bool tool_store(benchmark::State& state, int kind) {
  for (const auto& [acct, piece] : tool_items(kind)) {
    if (!secret_tool(state, {"store", "--label=bench", "service", std::string(kToolService), "account", acct}, piece,
                     nullptr))
      return false;
  }
  return true;
}

// The kind's name, and for a lookup how much of the value came back.
void tool_label(benchmark::State& state, std::optional<std::size_t> kept = std::nullopt) {
  const int kind = static_cast<int>(state.range(0));
  const char* names[] = {"token", "long, one item", "long, 32 items"};
  if (!kept) return state.SetLabel(names[kind]);
  state.SetLabel(fmt::format("{}: {} of {} bytes back", names[kind], *kept, value(kind == 0 ? 0 : 1).size()));
}

void BM_SecretToolStore(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!tool_store(state, kind)) break;
  }
  tool_label(state);
}

void BM_SecretToolLookup(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  if (!tool_store(state, kind)) return;
  std::string joined, out;
  for (auto _ : state) {
    joined.clear();
    for (const auto& item : tool_items(kind)) {
      if (!secret_tool(state, {"lookup", "service", std::string(kToolService), "account", item.first}, {}, &out))
        return;
      joined += out;
    }
  }
  // secret-tool reads at most 8 KiB from its input and drops the rest with
  // a warning (still exiting 0): say how much of the value came back.
  const std::string& whole = value(kind == 0 ? 0 : 1);
  tool_label(state, whole.starts_with(joined) ? joined.size() : 0);
}

void per_call(benchmark::internal::Benchmark* b) {
  b->Iterations(1)->Repetitions(31)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Write)->Arg(0)->Arg(1)->Apply(per_call);
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Apply(per_call);
BENCHMARK(BM_SecretToolStore)->Arg(0)->Arg(1)->Arg(2)->Apply(per_call);
BENCHMARK(BM_SecretToolLookup)->Arg(0)->Arg(1)->Arg(2)->Apply(per_call);

}  // namespace
}  // namespace ovel

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  try {
    ovel::testkit::TempHome home;
    ovel::testkit::Keyring keyring(home);
    ovel::keychain::ScopedBackend scoped(ovel::platform::secret_service_backend());
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "no keyring to measure: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
