// Dispatch of UI commands: argument reading by the table, the two lanes for
// sync commands and the pool for async ones, each call's stop token, and the
// channels of each call.
#include "app/dispatch.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include <fmt/format.h>

#include "app/auth_state.h"
#include "app/command_rows.h"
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
enum class Lane { Control, Command, Pool, Peer };

bool streams(const CommandSpec& spec) {
  return std::ranges::any_of(spec.args, [](const ArgSpec& a) { return a.kind == ArgKind::Channel; });
}

// The outside party an async command waits on before it can answer, for
// the commands that wait on one: the local model server, the keychain (the
// Secret Service can sit on a prompt or not answer at all), the cloud, a
// sign-in in the browser, a background pass, a mail server, a web service,
// a command-line tool's probe, the desktop. Each peer's calls run on a lane
// of their own, so that however many of them hang, the commands over the
// index (and every other peer's) keep their workers. A command that streams
// over a channel runs in the pool as a long job instead.
enum class Peer : std::uint8_t { local_model, keychain, cloud, sign_in, passes, mail_server, web, tools, desktop };
constexpr std::size_t kPeers = 9;
static_assert(kPeers == Dispatcher::kPeerLanes);

struct PeerCommand {
  std::string_view name;
  Peer peer;
};
constexpr PeerCommand kPeerCommands[] = {
    {"list_models", Peer::local_model},      {"ollama_status", Peer::local_model},
    {"model_routes", Peer::local_model},     {"session", Peer::keychain},
    {"ai_config", Peer::keychain},           {"set_provider_key", Peer::keychain},
    {"mail_account_remove", Peer::keychain}, {"agents_sync", Peer::cloud},
    {"brief", Peer::cloud},                  {"calendar", Peer::cloud},
    {"contact", Peer::cloud},                {"contacts", Peer::cloud},
    {"create_account", Peer::cloud},         {"create_task", Peer::cloud},
    {"devices_list", Peer::cloud},           {"devices_remove", Peer::cloud},
    {"email", Peer::cloud},                  {"emails", Peer::cloud},
    {"gaps_generate", Peer::cloud},          {"obligation_to_task", Peer::cloud},
    {"patch_task", Peer::cloud},             {"report_send", Peer::cloud},
    {"task", Peer::cloud},                   {"task_origin", Peer::cloud},
    {"tasks", Peer::cloud},                  {"undo_ovel_filing", Peer::cloud},
    {"sign_in", Peer::sign_in},              {"mail_connect_graph", Peer::sign_in},
    {"pass_now", Peer::passes},              {"mail_connect_imap", Peer::mail_server},
    {"weather", Peer::web},                  {"update_standing", Peer::web},
    {"claude_cli_status", Peer::tools},      {"set_claude_cli", Peer::tools},
    {"set_provider_cli", Peer::tools},       {"notify_test", Peer::desktop},
    {"open_external", Peer::desktop},        {"open_output", Peer::desktop},
    {"open_quest_folder", Peer::desktop},    {"open_signup", Peer::desktop},
};

// Workers per peer: two, so that one slow call leaves a worker for the
// next; the cloud, whose commands are the most numerous, four.
constexpr std::size_t workers_of(Peer p) { return p == Peer::cloud ? 4 : 2; }

// One walk over the table for all of them: a lookup per command reads the
// table forty times, past the step limit of clang's constant evaluator.
consteval bool peer_commands_are_async_without_channels() {
  std::size_t found = 0;
  bool sound = true;
  rows::each_row([&](const rows::Row& r) {
    for (const PeerCommand& c : kPeerCommands) {
      if (c.name != r.name) continue;
      ++found;
      sound = sound && r.mode == "async" && r.args.find("channel<") == std::string_view::npos;
    }
    return true;
  });
  return sound && found == std::size(kPeerCommands);
}
static_assert(peer_commands_are_async_without_channels(),
              "a peer's lane holds async commands of the table that stream over no channel");

