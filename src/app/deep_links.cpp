// Reading a deep-link notification into the URLs' text forms.
#include "app/deep_links.h"

#include "text/codec.h"
#include "text/json.h"

namespace ovel::app {

std::optional<std::vector<std::string>> deep_link_urls(std::string_view payload) {
  auto parsed = text::parse_json(payload);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& element : *parsed) {
    // One bad element also discards the URLs already collected in out.
    if (!element.is_string()) return std::nullopt;
    auto url = text::parse_url(element.get_ref<const std::string&>());
    if (!url || url->scheme.empty()) return std::nullopt;
    // A colon in the host marks an IPv6 address: "::1" with port 80 becomes "[::1]:80", which
    // keeps its colons apart from the port's.
    std::string s = url->scheme + "://" + (url->host.find(':') != std::string::npos ? "[" + url->host + "]" : url->host);
    if (url->port) s += ":" + std::to_string(*url->port);
    s += url->path;
    // The test is for presence, not content, so a query that is present but empty keeps its "?".
    if (url->query) s += "?" + *url->query;
    if (url->fragment) s += "#" + *url->fragment;
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace ovel::app
