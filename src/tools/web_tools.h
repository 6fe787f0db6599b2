// The web tools: search_web finds pages for a query, fetch_url reads one
// page as plain text.
//
// search_web asks the web-search API with the founder's key when one is
// stored (websearch::search), else runs the Claude command-line tool once
// with nothing but its own web search allowed. fetch_url refuses any name
// that resolves to this machine or a private network (is_private, every
// address the name has), then connects only to the address it checked, with
// proxies off, so that a second lookup or a proxy cannot lead it elsewhere;
// it never follows a redirect (the model decides whether to fetch the new
// address), reads at most 10 MiB, strips the markup and keeps 6,000
// characters. Nothing outlives a call: each builds its own client or child.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "text/json.h"
#include "text/result.h"
#include "tools/outcome.h"

namespace ovel::tools {

// search_web: query (trimmed; required).
Outcome search_web(const text::Json& arguments, std::stop_token stop = {});
// fetch_url: url (trimmed; http or https only).
Outcome fetch_url(const text::Json& arguments, std::stop_token stop = {});

// Whether the IPv4 or IPv6 address written as `address` (no brackets) lies
// on this machine or a private network: unspecified, loopback, the private
// ranges, shared address space, link-local, the documentation ranges,
// broadcast, unique local, and IPv4-mapped forms of those. Multicast and
// everything else passes. Text that is no address is not private.
bool is_private(std::string_view address);

// Page text to plain text: script and style blocks and every tag dropped
// (each removed block or closed tag leaves a blank), then single-spaced.
// Character references stay as they are. One pass.
std::string strip_markup(std::string_view page);

// The text of the first <title> element, single-spaced, at most 120
// characters; none when there is none or it is blank.
std::optional<std::string> page_title(std::string_view page);

// The name lookup fetch_url runs on a worker: the addresses of `host` (an
// IPv6 literal without brackets) for `port`, as text, or the resolver's
// error text. Tests put another in force with ScopedResolver.
using Resolver = std::function<Result<std::vector<std::string>>(const std::string& host, std::uint16_t port)>;
Result<std::vector<std::string>> system_resolve(const std::string& host, std::uint16_t port);

class ScopedResolver {
 public:
  explicit ScopedResolver(Resolver r);
  ~ScopedResolver();
  ScopedResolver(const ScopedResolver&) = delete;
  ScopedResolver& operator=(const ScopedResolver&) = delete;

 private:
  Resolver previous_;
};

}  // namespace ovel::tools
