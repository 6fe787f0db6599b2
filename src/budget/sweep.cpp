// The after-sweep (see sweep.h).
#include "budget/sweep.h"

#include <chrono>
#include <optional>
#include <string>

#include "debuglog/send.h"
#include "localmodel/mail_model.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/request.h"
#include "ollama/server.h"
#include "text/json.h"

namespace ovel::budget {
namespace {

using namespace std::chrono_literals;

// Whether a local model call was recorded after `finished_at`; a store that
// cannot be asked answers no.
bool model_used_since(store::Store& store, const std::string& finished_at) {
  auto reader = store.read();
  if (!reader) return false;
  // The comparison is strict: a call stamped exactly at `finished_at` does not count as later use.
  // The query stops at the first match, since only existence matters.
  auto any = reader->conn().scalar<std::int64_t>(
      "SELECT 1 FROM facts WHERE event = 'called' AND name = 'post:ollama' AND at > ?1 LIMIT 1", finished_at);
  return any && *any;
}

// The 5 s limit holds per request, not for the whole sweep: the listing plus three unloads can
// take about 20 s.
net::Client sweep_client() {
  net::Options o;
  o.total_timeout = 5s;
  auto built = net::Client::build(o);
  return built ? *built : net::Client();
}

}  // namespace

void after_sweep(store::Store& store, Memory& memory, std::string_view base, bool ran_budgeted, std::stop_token stop) {
  struct Owed {
    bool owed;
    bool resting;
    std::optional<std::string> finished_at;
  };
  // Copies the three fields out in one call, so the decision rests on one snapshot and the store
  // query and requests below run outside the callback.
  const Owed o = memory.remember([](const Remembered& r) {
    return Owed{r.sweep_owed, r.last_verdict == State::resting, r.finished_at};
  });
  // Returning here leaves `sweep_owed` set, so a later round's end tries again.
  if (!o.owed || ran_budgeted || o.resting) return;
  const auto forgive = [&] { memory.remember([](Remembered& r) { r.sweep_owed = false; }); };
  // Without a finish time there is nothing to compare with, and the models are released without
  // asking the store.
  if (o.finished_at && model_used_since(store, *o.finished_at)) return forgive();
  // release() returns nothing, so the debt is cleared however the requests went; a server that is
  // down is not asked again every round.
  release(base, stop);
  forgive();
}

void release(std::string_view base, std::stop_token stop) {
  // Any base that is not loopback returns before a request is built, so another machine's models
  // are never unloaded.
  if (!ollama::is_loopback(base)) return;
  const net::Client client = sweep_client();
  auto ps = debuglog::send_logged(client, net::Request::get(std::string(base) + "/api/ps"), stop);
  if (!ps) return;
  auto body = ps->text(net::kMaxListBody);
  if (!body) return;
  auto listed = text::parse_json(*body);
  if (!listed || !listed->is_object()) return;
  const auto models = listed->find("models");
  if (models == listed->end() || !models->is_array()) return;
  for (const text::Json& m : *models) {
    if (stop.stop_requested()) return;
    if (!m.is_object()) continue;
    const auto name = m.find("name");
    // The order of the tests matters: the name must be known to exist and be a string before it is
    // read as one.
    if (name == m.end() || !name->is_string() || !localmodel::is_mail_model(name->get<std::string>())) continue;
    // A generate request with no prompt and a `keep_alive` of 0 makes Ollama unload the model at
    // once.
    const text::Json unload = {{"model", name->get<std::string>()}, {"keep_alive", 0}};
    if (auto answer = debuglog::send_logged(client, net::Request::json("POST", std::string(base) + "/api/generate", unload),
                                            stop))
      (void)answer->text(net::kMaxListBody);
  }
}

}  // namespace ovel::budget