std::optional<Peer> peer_of(const CommandSpec& spec) {
  for (const PeerCommand& c : kPeerCommands)
    if (c.name == spec.name) return c.peer;
  return std::nullopt;
}

Lane lane_of(const CommandSpec& spec) {
  if (spec.mode == Mode::Async) return peer_of(spec) ? Lane::Peer : Lane::Pool;
  return spec.injected.empty() ? Lane::Control : Lane::Command;
}

// Status reads the page repeats on every focus of the window: a call made
// while one of the same command is under way waits for that one's answer
// instead of asking the peer again, so that focusing the window while the
// model server hangs adds no work at all.
constexpr std::string_view kCoalesced[] = {"list_models", "ollama_status", "model_routes"};

bool coalesces(const CommandSpec& spec) { return std::ranges::find(kCoalesced, spec.name) != std::end(kCoalesced); }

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

  // The coalesced commands under way, by name: who else waits for the
  // answer, and the stop of the call that runs.
  struct Flight {
    std::stop_token stop;
    std::vector<std::function<void(Answer)>> joined;
  };
  std::mutex flights_mu;
  std::map<std::string_view, std::shared_ptr<Flight>> flights;

  void accepted() {
    std::lock_guard lock(calls_mu);
    ++calls;
  }
  void answered() {
    {
      std::lock_guard lock(calls_mu);
      --calls;
    }
    calls_done.notify_all();
  }

  // True when the call joined one under way (it is then answered with that
  // one's answer); otherwise the call is made the one that runs, its reply
  // answering every call that joins it meanwhile.
  bool join_or_lead(const CommandSpec& spec, Invocation& inv, const std::shared_ptr<Core>& self) {
    std::lock_guard lock(flights_mu);
    std::shared_ptr<Flight>& flight = flights[spec.name];
    if (flight && !flight->stop.stop_requested()) {
      flight->joined.push_back(std::move(inv.reply));
      accepted();
      return true;
    }
    flight = std::make_shared<Flight>();
    flight->stop = inv.stop;
    inv.reply = [core = self, own = flight, name = spec.name, first = std::move(inv.reply)](Answer a) {
      std::vector<std::function<void(Answer)>> joined;
      {
        std::lock_guard lock(core->flights_mu);
        auto it = core->flights.find(name);
        if (it != core->flights.end() && it->second == own) core->flights.erase(it);
        joined.swap(own->joined);
      }
      for (auto& reply : joined) {
        reply(a);
        core->answered();
      }
      first(std::move(a));
    };
    return false;
  }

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
    answered();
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

rt::Pool& Dispatcher::peer_lane(std::size_t peer) {
  std::lock_guard lock(peer_lanes_mu_);
  std::unique_ptr<rt::Pool>& lane = peer_lanes_.at(peer);
  if (!lane) lane = std::make_unique<rt::Pool>(rt::Pool::Options{.workers = workers_of(static_cast<Peer>(peer))});
  return *lane;
}

Dispatcher::~Dispatcher() {
  shutdown();
  // Each pool runs what is queued and joins its workers.
  for (auto& lane : peer_lanes_) lane.reset();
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
  if (coalesces(*spec) && core_->join_or_lead(*spec, invocation, core_)) return true;
  core_->accepted();
  auto job = [core = core_, spec, handler = std::move(handler), inv = std::move(invocation)]() mutable {
    core->run(*spec, handler, std::move(inv));
  };
  switch (lane_of(*spec)) {
    case Lane::Control: control_lane_->submit(std::move(job)); break;
    case Lane::Command: command_lane_->submit(std::move(job)); break;
    case Lane::Pool: pool_->submit(std::move(job), streams(*spec) ? rt::Pool::Long : rt::Pool::Short); break;
    case Lane::Peer: peer_lane(static_cast<std::size_t>(*peer_of(*spec))).submit(std::move(job)); break;
  }
  return true;
}

}  // namespace ovel::app
