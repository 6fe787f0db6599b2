// The streamed model round (stream.h): the local server's lines, a vendor's
// events, the cancel, and the round's debug row.
#include "harness/stream.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "api/round.h"
#include "debuglog/log.h"
#include "debuglog/send.h"
#include "harness/sentences.h"
#include "vocabulary/answer_limits.h"
#include "net/body_limits.h"
#include "net/status.h"
#include "net/stream_limits.h"
#include "ollama/server.h"
#include "text/lines.h"
#include "text/size.h"
#include "text/unicode.h"
#include "usage/usage.h"

namespace ovel::harness::stream {
namespace {

using text::Json;

// Every object's members in ascending key order, at every depth.
Json sorted(const Json& value) {
  // Array elements keep their places, since order carries meaning there; only the objects inside
  // them are rebuilt.
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& e : value) out.push_back(sorted(e));
    return out;
  }
  if (!value.is_object()) return value;
  std::vector<std::pair<std::string_view, const Json*>> members;
  members.reserve(value.size());
  // Views and pointers into `value`, not copies; they hold because `value` is not changed before
  // the function returns.
  for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(it.key(), &it.value());
  std::ranges::sort(members, {}, &std::pair<std::string_view, const Json*>::first);
  Json out = Json::object();
  for (const auto& [key, member] : members) out[std::string(key)] = sorted(*member);
  return out;
}

Json sorted_list(std::span<const Json> values) {
  Json out = Json::array();
  for (const Json& v : values) out.push_back(sorted(v));
  return out;
}

// The round's own stop: the call's stop token or the run's cancel, whichever
// comes first. The transfer waits on it, so either ends even a silent stream.
struct Forward {
  // Not owned: it points at the source_ of the Ending that holds the callback.
  std::stop_source* to;
  void operator()() const { to->request_stop(); }
};

// Joins two stop signals into one token, since a transfer takes a single one. It must stay alive
// for the whole transfer: once it is destroyed, neither signal is passed on.
class Ending {
 public:
  Ending(std::stop_token stop, const control::RunHandle* run) : on_stop_(std::move(stop), Forward{&source_}) {
    // If the run is already cancelled, the callback fires during this construction and the token
    // starts out stopped.
    if (run) on_cancel_.emplace(run->cancel_token(), Forward{&source_});
  }
  // The callbacks hold the address of this object's source_, so a copy would forward its stops to
  // the original.
  Ending(const Ending&) = delete;
  Ending& operator=(const Ending&) = delete;
  std::stop_token token() const { return source_.get_token(); }

 private:
  // Declared before the callbacks on purpose: members are built in order and destroyed in reverse,
  // so the source exists whenever a callback can fire.
  std::stop_source source_;
  std::stop_callback<Forward> on_stop_;
  std::optional<std::stop_callback<Forward>> on_cancel_;
};

// Tells only of the run's own cancel; a stop through the turn's token does not show here.
bool cancelled(const control::RunHandle* run) { return run && run->cancelled(); }

// The member under `key`: none when absent, and also when null if
// `null_is_absent`; `unreadable` set when it is null otherwise.
const Json* member(const Json& object, const char* key, bool null_is_absent, bool& unreadable) {
  auto it = object.find(key);
  if (it == object.end()) return nullptr;
  if (it->is_null()) {
    if (!null_is_absent) unreadable = true;
    return nullptr;
  }
  return &*it;
}

// All or nothing: one malformed part, such as a call without a function name, refuses the whole
// message and not just that part.
std::optional<ChunkMessage> read_message(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  // Collects nulls from several members and is checked once at the end, since member() returns the
  // same null pointer for an absent member and a null one.
  bool bad = false;
  ChunkMessage out;
  if (const Json* content = member(m, "content", false, bad)) {
    if (!content->is_string()) return std::nullopt;
    out.content = content->get<std::string>();
  }
  if (const Json* calls = member(m, "tool_calls", false, bad)) {
    if (!calls->is_array()) return std::nullopt;
    for (const Json& call : *calls) {
      if (!call.is_object()) return std::nullopt;
      const Json* function = member(call, "function", false, bad);
      if (!function || !function->is_object()) return std::nullopt;
      const Json* name = member(*function, "name", false, bad);
      if (!name || !name->is_string()) return std::nullopt;
      // Looked up with find and not member(), so that null arguments do not refuse the message;
      // absent arguments become null too, and normalise_args deals with both later.
      auto arguments = function->find("arguments");
      out.tool_calls.push_back(
          ChunkFunction{name->get<std::string>(), arguments == function->end() ? Json(nullptr) : *arguments});
    }
  }
  if (bad) return std::nullopt;
  return out;
}

