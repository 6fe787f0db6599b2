// The signed-in user of a Microsoft 365 mailbox (me.h).
#include "ingest/graph/me.h"

#include <fmt/format.h>

#include "debuglog/send.h"
#include "ingest/graph/page.h"
#include "ingest/graph/sentences.h"
#include "ingest/graph/source.h"
#include "ingest/oauth_ms/endpoints.h"
#include "net/request.h"

namespace ovel::ingest::graph {

std::optional<std::string> address_of(const text::Json& me) {
  if (!me.is_object()) return std::nullopt;
  for (const char* key : {"mail", "userPrincipalName"}) {
    auto it = me.find(key);
    if (it != me.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

Result<std::string> signed_in_address(const net::Client& client, std::string_view access_token, std::stop_token stop) {
  const std::string url = oauth_ms::endpoints().graph + "/v1.0/me";
  auto request = net::Request::get(url).secret_header("Authorization", fmt::format("Bearer {}", access_token));
  auto response = debuglog::send_logged(client, request, std::move(stop));
  if (!response) return fail(fmt::format(fmt::runtime(sentence::kCannotReach), response.error().message));
  auto body = answer_text(*response);
  if (!body) return fail(std::move(body.error()));
  if (!response->ok()) return fail(refusal(response->status(), *body));
  auto me = parse_page(*body);
  if (!me) return fail(std::move(me.error()));
  auto address = address_of(*me);
  if (!address) return fail(std::string(sentence::kNoAddressForAccount));
  return std::move(*address);
}

}  // namespace ovel::ingest::graph
