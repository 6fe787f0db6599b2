// The read and write routines of the cloud calls (feed.h).
#include "cloud/feed.h"

#include <exception>

#include "auth/session.h"
#include "auth/tokens.h"
#include "debuglog/send.h"
#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/request.h"
#include "text/codec.h"
#include "text/size.h"
#include "text/unicode.h"

namespace ovel::cloud {
namespace {

// Joins by plain concatenation: `path` must bring its leading slash, and ids inside it must
// already have gone through segment, since nothing is encoded here.
std::string url_of(std::string_view path) { return fmt::format("{}{}", hosts::hosts().api, path); }

void authorise(net::Request& request, std::string_view token) {
  request.secret_header("Authorization", fmt::format("Bearer {}", token));
}

CloudError unreachable(const net::Error& e) {
  return CloudError::unanswered(fmt::format(fmt::runtime(sentence::kUnreachable), e.message));
}

// The rest of the body as text: a record under the page's cap, past which
// the call fails with kTooLong; a refusal (a status outside 2xx) as far as
// its own cap, for the sentence that quotes it. A body that breaks off
// reads as empty.
CloudResult<std::string> body_text(net::Response& response) {
  auto body = response.ok() ? response.text(net::kMaxPageBody) : response.excerpt(net::kMaxErrorBody);
  // Only an oversized body fails the call here. A read error of another kind falls through to the
  // empty text below, so a 200 that breaks off leaves get_with as a success and is refused later,
  // when read_reply finds no JSON in it.
  if (!body && body.error().too_large())
    return std::unexpected(CloudError::other(fmt::format(fmt::runtime(sentence::kTooLong), text::size_text(net::kMaxPageBody))));
  return body ? text::to_valid_utf8(*body) : std::string();
}

}  // namespace

std::string segment(std::string_view id) {
  // Dots are unreserved, so percent_encode would leave these two as they are; they have to be
  // caught first. Other ids with dots need no such care: "a.b" stays "a.b", while "a/b" becomes
  // "a%2Fb".
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return text::percent_encode(id);
}

CloudResult<std::string> bearer(auth::AuthState& state, std::stop_token stop) {
  auto token = auth::access_token(state, std::move(stop));
  if (!token) return std::unexpected(cloud::to_cloud_error(token.error()));
  return std::move(*token);
}

CloudResult<std::string> get_with(std::string_view token, std::string_view path, const Query& query,
                                  std::stop_token stop) {
  std::string url = url_of(path);
  if (!query.empty()) url += "?" + net::form_body(query);
  auto request = net::Request::get(std::move(url));
  authorise(request, token);
  auto response = debuglog::send_logged(hosts::client(), request, stop);
  if (!response) return std::unexpected(unreachable(response.error()));
  // The body is read before the status is judged because classify takes both. A body past its cap
  // therefore ends the call with kTooLong, whatever the status was.
  auto body = body_text(*response);
  if (!body) return std::unexpected(std::move(body.error()));
  if (response->status() != 200) return std::unexpected(classify(static_cast<std::uint16_t>(response->status()), *body));
  return body;
}

CloudResult<Answered> send_json(auth::AuthState& state, std::string_view method, std::string_view path,
                                const text::Json& body, const std::optional<std::string>& if_match,
                                std::stop_token stop) {
  // `stop` is copied here, not moved, because the send below needs it too.
  auto token = bearer(state, stop);
  if (!token) return std::unexpected(std::move(token.error()));
  auto request = net::Request::json(std::string(method), url_of(path), body);
  authorise(request, *token);
  // An absent value sends no header at all; a present but empty one still sends it.
  if (if_match) request.header("If-Match", *if_match);
  auto response = debuglog::send_logged(hosts::client(), request, stop);
  if (!response) return std::unexpected(unreachable(response.error()));
  auto answered = body_text(*response);
  if (!answered) return std::unexpected(std::move(answered.error()));
  // A refusal such as a 500 is a successful result at this level, so the caller must look at
  // `status` before it uses the body.
  return Answered{static_cast<std::uint16_t>(response->status()), std::move(*answered)};
}

CloudResult<TaskListItem> write_task(auth::AuthState& state, std::string_view method, std::string_view path,
                                     const std::optional<std::string>& if_match, const text::Json& body,
                                     std::stop_token stop) {
  auto answered = send_json(state, method, path, body, if_match, std::move(stop));
  if (!answered) return std::unexpected(std::move(answered.error()));
  if (answered->status != 200 && answered->status != 201) {
    return std::unexpected(classify(answered->status, answered->body));
  }
  if (auto envelope = text::read_json<TaskEnvelope>(answered->body)) return std::move(envelope->task);
  auto bare = text::read_json<TaskListItem>(answered->body);
  // The server has already accepted the write at this point. An empty text from a body that broke
  // off ends here as well, so a caller that simply posts again on this error may create the task
  // twice.
  if (!bare) return std::unexpected(CloudError::other(fmt::format(fmt::runtime(sentence::kSavedButUnreadable), bare.error())));
  return std::move(*bare);
}

// The usual result is an object, but the fallback is a bare JSON string, so whoever reads the
// value must accept both shapes. The exception's text is cleaned first because what() promises no
// encoding.
text::Json command_error(const CloudError& e) {
  try {
    return text::Json(e);
  } catch (const std::exception& failure) {
    return text::Json(text::to_valid_utf8(failure.what()));
  }
}

}  // namespace ovel::cloud