// Two layers: the outer is empty when the value cannot be read, the inner when it is absent or
// null. 42 gives 42, a missing key gives an empty inner value, and -1 or "42" gives an empty outer
// one.
std::optional<std::optional<std::uint64_t>> read_count(const Json& chunk, const char* key) {
  bool bad = false;
  const Json* v = member(chunk, key, true, bad);
  if (!v) return std::optional<std::uint64_t>{};
  if (!v->is_number_unsigned()) return std::nullopt;
  return std::optional<std::uint64_t>(v->get<std::uint64_t>());
}

// How far a round lets its peer go (model::AnswerBounds): a peer that
// streams for ever, or drips a byte at a time, ends there with a sentence
// instead of holding the turn open.
using Bounds = model::AnswerBounds;

constexpr std::string_view kOllama = "Ollama";

Result<Round> local_round(const net::Client& client, std::string_view base, std::string_view model,
                          std::span<const Json> messages, const Events& events,
                          std::optional<std::span<const Json>> tools, const control::RunHandle* run,
                          std::stop_token ending) {
  Bounds bounds;
  const std::string url = fmt::format("{}/api/chat", base);
  net::Request request = net::Request::json("POST", url, local_body(model, messages, tools));
  request.timeout = bounds.limit();
  auto response = debuglog::send_logged(client, request, std::move(ending));
  Round round;
  if (!response) {
    // Stopped, by the run or by the turn's own end: the server said nothing
    // about itself, so it is not marked as not answering.
    if (cancelled(run) || response.error().cancelled()) return round;
    if (bounds.out_of_time(response.error().timed_out())) return fail(bounds.too_slow(kOllama));
    return fail(ollama::unreachable(base, response.error().message));
  }
  // Comes before the status check because an HTTP error is still an answer from the server.
  ollama::noticed(base, true);
  if (!response->ok()) {
    // Reading the error body may itself fail; the status is then reported with no text. `said` is
    // a view into `body`, so `body` has to live until the sentence is formatted.
    auto body = response->excerpt(net::kMaxErrorBody);
    const std::string_view said = body ? text::trim(*body) : std::string_view();
    return fail(fmt::format(sentence::kOllamaReturned, net::status_line(response->status()), said));
  }

  // The splitter and the decoder live outside the loop because a piece may end in the middle of a
  // line or of a UTF-8 character, and the rest comes with the next piece.
  text::LineSplitter lines(net::kMaxStreamLine);
  text::Utf8Decoder utf8;
  for (;;) {
    auto piece = response->next();
    // Checked before the error in `piece`, because a cancel can make the read fail. The round then
    // ends normally with the text gathered so far, not as a broken stream.
    if (cancelled(run)) break;
    if (!piece) {
      if (bounds.out_of_time(piece.error().timed_out())) return fail(bounds.too_slow(kOllama));
      return fail(fmt::format(sentence::kStreamBroke, piece.error().message));
    }
    // A successful read that holds no piece is the end of the stream.
    if (!*piece) break;
    // Counts the raw bytes before they are decoded, so lines that are later skipped count as well.
    if (!bounds.take((*piece)->size())) return fail(Bounds::too_long(kOllama));
    lines.append(utf8.feed(**piece));
    while (auto line = lines.next()) {
      const std::string_view trimmed = text::trim(*line);
      if (trimmed.empty()) continue;
      auto chunk = read_chunk(trimmed);
      // A line that does not read is passed over and the stream goes on.
      if (!chunk) continue;
      // Ends the round as a failure: the text gathered is not returned, though its tokens have
      // already gone out as events.
      if (chunk->error) return fail(std::move(*chunk->error));
      if (chunk->message) {
        // The text is added to the round first, because the event then takes the string by move.
        if (!chunk->message->content.empty()) {
          round.text += chunk->message->content;
          if (events) events(Token{std::move(chunk->message->content)});
        }
        for (ChunkFunction& f : chunk->message->tool_calls) {
          round.calls.push_back(Call{std::nullopt, std::move(f.name), normalise_args(std::move(f.arguments))});
        }
      }
      if (chunk->done) {
        // The loop does not stop at `done`; it reads on until the stream ends, and a later `done`
        // chunk would replace these figures.
        round.eval_count = chunk->eval_count;
        round.tokens_per_second.reset();
        // The duration is divided by 1e9 to get seconds: 120 tokens in 3000000000 make 40 per
        // second. A zero duration gives no rate, which avoids dividing by zero.
        if (chunk->eval_count && chunk->eval_duration && *chunk->eval_duration != 0) {
          round.tokens_per_second =
              static_cast<double>(*chunk->eval_count) / (static_cast<double>(*chunk->eval_duration) / 1e9);
        }
      }
    }
    // Looked at after the complete lines have been taken out and handled, so what they held has
    // already been used.
    if (lines.overlong())
      return fail(fmt::format(sentence::kLineTooLong, kOllama, text::size_text(net::kMaxStreamLine)));
  }
  // Text after the last line break is left unread.
  return round;
}

