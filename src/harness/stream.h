// One streamed model round of a chat or agent turn: the conversation so far
// (and the tools the agent may use) goes to the model, every piece of answer
// text goes on to the window as a `token` event the moment its line or event
// is complete, and the round ends with the whole text, the tool calls the
// model asked for and its token figures, or with a sentence for the founder.
//
//   auto round = stream::stream_round(model::streaming_client(), stream::Local{}, base, model,
//                                     messages, events, tools, run.get(), call.stop());
//
// Two roads: the local model server's chat endpoint (one JSON object per
// line), or a paid vendor's API (server-sent events, read by api::RoundReader;
// the tokens are booked with usage::record whatever the round's end). A
// cancel of the run ends the transfer at once, even while the model is
// silent, and the round then succeeds with what had arrived. A peer that
// never ends its answer fails the round with a sentence naming the bound it
// passed: a line or event longer than net::kMaxStreamLine, more than
// model::kMaxAnswerBytes in all, or longer than model::answer_limit() from
// the request on. Each round writes one `ai` debug row. Nothing is retried;
// nothing is kept afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vocabulary/call.h"
#include "harness/control.h"
#include "vocabulary/stream_event.h"
#include "net/client.h"
#include "providers/actions.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::harness {

// Where a turn's events go: the chat command wraps its channel. A delivery
// that fails is the sink's own business; the turn goes on.
using Events = std::function<void(const StreamEvent&)>;

}  // namespace ovel::harness

namespace ovel::harness::stream {

// The local model server at the turn's base address.
struct Local {};
// A paid vendor's API: its endpoint, the founder's key, the vendor.
struct Api {
  std::string url;
  std::string key;
  providers::Provider provider = providers::Provider::claude;
};
// How the rounds of a turn reach a model, chosen once per turn.
using Transport = std::variant<Local, Api>;

struct Round {
  std::optional<std::uint64_t> eval_count;  // tokens generated (the vendor's output count)
  std::optional<double> tokens_per_second;  // local only
  std::optional<std::uint64_t> input_tokens;  // vendors only
  std::string text;
  std::vector<Call> calls;  // in arrival order

  friend bool operator==(const Round&, const Round&) = default;
};

// One line of the local server's stream. A member given twice, or of another
// type, makes the line unreadable; null counts as absent for message, error
// and the two figures.
struct ChunkFunction {
  std::string name;
  text::Json arguments;  // null when absent
};
struct ChunkMessage {
  std::string content;
  std::vector<ChunkFunction> tool_calls;  // the `function` of each call
};
struct Chunk {
  std::optional<ChunkMessage> message;
  bool done = false;
  std::optional<std::string> error;
  std::optional<std::uint64_t> eval_count;
  std::optional<std::uint64_t> eval_duration;  // nanoseconds
};
// The line as a Chunk, or none when it does not read as one.
std::optional<Chunk> read_chunk(std::string_view line);

// The local request body, every object's keys in ascending order: messages,
// model, options {num_ctx 8192, num_predict 1024, repeat_penalty 1.15},
// stream true, think false, and tools only when given.
text::Json local_body(std::string_view model, std::span<const text::Json> messages,
                      std::optional<std::span<const text::Json>> tools);

// What the debug row says was sent: the content of the last message whose
// role is not "system", empty when that is not text or there is none.
std::string last_sent(std::span<const text::Json> messages);

// Sends only `token` events. `run` (none when the turn is not registered)
// is read for its cancel; `stop` is the call's own stop token.
[[nodiscard]] Result<Round> stream_round(const net::Client& client, const Transport& transport, std::string_view base,
                                         std::string_view model, std::span<const text::Json> messages,
                                         const Events& events, std::optional<std::span<const text::Json>> tools,
                                         const control::RunHandle* run, std::stop_token stop = {});

}  // namespace ovel::harness::stream
