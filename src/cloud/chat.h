// The hosted assistant's chat call: one message POSTed to /v1/chat, its
// answer read as a stream of events handed to a sink as they arrive.
//
//   // the cloud_chat command: each event on the call's channel
//   auto done = cloud::chat(call.auth(), args.message, args.thread_id,
//                           [ch = args.on_event](text::Json e) { ch.send(std::move(e)); }, call.stop());
//   // the model call's cloud route: the answer gathered
//   auto answer = cloud::chat_collect(state, message, std::nullopt, stop);
//
// The stream is read on the calling thread with the streaming client (120 s
// of silence ends it) under a model answer's bounds (model::AnswerBounds:
// 16 MiB, 15 minutes from the request), decoded as UTF-8 across
// piece boundaries and cut into events at blank lines (FrameReader,
// frames.h). The sink is called on that thread, one event at a time, in
// stream order, before the call returns. The call reads until the service
// closes the stream, a `done` event notwithstanding; an event the service
// never closed with its blank line is dropped. Nothing is retried.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/state.h"
#include "cloud/feed.h"
#include "cloud/frames.h"
#include "text/json.h"

namespace ovel::cloud {

// Where a chat call's bearer comes from: the sign-in state (the AuthState
// forms below), or a caller's own source (the model relay's session). A
// failure ends the call before anything is sent.
using TokenSource = std::function<CloudResult<std::string>(std::stop_token)>;

using EventSink = std::function<void(CloudEvent)>;

// POST {api}/v1/chat with {"message"} (and "thread_id" when given). Without
// a token, an answer or a 200, the CloudError (cloud::classify of any other
// status) and no event. After a 200 success whatever the stream said; a
// stream that breaks off gives the sink an error event kDropped with the
// transport's text and ends the call, still a success, as does one that
// goes past an answer's bounds (the error event then says which).
[[nodiscard]] CloudResult<void> chat_into(const TokenSource& token, std::string_view message,
                                          const std::optional<std::string>& thread_id, const EventSink& sink,
                                          std::stop_token stop = {});
[[nodiscard]] CloudResult<void> chat_into(auth::AuthState& state, std::string_view message,
                                          const std::optional<std::string>& thread_id, const EventSink& sink,
                                          std::stop_token stop = {});

// Sends one event's IPC body ({"event","data"}) on a command's channel.
using Send = std::function<void(text::Json)>;

// chat_into whose sink writes each event and hands it to `send`; an event
// whose body cannot be built, or that `send` refuses (throws), is dropped
// and the stream goes on. Errors inside the stream reach the page only as
// error events.
[[nodiscard]] CloudResult<void> chat(auth::AuthState& state, std::string_view message,
                                     const std::optional<std::string>& thread_id, const Send& send,
                                     std::stop_token stop = {});

// A stream gathered into one answer.
struct Collected {
  std::string text;                      // every token in order; may be empty
  std::optional<std::string> thread_id;  // the last thread event's
  std::optional<std::uint64_t> tokens;   // the last done event's

  friend bool operator==(const Collected&, const Collected&) = default;
};

// chat_into with a gathering sink: the call's failure if it failed; else
// Other with the last error event's message if one came; else the answer.
[[nodiscard]] CloudResult<Collected> chat_collect(const TokenSource& token, std::string_view message,
                                                  const std::optional<std::string>& thread_id,
                                                  std::stop_token stop = {});
[[nodiscard]] CloudResult<Collected> chat_collect(auth::AuthState& state, std::string_view message,
                                                  const std::optional<std::string>& thread_id,
                                                  std::stop_token stop = {});

}  // namespace ovel::cloud
