// The local route: one chat call to the local model server, its whole reply
// read as one JSON object.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "vocabulary/answer_limits.h"
#include "model/local.h"
#include "model/sentences.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/status.h"
#include "net/stream_limits.h"
#include "ollama/server.h"
#include "text/json_record.h"
#include "text/size.h"
#include "text/unicode.h"

namespace ovel::model {
namespace {

using namespace std::chrono_literals;

std::atomic<std::int64_t> g_local_limit_ms{180'000};

// What the server answers; other keys are ignored.
struct Msg {
  std::string content;
};
constexpr auto json_shape(text::Tag<Msg>) {
  return text::shape<Msg>("Msg", text::member("content", &Msg::content)).reading_only();
}

struct Reply {
  Msg message;
  std::optional<std::uint64_t> eval_count;
  std::optional<std::uint64_t> prompt_eval_count;
  std::optional<std::string> model;
  std::optional<std::string> done_reason;
};
constexpr auto json_shape(text::Tag<Reply>) {
  return text::shape<Reply>("Reply",                                                //
                            text::member("message", &Reply::message),               //
                            text::member("eval_count", &Reply::eval_count),         //
                            text::member("prompt_eval_count", &Reply::prompt_eval_count),  //
                            text::member("model", &Reply::model),                   //
                            text::member("done_reason", &Reply::done_reason))
      .reading_only();
}

// The caller's float as the number it wrote: 0.2f goes out as 0.2, not as
// the double nearest the float (0.20000000298023224). The shortest text
// that reads back as the same float, read as a double.
// (std::from_chars, unlike stod, pays no heed to the locale GTK sets.)
double as_written(float value) {
  const std::string written = fmt::format("{}", value);
  double out = value;
  std::from_chars(written.data(), written.data() + written.size(), out);
  return out;
}

// Whole seconds when the limit is whole, else its decimal ("0.3").
std::string seconds_of(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{}", limit.count() / 1000);
  return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

}  // namespace

std::chrono::milliseconds local_limit() { return std::chrono::milliseconds(g_local_limit_ms.load()); }

ScopedLocalLimit::ScopedLocalLimit(std::chrono::milliseconds limit) : previous_(local_limit()) {
  g_local_limit_ms.store(limit.count());
}
ScopedLocalLimit::~ScopedLocalLimit() { g_local_limit_ms.store(previous_.count()); }

text::Json local_body(const Request& request) {
  text::Json messages = text::Json::array();
  if (request.system) messages.push_back({{"content", *request.system}, {"role", "system"}});
  messages.push_back({{"content", request.prompt}, {"role", "user"}});

  text::Json options = text::Json::object();
  if (request.num_ctx) options["num_ctx"] = *request.num_ctx;
  options["num_predict"] = request.max_tokens.value_or(1024);
  options["repeat_penalty"] = 1.15;
  if (request.temperature) options["temperature"] = as_written(*request.temperature);

  text::Json body = text::Json::object();
  body["messages"] = std::move(messages);
  body["model"] = request.model.value_or(std::string(kDefaultLocalModel));
  body["options"] = std::move(options);
  body["stream"] = false;
  body["think"] = false;
  return body;
}

Answer local(const Request& request, std::string_view base, std::stop_token stop) {
  const std::string model = request.model.value_or(std::string(kDefaultLocalModel));
  const std::chrono::milliseconds limit = local_limit();

  // A client of this call's own: no connection is shared with other calls,
  // and the limit covers connecting, sending and the whole reply.
  net::Options options;
  options.total_timeout = limit;
  auto client = net::Client::build(options);
  if (!client) return std::unexpected(ModelError::failed(client.error().message));

  const auto post = net::Request::json("POST", fmt::format("{}/api/chat", base), local_body(request));
  auto response = debuglog::send_logged(*client, post, stop);
  if (!response) {
    const net::Error& e = response.error();
    if (e.cancelled()) return std::unexpected(ModelError::failed(std::string(sentence::kStopped)));
    if (e.timed_out()) {
      return std::unexpected(
          ModelError::unavailable(fmt::format(fmt::runtime(sentence::kLocalTimedOut), seconds_of(limit), e.message)));
    }
    return std::unexpected(ModelError::unavailable(ollama::unreachable(base, e.message)));
  }
  ollama::noticed(base, true);

  if (!response->ok()) {
    auto body = response->excerpt(net::kMaxErrorBody);
    const std::string said = body ? std::string(text::trim(*body)) : std::string();
    if (response->status() == 404) {
      return std::unexpected(ModelError::unavailable(fmt::format(fmt::runtime(sentence::kNotPulled), model, model)));
    }
    return std::unexpected(ModelError::failed(
        fmt::format(fmt::runtime(sentence::kLocalStatus), net::status_line(response->status()), said)));
  }

  // A reply that never ends stops at the cap rather than at the limit's end
  // with all of it held.
  auto body = response->text(kMaxAnswerBytes);
  if (!body) {
    const net::Error& e = body.error();
    if (e.cancelled()) return std::unexpected(ModelError::failed(std::string(sentence::kStopped)));
    if (e.too_large()) {
      return std::unexpected(
          ModelError::failed(fmt::format(fmt::runtime(sentence::kLocalTooLong), text::size_text(kMaxAnswerBytes))));
    }
    if (e.timed_out()) {
      // The same limit as a reply that never began.
      return std::unexpected(
          ModelError::unavailable(fmt::format(fmt::runtime(sentence::kLocalTimedOut), seconds_of(limit), e.message)));
    }
    return std::unexpected(ModelError::failed(fmt::format(fmt::runtime(sentence::kLocalUnreadable), e.message)));
  }
  auto reply = text::read_json<Reply>(*body);
  if (!reply) {
    return std::unexpected(ModelError::failed(fmt::format(fmt::runtime(sentence::kLocalUnreadable), reply.error())));
  }

  std::string answer(text::trim(reply->message.content));
  if (answer.empty()) {
    return std::unexpected(ModelError::empty(fmt::format(fmt::runtime(sentence::kReturnedNothing), model)));
  }
  Completion c;
  c.input_tokens = reply->prompt_eval_count;
  c.output_tokens = reply->eval_count;
  c.text = std::move(answer);
  c.route = std::string(route_name(Route::local));
  c.model = reply->model.value_or(model);
  c.truncated = reply->done_reason == "length";
  return c;
}

}  // namespace ovel::model
