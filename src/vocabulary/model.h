// The vocabulary every one-shot model call is described in: the request a
// caller fills, the route it takes, the answer it gets back or the failure,
// and the readiness of each route for the front end's route picker.
//
// A route is written to JSON as its lower-case name, alone, as a value or in
// a list of routes, and read back from exactly those names (letter case
// counts). Nothing below a caller changes its Request.
//
// It lives below the model calls, with the other records that cross the
// layers, so that the AI settings, the agents (and through them the store)
// and the vendor readers name it without the model module.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "text/json_record.h"
#include "text/result.h"

namespace ovel::model {

// In this order.
enum class Route : std::uint8_t {
  local,   // the local model server on this machine
  claude,  // the founder's own Anthropic account
  ovel,    // the cloud service's relay, reached with the founder's sign-in
  openai,  // the founder's own OpenAI account
};

inline constexpr std::array<Route, 4> kRoutes = {Route::local, Route::claude, Route::ovel, Route::openai};

constexpr std::array<std::string_view, 4> json_variant_names(text::Tag<Route>) {
  return {"local", "claude", "ovel", "openai"};
}

// "local", "claude", "ovel" or "openai".
inline std::string_view route_name(Route route) {
  return json_variant_names(text::Tag<Route>{}).at(static_cast<std::size_t>(route));
}

// Exactly one of the four names; anything else fails with the reader's
// unknown-variant message, which quotes the text and names the four.
[[nodiscard]] inline Result<Route> parse_route(std::string_view name) {
  return text::from_json<Route>(text::Json(std::string(name)));
}

// One model call: one prompt in, one answer out. An absent option takes the
// route's default (the local route asks "qwen3:8b" for at most 1024 tokens);
// the cloud relay ignores model, max_tokens and temperature, and only the
// local route sends num_ctx.
struct Request {
  std::string prompt;                        // the user turn: everything the model reads and answers
  std::optional<std::string> system;         // the system prompt
  std::optional<std::string> model;          // the model to ask
  std::optional<std::uint32_t> max_tokens;   // output-token limit
  std::optional<std::uint32_t> num_ctx;      // the local server's context window
  std::optional<float> temperature;          // sampling temperature

  friend bool operator==(const Request&, const Request&) = default;
};

// A successful answer. `text` is trimmed and never empty (an empty answer is
// an Empty error instead).
struct Completion {
  std::optional<std::uint64_t> input_tokens;   // as the backend reported them
  std::optional<std::uint64_t> output_tokens;
  std::string text;
  std::string route;                           // the lower-case name of the route that answered
  std::string model;                           // the model that answered
  std::optional<std::string> thread_id;        // the cloud conversation the relay opened; relay only
  std::uint64_t ms = 0;                        // the whole call, waking the server included
  bool truncated = false;                      // stopped at the output-token limit

  friend bool operator==(const Completion&, const Completion&) = default;
};

// A failed call: its kind and one sentence for the founder. The text form
// (fmt "{}") is the sentence alone.
struct ModelError {
  enum class Kind : std::uint8_t {
    Unavailable,  // the route cannot serve now: something outside the call must change (or time pass)
    Empty,        // the model answered with nothing but white space
    Failed,       // anything else
  };

  Kind kind = Kind::Failed;
  std::string message;

  static ModelError unavailable(std::string message) { return {Kind::Unavailable, std::move(message)}; }
  static ModelError empty(std::string message) { return {Kind::Empty, std::move(message)}; }
  static ModelError failed(std::string message) { return {Kind::Failed, std::move(message)}; }

  const std::string& text() const { return message; }

  friend bool operator==(const ModelError&, const ModelError&) = default;
};

// One route's readiness for the route picker. JSON: route, ready, why (null
// when ready, never left out), models, in that order.
struct Availability {
  Route route = Route::local;
  bool ready = false;
  std::optional<std::string> why;   // why the route is not ready
  std::vector<std::string> models;  // what the founder can pick on this route

  friend bool operator==(const Availability&, const Availability&) = default;
};

constexpr auto json_shape(text::Tag<Availability>) {
  using A = Availability;
  return text::shape<A>("Availability",                     //
                        text::member("route", &A::route),    //
                        text::member("ready", &A::ready),    //
                        text::member("why", &A::why),        //
                        text::member("models", &A::models).or_default());
}

}  // namespace ovel::model

template <>
struct fmt::formatter<ovel::model::ModelError> : fmt::formatter<std::string_view> {
  auto format(const ovel::model::ModelError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message, ctx);
  }
};
