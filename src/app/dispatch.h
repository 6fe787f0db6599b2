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
//   - a peer's lane: an async command that waits on one outside party
//     before it answers (the local model server, the keychain, the cloud, a
//     sign-in in the browser, a background pass, ...) runs on a small pool
//     of that party's own, so however many such calls hang, the pool and
//     every other party's lane keep their workers. The status reads the
//     page repeats on every focus (list_models, ollama_status,
//     model_routes) coalesce: a call made while one is under way shares
//     its answer.
//
// Every call carries a stop token (Call::stop), requested when the page that
// sent it is replaced and at shutdown: a handler hands it to every wait (the
// store's lock and readers, HTTP, child processes, sleeps), so an abandoned
// chat or sync stops spending.
//
// Each area of commands binds its handlers from its own file,
// src/commands/<area>.cpp, through an Area named as the table's last column
// names the command's owner, with one argument struct per command
// (command_args.h) and the injected state typed on the Call:
//
//   struct IndexChains {
//     static constexpr std::string_view kCommand = "index_chains";
//     std::optional<std::uint64_t> limit;
//     static constexpr auto kArgs = app::args(app::arg<"limit">(&IndexChains::limit));
//   };
//
//   void bind(app::Dispatcher& dispatcher, app::Application&) {
//     app::Area<"commands/index"> area(dispatcher);
//     area.bind<IndexChains>([](app::Call& call, IndexChains& a) -> app::Answer {
//       auto store = call.index().store();
//       if (!store) return app::answer_error(store.error());
//       return app::answer(store::chains(**store, a.limit.value_or(100)));
//     });
//     area.bind<"index_stats">([](app::Call& call) { ... });  // no arguments
//   }
//
// A name whose handler is not bound yet is treated exactly as an unknown
// name: invoke answers false and leaves the call to the caller ("Command {}
// not found").
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "app/command_args.h"
#include "app/command_table.h"
#include "rt/pool.h"

namespace ovel::store {
class Index;
}

namespace ovel::auth {
class AuthState;
}

namespace ovel::app {

using AuthState = auth::AuthState;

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

// What a handler receives besides its argument struct: the command, its
// injected state and its stop token.
class Call {
 public:
  const CommandSpec& command() const { return *spec_; }
  std::string_view name() const { return spec_->name; }

  // The injected state, checked by the dispatcher before the handler runs:
  // managed, and of the slot's type. Asking for state the command does not
  // inject is a programming error (std::logic_error).
  store::Index& index() const;
  AuthState& auth() const;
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
  // The argument under `key` as given; nullptr when absent or null.
  const Json* given(std::string_view key) const;
  // Fills `a` from the arguments; the answer of an ArgRead that refused.
  template <class A>
  std::optional<Answer> fill(A& a) const;
  template <class F, class A>
  bool fill_field(const F& field, A& a, std::optional<Answer>& refused) const;
  bool injects(Injected slot) const;

  const CommandSpec* spec_ = nullptr;
  Application* app_ = nullptr;
  std::shared_ptr<store::Index> index_;
  std::shared_ptr<AuthState> auth_;
  Json args_;
  std::map<std::string, Channel, std::less<>> channels_;
  std::stop_token stop_;
};

using Handler = std::function<Answer(Call&)>;

struct Invocation {
  std::string name;
  // The arguments object as sent (anything else is an argument error).
  Json args = Json::object();
  // Top-level argument keys under which a field was given more than once
  // (the key itself, or a field at any depth inside its value), each with
  // the name of the first field repeated: the reader answers "duplicate
  // field `{that name}`" under the key.
  std::map<std::string, std::string, std::less<>> duplicated;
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
    // Test builds bind their stand-ins after the program's own handlers:
    // with this set, a later binding of a name already bound replaces it
    // instead of being refused, so the stand-in answers.
    bool later_binding_replaces = false;
  };

  explicit Dispatcher(Options options);
  // Shuts down, then answers every call already accepted and waits for them.
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Binds the handler of a command of the table, which reads the command's
  // arguments into A (see command_args.h; a mismatch fails to compile):
  // handler(Call&, A&) -> Answer.
  template <class A, class F>
  void bind(F handler);
  // Binds the handler of a command without arguments: handler(Call&).
  template <Name Command, class F>
  void bind(F handler);
  // Binds a handler that reads no arguments (they are still checked against
  // the table), for stand-ins in tests. Binding an unknown name or binding a
  // name twice is a programming error (std::logic_error), in every form.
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

