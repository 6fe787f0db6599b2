// Dispatch through the bridge as the page sees it: name matching, argument
// reading, the command lane, channels and the shell operations' ACL.
#include "app/dispatch.h"

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/auth_state.h"
#include "app/bridge.h"
#include "app/capability.h"
#include "store/index.h"
#include "recording_outbox.h"

namespace ovel::app {
namespace {

using testing::RecordingOutbox;

// The argument structs of the commands these tests read arguments of.
struct IndexMailbox {
  static constexpr std::string_view kCommand = "index_mailbox";
  std::optional<std::uint64_t> limit;
  std::optional<std::string> before_at;
  std::optional<std::string> before_id;
  std::optional<Json> filter;
  static constexpr auto kArgs =
      args(arg<"limit">(&IndexMailbox::limit), arg<"beforeAt">(&IndexMailbox::before_at),
           arg<"beforeId">(&IndexMailbox::before_id), arg<"filter">(&IndexMailbox::filter));
};
struct RelativeTime {
  static constexpr std::string_view kCommand = "relative_time";
  std::int64_t ms = 0;
  static constexpr auto kArgs = args(arg<"ms">(&RelativeTime::ms));
};
struct IndexSync {
  static constexpr std::string_view kCommand = "index_sync";
  std::optional<bool> full;
  Channel on_event;
  static constexpr auto kArgs = args(arg<"full">(&IndexSync::full), arg<"onEvent">(&IndexSync::on_event));
};

struct Harness {
  std::shared_ptr<RecordingOutbox> outbox = std::make_shared<RecordingOutbox>();
  Application app{outbox, {}};
  Dispatcher dispatcher{Dispatcher::Options{&app, outbox, {}}};
  Bridge bridge{app, dispatcher};
  int next_id = 1;

  Harness() {
    app.state().manage(Injected::Index, std::make_shared<store::Index>());
    app.state().manage(Injected::AuthState, std::make_shared<AuthState>());
  }

