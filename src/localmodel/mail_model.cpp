// Choosing and fetching the local mail model (mail_model.h).
#include "localmodel/mail_model.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "debuglog/send.h"
#include "localmodel/sentences.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/status.h"
#include "ollama/sentences.h"
#include "net/stream_limits.h"
#include "ollama/base.h"
#include "ollama/server.h"
#include "ollama/shared.h"
#include "rt/task.h"
#include "text/json_record.h"
#include "text/lines.h"
#include "text/size.h"
#include "text/unicode.h"

namespace ovel::localmodel {

// Chooses a local model for reading mail and, when none is installed, downloads one in the
// background. Control runs from for_passes to resolve, which gets the server up, lists its models
// and picks one; finding none, it hands the server's address to a bootstrap thread and fails at
// once with a sentence. The bootstrap calls ensure, which reads the pull stream line by line into
// PullProgress and publishes the byte counts through ollama::set_work. This flag and that work
// record are shared between threads. Failures travel upward as finished sentences inside Result.
std::atomic<bool> PULLING{false};

namespace {

using namespace std::chrono_literals;

// The model list as the server answers it; other keys are ignored.
struct Tag {
  std::string name;
};
constexpr auto json_shape(text::Tag<Tag>) {
  return text::shape<Tag>("Tag", text::member("name", &Tag::name)).reading_only();
}
struct Tags {
  std::vector<Tag> models;
};
constexpr auto json_shape(text::Tag<Tags>) {
  return text::shape<Tags>("Tags", text::member("models", &Tags::models)).reading_only();
}

// One line of the pull stream; every key optional, others ignored.
struct Line {
  std::optional<std::string> status;
  std::optional<std::string> digest;
  std::optional<std::uint64_t> total;
  std::optional<std::uint64_t> completed;
  std::optional<std::string> error;
};
constexpr auto json_shape(text::Tag<Line>) {
  return text::shape<Line>("Line",                                   //
                           text::member("status", &Line::status),     //
                           text::member("digest", &Line::digest),     //
                           text::member("total", &Line::total),       //
                           text::member("completed", &Line::completed),  //
                           text::member("error", &Line::error))
      .reading_only();
}

template <class... A>
std::string say(std::string_view pattern, A&&... args) {
  // The pattern arrives as an ordinary argument, so fmt cannot check it at compile time and
  // fmt::runtime is required. A placeholder without a matching argument throws when the sentence
  // is built, so change a sentence and its callers together.
  return fmt::format(fmt::runtime(pattern), std::forward<A>(args)...);
}

// The bootstraps spawn_bootstrap started that have not ended yet.
rt::DetachedGroup& bootstraps() {
  // Allocated once and not deleted, so no destructor runs for the group at program exit while a
  // bootstrap thread may still be using it.
  static rt::DetachedGroup* group = new rt::DetachedGroup;
  return *group;
}

}  // namespace

bool is_mail_model(std::string_view name) { return std::ranges::find(kMailModels, name) != std::end(kMailModels); }

std::optional<std::string> pick(std::span<const std::string> installed) {
  // The outer loop walks the preferences, not the installed list: for {"gemma3:4b", "llama3:8b"}
  // the answer is "llama3:8b", because it stands earlier in kMailModels.
  for (std::string_view m : kMailModels) {
    if (std::ranges::find(installed, m) != installed.end()) return std::string(m);
  }
  return std::nullopt;
}

Result<std::vector<std::string>> installed(std::string_view base, std::stop_token stop) {
  net::Options options;
  options.total_timeout = 5s;
  auto client = net::Client::build(options);
  if (!client) return fail(client.error().message);
  auto response = debuglog::send_logged(*client, net::Request::get(fmt::format("{}/api/tags", base)), stop);
  // Whatever kept the response from coming, the reader sees this one sentence with the address;
  // the client's own error text is dropped.
  if (!response) return fail(say(ollama::sentence::kNotRunning, base));
  if (!response->ok()) return fail(say(sentence::kTagsStatus, net::status_line(response->status())));
  auto body = response->text(net::kMaxListBody);
  if (!body) return fail(tags_unread(body.error()));
  return read_installed(*body);
}

std::string tags_unread(const net::Error& e) {
  if (e.too_large()) return say(sentence::kTagsTooLong, text::size_text(net::kMaxListBody));
  return say(sentence::kTagsUnreadable, e.message);
}

Result<std::vector<std::string>> read_installed(std::string_view body) {
  auto tags = text::read_json<Tags>(body);
  if (!tags) return fail(say(sentence::kTagsUnreadable, tags.error()));
  std::vector<std::string> names;
  names.reserve(tags->models.size());
  for (Tag& t : tags->models) names.push_back(std::move(t.name));
  return names;
}

Result<std::string> resolve(std::string_view base, std::optional<std::string_view> preferred, std::stop_token stop) {
  if (auto up = ollama::ensure_running(base, stop); !up) return fail(std::move(up.error()));
  auto names = installed(base, stop);
  if (!names) return fail(std::move(names.error()));
  if (preferred && std::ranges::find(*names, *preferred) != names->end()) return std::string(*preferred);
  if (auto m = pick(*names)) return std::move(*m);
  // base is a view that may end with the caller, so the thread gets its own string. Each caller
  // that finds no model comes through here; bootstrap itself turns the surplus ones away.
  spawn_bootstrap(std::string(base));
  return fail(say(sentence::kDownloading, kFetched));
}

Result<PassModel> for_passes(std::stop_token stop) {
  std::string base = ollama_base();
  auto model = resolve(base, std::nullopt, stop);
  if (!model) return fail(std::move(model.error()));
  // base can be moved from here because resolve, which viewed it, has returned and gave the thread
  // a copy.
  return PassModel{std::move(base), std::move(*model)};
}

void spawn_bootstrap(std::string base) {
  // The task may outlive its caller: it owns its address.
  bootstraps().spawn([base = std::move(base)](std::stop_token stop) { bootstrap(base, stop); });
}

bool settle(std::chrono::milliseconds limit) { return bootstraps().ended_within(limit); }

void bootstrap(std::string_view base, std::stop_token stop) {
  // Testing and setting are one atomic step, so of two threads arriving together just one sees
  // false. The loser returns before clear exists; otherwise its destructor would reset the flag
  // while the winner is still downloading.
  if (PULLING.exchange(true)) return;
  struct Clear {
    ~Clear() { PULLING.store(false); }
  } clear;

  Status ready = ollama::ensure_running(base, stop);
  // A server that did not come up is put in the same Result as a failed pull, so the branch below
  // handles both.
  Result<bool> pulled = ready ? ensure(base, stop) : Result<bool>(std::unexpected(std::move(ready.error())));
  if (!pulled) {
    // Nobody waits for a bootstrap that was stopped.
    if (stop.stop_requested()) return ollama::clear_work();
    return ollama::fail(say(sentence::kCouldNotDownload, kFetched, pulled.error()));
  }
  // False means the model was already there. ensure then returned before its first set_work, so
  // there is no work to clear and nothing to announce.
  if (*pulled) {
    ollama::clear_work();
    std::fputs(say(sentence::kPulledLine, kFetched).c_str(), stderr);
  }
}

Result<bool> ensure(std::string_view base, std::stop_token stop) {
  auto names = installed(base, stop);
  if (!names) return fail(std::move(names.error()));
  if (std::ranges::find(*names, kFetched) != names->end() || std::ranges::find(*names, kFetchedLatest) != names->end()) {
    return false;
  }

  // No limit on the whole transfer: a model is gigabytes. Only a silence of
  // two minutes between pieces ends it.
  net::Options options;
  options.connect_timeout = 10s;
  options.read_timeout = 120s;
  auto client = net::Client::build(options);
  if (!client) return fail(client.error().message);

  // Set before the request goes out, so the work shows as pulling while no layer is known yet. The
  // early returns below leave it set; bootstrap ends that state by clearing the work or storing
  // the failure.
  ollama::set_work(ollama::Phase::pulling, 0, std::nullopt);
  const auto post = net::Request::json("POST", fmt::format("{}/api/pull", base),
                                       text::Json{{"model", kFetched}, {"stream", true}});
  auto response = debuglog::send_logged(*client, post, stop);
  if (!response) return fail(response.error().message);
  if (!response->ok()) {
    auto body = response->excerpt(net::kMaxErrorBody);
    // An error body that cannot be read becomes an empty string, so the status line is still
    // reported.
    return fail(say(sentence::kPullStatus, net::status_line(response->status()), body ? *body : std::string()));
  }

  PullProgress progress;
  text::LineSplitter lines(net::kMaxStreamLine);
  for (;;) {
    auto piece = response->next();
    // Two endings are told apart: a missing outer value is a failed read, while an empty inner one
    // is the end of the stream.
    if (!piece) {
      if (piece.error().cancelled()) return fail(std::string(sentence::kStopped));
      return fail(say(sentence::kStalled, piece.error().message));
    }
    if (!*piece) break;
    lines.append(**piece);
    // A piece need not match line bounds: it can complete several lines or none, and the splitter
    // keeps the remainder for the next piece.
    while (auto line = lines.next()) {
      if (auto error = progress.read(*line)) return fail(std::move(*error));
      const std::uint64_t total = progress.total();
      ollama::set_work(ollama::Phase::pulling, progress.done(),
                       total == 0 ? std::nullopt : std::optional<std::uint64_t>(total));
    }
    // A line that never ends is not held past the cap.
    if (lines.overlong()) return fail(say(sentence::kProgressTooLong, text::size_text(net::kMaxStreamLine)));
  }
  // A last line without its line feed still counts; it sets no progress.
  if (auto last = lines.rest())
    if (auto error = progress.read(*last)) return fail(std::move(*error));
  if (!progress.succeeded()) return fail(std::string(sentence::kUnfinished));
  return true;
}

std::optional<std::string> PullProgress::read(std::string_view bytes) {
  const std::string valid = text::to_valid_utf8(bytes);
  // line is a view into valid, so the repaired copy has to stay alive until the end of the
  // function.
  const std::string_view line = text::trim(valid);
  if (line.empty()) return std::nullopt;
  auto parsed = text::read_json<Line>(line);
  if (!parsed) return std::nullopt;
  // Checked before the other keys, so a line carrying both an error and a "success" status counts
  // as a failure.
  if (parsed->error) return std::move(*parsed->error);
  if (parsed->digest && parsed->total) {
    // The lookup lets known layers keep updating once the record is full: with 1000 layers held, a
    // repeated digest passes and the next new one is refused.
    if (layers_.size() >= kMaxLayers && !layers_.contains(*parsed->digest))
      return say(sentence::kTooManyLayers, kMaxLayers);
    // A completed of 150 against a total of 100 counts as 100, which keeps every layer's done
    // within its total.
    const std::uint64_t done = parsed->completed ? std::min(*parsed->completed, *parsed->total) : 0;
    // Replaces the layer's figures instead of adding to them: 40 of 100 followed by 70 of 100 for
    // one digest leaves 70, not 110.
    layers_[*parsed->digest] = {done, *parsed->total};
  }
  // An absent status compares unequal. Once set, the flag stays set whatever lines follow.
  if (parsed->status == "success") success_ = true;
  return std::nullopt;
}

namespace {

// The server's figures are its own: a sum past 64 bits stays at the largest
// count rather than wrapping round to a small one, so that the progress
// shown never has more done than its total.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // The test subtracts because a + b could itself wrap. With a two below the maximum and b at 5, 5
  // > 2 holds and the maximum is returned.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// Layers (40, 100) and (0, 50) give 40 here and 150 from total(). As each done is within its total
// and both sums saturate alike, this result cannot exceed total().
std::uint64_t PullProgress::done() const {
  std::uint64_t sum = 0;
  for (const auto& [digest, layer] : layers_) sum = saturating_add(sum, layer.first);
  return sum;
}

// Grows as further layers are announced, so the share done can fall during a pull. Zero means no
// size is known yet, which ensure publishes as an absent total.
std::uint64_t PullProgress::total() const {
  std::uint64_t sum = 0;
  for (const auto& [digest, layer] : layers_) sum = saturating_add(sum, layer.second);
  return sum;
}

}  // namespace ovel::localmodel
