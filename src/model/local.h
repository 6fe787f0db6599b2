// The two routes this module serves itself, and the paid routes' entry,
// behind execute(): each answers without timing or logging the call.
#pragma once

#include <stop_token>
#include <string>
#include <string_view>

#include "model/execute.h"
#include "text/json.h"

namespace ovel::model {

// The local route's model when the request names none.
inline constexpr std::string_view kDefaultLocalModel = "qwen3:8b";

// The JSON body of the chat call, keys in alphabetical order at every level.
text::Json local_body(const Request& request);

// One POST {base}/api/chat through the logged send, on a client of its own
// limited to local_limit().
[[nodiscard]] Answer local(const Request& request, std::string_view base, std::stop_token stop = {});

// The message the relay sends: system prompt, separator, prompt; or the
// prompt alone without a system prompt (an empty one still counts).
std::string relay_message(const Request& request);

// One POST {api}/v1/chat through the logged send on hosts::streaming_client,
// its event stream collected.
[[nodiscard]] Answer relay(const Request& request, const Session* session, std::stop_token stop = {});

// The paid routes (claude, openai).
[[nodiscard]] Answer paid(const Request& request, Route route, std::stop_token stop = {});

}  // namespace ovel::model
