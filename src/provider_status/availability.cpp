// The route picker's readiness list (availability.h).
#include "provider_status/availability.h"

#include <algorithm>
#include <atomic>

#include <fmt/format.h>

#include "auth/tokens.h"
#include "debuglog/send.h"
#include "hosts/hosts.h"
#include "localmodel/mail_model.h"
#include "localmodel/sentences.h"
#include "net/body_limits.h"
#include "net/status.h"
#include "ollama/sentences.h"
#include "ollama/server.h"
#include "provider_status/ai_settings.h"
#include "providers/catalogue.h"
#include "providers/routing.h"

namespace ovel::providers {
namespace {

using model::Availability;
using model::Route;

constexpr std::string_view kNoModels = "Ollama is running but has no models. Try `ollama pull qwen3:8b`.";
constexpr std::string_view kNotSignedIn = "Not signed in to Ovel.";

std::atomic<std::int64_t> g_tags_ms{3000};

// The names of the server's models, sorted; an unreadable list is an empty
// one.
std::vector<std::string> tag_names(std::string_view body) {
  auto names = localmodel::read_installed(body);
  if (!names) return {};
  std::ranges::sort(*names);
  return std::move(*names);
}

Availability local(std::string_view base, std::stop_token stop) {
  Availability a{.route = Route::local};
  // A server that is installed, or has answered before, is not running; one
  // that is neither is not there at all.
  const auto not_running = [&] {
    a.why = ollama::installed_here(base) ? fmt::format("{}.", fmt::format(ollama::sentence::kNotRunning, base))
                                         : std::string(ollama::sentence::kNotInstalled);
    return a;
  };
  net::Options o;
  o.total_timeout = tags_limit();
  auto client = net::Client::build(o);
  if (!client) return not_running();
  auto response = debuglog::send_logged(*client, net::Request::get(fmt::format("{}/api/tags", base)), stop);
  if (!stop.stop_requested()) ollama::noticed(base, response.has_value());
  if (!response) return not_running();
  // A server that answers is running, whatever it answered: its refusal is
  // told as its own, not as its absence.
  if (!response->ok()) {
    a.why = fmt::format("{}.", fmt::format(localmodel::sentence::kTagsStatus, net::status_line(response->status())));
    return a;
  }
  auto body = response->text(net::kMaxListBody);
  // A list cut at its cap is not an empty one.
  if (!body && body.error().too_large()) {
    a.why = localmodel::tags_unread(body.error());
    return a;
  }
  a.models = tag_names(body ? *body : std::string());
  a.ready = !a.models.empty();
  if (!a.ready) a.why = std::string(kNoModels);
  return a;
}

Availability paid(Route route, providers::Provider provider, std::span<const providers::CatalogueModel> models) {
  Availability a{.route = route};
  if (auto ready = providers::ready_in(providers::STORE.get(), provider); !ready) a.why = std::move(ready.error());
  a.ready = !a.why;
  for (const auto& m : models) a.models.emplace_back(m.id);
  return a;
}

}  // namespace

std::chrono::milliseconds tags_limit() { return std::chrono::milliseconds(g_tags_ms.load()); }

ScopedTagsLimit::ScopedTagsLimit(std::chrono::milliseconds limit) : previous_(tags_limit()) {
  g_tags_ms.store(limit.count());
}
ScopedTagsLimit::~ScopedTagsLimit() { g_tags_ms.store(previous_.count()); }

std::vector<model::Availability> availability(std::string_view base, const auth::AuthState* auth, std::stop_token stop) {
  std::vector<Availability> out;
  out.push_back(local(base, stop));
  out.push_back(paid(Route::claude, providers::Provider::claude, providers::claude_models()));
  out.push_back(paid(Route::openai, providers::Provider::openai, providers::openai_models()));
  // A local-only install has no cloud to offer as a place to think.
  if (hosts::local_only()) return out;
  // The credential's expiry is not examined and the cloud is not asked.
  Availability ovel{.route = Route::ovel};
  ovel.ready = auth != nullptr && auth::load().has_value();
  if (!ovel.ready) ovel.why = std::string(kNotSignedIn);
  out.push_back(std::move(ovel));
  return out;
}

}  // namespace ovel::providers
