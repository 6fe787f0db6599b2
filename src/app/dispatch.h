// The UI command dispatcher: selects a command by its exact name, reads the
// injected state and the arguments in table order (the first failure ends
// the call before the handler runs), and answers from one of three places,
// all off the GTK thread:
//   - the control lane: sync commands that inject no state (cancel_run,
//     steer_run, resolve_approval, model_catalogue, ...). They never wait for
//     the index, the keychain or the network, so they answer at once even
//     while everything else is stuck; a handler bound to one must keep it so.
//   - the command lane: every other sync command, in arrival order.
//   - the pool: async commands, on a bounded set of workers with a queue. A
//     command with a channel streams for long (a chat, a sync): at most a few
//     of those run at once, so short calls never queue behind them.
//
// Every call carries a stop token (Call::stop), requested when the page that
// sent it is replaced and at shutdown: a handler hands it to every wait (the
// store's lock and readers, HTTP, child processes, sleeps), so an abandoned
// chat or sync stops spending.
//
// Subsystems bind their handlers when they are built:
//
//   dispatcher.bind("index_stats", [](app::Call& call) -> app::Answer {
//     auto index = call.state<store::Index>(app::Injected::Index);
//     ...
//     return app::answer(stats_json);
//   });
//
// A name whose handler is not bound yet is treated exactly as an unknown
// name: invoke answers false and leaves the call to the caller ("Command {}
// not found").
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/command_table.h"
#include "rt/pool.h"

namespace ovel::app {

// A handler's answer: the value, or the error value, which is a sentence (a
// JSON string) or a classified cloud error ({"kind", "message"}).
using Answer = std::expected<Json, Json>;

inline Answer answer(Json value) { return Answer(std::move(value)); }
inline Answer answer_error(std::string sentence) { return std::unexpected(Json(std::move(sentence))); }
// Success as `to_json(value)`, a failure as its sentence.
template <class T>
Answer answer(const Result<T>& r) {
  if (!r) return answer_error(r.error());
  if constexpr (std::is_void_v<T>) return Answer(Json(nullptr));
  else return Answer(Json(*r));
}
inline Answer answer(const Status& s) { return s ? Answer(Json(nullptr)) : answer_error(s.error()); }

// The shell's sentences for calls it refuses.
std::string not_found_sentence(std::string_view name);                     // "Command {} not found"
std::string missing_key_sentence(std::string_view command, std::string_view key);
std::string not_allowed_sentence(std::string_view name);                   // "Command {} not allowed by ACL"
std::string invalid_args_sentence(std::string_view command, std::string_view key, std::string_view why);
// The `why` of invalid_args_sentence for a value that is not of the
// argument's kind ("expected a count (a whole number, zero or more)"): it
// depends on the argument alone, never on the value given.
std::string mismatch_reason(const ArgSpec& a);

// A per-call stream to the page. Messages arrive in the order sent and all
// before the call's answer; after the answer the channel is closed and
// further messages are dropped. Copies share the stream; thread-safe.
class Channel {
 public:
  Channel() = default;
  void send(Json message) const;
  std::uint64_t id() const;
  bool closed() const;

 private:
  friend class Dispatcher;
  struct Stream;
  explicit Channel(std::shared_ptr<Stream> s) : s_(std::move(s)) {}
  std::shared_ptr<Stream> s_;
};

// What a handler receives: its arguments (already checked against the
// table) and its injected state.
class Call {
 public:
  const CommandSpec& command() const { return *spec_; }
  std::string_view name() const { return spec_->name; }

  // Accessors by key. Every key must be one of the command's arguments (a
  // programming error otherwise: std::logic_error). An optional argument that
  // was not given reads as nullopt; a required one is always there.
  std::optional<std::string> text(std::string_view key) const;
  std::optional<std::uint64_t> count(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  // Lists, records and enumerations as given; nullptr when not given.
  const Json* value(std::string_view key) const;
  Channel channel(std::string_view key) const;
  bool given(std::string_view key) const { return value_or_null(key) != nullptr; }

  // Injected state of the type registered for `slot` (checked by the
  // dispatcher before the handler runs).
  template <class T>
  std::shared_ptr<T> state(Injected slot) const {
    return app_ ? app_->state().get<T>(slot) : nullptr;
  }
  Application& app() const;

  // Requested when the page that sent the call is replaced (a reload) or
  // the program shuts down; nobody waits for the answer any more.
  std::stop_token stop() const { return stop_; }

  // The invalid-arguments answer for a field of a record argument that the
  // handler finds malformed.
  Answer invalid(std::string_view key, std::string_view why) const {
    return answer_error(invalid_args_sentence(spec_->name, key, why));
  }

 private:
  friend class Dispatcher;
  const Json* value_or_null(std::string_view key) const;
  const ArgSpec& arg(std::string_view key) const;
  const CommandSpec* spec_ = nullptr;
  Application* app_ = nullptr;
  Json args_;
  std::map<std::string, Channel, std::less<>> channels_;
  std::stop_token stop_;
};

using Handler = std::function<Answer(Call&)>;

struct Invocation {
  std::string name;
  // The arguments object as sent (anything else is an argument error).
  Json args = Json::object();
  // Top-level argument keys that were given more than once (at any depth
  // below them), which the reader reports as an argument error.
  std::set<std::string, std::less<>> duplicated;
  // Called exactly once per invocation that invoke() accepted.
  std::function<void(Answer)> reply;
  // Where this call's channel messages go; the dispatcher's outbox when null.
  std::shared_ptr<Outbox> outbox;
  // Requested when whoever made the call no longer wants the answer (the
  // bridge's page was replaced); the call's own token follows it.
  std::stop_token stop;
};

class Dispatcher {
 public:
  struct Options {
    // The application whose state handlers read; null only in tests of
    // commands that inject nothing.
    Application* app = nullptr;
    // Where channel messages go (the same ordered path as answers).
    std::shared_ptr<Outbox> outbox;
    // The async commands' workers; `long_jobs` bounds the streaming ones.
    rt::Pool::Options pool{.workers = 8, .long_jobs = 4};
  };

  explicit Dispatcher(Options options);
  // Shuts down, then answers every call already accepted and waits for them.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Binds the handler of a command of the table. Binding an unknown name or
  // binding a name twice is a programming error (std::logic_error).
  void bind(std::string_view name, Handler handler);
  bool bound(std::string_view name) const;
  std::size_t bound_count() const;

  // Accepts the call (answered later through its reply) or answers false for
  // a name that is not a bound command, leaving the call unanswered.
  bool invoke(Invocation invocation);

  // Requests the stop token of every call, queued or running, and of every
  // call accepted from now on (they still run and are answered).
  void shutdown();
  // Waits until every accepted call has been answered, at most `limit`;
  // true when none is left.
  bool wait_idle(std::chrono::nanoseconds limit);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  // Below the core so that they are joined first: the lanes are pools of one.
  std::unique_ptr<rt::Pool> control_lane_;
  std::unique_ptr<rt::Pool> command_lane_;
  std::unique_ptr<rt::Pool> pool_;
};

}  // namespace ovel::app
