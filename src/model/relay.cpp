// The cloud relay: the request as one chat message to the cloud, the
// streamed answer collected into one completion.
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "cloud/errors.h"
#include "cloud/frames.h"
#include "debuglog/send.h"
#include "hosts/hosts.h"
#include "model/local.h"
#include "model/sentences.h"
#include "net/client.h"
#include "text/unicode.h"

namespace ovel::model {
namespace {

// What the stream has said so far. Tool and proposal frames play no part in
// a one-shot answer.
struct Collector {
  std::string answer;
  std::optional<std::string> thread_id;
  std::optional<std::uint64_t> tokens;
  std::optional<std::string> error;  // a later one replaces an earlier one

  void take(const cloud::CloudEvent& e) {
    if (auto* x = std::get_if<cloud::event::Thread>(&e.data)) thread_id = x->id;
    if (auto* x = std::get_if<cloud::event::Token>(&e.data)) answer += x->text;
    if (auto* x = std::get_if<cloud::event::Done>(&e.data)) tokens = x->tokens;
    if (auto* x = std::get_if<cloud::event::Error>(&e.data)) error = x->message;
  }
};

// NotSignedIn, TierRequired, MissingScope, RateLimited and Unverifiable are
// waits on the founder or on time; the rest are failures of this call.
ModelError from_cloud(const cloud::CloudError& e) {
  using K = cloud::CloudErrorKind;
  switch (e.kind) {
    case K::NotSignedIn:
    case K::TierRequired:
    case K::MissingScope:
    case K::RateLimited:
    case K::Unverifiable:
      return ModelError::unavailable(e.message);
    default:
      return ModelError::failed(e.message);
  }
}

std::unexpected<ModelError> stopped() { return std::unexpected(ModelError::failed(std::string(sentence::kStopped))); }

}  // namespace

std::string relay_message(const Request& request) {
  if (!request.system) return request.prompt;
  return fmt::format("{}{}{}", *request.system, sentence::kSystemSeparator, request.prompt);
}

Answer relay(const Request& request, const Session* session, std::stop_token stop) {
  if (session == nullptr || !session->access_token) {
    return std::unexpected(ModelError::unavailable(std::string(sentence::kNoSession)));
  }
  auto token = session->access_token(stop);
  if (!token) {
    if (token.error().not_signed_in) return std::unexpected(ModelError::unavailable(token.error().message));
    return std::unexpected(ModelError::failed(token.error().message));
  }

  // The request's model and limits are the cloud's business, and no thread
  // id is sent: every call opens a conversation of its own.
  auto post = net::Request::json("POST", fmt::format("{}/v1/chat", hosts::hosts().api),
                                 text::Json{{"message", relay_message(request)}});
  post.secret_header("Authorization", fmt::format("Bearer {}", *token));
  auto response = debuglog::send_logged(hosts::streaming_client(), post, stop);
  if (!response) {
    if (response.error().cancelled()) return stopped();
    return std::unexpected(
        ModelError::failed(fmt::format(fmt::runtime(sentence::kUnreachable), response.error().message)));
  }
  // Only a 200 carries the stream; a 201 or any other status is a refusal.
  if (response->status() != 200) {
    auto body = response->text();
    if (!body && body.error().cancelled()) return stopped();
    return std::unexpected(
        from_cloud(cloud::classify(static_cast<std::uint16_t>(response->status()), body ? *body : std::string())));
  }

  Collector collected;
  cloud::FrameReader reader;
  for (;;) {
    auto piece = response->next();
    if (!piece) {
      if (piece.error().cancelled()) return stopped();
      collected.error = fmt::format(fmt::runtime(sentence::kDropped), piece.error().message);
      break;
    }
    if (!*piece) break;  // the end of the body; an unclosed last event is dropped
    for (const cloud::Frame& f : reader.feed(**piece)) collected.take(cloud::event_of(f));
  }

  if (collected.error) return std::unexpected(ModelError::failed(std::move(*collected.error)));
  std::string answer(text::trim(collected.answer));
  if (answer.empty()) return std::unexpected(ModelError::empty(std::string(sentence::kOvelReturnedNothing)));
  Completion c;
  c.output_tokens = collected.tokens;
  c.text = std::move(answer);
  c.route = std::string(route_name(Route::ovel));
  c.model = "ovel";
  c.thread_id = std::move(collected.thread_id);
  return c;
}

}  // namespace ovel::model
