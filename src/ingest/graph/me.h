// Who signed in to a Microsoft 365 mailbox: Graph's /v1.0/me, asked once with
// a freshly issued access token when the mailbox is connected.
//
// The address is the reply's `mail` when that is a string, else its
// `userPrincipalName` when that is one, taken as Graph wrote it (neither
// trimmed nor lower-cased). Nothing renews the token here: a refusal is the
// founder's to see ("Microsoft Graph refused the request (401 Unauthorized),
// without saying why.").
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/client.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::ingest::graph {

// GET {graph}/v1.0/me with the token as a bearer (a secret header), through
// the logged send on `client`. Failures: "could not reach Microsoft Graph:
// {}", the refusal (refusal() of page.h: status and the trimmed body's first
// 300 characters), "could not read Microsoft Graph's reply: {}", and "Microsoft
// Graph did not return an address for this account".
[[nodiscard]] Result<std::string> signed_in_address(const net::Client& client, std::string_view access_token,
                                                    std::stop_token stop = {});

// The address in a reply already read as JSON; none when neither key is a string.
std::optional<std::string> address_of(const text::Json& me);

}  // namespace ovel::ingest::graph
