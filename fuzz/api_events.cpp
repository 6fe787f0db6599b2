// Fuzz target: the vendors' HTTP APIs as the program reads them: the
// server-sent events of a streamed round, each event read into the round,
// and the one-shot replies and refusals.
//
// The vendor's stream comes over the network in pieces cut anywhere. Any
// bytes must give events, text and calls or the vendor's error, never a
// crash; the events must not depend on where the pieces were cut (a
// character split between two pieces included); every text a round hands
// on is new and not empty, and together they are the round's whole text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/one_shot.h"
#include "api/round.h"
#include "input.h"
#include "text/json.h"
#include "text/unicode.h"

namespace {

using ovel::providers::Provider;

// The events of a stream fed in `parts`, and what is left pending.
std::pair<std::vector<std::string>, std::string> events(const std::vector<std::string_view>& parts) {
  ovel::api::SseBuffer buffer;
  ovel::text::Utf8Decoder utf8;
  std::vector<std::string> out;
  for (std::string_view part : parts) {
    buffer.append(utf8.feed(part));
    for (std::string& data : ovel::api::drain_sse(buffer)) out.push_back(std::move(data));
  }
  buffer.append(utf8.finish());
  for (std::string& data : ovel::api::drain_sse(buffer)) out.push_back(std::move(data));
  return {std::move(out), buffer.pending()};
}

void round(Provider p, const std::vector<std::string>& data) {
  ovel::api::RoundReader reader(p);
  std::string shown;
  for (const std::string& d : data) {
    auto fed = reader.feed(d);
    if (!fed) break;  // the vendor's error ends the round
    if (*fed) {
      if ((*fed)->empty()) __builtin_trap();
      shown += **fed;
    }
  }
  if (shown != reader.text || !ovel::text::is_valid_utf8(reader.text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ovel;
  const std::string_view input = fuzz::as_text(data, size);

  const auto whole = events({input});
  if (events(fuzz::pieces(input)) != whole) __builtin_trap();
  for (Provider p : {Provider::claude, Provider::openai}) round(p, whole.first);

  if (auto reply = text::parse_json(input)) {
    (void)api::read_anthropic(*reply);
    (void)api::read_openai(*reply);
  }
  // A refusal's body reaches http_error as the client's text: invalid UTF-8
  // replaced.
  const std::string body = text::to_valid_utf8(input);
  for (Provider p : {Provider::claude, Provider::openai}) {
    for (std::uint16_t status : {400, 401, 429, 503}) {
      const auto refused = api::http_error(p, status, body);
      if (refused.message.empty() || !text::is_valid_utf8(refused.message)) __builtin_trap();
    }
  }
  return 0;
}
