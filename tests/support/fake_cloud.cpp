// The fake cloud's hosts and its built-in endpoints (fake_cloud.h).
#include "support/fake_cloud.h"

#include <stdexcept>

#include <fmt/format.h>

#include "text/json.h"

namespace ovel::testkit {

FakeCloud::FakeCloud() : FakeCloud(Options{}) {}

FakeCloud::FakeCloud(Options options) : options_(std::move(options)) {
  if (auto s = hosts::check_override(override()); !s) throw std::invalid_argument("FakeCloud: " + s.error());
  install_defaults();
}

hosts::Hosts FakeCloud::hosts() const {
  auto origin = [&](const std::string& host) { return fmt::format("http://{}:{}", host, port()); };
  return {origin(identity_host()), origin(api_host()), origin(app_host())};
}

hosts::Override FakeCloud::override() const { return {hosts(), options_.domain}; }

FakeCloud::Pointed::Pointed(Pointed&& other) noexcept : active_(other.active_) { other.active_ = false; }

FakeCloud::Pointed::~Pointed() {
  if (active_) (void)hosts::set_override(std::nullopt);
}

FakeCloud::Pointed FakeCloud::point_here() const {
  if (auto s = hosts::set_override(override()); !s) throw std::logic_error("FakeCloud: " + s.error());
  return Pointed();
}

std::vector<RecordedRequest> FakeCloud::requests_to(const std::string& host) const {
  std::vector<RecordedRequest> out;
  for (auto& r : http_.requests()) {
    if (r.host == host) out.push_back(std::move(r));
  }
  return out;
}

// Each endpoint as the cloud's description has it.
void FakeCloud::install_defaults() {
  // GET /healthz, no authorisation, on the identity service and the API: the
  // service's name and the database behind it.
  for (auto [routes, service] : {std::pair{identity(), "identity"}, std::pair{api(), "api"}}) {
    text::Json body = {{"service", service}};
    if (!options_.db.empty()) body["db"] = options_.db;
    routes.reply("GET", "/healthz", {.status = 200, .body = text::dump_json(body), .content_type = "application/json"});
  }
}

}  // namespace ovel::testkit