  // Sends one call and waits for its answer.
  Json call(std::string_view name, std::string args_json = "{}") {
    int id = next_id++;
    bridge.receive(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, name, args_json));
    return outbox->answer_to(id);
  }
};

Json err(std::string sentence) { return Json(std::move(sentence)); }

TEST(Dispatch, UnknownAndUnboundNamesAreNotFound) {
  Harness h;
  h.dispatcher.bind("index_stats", [](Call&) { return answer(1); });
  struct Case {
    std::string name;
  } cases[] = {{"Index_stats"}, {"INDEX_STATS"}, {" index_stats"}, {"index_stats "}, {"index_stat"},
               {"abcdefghijklmnopqrstu"}, {"abcdefghijklmnopqrstuv"}, {"ledger_list"} /* known, not bound */};
  for (const auto& c : cases) {
    Json a = h.call(c.name);
    EXPECT_EQ(a["err"], err("Command " + c.name + " not found")) << c.name;
  }
  EXPECT_EQ(h.call("index_stats")["ok"], Json(1));
}

TEST(Dispatch, ArgumentErrorsAsTheShellWordsThem) {
  Harness h;
  std::atomic<int> runs{0};
  std::vector<Json> seen;
  std::mutex mu;
  h.dispatcher.bind<IndexMailbox>([&](Call&, IndexMailbox& a) {
    runs++;
    Json got = Json::object();
    got["limit"] = a.limit ? Json(*a.limit) : Json(nullptr);
    got["beforeAt"] = a.before_at ? Json(*a.before_at) : Json(nullptr);
    return answer(got);
  });
  h.dispatcher.bind("chat", [&](Call&) {
    runs++;
    return answer(nullptr);
  });
  h.dispatcher.bind("ledger_page", [&](Call&) {
    runs++;
    return answer(nullptr);
  });
  const std::string bad_limit = "invalid args `limit` for command `index_mailbox`: ";
  struct Case {
    std::string name, args, starts_with;
  } cases[] = {
      {"chat", R"({"model":"m","messages":[]})", "command chat missing required key onEvent"},
      {"chat", R"({"messages":[],"onEvent":{"channel":1}})", "command chat missing required key model"},
      {"chat", R"({"model":"m","messages":{},"onEvent":{"channel":1}})",
       "invalid args `messages` for command `chat`: expected a list"},
      {"chat", R"({"model":"m","messages":[],"route":"bus","onEvent":{"channel":1}})",
       "invalid args `route` for command `chat`: expected one of `local`, `claude`, `ovel`, `openai`"},
      {"chat", R"({"model":"m","messages":[],"onEvent":7})", "invalid args `onEvent` for command `chat`: expected a channel"},
      {"chat", R"({"model":null,"messages":[],"onEvent":{"channel":1}})",
       "invalid args `model` for command `chat`: expected a string"},
      {"index_mailbox", R"({"limit":"5"})", bad_limit},
      {"index_mailbox", R"({"limit":5.0})", bad_limit},
      {"index_mailbox", R"({"limit":-1})", bad_limit},
      {"index_mailbox", R"({"limit":1e2})", bad_limit},
      {"index_mailbox", R"({"limit":true})", bad_limit},
      {"index_mailbox", R"({"limit":5,"limit":6})", bad_limit + "duplicate field `limit`"},
      {"index_mailbox", R"({"filter":{"unread":true,"unread":false}})",
       "invalid args `filter` for command `index_mailbox`: duplicate field `unread`"},
      {"index_mailbox", R"({"filter":{"mailbox":"inbox","q":{"a":1,"a":2}}})",
       "invalid args `filter` for command `index_mailbox`: duplicate field `a`"},
      {"index_mailbox", R"({"filter":[]})", "invalid args `filter` for command `index_mailbox`: expected an object"},
      {"index_mailbox", R"([1,2])", "invalid args `limit` for command `index_mailbox`: the arguments are not an object"},
      // First failure in table order wins: `account` is read before `view`.
      {"ledger_page", R"({"view":"nope","limit":"x"})", "command ledger_page missing required key account"},
      {"ledger_page", R"({"account":"a","view":"nope","limit":"x"})",
       "invalid args `view` for command `ledger_page`: expected one of `mine`, `theirs`, `all`, `decided`"},
      {"ledger_page", R"({"account":"a","view":"mine","limit":"x"})", "invalid args `limit` for command `ledger_page`"},
  };
  for (const auto& c : cases) {
    Json a = h.call(c.name, c.args);
    ASSERT_TRUE(a.contains("err")) << c.name << " " << c.args << " " << a.dump();
    EXPECT_TRUE(a["err"].get<std::string>().starts_with(c.starts_with)) << c.args << " -> " << a["err"];
  }
  EXPECT_EQ(runs.load(), 0);

  // Absent and null optional arguments are the same call; 0 is a limit.
  Json absent = h.call("index_mailbox", "{}");
  Json null = h.call("index_mailbox", R"({"limit":null,"beforeAt":null})");
  EXPECT_EQ(absent["ok"], null["ok"]);
  EXPECT_EQ(absent["ok"]["limit"], Json(nullptr));
  EXPECT_EQ(h.call("index_mailbox", R"({"limit":0})")["ok"]["limit"], Json(0));
  // Snake case keys and extra keys are not the table's: ignored.
  EXPECT_EQ(h.call("index_mailbox", R"({"before_at":"x","extra":[1,1]})")["ok"], absent["ok"]);
  // A duplicate outside the command's keys does not matter.
  EXPECT_EQ(h.call("index_mailbox", R"({"extra":1,"extra":2,"limit":3})")["ok"]["limit"], Json(3));
  EXPECT_EQ(runs.load(), 5);
}

TEST(Dispatch, UnmanagedStateIsRefusedBeforeArguments) {
  auto outbox = std::make_shared<RecordingOutbox>();
  Application app{outbox, {}};
  Dispatcher dispatcher{Dispatcher::Options{&app, outbox, {}}};
  Bridge bridge{app, dispatcher};
  dispatcher.bind("index_chain", [](Call&) { return answer(nullptr); });
  bridge.receive(R"({"id":1,"cmd":"index_chain","args":{}})");
  EXPECT_EQ(outbox->answer_to(1)["err"], err("state `Index` is not managed for command `index_chain`"));

  // A slot holding another type is as good as empty: a handler never gets a
  // stranger for its Index or AuthState.
  app.state().manage(Injected::Index, std::make_shared<int>(7));
  bridge.receive(R"({"id":2,"cmd":"index_chain","args":{}})");
  EXPECT_EQ(outbox->answer_to(2)["err"], err("state `Index` is not managed for command `index_chain`"));
}

// The typed state a command injects is there; state it does not inject is a
// programming error, answered like any other fault of a handler.
TEST(Dispatch, InjectedStateIsTypedAndOnlyWhatTheCommandTakes) {
  Harness h;
  h.dispatcher.bind("brief", [](Call& call) {
    return answer(Json{call.index().is_open(), call.auth().pending()});
  });
  h.dispatcher.bind("gap_count", [](Call& call) { return answer(call.auth().pending()); });
  EXPECT_EQ(h.call("brief")["ok"], (Json{false, false}));
  EXPECT_EQ(h.call("gap_count")["err"],
            err("the command gap_count stopped unexpectedly: command gap_count does not take the AuthState"));
}

// A record read by a reader of the handler's own: what the reader refuses is
// answered under the argument's key, and the handler does not run.
struct Unread {
  bool unread = false;
};
}  // namespace
}  // namespace ovel::app

