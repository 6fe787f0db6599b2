// What the debug log writes down about a request: its host and path, the
// class of its host (the word a `called` fact is named by), and a one-line
// description of a transport error.
//
// Nothing here keeps a secret: user information ("user:pass@") never reaches
// a host or a description, and queries (where tokens and searches travel)
// never reach a path or a description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/client.h"

namespace ovel::debuglog {

// Where a request went, as the facts name it.
enum class Place : std::uint8_t { identity, updates, ovel, ollama, microsoft, search, other };

// "identity", "updates", "ovel", "ollama", "microsoft", "search", "other".
std::string_view place_name(Place p);

// The class of `host` (port removed), by the first rule that holds, exact and
// case-sensitive on the host as written:
//   identity   the identity service's host (production, staging, or the test
//              override's) or a subdomain of it, or any host containing the
//              first label of the staging identity host
//   updates    the update server's host or a subdomain of it
//   ovel       the API service's host or a subdomain of it, or any host
//              containing the staging API host's first label less "-staging"
//   ollama     127.0.0.1 or localhost
//   microsoft  Microsoft Graph or the Microsoft sign-in host, or a subdomain
//   search     the Brave Search API host or a subdomain of it
//   other      anything else
// A subdomain of H ends with "." followed by H.
Place place(std::string_view host);

struct SplitUrl {
  std::string host;  // with its port, without user information
  std::string path;  // begins with a slash; no query

  friend bool operator==(const SplitUrl&, const SplitUrl&) = default;
};

// Everything after the first "://" (all of it when there is none); the host
// runs to the first '/', '?' or '#', less anything up to its last '@'; the
// path is a slash and what follows that slash, cut at the first '?' or '#'.
// No decoding is done: "https://h:8443/a%20b?q=1" is h:8443 and /a%20b.
SplitUrl split_url(std::string_view url);

// One line for a transport error: its text, then " — timed out" when a
// time-out of the client ran out. Every query (a '?' and what follows up to a
// space, ')', ',', ']' or the end) and the user information of every URL in
// it ("//user:pass@" becomes "//") are removed.
std::string describe(const net::Error& error);

}  // namespace ovel::debuglog
