// Fuzz target: Microsoft Graph's answers as the mailbox listing reads them:
// the pages of a delta walk and their messages, the signed-in address, the
// stored cursor, a throttled answer's Retry-After and a refusal's body.
//
// Graph is a stranger's server, reached with the founder's token, and the
// messages it lists were written by strangers. Any bytes must give records,
// links or a reason, never a crash; a listed message keeps the row id of its
// Graph id and valid UTF-8 text; no Retry-After makes the listing wait past
// its longest pause; a cursor reads back as written; and the token goes only
// where libcurl, which sends it, would go to Graph's own host and port: a
// next link that leads_to() accepts never names another host, another port
// or a user for libcurl's own URL parser.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include <curl/curl.h>

#include "ingest/graph/me.h"
#include "ingest/graph/page.h"
#include "input.h"
#include "noise/owner.h"
#include "text/unicode.h"

namespace {

using namespace ovel::ingest::graph;

constexpr std::string_view kBase = "https://graph.microsoft.com";

// Whether libcurl, given `link` as a request's URL, would reach
// graph.microsoft.com on port 443 over https, with no user in it; true as
// well when libcurl refuses the URL (no request is then sent at all).
bool curl_stays_on_graph(const std::string& link) {
  CURLU* url = curl_url();
  if (!url) return true;
  bool stays = true;
  if (curl_url_set(url, CURLUPART_URL, link.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    auto part = [&](CURLUPart which, unsigned flags = 0) -> std::string {
      char* value = nullptr;
      if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return {};
      std::string out(value);
      curl_free(value);
      return out;
    };
    std::string host = part(CURLUPART_HOST);
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    stays = part(CURLUPART_SCHEME) == "https" && host == "graph.microsoft.com" &&
            part(CURLUPART_PORT, CURLU_DEFAULT_PORT) == "443" && part(CURLUPART_USER).empty() &&
            part(CURLUPART_PASSWORD).empty();
  }
  curl_url_cleanup(url);
  return stays;
}

void check_link(const std::string& link) {
  if (leads_to(link, kBase) && !curl_stays_on_graph(link)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view input = fuzz::as_text(data, size);

  check_link(std::string(input.substr(0, input.find('\0'))));

  if (auto page = parse_page(input)) {
    const noise::Owner owner{"me@example.com"};
    const auto value = page->is_object() ? page->find("value") : page->end();
    if (value != page->end() && value->is_array()) {
      for (const text::Json& element : *value) {
        for (bool sent : {false, true}) {
          auto mapped = map_message("acct", owner, sent, element);
          if (!mapped) continue;
          if (!mapped->message.id.starts_with("graph:acct:")) __builtin_trap();
          if (mapped->body && mapped->body->body.text && !text::is_valid_utf8(*mapped->body->body.text)) __builtin_trap();
        }
        (void)fetched_body_from(element);
      }
    }
    (void)address_of(*page);
    DeltaWalk walk = DeltaWalk::begin(Folder::inbox, std::nullopt, delta_start(kBase, Folder::inbox));
    if (walk.advance(*page)) check_link(walk.next);
  }

  if (auto cursor = read_cursor(input)) {
    auto written = write_cursor(*cursor);
    if (!written) __builtin_trap();
    auto again = read_cursor(*written);
    if (!again || *again != *cursor) __builtin_trap();
  }

  net::Headers headers;
  headers.add("Retry-After", std::string(input.substr(0, 64)));
  for (std::uint32_t pauses = 0; pauses < 3; ++pauses) {
    const Throttle t = throttle(429, headers, pauses);
    if (const auto* w = std::get_if<Wait>(&t); w && w->duration > std::chrono::seconds(kLongestRetryAfter)) __builtin_trap();
  }
  // Bodies reach refusal() as the client's text: invalid UTF-8 replaced.
  if (!text::is_valid_utf8(refusal(400, text::to_valid_utf8(input)))) __builtin_trap();
  return 0;
}