template <>
struct ovel::app::ArgRead<ovel::app::Unread> {
  static Result<Unread> read(const Json& j) {
    auto it = j.find("unread");
    if (it == j.end()) return Unread{};
    if (!it->is_boolean()) return fail("`unread`: expected a boolean");
    return Unread{it->get<bool>()};
  }
};

namespace ovel::app {
namespace {

struct Chat {
  static constexpr std::string_view kCommand = "chat";
  std::string model;
  Json messages;
  std::optional<std::string> workspace, claude_model, agent, route, run_id, surface, provider_model;
  Channel on_event;
  static constexpr auto kArgs =
      args(arg<"model">(&Chat::model), arg<"messages">(&Chat::messages), arg<"workspace">(&Chat::workspace),
           arg<"claudeModel">(&Chat::claude_model), arg<"agent">(&Chat::agent), arg<"route">(&Chat::route),
           arg<"runId">(&Chat::run_id), arg<"surface">(&Chat::surface),
           arg<"providerModel">(&Chat::provider_model), arg<"onEvent">(&Chat::on_event));
};
struct MailboxPage {
  static constexpr std::string_view kCommand = "index_mailbox";
  std::optional<std::uint64_t> limit;
  std::optional<std::string> before_at, before_id;
  std::optional<Unread> filter;
  static constexpr auto kArgs =
      args(arg<"limit">(&MailboxPage::limit), arg<"beforeAt">(&MailboxPage::before_at),
           arg<"beforeId">(&MailboxPage::before_id), arg<"filter">(&MailboxPage::filter));
};

TEST(Dispatch, ArgumentStructsAreFilledByKindAndRecordsByTheirReader) {
  Harness h;
  h.dispatcher.bind<Chat>([](Call&, Chat& a) {
    a.on_event.send("hello");
    return answer(Json{a.model, a.messages, a.workspace.value_or("-"), a.route.value_or("-"),
                       a.provider_model.value_or("-"), a.on_event.id()});
  });
  int ran = 0;
  h.dispatcher.bind<MailboxPage>([&](Call&, MailboxPage& a) {
    ++ran;
    return answer(Json{a.limit.value_or(99), a.filter ? Json(a.filter->unread) : Json(nullptr)});
  });

  EXPECT_EQ(h.call("chat", R"({"model":"m","messages":[{"role":"user"}],"route":"local","workspace":null,)"
                           R"("onEvent":{"channel":5}})")["ok"],
            (Json{"m", Json::array({{{"role", "user"}}}), "-", "local", "-", 5}));
  EXPECT_EQ(h.outbox->messages().front(), (Json{{"channel", 5}, {"message", "hello"}}));

  EXPECT_EQ(h.call("index_mailbox", R"({"limit":3,"filter":{"unread":true}})")["ok"], (Json{3, true}));
  EXPECT_EQ(h.call("index_mailbox", R"({"filter":null})")["ok"], (Json{99, nullptr}));
  EXPECT_EQ(h.call("index_mailbox", R"({"filter":{"unread":"yes"}})")["err"],
            err("invalid args `filter` for command `index_mailbox`: `unread`: expected a boolean"));
  EXPECT_EQ(ran, 2);
}

TEST(Dispatch, SyncCommandsRunInArrivalOrderOffTheCallingThread) {
  Harness h;
  std::mutex mu;
  std::vector<std::string> order;
  std::set<std::thread::id> threads;
  h.dispatcher.bind<RelativeTime>([&](Call&, RelativeTime& a) {
    std::lock_guard lock(mu);
    order.push_back(std::to_string(a.ms));
    threads.insert(std::this_thread::get_id());
    return answer(a.ms);
  });
  for (int i = 0; i < 200; ++i)
    h.bridge.receive(fmt::format(R"({{"id":{},"cmd":"relative_time","args":{{"ms":{}}}}})", i, i - 100));
  auto messages = h.outbox->wait_for(200);
  ASSERT_EQ(messages.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(messages[i]["id"], Json(i));
    EXPECT_EQ(messages[i]["ok"], Json(i - 100));
  }
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(Dispatch, ChannelMessagesArriveInOrderBeforeTheAnswer) {
  Harness h;
  Channel kept;
  h.dispatcher.bind<IndexSync>([&](Call&, IndexSync& a) {
    Channel ch = a.on_event;
    for (int i = 0; i < 10000; ++i) ch.send(Json{{"n", i}});
    kept = ch;
    return answer("done");
  });
  h.bridge.receive(R"({"id":"s","cmd":"index_sync","args":{"onEvent":{"channel":42}}})");
  auto messages = h.outbox->wait_for(10001);
  ASSERT_EQ(messages.size(), 10001u);
  for (int i = 0; i < 10000; ++i) {
    ASSERT_EQ(messages[i]["channel"], Json(42));
    ASSERT_EQ(messages[i]["message"]["n"], Json(i));
  }
  EXPECT_EQ(messages[10000], (Json{{"id", "s"}, {"ok", "done"}}));
  // After the answer the channel is closed and drops what is sent.
  EXPECT_TRUE(kept.closed());
  kept.send(1);
  EXPECT_EQ(h.outbox->messages().size(), 10001u);
}

TEST(Dispatch, HandlerFailuresAndThrowsAreAnswers) {
  Harness h;
  h.dispatcher.bind("index_stats", [](Call&) { return answer_error("cannot open index: disk"); });
  h.dispatcher.bind("brief", [](Call&) -> Answer {
    return std::unexpected(Json{{"kind", "NotSignedIn"}, {"message", "Sign in first."}});
  });
  h.dispatcher.bind("index_identity", [](Call&) -> Answer { throw std::runtime_error("boom"); });
  EXPECT_EQ(h.call("index_stats")["err"], err("cannot open index: disk"));
  EXPECT_EQ(h.call("brief")["err"], (Json{{"kind", "NotSignedIn"}, {"message", "Sign in first."}}));
  EXPECT_EQ(h.call("index_identity")["err"], err("the command index_identity stopped unexpectedly: boom"));
  // The dispatcher keeps going.
  EXPECT_EQ(h.call("index_stats")["err"], err("cannot open index: disk"));
}

TEST(Dispatch, BindingIsChecked) {
  Harness h;
  EXPECT_THROW(h.dispatcher.bind("no_such_command", [](Call&) { return answer(1); }), std::logic_error);
  h.dispatcher.bind("weather", [](Call&) { return answer(1); });
  EXPECT_THROW(h.dispatcher.bind("weather", [](Call&) { return answer(2); }), std::logic_error);
  EXPECT_TRUE(h.dispatcher.bound("weather"));
  EXPECT_EQ(h.dispatcher.bound_count(), 1u);
  EXPECT_EQ(h.call("weather")["ok"], 1);

  // A test build's stand-in, bound later, replaces the program's handler.
  auto outbox = std::make_shared<RecordingOutbox>();
  Application app{outbox, {}};
  Dispatcher d{Dispatcher::Options{.app = &app, .outbox = outbox, .later_binding_replaces = true}};
  d.bind("weather", [](Call&) { return answer(1); });
  d.bind("weather", [](Call&) { return answer(2); });
  Bridge bridge{app, d};
  bridge.receive(R"({"id":1,"cmd":"weather","args":{}})");
  EXPECT_EQ(outbox->answer_to(1)["ok"], 2);
}

TEST(Bridge, ShellOperationsGoThroughTheCapability) {
  auto outbox = std::make_shared<RecordingOutbox>();
  Application app{outbox, {}};
  Dispatcher dispatcher{Dispatcher::Options{&app, outbox, {}}};
  std::vector<std::string> offered;
  Bridge bridge{app, dispatcher, [&](std::string_view op, const Json&, std::function<void(Answer)> reply) {
                  if (op != "plugin:window|start_dragging") return false;
                  offered.emplace_back(op);
                  reply(answer(nullptr));
                  return true;
                }};
  struct Case {
    std::string op;
    Json want;  // the error, or null for a success
  } cases[] = {
      {"plugin:window|start_dragging", nullptr},
      {"plugin:window|set_title", "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:window|close", "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|set_size", "Command plugin:window|set_size not allowed by ACL"},
      {"plugin:dialog|message", "Command plugin:dialog|message not allowed by ACL"},
      {"plugin:dialog|save", "Command plugin:dialog|save not allowed by ACL"},
      {"plugin:opener|open_url", "Command plugin:opener|open_url not allowed by ACL"},
      {"plugin:deep-link|get_current", "Command plugin:deep-link|get_current not allowed by ACL"},
      {"plugin:updater|check", "Command plugin:updater|check not allowed by ACL"},
      {"plugin:nothing|at_all", "Command plugin:nothing|at_all not allowed by ACL"},
      {"plugin:dialog|open", "Command plugin:dialog|open not found"},  // granted, not offered here
  };
  int id = 0;
  for (const auto& c : cases) {
    bridge.receive(fmt::format(R"({{"id":{},"cmd":"{}","args":{{}}}})", ++id, c.op));
    Json a = outbox->answer_to(id);
    if (c.want.is_null()) EXPECT_TRUE(a.contains("ok")) << c.op;
    else EXPECT_EQ(a["err"], c.want) << c.op;
  }
  EXPECT_EQ(offered, std::vector<std::string>{"plugin:window|start_dragging"});
  // Event subscriptions are answered by the bridge itself.
  bridge.receive(R"({"id":"l","cmd":"plugin:event|listen","args":{"event":"ovel://quest"}})");
  EXPECT_TRUE(outbox->answer_to("l")["ok"].is_number_unsigned());
}

TEST(Bridge, MalformedMessages) {
  Harness h;
  h.bridge.receive("not json");
  h.bridge.receive(R"({"cmd":"model_catalogue"})");  // no id: nothing to answer
  h.bridge.receive(R"({"id":1})");
  h.bridge.receive(R"({"id":2,"cmd":"x","cmd":"y"})");
  EXPECT_EQ(h.outbox->answer_to(1)["err"], err("the call names no command"));
  EXPECT_EQ(h.outbox->answer_to(2)["err"], err("the call gives `cmd` twice"));
  EXPECT_EQ(h.outbox->messages().size(), 2u);
  // Nesting past the strict reader's cap is refused like text that is not
  // JSON: a million levels as the id would otherwise be copied and written
  // back one stack frame per level.
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  h.bridge.receive(R"({"id":)" + deep + R"(,"cmd":"model_catalogue","args":{}})");
  h.bridge.receive(R"({"id":3,"cmd":"model_catalogue","args":{"x":)" + deep + "}}");
  h.bridge.receive(R"({"id":4})");
  EXPECT_EQ(h.outbox->answer_to(4)["err"], err("the call names no command"));
  EXPECT_EQ(h.outbox->messages().size(), 3u);
}

TEST(Capability, NinetyFourGrants) {
  EXPECT_EQ(granted_operations().size(), 94u);
  EXPECT_TRUE(capability_admits("plugin:event|listen"));
  EXPECT_FALSE(capability_admits("plugin:event|listen", "other"));
  EXPECT_FALSE(capability_admits("model_catalogue"));
}

}  // namespace
}  // namespace ovel::app

namespace ovel::app {
namespace {

TEST(Bridge, EventsGoOutOnlyWhileThePageListens) {
  Harness h;
  h.app.emit("ovel://pass-ran", 1);  // nobody listens yet
  h.bridge.receive(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"ovel://pass-ran","target":{"kind":"Any"},"handler":2}})");
  Json sub = h.outbox->answer_to(1)["ok"];
  h.app.emit("ovel://pass-ran", 2);
  h.app.emit("ovel://quest", 3);  // another name
  h.bridge.receive(fmt::format(R"({{"id":3,"cmd":"plugin:event|unlisten","args":{{"event":"ovel://pass-ran","eventId":{}}}}})", sub.dump()));
  h.outbox->answer_to(3);
  h.app.emit("ovel://pass-ran", 4);
  std::vector<Json> events;
  for (const Json& m : h.outbox->messages())
    if (m.contains("event")) events.push_back(m);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"event", "ovel://pass-ran"}, {"payload", 2}}));
}

