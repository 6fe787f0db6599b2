// How long the founder waits between sending a chat message and its first
// `token`: the chat command through the dispatcher, over a fresh index,
// against a loopback model server that answers at once. Three ways the
// account's scopes are looked up first:
//
//   LocalOnly   local-only mode: no lookup at all;
//   MeAtOnce    signed in, the cloud answering /v1/me at once;
//   MeNever     signed in, the cloud never answering /v1/me (the turn waits
//               for the client's own limit before it starts).
//
// Each reports first_token_ms (median) over its iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "app/application.h"
#include "app/auth_state.h"
#include "app/dispatch.h"
#include "auth/tokens.h"
#include "commands/chat.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "store/index.h"
#include "support/fake_cloud.h"
#include "support/fake_ollama.h"
#include "support/temp_home.h"
#include "text/json.h"

namespace ovel {
namespace {

using Clock = std::chrono::steady_clock;

// Notes when the first token of the running call arrives and when it is
// answered.
struct Watch : app::Outbox {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<Clock::time_point> first;
  bool answered = false;
  std::string last_seen;
  std::string said;
  void answer(const app::Answer& a) {
    std::lock_guard lock(mu);
    if (!a) said = text::dump_json(a.error());
    answered = true;
    cv.notify_all();
  }
  void post(app::Json m) override {
    std::lock_guard lock(mu);
    if (m.contains("channel") && m["message"]["event"] == "token" && !first) first = Clock::now();
    last_seen = text::dump_json(m);
    cv.notify_all();
  }
};

enum class Scopes { local_only, at_once, never };

void first_token(benchmark::State& state, Scopes scopes) {
  testkit::TempHome home;
  testkit::FakeOllama ollama({.models = {"m"}});
  ollama.stream("POST", "/api/chat",
                {{std::chrono::milliseconds(0), R"({"message":{"role":"assistant","content":"Hello"},"done":true})"
                                                "\n"}});
  home.set_env("OLLAMA_HOST", ollama.base_url());
  keychain::ScopedBackend secrets{std::make_shared<platform::MemorySecretBackend>()};
  std::optional<testkit::FakeCloud> cloud;
  std::optional<testkit::FakeCloud::Pointed> here;
  if (scopes == Scopes::local_only) {
    home.set_env("OVEL_LOCAL_ONLY", "1");
  } else {
    home.unset_env("OVEL_LOCAL_ONLY");
    cloud.emplace();
    here.emplace(cloud->point_here());
    auto s = cloud->sign_in();
    if (!auth::store(auth::Tokens{s.access_token, s.refresh_token, auth::now() + 3600, std::nullopt})) {
      state.SkipWithError("could not store the session");
      return;
    }
    if (scopes == Scopes::never) cloud->api().hang("GET", "/v1/me");
  }

  auto watch = std::make_shared<Watch>();
  auto index = std::make_shared<store::Index>(store::Store::open(home.root() / "index.sqlite3"));
  app::Application application(watch, {});
  application.state().manage(app::Injected::Index, index);
  application.state().manage(app::Injected::AuthState, std::make_shared<app::AuthState>());
  app::Dispatcher dispatcher(app::Dispatcher::Options{&application, watch, {}});
  commands::chat::bind(dispatcher, application);

  std::vector<double> ms;
  for (auto _ : state) {
    {
      std::lock_guard lock(watch->mu);
      watch->first.reset();
      watch->answered = false;
    }
    app::Invocation inv;
    inv.name = "chat";
    inv.args = *text::parse_json(
        R"({"model":"m","messages":[{"role":"user","content":"hello there"}],"onEvent":{"channel":1}})");
    inv.reply = [watch](app::Answer a) { watch->answer(a); };
    const auto start = Clock::now();
    if (!dispatcher.invoke(std::move(inv))) {
      state.SkipWithError("chat is not bound");
      return;
    }
    std::unique_lock lock(watch->mu);
    watch->cv.wait(lock, [&] { return watch->answered; });
    if (!watch->first) {
      state.SkipWithError(("no token arrived: " + watch->said + " " + watch->last_seen).c_str());
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(*watch->first - start).count());
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) state.counters["first_token_ms"] = ms[ms.size() / 2];
}

BENCHMARK_CAPTURE(first_token, LocalOnly, Scopes::local_only)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_token, MeAtOnce, Scopes::at_once)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_token, MeNever, Scopes::never)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ovel

BENCHMARK_MAIN();