Result<Round> api_round(const net::Client& client, const Api& vendor, std::string_view model,
                        std::span<const Json> messages, const Events& events,
                        std::optional<std::span<const Json>> tools, const control::RunHandle* run,
                        std::stop_token ending) {
  Bounds bounds;
  const providers::Provider p = vendor.provider;
  const std::string_view name = api::display_name(p);
  net::Request request = api::post_to(p, vendor.url, vendor.key, api::round_body(p, model, messages, tools));
  request.timeout = bounds.limit();
  auto response = debuglog::send_logged(client, request, std::move(ending));
  if (!response) {
    // Nothing was received, so the empty round is returned without booking any usage.
    if (cancelled(run)) return Round{};
    if (bounds.out_of_time(response.error().timed_out())) return fail(bounds.too_slow(name));
    return fail(api::unreachable_error(p, response.error()).message);
  }
  if (!response->ok()) {
    // An unreadable body becomes empty text, so http_error still reports the status.
    auto body = response->excerpt(net::kMaxErrorBody);
    return fail(api::http_error(p, static_cast<std::uint16_t>(response->status()), body ? *body : "").message);
  }

  api::SseBuffer buffer;
  text::Utf8Decoder utf8;
  // Gathers the text, calls and token counts across events; the round is filled from it only after
  // the loop.
  api::RoundReader reader(p);
  // From here on errors are stored, not returned, so that every way out of the loop passes the
  // close and the usage booking below.
  std::optional<std::string> error;
  for (;;) {
    auto piece = response->next();
    if (cancelled(run)) break;
    if (!piece) {
      error = bounds.out_of_time(piece.error().timed_out()) ? bounds.too_slow(name)
                                                : fmt::format(sentence::kStoppedAnswering, name, piece.error().message);
      break;
    }
    if (!*piece) break;
    // Breaks before the piece is decoded, so nothing from the piece that passes the bound reaches
    // the reader.
    if (!bounds.take((*piece)->size())) {
      error = Bounds::too_long(name);
      break;
    }
    const auto event_too_long = [&] {
      return fmt::format(sentence::kEventTooLong, name, text::size_text(net::kMaxStreamLine));
    };
    buffer.append(utf8.feed(**piece));
    for (const std::string& data : api::drain_sse(buffer)) {
      // Checks events that are complete; the check after this loop covers the unfinished one still
      // in the buffer, which would otherwise grow without being measured.
      if (data.size() > net::kMaxStreamLine) {
        error = event_too_long();
        break;
      }
      // Three outcomes: a failure, an event with no text to show, and a piece of text that goes
      // out as a Token.
      auto fed = reader.feed(data);
      if (!fed) {
        error = std::move(fed.error());
      } else if (*fed && events) {
        events(Token{std::move(**fed)});
      }
    }
    if (!error && buffer.pending().size() > net::kMaxStreamLine) error = event_too_long();
    // Stops at the vendor's finishing event without waiting for the connection to close.
    if (reader.done || error) break;
  }
  response->close();
  // Booked before anything else is decided: a round that then fails spent them.
  usage::record(p, providers::Flavour::api, reader.input_tokens.value_or(0), reader.output_tokens.value_or(0));

  if (error) return fail(std::move(*error));
  // A stream that closes early counts as a failure so that a cut answer does not pass for a whole
  // one; after a cancel the partial text is returned as a success.
  if (!reader.done && !cancelled(run)) return fail(fmt::format(sentence::kUnfinished, name));
  Round round;
  round.eval_count = reader.output_tokens;
  round.input_tokens = reader.input_tokens;
  // The text and calls are moved out of the reader, so it must not be used for them after this.
  round.text = std::move(reader.text);
  round.calls = std::move(reader.calls);
  return round;
}

}  // namespace

