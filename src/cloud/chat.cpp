// The chat call and its two sinks (chat.h).
#include "cloud/chat.h"

#include <exception>
#include <variant>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/request.h"
#include "net/stream_limits.h"
#include "text/size.h"
#include "text/unicode.h"
#include "vocabulary/answer_limits.h"

namespace ovel::cloud {
namespace {

// The relay's name in the sentences of an answer past its bounds.
constexpr std::string_view kOvel = "Ovel";

TokenSource from_state(auth::AuthState& state) {
  return [&state](std::stop_token stop) { return bearer(state, std::move(stop)); };
}

}  // namespace

CloudResult<void> chat_into(const TokenSource& token, std::string_view message,
                            const std::optional<std::string>& thread_id, const EventSink& sink, std::stop_token stop) {
  auto bearer_token = token(stop);
  if (!bearer_token) return std::unexpected(std::move(bearer_token.error()));

  text::Json body = {{"message", message}};
  if (thread_id) body["thread_id"] = *thread_id;
  model::AnswerBounds bounds;
  auto request = net::Request::json("POST", fmt::format("{}/v1/chat", hosts::hosts().api), body);
  request.secret_header("Authorization", fmt::format("Bearer {}", *bearer_token));
  request.timeout = bounds.limit();
  auto response = debuglog::send_logged(hosts::streaming_client(), request, stop);
  if (!response) {
    return std::unexpected(CloudError::unanswered(fmt::format(fmt::runtime(sentence::kUnreachable), response.error().message)));
  }
  if (response->status() != 200) {
    auto text = response->excerpt(net::kMaxErrorBody);
    return std::unexpected(classify(static_cast<std::uint16_t>(response->status()),
                                    text ? text::to_valid_utf8(*text) : std::string()));
  }

  // The answer is a model's, held to a model answer's size and time: a
  // service that streams for ever, or a token now and then, ends there with
  // an error event like a stream that broke off.
  FrameReader reader;
  for (;;) {
    auto piece = response->next();
    if (!piece) {
      sink(CloudEvent{event::Error{bounds.out_of_time(piece.error().timed_out())
                                       ? bounds.too_slow(kOvel)
                                       : fmt::format(fmt::runtime(sentence::kDropped), piece.error().message)}});
      return {};
    }
    if (!*piece) return {};  // the service closed the stream; an unclosed last event is dropped
    if (!bounds.take((*piece)->size())) {
      sink(CloudEvent{event::Error{model::AnswerBounds::too_long(kOvel)}});
      return {};
    }
    for (const Frame& f : reader.feed(**piece)) sink(event_of(f));
    if (reader.too_long()) {
      sink(CloudEvent{event::Error{fmt::format(fmt::runtime(sentence::kEventTooLong),
                                               text::size_text(net::kMaxStreamLine))}});
      return {};
    }
  }
}

CloudResult<void> chat_into(auth::AuthState& state, std::string_view message,
                            const std::optional<std::string>& thread_id, const EventSink& sink, std::stop_token stop) {
  return chat_into(from_state(state), message, thread_id, sink, std::move(stop));
}

CloudResult<void> chat(auth::AuthState& state, std::string_view message, const std::optional<std::string>& thread_id,
                       const Send& send, std::stop_token stop) {
  return chat_into(
      state, message, thread_id,
      [&send](CloudEvent e) {
        try {
          send(text::Json(e));
        } catch (const std::exception&) {
          // A closed channel or an event that would not write: this one is
          // lost, the rest of the answer still goes out.
        }
      },
      std::move(stop));
}

CloudResult<Collected> chat_collect(const TokenSource& token, std::string_view message,
                                    const std::optional<std::string>& thread_id, std::stop_token stop) {
  Collected collected;
  std::optional<std::string> error;
  auto done = chat_into(
      token, message, thread_id,
      [&](CloudEvent e) {
        if (auto* x = std::get_if<event::Thread>(&e.data)) collected.thread_id = std::move(x->id);
        if (auto* x = std::get_if<event::Token>(&e.data)) collected.text += x->text;
        if (auto* x = std::get_if<event::Done>(&e.data)) collected.tokens = x->tokens;
        if (auto* x = std::get_if<event::Error>(&e.data)) error = std::move(x->message);
      },
      std::move(stop));
  if (!done) return std::unexpected(std::move(done.error()));
  if (error) return std::unexpected(CloudError::other(std::move(*error)));
  return collected;
}

CloudResult<Collected> chat_collect(auth::AuthState& state, std::string_view message,
                                    const std::optional<std::string>& thread_id, std::stop_token stop) {
  return chat_collect(from_state(state), message, thread_id, std::move(stop));
}

}  // namespace ovel::cloud
