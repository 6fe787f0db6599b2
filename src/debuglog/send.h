// The one road of every outbound request that matters to the founder: sent
// as the client sends it, and written down in the debug log on the way.
//
//   auto response = debuglog::send_logged(hosts::client(), net::Request::get(url), stop);
//   if (!response) return CloudError::other(fmt::format("could not reach Ovel: {}", response.error().message));
//
// A few requests go out with the plain Client::send and are not logged: the
// trace export, problem reports, the token exchanges (which log themselves
// with debuglog::http), the local model server's model list, the weather and the agent tools' page fetches.
#pragma once

#include <stop_token>

#include "net/client.h"

namespace ovel::debuglog {

// Client::send, unchanged in what it answers (the response with its status
// and headers, the body not yet read; or the transport error), and then one
// debuglog::http call: the method, the URL, the status (none on a transport
// error), ok for 2xx, the whole milliseconds until the answer began (reading
// the body is not included), and for a transport error its describe() line.
// A 4xx or 5xx is logged with ok false and no error: reading it is the
// caller's business.
[[nodiscard]] net::Outcome<net::Response> send_logged(const net::Client& client, const net::Request& request,
                                                      std::stop_token stop = {});

}  // namespace ovel::debuglog