// Gives nothing for a line that is not a JSON object or has a member of the wrong type;
// local_round then skips that line.
std::optional<Chunk> read_chunk(std::string_view line) {
  auto parsed = text::parse_json(line);  // a member given twice does not read
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  bool bad = false;
  Chunk chunk;
  // A null `message` or `error` counts as absent, but a null `done` refuses the line:
  // {"message":null,"done":true} reads, {"done":null} does not.
  if (const Json* m = member(j, "message", true, bad)) {
    chunk.message = read_message(*m);
    if (!chunk.message) return std::nullopt;
  }
  if (const Json* done = member(j, "done", false, bad)) {
    if (!done->is_boolean()) return std::nullopt;
    chunk.done = done->get<bool>();
  }
  if (const Json* error = member(j, "error", true, bad)) {
    if (!error->is_string()) return std::nullopt;
    chunk.error = error->get<std::string>();
  }
  auto count = read_count(j, "eval_count");
  auto duration = read_count(j, "eval_duration");
  // Catches the nulls noted in `bad` and the counts that did not read, so a chunk is returned
  // whole or not at all.
  if (bad || !count || !duration) return std::nullopt;
  chunk.eval_count = *count;
  chunk.eval_duration = *duration;
  return chunk;
}

Json local_body(std::string_view model, std::span<const Json> messages, std::optional<std::span<const Json>> tools) {
  Json body = Json::object();
  // The messages keep their order; only the members inside each are sorted, so equal conversations
  // give the same body whatever order their members were built in.
  body["messages"] = sorted_list(messages);
  body["model"] = std::string(model);
  body["options"] = Json{{"num_ctx", 8192}, {"num_predict", 1024}, {"repeat_penalty", 1.15}};
  body["stream"] = true;
  body["think"] = false;
  // No list leaves the member out, while an empty list is sent as an empty array.
  if (tools) body["tools"] = sorted_list(*tools);
  return body;
}

// Finds the text for the debug row by walking back over trailing system messages. The first other
// message decides: with user "hi" followed by a system note the result is "hi", and if that
// message has no text content the result is empty, with no search further back.
std::string last_sent(std::span<const Json> messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (!it->is_object()) return {};
    auto role = it->find("role");
    if (role != it->end() && role->is_string() && role->get_ref<const std::string&>() == "system") continue;
    auto content = it->find("content");
    return content != it->end() && content->is_string() ? content->get<std::string>() : std::string();
  }
  return {};
}

Result<Round> stream_round(const net::Client& client, const Transport& transport, std::string_view base,
                           std::string_view model, std::span<const Json> messages, const Events& events,
                           std::optional<std::span<const Json>> tools, const control::RunHandle* run,
                           std::stop_token stop) {
  // The steady clock does not jump when the system time is set, so the duration cannot come out
  // negative.
  const auto started = std::chrono::steady_clock::now();
  // Held here for the whole call, because the round gets only its token and the forwarding ends
  // with this object.
  Ending ending(std::move(stop), run);
  // Null for any transport other than Api, which sends the round to the local server; only that
  // road uses `base`.
  const Api* vendor = std::get_if<Api>(&transport);
  Result<Round> result = vendor ? api_round(client, *vendor, model, messages, events, tools, run, ending.token())
                                : local_round(client, base, model, messages, events, tools, run, ending.token());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // One row for each round, success or failure. A cancelled round that returned its partial text
  // is logged as a success with that text.
  debuglog::ai(vendor ? providers::provider_name(vendor->provider) : std::string_view("local"), model,
               last_sent(messages), result ? std::optional<std::string>(result->text) : std::nullopt,
               result.has_value(), static_cast<std::int64_t>(ms),
               result ? std::nullopt : std::optional<std::string>(result.error()));
  return result;
}

}  // namespace ovel::harness::stream
