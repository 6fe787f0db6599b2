// The UI command dispatcher: selects a command by its exact name, reads the
// injected state and the arguments in table order (the first failure ends
// the call before the handler runs), and answers from the command lane (sync
// commands, in arrival order, off the GTK thread) or from a task of its own
// (async commands).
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
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/command_table.h"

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
std::string invalid_args_sentence(std::string_view command, std::string_view key, std::string_view why);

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
};

class Dispatcher {
 public:
  struct Options {
    // The application whose state handlers read; null only in tests of
    // commands that inject nothing.
    Application* app = nullptr;
    // Where channel messages go (the same ordered path as answers).
    std::shared_ptr<Outbox> outbox;
    // Starts an async command; the default starts a thread per call.
    std::function<void(std::function<void()>)> spawn;
  };

  explicit Dispatcher(Options options);
  ~Dispatcher();  // finishes the sync commands already queued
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

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace ovel::app
