// Host classes, URL splitting and error descriptions (place.h).
#include "debuglog/place.h"

#include <array>
#include <optional>

#include "hosts/hosts.h"
#include "hosts/settings.h"

namespace ovel::debuglog {
namespace {

// Public hosts of the services that are not ours.
constexpr std::string_view kGraphHost = "graph.microsoft.com";
constexpr std::string_view kMicrosoftSignInHost = "login.microsoftonline.com";
constexpr std::string_view kBraveSearchHost = "api.search.brave.com";

constexpr std::string_view kTimedOut = " \u2014 timed out";

// The host of an origin ("https://id.ovel.app:8443" gives "id.ovel.app").
std::string_view host_of(std::string_view origin) {
  if (auto scheme = origin.find("://"); scheme != std::string_view::npos) origin.remove_prefix(scheme + 3);
  return origin.substr(0, origin.find(':'));
}

std::string_view first_label(std::string_view host) { return host.substr(0, host.find('.')); }

// The dot check keeps out longer names with the same ending: for "a.id.ovel.app" (13 bytes) and
// "id.ovel.app" (11) it reads index 1, a dot, while "xid.ovel.app" has 'x' at index 0. The strict
// size test keeps that index from wrapping below zero.
bool is_or_under(std::string_view host, std::string_view service) {
  // place passes an empty service when no override is active; without this return an empty host,
  // or one ending in a dot, would match it.
  if (service.empty()) return false;
  return host == service || (host.size() > service.size() && host.ends_with(service) &&
                             host[host.size() - service.size() - 1] == '.');
}

// An empty fragment is found in every string, so without the first test it would match every host.
bool contains(std::string_view host, std::string_view fragment) {
  return !fragment.empty() && host.find(fragment) != std::string_view::npos;
}

std::string_view staging_api_fragment() {
  std::string_view label = first_label(host_of(hosts::kStagingApiUrl));
  if (label.ends_with(hosts::kStagingSuffix)) label.remove_suffix(hosts::kStagingSuffix.size());
  return label;
}

// Where a query or a URL's authority ends inside free text.
bool ends_token(char c) { return c == ' ' || c == ')' || c == ',' || c == ']'; }

}  // namespace

std::string_view place_name(Place p) {
  // Indexed by the enumerator's value, so the names must keep the order of Place and grow with it.
  static constexpr std::array<std::string_view, 7> names = {"identity",  "updates", "ovel",  "ollama",
                                                            "microsoft", "search",  "other"};
  return names[static_cast<std::size_t>(p)];
}

Place place(std::string_view host) {
  // Kept as a local to the end of the function because the two override hosts below are views that
  // may point into it.
  const std::optional<hosts::Override> o = hosts::active_override();
  const std::string_view override_identity = o ? host_of(o->hosts.identity) : std::string_view();
  const std::string_view override_api = o ? host_of(o->hosts.api) : std::string_view();

  if (is_or_under(host, host_of(hosts::kIdentityUrl)) || is_or_under(host, host_of(hosts::kStagingIdentityUrl)) ||
      is_or_under(host, override_identity) || contains(host, first_label(host_of(hosts::kStagingIdentityUrl)))) {
    return Place::identity;
  }
  if (is_or_under(host, hosts::kUpdateHost)) return Place::updates;
  if (is_or_under(host, host_of(hosts::kApiUrl)) || is_or_under(host, host_of(hosts::kStagingApiUrl)) ||
      is_or_under(host, override_api) || contains(host, staging_api_fragment())) {
    return Place::ovel;
  }
  // These compare the whole string, so a host that still has its port, such as "localhost:8080"
  // from split_url, ends up as other.
  if (host == "127.0.0.1" || host == "localhost") return Place::ollama;
  if (is_or_under(host, kGraphHost) || is_or_under(host, kMicrosoftSignInHost)) return Place::microsoft;
  if (is_or_under(host, kBraveSearchHost)) return Place::search;
  return Place::other;
}

SplitUrl split_url(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  const std::size_t host_end = url.find_first_of("/?#");
  std::string_view host = url.substr(0, host_end);
  // User information would put a password into the row.
  if (auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::string_view rest;
  // A host ended by '?' or '#' leaves the rest empty, so "h?q=1" gives the path "/".
  if (host_end != std::string_view::npos && url[host_end] == '/') rest = url.substr(host_end + 1);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return {std::string(host), "/" + std::string(rest)};
}

std::string describe(const net::Error& error) {
  std::string line = error.message;
  if (error.timed_out()) line += kTimedOut;

  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size();) {
    const char c = line[i];
    // The '?' itself is no token end, so the skip moves at least one byte and the loop cannot
    // stall. The space or bracket that ends the query stays for the next pass, which is how the
    // time-out mark survives after a query.
    if (c == '?') {
      while (i < line.size() && !ends_token(line[i])) ++i;
      continue;
    }
    if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      // An authority: drop what runs up to its last '@'.
      std::size_t end = i + 2;
      while (end < line.size() && !ends_token(line[end]) && line[end] != '/' && line[end] != '?' &&
             line[end] != '#') {
        ++end;
      }
      const std::string_view authority(line.data() + i + 2, end - i - 2);
      out += "//";
      auto at = authority.rfind('@');
      out += at == std::string_view::npos ? authority : authority.substr(at + 1);
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace ovel::debuglog
