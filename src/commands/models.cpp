// Handlers of list_models, ollama_status and setup_ollama. None touches the
// index; the base address is read from the environment on every call.
#include "commands/models.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "harness/sentences.h"
#include "localmodel/mail_model.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/status.h"
#include "ollama/base.h"
#include "ollama/server.h"
#include "ollama_install/download.h"
#include "ollama_install/setup.h"
#include "platform/data_dir.h"
#include "text/json.h"
#include "text/json_record.h"

namespace ovel::commands::models {
namespace {

using app::Answer;
using app::Call;
using app::Json;

// A hung server would otherwise hold one pool worker per window focus.
constexpr std::chrono::seconds kListLimit{30};

constexpr std::string_view kOllamaStatus = "Ollama returned {} from /api/tags";
constexpr std::string_view kRemote = "Ollama is set to {}, another machine. Ovel installs only on this one.";
constexpr std::string_view kNoCache = "no cache folder to download into: {}";
constexpr std::string_view kNoData = "no data folder to install into: {}";

Answer list_models(Call& call) {
  const std::string url = fmt::format("{}/api/tags", ollama_base());
  auto unreachable = [&](std::string_view why) {
    return app::answer_error(fmt::format(fmt::runtime(harness::sentence::kCannotReachOllama), url, why));
  };
  auto client = net::Client::build(net::Options{.total_timeout = kListLimit});
  if (!client) return unreachable(client.error().message);
  auto response = client->send(net::Request::get(url), call.stop());
  if (!response) return unreachable(response.error().message);
  if (!response->ok())
    return app::answer_error(fmt::format(fmt::runtime(kOllamaStatus), net::status_line(response->status())));
  auto body = response->text(net::kMaxListBody);
  if (!body) return app::answer_error(localmodel::tags_unread(body.error()));
  auto names = localmodel::read_installed(*body);
  if (!names) return app::answer_error(std::move(names.error()));
  std::sort(names->begin(), names->end());
  return app::answer(Json(*names));
}

}  // namespace

void download_for_automation() {
  const char* value = std::getenv("OVEL_AUTOMATION_OLLAMA_SOURCE");
  if (!value) return;
  const std::string_view text(value);
  const auto space = text.find(' ');
  if (space == std::string_view::npos) {
    std::fputs("OVEL_AUTOMATION_OLLAMA_SOURCE must read \"URL SHA256\"\n", stderr);
    return;
  }
  try {
    static std::unique_ptr<ollama::ScopedSource> kept;
    kept = std::make_unique<ollama::ScopedSource>(
        ollama::Source{std::string(text.substr(0, space)), std::string(text.substr(space + 1))});
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "OVEL_AUTOMATION_OLLAMA_SOURCE: %s\n", e.what());
  }
}

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/models"> area(dispatcher);

  area.bind<"list_models">(list_models);

  area.bind<"ollama_status">(
      [](Call& call) { return app::answer(text::to_json(ollama::status(ollama_base(), call.stop()))); });

  area.bind<"setup_ollama">([](Call&) {
    const std::string base = ollama_base();
    if (!ollama::is_loopback(base)) return app::answer_error(fmt::format(fmt::runtime(kRemote), base));
    auto cache = platform::cache_dir(platform::kAppFolder);
    if (!cache) return app::answer_error(fmt::format(fmt::runtime(kNoCache), cache.error()));
    auto data = platform::data_dir(platform::kAppFolder);
    if (!data) return app::answer_error(fmt::format(fmt::runtime(kNoData), data.error()));
    ollama::spawn_setup(base, std::move(*cache), std::move(*data));
    return app::answer(nullptr);
  });
}

}  // namespace ovel::commands::models
