// The vendor side of one streamed round of a chat or agent turn on the API
// flavour: the conversation as the vendor's streamed request body, the
// server-sent events cut out of the response as it arrives, and each event
// read into the round's state.
//
//   auto request = api::post_to(p, api::endpoint(p), key, api::round_body(p, model, messages, tools));
//   ... send; a status outside 2xx is api::http_error ...
//   api::SseBuffer buffer;  text::Utf8Decoder utf8;  api::RoundReader reader(p);
//   for each piece: buffer.append(utf8.feed(piece));
//                   for (auto& data : api::drain_sse(buffer)) {
//                     auto fed = reader.feed(data);   // a text to show, nothing, or the error
//                   }
//   then reader.text, reader.calls, reader.input_tokens, reader.output_tokens, reader.done.
//
// Malformed or unknown events never fail a round; only the vendors' error
// events do. A body, a buffer and a reader belong to one round.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/one_shot.h"
#include "vocabulary/call.h"
#include "text/json.h"
#include "text/result.h"

namespace ovel::api {

// The streamed request body of one round. `messages` are in the harness's
// chat form ({role, content, tool_calls [{id, function {name, arguments}}],
// tool_call_id}); `tools` hold {function {name, description, parameters}}.
// System messages become the system text; calls without ids get "call_N"
// (N counting the body's calls) and results without one answer the oldest
// unanswered call. For Anthropic consecutive turns of one role merge and a
// leading assistant turn is dropped; blank turns are sent to neither.
text::Json round_body(Provider p, std::string_view model, std::span<const text::Json> messages,
                      std::optional<std::span<const text::Json>> tools = std::nullopt);

// The receive buffer of a round's event stream: text appended as it is
// decoded, complete events taken from its front by drain_sse. It remembers
// how far it has looked, so a stream fed in tiny pieces is scanned once.
class SseBuffer {
 public:
  void append(std::string_view text) { text_.append(text); }
  // What is held: at most the start of one event after a drain.
  const std::string& pending() const { return text_; }

 private:
  friend std::vector<std::string> drain_sse(SseBuffer& buffer);
  std::string text_;
  std::size_t scanned_ = 0;  // bytes at the front already normalised and searched
};

// The data of every complete event (ended by a blank line) in order, taken
// out of the buffer; an unfinished event stays. CR LF counts as LF; the
// data lines of one event join with "\n", one space after "data:" dropped;
// other lines (event:, id:, comments) are ignored, and an event without
// data yields nothing.
std::vector<std::string> drain_sse(SseBuffer& buffer);

// The state of one streamed round, read by the caller once the stream ends.
struct RoundReader {
  explicit RoundReader(Provider p) : provider(p) {}

  // One event's data, in arrival order: the new answer text to show (never
  // empty), nothing, or the vendor's error sentence (the reader keeps what
  // it has read).
  [[nodiscard]] Result<std::optional<std::string>> feed(std::string_view data);

  struct OpenBlock {
    std::optional<std::string> id;
    std::string name;
    std::string arguments;  // the JSON text so far
  };

  Provider provider;
  std::optional<std::uint64_t> input_tokens;   // Anthropic: fresh + cache written + cache read
  std::optional<std::uint64_t> output_tokens;
  std::string text;                            // all answer text so far
  std::vector<harness::stream::Call> calls;    // completed calls, in the order they completed
  std::map<std::uint64_t, OpenBlock> open;     // Anthropic tool-use blocks still streaming
  bool done = false;                           // the vendor ended the answer

 private:
  Result<std::optional<std::string>> anthropic(const text::Json& event, std::string_view type);
  Result<std::optional<std::string>> openai(const text::Json& event, std::string_view type);
};

}  // namespace ovel::api
