// Dispatch of UI commands: argument reading by the table, the two lanes for
// sync commands and the pool for async ones, each call's stop token, and the
// channels of each call.
#include "app/dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "app/auth_state.h"
#include "store/index.h"

namespace ovel::app {

std::string not_found_sentence(std::string_view name) { return fmt::format("Command {} not found", name); }

std::string not_allowed_sentence(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

std::string missing_key_sentence(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

std::string invalid_args_sentence(std::string_view command, std::string_view key, std::string_view why) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, why);
}

// ---- channels ---------------------------------------------------------------

struct Channel::Stream {
  std::shared_ptr<Outbox> outbox;
  std::uint64_t id = 0;
  std::atomic<bool> closed{false};
};

void Channel::send(Json message) const {
  if (!s_ || s_->closed.load()) return;
  Json m = Json::object();
  m["channel"] = s_->id;
  m["message"] = std::move(message);
  s_->outbox->post(std::move(m));
}

std::uint64_t Channel::id() const { return s_ ? s_->id : 0; }
bool Channel::closed() const { return !s_ || s_->closed.load(); }

// ---- the call -----------------------------------------------------------------

const Json* Call::given(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

bool Call::injects(Injected slot) const { return std::ranges::find(spec_->injected, slot) != spec_->injected.end(); }

namespace {
[[noreturn]] void not_injected(const CommandSpec& spec, Injected slot) {
  throw std::logic_error(fmt::format("command {} does not take the {}", spec.name, injected_name(slot)));
}
}  // namespace

store::Index& Call::index() const {
  if (!injects(Injected::Index)) not_injected(*spec_, Injected::Index);
  return *index_;
}

AuthState& Call::auth() const {
  if (!injects(Injected::AuthState)) not_injected(*spec_, Injected::AuthState);
  return *auth_;
}

Application& Call::app() const {
  if (!injects(Injected::App)) not_injected(*spec_, Injected::App);
  return *app_;
}

std::string mismatch_reason(const ArgSpec& a) {
  switch (a.kind) {
    case ArgKind::Text: return "expected a string";
    case ArgKind::Count: return "expected a count (a whole number, zero or more)";
    case ArgKind::Integer: return "expected a whole number";
    case ArgKind::Bool: return "expected true or false";
    case ArgKind::List: return "expected a list";
    case ArgKind::Object: return fmt::format("expected an object ({})", a.type);
    case ArgKind::Enum: {
      std::string names;
      for (auto name : a.values) names += (names.empty() ? "`" : ", `") + std::string(name) + "`";
      return fmt::format("expected one of {}", names);
    }
    case ArgKind::Channel: return "expected a channel";
  }
  return "expected something else";
}

namespace {

bool is_signed_whole(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
  return v.is_number_integer();
}

// Whether `v` is a value of `a`.
bool fits(const ArgSpec& a, const Json& v) {
  switch (a.kind) {
    case ArgKind::Text: return v.is_string();
    case ArgKind::Count: return text::is_count(v);
    case ArgKind::Integer: return is_signed_whole(v);
    case ArgKind::Bool: return v.is_boolean();
    case ArgKind::List: return v.is_array();
    case ArgKind::Object: return v.is_object();
    case ArgKind::Enum:
      return v.is_string() && std::any_of(a.values.begin(), a.values.end(),
                                          [&](std::string_view name) { return v.get_ref<const std::string&>() == name; });
    case ArgKind::Channel:
      return v.is_object() && v.size() == 1 && v.contains("channel") && text::is_count(v["channel"]);
  }
  return false;
}

// Why `v` is not a value of `a`, or nullopt when it is.
std::optional<std::string> type_error(const ArgSpec& a, const Json& v) {
  if (fits(a, v)) return std::nullopt;
  return mismatch_reason(a);
}

// ---- the dispatcher ---------------------------------------------------------

// Forwards a stop to the call's own token.
struct ForwardStop {
  std::stop_source* target;
  void operator()() const noexcept { target->request_stop(); }
};

// Where a command answers from (see dispatch.h).
enum class Lane { Control, Command, Pool };

Lane lane_of(const CommandSpec& spec) {
  if (spec.mode == Mode::Async) return Lane::Pool;
  return spec.injected.empty() ? Lane::Control : Lane::Command;
}

bool streams(const CommandSpec& spec) {
  return std::ranges::any_of(spec.args, [](const ArgSpec& a) { return a.kind == ArgKind::Channel; });
}

}  // namespace

struct Dispatcher::Core {
  Options options;
  mutable std::shared_mutex handlers_mu;
  std::map<std::string_view, Handler> handlers;

  std::stop_source shutdown;
  // Calls accepted and not yet answered.
  std::mutex calls_mu;
  std::condition_variable calls_done;
  std::size_t calls = 0;

  // Reads the injected state and the arguments in table order into `call`;
  // the first failure is the answer.
  std::optional<Answer> read(const CommandSpec& spec, Invocation& inv, Call& call) {
    call.spec_ = &spec;
    call.app_ = options.app;
    for (Injected slot : spec.injected) {
      // Managed, and of the type the slot holds: a Call never hands out a
      // null or a stranger.
      const State* state = options.app ? &options.app->state() : nullptr;
      bool managed = state != nullptr;
      if (managed && slot == Injected::Index) managed = (call.index_ = state->get<store::Index>(slot)) != nullptr;
      if (managed && slot == Injected::AuthState) managed = (call.auth_ = state->get<AuthState>(slot)) != nullptr;
      if (!managed)
        return answer_error(
            fmt::format("state `{}` is not managed for command `{}`", injected_name(slot), spec.name));
    }
    if (!inv.args.is_object()) {
      if (!spec.args.empty())
        return answer_error(invalid_args_sentence(spec.name, spec.args.front().key, "the arguments are not an object"));
      inv.args = Json::object();
    }
    for (const ArgSpec& a : spec.args) {
      if (auto dup = inv.duplicated.find(a.key); dup != inv.duplicated.end())
        return answer_error(invalid_args_sentence(spec.name, a.key, fmt::format("duplicate field `{}`", dup->second)));
      auto it = inv.args.find(a.key);
      if (it == inv.args.end() || (it->is_null() && a.nullable)) {
        if (a.nullable) continue;
        return answer_error(missing_key_sentence(spec.name, a.key));
      }
      if (auto why = type_error(a, *it)) return answer_error(invalid_args_sentence(spec.name, a.key, *why));
      if (a.kind == ArgKind::Channel) {
        auto stream = std::make_shared<Channel::Stream>();
        stream->outbox = inv.outbox ? inv.outbox : options.outbox;
        stream->id = *text::as_count((*it)["channel"]);
        call.channels_.emplace(std::string(a.key), Channel(std::move(stream)));
      }
    }
    call.args_ = std::move(inv.args);
    return std::nullopt;
  }

  void finish(Call& call, const std::function<void(Answer)>& reply, Answer a) {
    for (auto& [key, ch] : call.channels_)
      if (ch.s_) ch.s_->closed.store(true);
    reply(std::move(a));
    {
      std::lock_guard lock(calls_mu);
      --calls;
    }
    calls_done.notify_all();
  }

  void run(const CommandSpec& spec, const Handler& handler, Invocation inv) {
    // The call's token stops with the caller's and with the dispatcher's.
    std::stop_source stop;
    std::stop_callback<ForwardStop> from_caller(inv.stop, ForwardStop{&stop});
    std::stop_callback<ForwardStop> from_shutdown(shutdown.get_token(), ForwardStop{&stop});
    Call call;
    call.stop_ = stop.get_token();
    if (auto refused = read(spec, inv, call)) {
      finish(call, inv.reply, std::move(*refused));
      return;
    }
    Answer a;
    try {
      a = handler(call);
    } catch (const std::exception& e) {
      a = answer_error(fmt::format("the command {} stopped unexpectedly: {}", spec.name, e.what()));
    } catch (...) {
      a = answer_error(fmt::format("the command {} stopped unexpectedly", spec.name));
    }
    finish(call, inv.reply, std::move(a));
  }
};

Dispatcher::Dispatcher(Options options)
    : core_(std::make_shared<Core>()),
      control_lane_(std::make_unique<rt::Pool>(rt::Pool::Options{.workers = 1})),
      command_lane_(std::make_unique<rt::Pool>(rt::Pool::Options{.workers = 1})),
      pool_(std::make_unique<rt::Pool>(options.pool)) {
  core_->options = std::move(options);
}

Dispatcher::~Dispatcher() {
  shutdown();
  // Each pool runs what is queued and joins its workers.
  pool_.reset();
  command_lane_.reset();
  control_lane_.reset();
}

void Dispatcher::shutdown() { core_->shutdown.request_stop(); }

bool Dispatcher::wait_idle(std::chrono::nanoseconds limit) {
  std::unique_lock lock(core_->calls_mu);
  return core_->calls_done.wait_for(lock, limit, [&] { return core_->calls == 0; });
}

void Dispatcher::bind(std::string_view name, Handler handler) {
  const CommandSpec* spec = find_command(name);
  if (!spec) throw std::logic_error(fmt::format("no command {} to bind", name));
  if (!handler) throw std::logic_error(fmt::format("empty handler for {}", name));
  std::unique_lock lock(core_->handlers_mu);
  auto [at, added] = core_->handlers.try_emplace(spec->name, std::move(handler));
  if (added) return;
  if (!core_->options.later_binding_replaces) throw std::logic_error(fmt::format("command {} is bound twice", name));
  at->second = std::move(handler);
}

bool Dispatcher::bound(std::string_view name) const {
  std::shared_lock lock(core_->handlers_mu);
  return core_->handlers.contains(name);
}

std::size_t Dispatcher::bound_count() const {
  std::shared_lock lock(core_->handlers_mu);
  return core_->handlers.size();
}

bool Dispatcher::invoke(Invocation invocation) {
  const CommandSpec* spec = find_command(invocation.name);
  if (!spec) return false;
  Handler handler;
  {
    std::shared_lock lock(core_->handlers_mu);
    auto it = core_->handlers.find(spec->name);
    if (it == core_->handlers.end()) return false;
    handler = it->second;
  }
  if (!invocation.reply) invocation.reply = [](Answer) {};
  {
    std::lock_guard lock(core_->calls_mu);
    ++core_->calls;
  }
  auto job = [core = core_, spec, handler = std::move(handler), inv = std::move(invocation)]() mutable {
    core->run(*spec, handler, std::move(inv));
  };
  switch (lane_of(*spec)) {
    case Lane::Control: control_lane_->submit(std::move(job)); break;
    case Lane::Command: command_lane_->submit(std::move(job)); break;
    case Lane::Pool: pool_->submit(std::move(job), streams(*spec) ? rt::Pool::Long : rt::Pool::Short); break;
  }
  return true;
}

}  // namespace ovel::app
