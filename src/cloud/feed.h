// The two request routines every authenticated cloud call goes through, and
// what a command answers when one fails.
//
//   auto page = cloud::feed<TasksPage>(state, "/v1/tasks", {{"limit", "50"}}, sentence::noun::kTasks, stop);
//   if (!page) return std::unexpected(cloud::command_error(page.error()));
//
// feed is the read: a GET with the session's bearer whose 200 is read as one
// record; write_task the task write: a POST or PATCH with a JSON body whose
// 200 or 201 is the task as stored. Neither retries. Each sends one request
// through the logged send (one `http` row of the debug log; the bearer is a
// secret header and never reaches a row) on the shared client, to the API's
// base address as the host table gives it at the time of the call. A body
// that cannot be read to its end counts as the empty text, so that a refusal
// is still classified by its status.
//
// In local-only mode no session is ever read, so every call here fails as
// not signed in before anything is sent.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "auth/state.h"
#include "cloud/errors.h"
#include "vocabulary/cloud_tasks.h"
#include "cloud/sentences.h"
#include "text/json.h"
#include "text/json_record.h"

namespace ovel::cloud {

template <class T>
using CloudResult = std::expected<T, CloudError>;

// Query pairs (name, value), sent in this order, each percent-encoded.
using Query = std::vector<std::pair<std::string, std::string>>;

// `id` as one path segment: every byte outside A-Z a-z 0-9 - . _ ~
// percent-encoded, and a segment that is exactly "." or ".." written %2E or
// %2E%2E, so that no id can climb out of its path or add a query. The
// client sends the path as built.
std::string segment(std::string_view id);

// The session's access token (auth::access_token, renewed when stale), its
// failure as the cloud error of the same kind and sentence.
[[nodiscard]] CloudResult<std::string> bearer(auth::AuthState& state, std::stop_token stop = {});

// GET {api}{path}?{query} with `token` as the bearer (no `?` for an empty
// query): the body text of a 200 (invalid UTF-8 replaced), cloud::classify
// of any other status (201 included), Other kUnreachable without an answer.
[[nodiscard]] CloudResult<std::string> get_with(std::string_view token, std::string_view path, const Query& query,
                                                std::stop_token stop = {});

// `body`, a 200's text, read as a T; Other kUnreadable with `noun` and the
// reader's text when it does not read.
template <class T>
[[nodiscard]] CloudResult<T> read_reply(std::string_view body, std::string_view noun) {
  auto record = text::read_json<T>(body);
  if (!record) return std::unexpected(CloudError::other(fmt::format(fmt::runtime(sentence::kUnreadable), noun, record.error())));
  return std::move(*record);
}

// The read routine with a bearer the caller took: get_with, and the 200
// read as a T.
template <class T>
[[nodiscard]] CloudResult<T> feed_with(std::string_view token, std::string_view path, const Query& query,
                                       std::string_view noun, std::stop_token stop = {}) {
  auto body = get_with(token, path, query, stop);
  if (!body) return std::unexpected(std::move(body.error()));
  return read_reply<T>(*body, noun);
}

// The read routine: the bearer, then feed_with.
template <class T>
[[nodiscard]] CloudResult<T> feed(auth::AuthState& state, std::string_view path, const Query& query,
                                  std::string_view noun, std::stop_token stop = {}) {
  auto token = bearer(state, stop);
  if (!token) return std::unexpected(std::move(token.error()));
  return feed_with<T>(*token, path, query, noun, std::move(stop));
}

// An answered request: its status and its body's text (empty when the body
// could not be read).
struct Answered {
  std::uint16_t status = 0;
  std::string body;
};

// `method` {api}{path} with the bearer and `body` as JSON (and If-Match when
// `if_match` is given): the answer whatever its status, or Other
// kUnreachable without one. The bearer's failure ends the call unsent.
[[nodiscard]] CloudResult<Answered> send_json(auth::AuthState& state, std::string_view method, std::string_view path,
                                              const text::Json& body, const std::optional<std::string>& if_match,
                                              std::stop_token stop = {});

// The task write: send_json, then for 200 or 201 the body read as a
// TaskEnvelope's task, failing that as a bare TaskListItem, failing that
// Other kSavedButUnreadable with the bare read's text (the task may exist
// all the same); any other status through cloud::classify (409 and 428 are
// Stale there).
[[nodiscard]] CloudResult<TaskListItem> write_task(auth::AuthState& state, std::string_view method,
                                                   std::string_view path, const std::optional<std::string>& if_match,
                                                   const text::Json& body, std::stop_token stop = {});

// A command's error value for `e`: {"kind","message"}; should building it
// fail, the JSON text of the failure's own description instead. (The
// answer's writer replaces invalid UTF-8, so a message never makes it fail.)
text::Json command_error(const CloudError& e);

}  // namespace ovel::cloud