  // One lane for each outside party a command may wait on (dispatch.cpp).
  static constexpr std::size_t kPeerLanes = 9;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  // The lane of one peer (see dispatch.cpp), made when first needed.
  rt::Pool& peer_lane(std::size_t peer);

  // Below the core so that they are joined first: the lanes are pools of one.
  std::unique_ptr<rt::Pool> control_lane_;
  std::unique_ptr<rt::Pool> command_lane_;
  std::unique_ptr<rt::Pool> pool_;
  std::mutex peer_lanes_mu_;
  std::array<std::unique_ptr<rt::Pool>, kPeerLanes> peer_lanes_;
};

// Binds the commands of one owning module (the table's last column): a
// command owned by another module fails to compile.
//
//   app::Area<"shell"> area(dispatcher);
//   area.bind<CancelRun>([](app::Call&, CancelRun& a) { ... });
template <Name Owner>
class Area {
 public:
  explicit Area(Dispatcher& dispatcher) : dispatcher_(dispatcher) {}

  template <class A, class F>
  void bind(F handler) {
    static_assert(owns(A::kCommand), "the command belongs to another module (see the table's last column)");
    dispatcher_.bind<A>(std::move(handler));
  }
  template <Name Command, class F>
  void bind(F handler) {
    static_assert(owns(Command.view()), "the command belongs to another module (see the table's last column)");
    dispatcher_.bind<Command>(std::move(handler));
  }

 private:
  static consteval bool owns(std::string_view command) {
    auto row = rows::find(command);
    return row && row->owner == Owner.view();
  }
  Dispatcher& dispatcher_;
};

// ---- templates ----------------------------------------------------------------

template <class A>
std::optional<Answer> Call::fill(A& a) const {
  std::optional<Answer> refused;
  std::apply([&](const auto&... field) { (fill_field(field, a, refused) && ...); }, A::kArgs);
  return refused;
}

template <class F, class A>
bool Call::fill_field(const F& field, A& a, std::optional<Answer>& refused) const {
  using V = typename F::Value;
  auto& out = a.*field.member;
  if constexpr (std::same_as<V, Channel>) {
    out = channels_.at(std::string(F::key));
    return true;
  } else {
    const Json* v = given(F::key);
    if constexpr (F::optional) {
      if (!v) {
        out = std::nullopt;
        return true;
      }
    }
    // Past the dispatcher's checks a required argument is there, of its type.
    if constexpr (std::same_as<V, std::string>) out = v->template get<std::string>();
    else if constexpr (std::same_as<V, std::uint64_t>) out = *text::as_count(*v);
    else if constexpr (std::same_as<V, std::int64_t>) out = v->template get<std::int64_t>();
    else if constexpr (std::same_as<V, bool>) out = v->template get<bool>();
    else if constexpr (std::same_as<V, Json>) out = *v;
    else {
      Result<V> read = ArgRead<V>::read(*v);
      if (!read) {
        refused = invalid(F::key, read.error());
        return false;
      }
      out = std::move(*read);
    }
    return true;
  }
}

template <class A, class F>
void Dispatcher::bind(F handler) {
  static_assert(detail::arguments_match<A>());
  static_assert(std::is_invocable_r_v<Answer, F&, Call&, A&>, "a handler is Answer(Call&, A&)");
  bind(A::kCommand, Handler([handler = std::move(handler)](Call& call) mutable -> Answer {
         A a{};
         if (auto refused = call.fill(a)) return std::move(*refused);
         return handler(call, a);
       }));
}

template <Name Command, class F>
void Dispatcher::bind(F handler) {
  static_assert(detail::is_command(Command.view()), "no command of that name in the table");
  static_assert(detail::arg_count(Command.view()) == 0, "the command takes arguments: bind it with their struct");
  static_assert(std::is_invocable_r_v<Answer, F&, Call&>, "a handler is Answer(Call&)");
  bind(Command.view(), Handler(std::move(handler)));
}

}  // namespace ovel::app