TEST(Bridge, AReloadDropsTheOldPagesLateAnswers) {
  Harness h;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  h.dispatcher.bind<IndexSync>([&](Call&, IndexSync& a) {
    gate.wait();
    a.on_event.send("late");
    return answer("old page");
  });
  h.bridge.receive(R"({"id":1,"cmd":"index_sync","args":{"onEvent":{"channel":2}}})");
  h.bridge.receive(R"({"id":3,"cmd":"plugin:event|listen","args":{"event":"ovel://quest"}})");
  h.outbox->answer_to(3);
  h.bridge.page_reset();
  go.set_value();
  h.app.emit("ovel://quest", 1);  // the new page has not subscribed
  // The new page's call 1 gets its own answer, and only that.
  h.dispatcher.bind("weather", [](Call&) { return answer("new page"); });
  h.bridge.receive(R"({"id":1,"cmd":"weather","args":{}})");
  Json a = h.outbox->answer_to(Json(1));
  EXPECT_EQ(a["ok"], Json("new page"));
  ASSERT_TRUE(h.dispatcher.wait_idle(std::chrono::seconds(10)));  // the old call has finished into nothing
  for (const Json& m : h.outbox->messages()) {
    EXPECT_NE(m.value("ok", Json()), Json("old page"));
    EXPECT_FALSE(m.contains("channel"));
    EXPECT_FALSE(m.contains("event"));
  }
}


// Waits, in a handler, until the call is told to stop (at most 10 s, so that a
// fault fails the test instead of hanging it); answers whether it was.
bool wait_for_stop(const Call& call) {
  std::promise<void> stopped;
  std::stop_callback on_stop(call.stop(), [&] { stopped.set_value(); });
  return stopped.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// A reload stops the calls of the page it replaced, async and sync alike, and
// leaves the new page's calls alone; a shutdown stops every call, and every
// call accepted after it.
TEST(Dispatch, AReloadAndAShutdownStopTheCallsUnderWay) {
  Harness h;
  std::latch started(2);
  h.dispatcher.bind("index_sync", [&](Call& call) {
    started.count_down();
    return answer(wait_for_stop(call) ? "stopped" : "ran on");
  });
  h.dispatcher.bind("chat_local_answer", [&](Call& call) {
    started.count_down();
    return answer(wait_for_stop(call) ? "stopped" : "ran on");
  });
  h.bridge.receive(R"({"id":1,"cmd":"index_sync","args":{"onEvent":{"channel":1}}})");
  h.bridge.receive(R"({"id":2,"cmd":"chat_local_answer","args":{"text":"x"}})");
  started.wait();
  h.bridge.page_reset();
  ASSERT_TRUE(h.dispatcher.wait_idle(std::chrono::seconds(10)));
  EXPECT_TRUE(h.outbox->messages().empty()) << "the old page's answers are dropped";

  std::promise<bool> new_page_stopped;
  h.dispatcher.bind("weather", [&](Call& call) {
    new_page_stopped.set_value(call.stop().stop_requested());
    return answer(wait_for_stop(call) ? "stopped" : "ran on");
  });
  h.bridge.receive(R"({"id":3,"cmd":"weather","args":{}})");
  EXPECT_FALSE(new_page_stopped.get_future().get());
  h.dispatcher.shutdown();
  EXPECT_EQ(h.outbox->answer_to(3)["ok"], Json("stopped"));

  h.bridge.receive(R"({"id":4,"cmd":"chat_local_answer","args":{"text":"x"}})");
  EXPECT_EQ(h.outbox->answer_to(4)["ok"], Json("stopped")) << "accepted after the shutdown";
}

// Long streaming calls take at most part of the pool: a burst of them leaves
// workers for the short calls queued after it.
TEST(Dispatch, ShortCallsAnswerWhileStreamingCallsFillTheirShare) {
  auto outbox = std::make_shared<RecordingOutbox>();
  Application app{outbox, {}};
  app.state().manage(Injected::Index, std::make_shared<store::Index>());
  app.state().manage(Injected::AuthState, std::make_shared<AuthState>());
  Dispatcher dispatcher{Dispatcher::Options{&app, outbox, {.workers = 3, .long_jobs = 2}}};
  Bridge bridge{app, dispatcher};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  dispatcher.bind("index_sync", [&](Call&) {
    gate.wait();
    return answer("synced");
  });
  dispatcher.bind("index_stats", [](Call&) { return answer("stats"); });
  for (int i = 0; i < 5; ++i)
    bridge.receive(fmt::format(R"({{"id":{},"cmd":"index_sync","args":{{"onEvent":{{"channel":{}}}}}}})", i, i));
  for (int i = 10; i < 13; ++i) {
    bridge.receive(fmt::format(R"({{"id":{},"cmd":"index_stats","args":{{}}}})", i));
    EXPECT_EQ(outbox->answer_to(i)["ok"], Json("stats"));
  }
  release.set_value();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(outbox->answer_to(i)["ok"], Json("synced"));
}

// However many calls hang on one outside party (a pass, a sign-in in the
// browser, the keychain, the model server, the cloud, a mail server, the
// web), the commands that do not wait on it keep their workers: those over
// the index, and those of a party nothing waits on.
TEST(Dispatch, CallsHangingOnOnePeerHoldNoOtherCommand) {
  Harness h;
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  const std::vector<std::pair<std::string, std::string>> slow = {
      {"pass_now", R"({"key":"mail"})"}, {"mail_connect_graph", "{}"}, {"session", "{}"},
      {"list_models", "{}"},           {"brief", "{}"},              {"mail_connect_imap", R"({"address":"a","appPassword":"p"})"},
      {"weather", "{}"},               {"ai_config", "{}"},
  };
  for (const auto& [name, args] : slow) {
    h.dispatcher.bind(name, [gate](Call&) {
      gate.wait();
      return answer("late");
    });
  }
  h.dispatcher.bind("index_stats", [](Call&) { return answer("stats"); });
  h.dispatcher.bind("claude_cli_status", [](Call&) { return answer("found"); });
  std::vector<int> waiting;
  for (const auto& [name, args] : slow) {
    for (int i = 0; i < 16; ++i) {
      const int id = h.next_id++;
      h.bridge.receive(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, name, args));
      waiting.push_back(id);
    }
  }
  EXPECT_EQ(h.call("index_stats")["ok"], Json("stats"));
  EXPECT_EQ(h.call("claude_cli_status")["ok"], Json("found"));
  release.set_value();
  for (int id : waiting) EXPECT_EQ(h.outbox->answer_to(id)["ok"], Json("late")) << id;
}

// A status read made while one of the same command is under way shares its
// answer; one made after it, or after the page that made it went, runs anew.
TEST(Dispatch, RepeatedStatusReadsShareTheCallUnderWay) {
  Harness h;
  std::atomic<int> runs{0};
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  h.dispatcher.bind("list_models", [&](Call&) {
    const int run = ++runs;
    gate.wait();
    return answer(run);
  });
  std::vector<int> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(h.next_id++);
    h.bridge.receive(fmt::format(R"({{"id":{},"cmd":"list_models","args":{{}}}})", ids.back()));
  }
  release.set_value();
  for (int id : ids) EXPECT_EQ(h.outbox->answer_to(id)["ok"], Json(1)) << id;
  EXPECT_EQ(h.call("list_models")["ok"], Json(2));

  // A reload stops the call under way: the new page's read does not join it.
  std::promise<void> again;
  gate = again.get_future().share();
  h.bridge.receive(R"({"id":100,"cmd":"list_models","args":{}})");
  h.bridge.page_reset();
  h.bridge.receive(R"({"id":101,"cmd":"list_models","args":{}})");
  again.set_value();
  const Json fresh = h.outbox->answer_to(101)["ok"];
  EXPECT_TRUE(fresh == Json(3) || fresh == Json(4)) << fresh;  // the two ran side by side
  EXPECT_TRUE(h.dispatcher.wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(runs.load(), 4);
}

}  // namespace
}  // namespace ovel::app
