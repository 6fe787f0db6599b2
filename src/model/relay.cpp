// The cloud relay: the request as one chat message to the cloud, the
// streamed answer collected into one completion (cloud::chat_collect).
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cloud/chat.h"
#include "cloud/errors.h"
#include "model/local.h"
#include "model/sentences.h"
#include "text/unicode.h"

namespace ovel::model {
namespace {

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
  // The request's model and limits are the cloud's business, and no thread
  // id is sent: every call opens a conversation of its own.
  auto collected = cloud::chat_collect(
      [session](std::stop_token token_stop) -> cloud::CloudResult<std::string> {
        auto token = session->access_token(std::move(token_stop));
        if (token) return std::move(*token);
        if (token.error().not_signed_in) return std::unexpected(cloud::CloudError::not_signed_in(token.error().message));
        return std::unexpected(cloud::CloudError::other(token.error().message));
      },
      relay_message(request), std::nullopt, stop);
  // A call its caller stopped is not meant to be read, whatever broke off.
  if (stop.stop_requested()) return stopped();
  if (!collected) return std::unexpected(from_cloud(collected.error()));

  std::string answer(text::trim(collected->text));
  if (answer.empty()) return std::unexpected(ModelError::empty(std::string(sentence::kOvelReturnedNothing)));
  Completion c;
  c.output_tokens = collected->tokens;
  c.text = std::move(answer);
  c.route = std::string(route_name(Route::ovel));
  c.model = "ovel";
  c.thread_id = std::move(collected->thread_id);
  return c;
}

}  // namespace ovel::model
