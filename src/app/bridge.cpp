// The bridge between the page's messages and the dispatcher: envelope
// parsing with repeated-field detection, the window capability for shell
// operations, the page's event subscriptions, and the page generation that
// keeps a replaced page's late answers from reaching its successor.
#include "app/bridge.h"

#include <cstdio>
#include <map>
#include <utility>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "app/capability.h"

namespace ovel::app {

ParsedMessage parse_message(std::string_view text) {
  // The strict reader: nesting past its cap (a hostile "[[[[..." as the id)
  // is refused, like text that is not JSON, and nothing can throw past it.
  ParsedMessage out;
  auto read = text::parse_json_noting_repeats(text);
  if (!read) return out;
  out.envelope = std::move(read->value);
  const bool args_object = out.envelope.is_object() && out.envelope.contains("args") && out.envelope["args"].is_object();
  for (const auto& path : read->repeats) {
    if (path.size() == 1) out.duplicated_fields.insert(path[0]);
    else if (args_object && path[0] == "args") out.duplicated_args.try_emplace(path[1], path.back());
  }
  return out;
}

// One page's life: its subscriptions, and the outbox that stops carrying
// its calls' answers once another page replaced it.
struct Bridge::Page : Outbox {
  std::shared_ptr<Outbox> inner;
  std::atomic<bool> live{true};
  // Requested once another page replaced this one: its calls are abandoned.
  std::stop_source abandoned;

  // The page is gone: nothing it sent is answered, and its calls are told to
  // stop.
  void retire() {
    live.store(false);
    abandoned.request_stop();
  }
  std::mutex mu;
  std::uint64_t next_event_id = 1;
  std::map<std::uint64_t, std::string> subscriptions;  // event id -> name

  void post(Json message) override {
    if (live.load()) inner->post(std::move(message));
  }
  bool wants(std::string_view event) {
    std::lock_guard lock(mu);
    for (const auto& [id, name] : subscriptions)
      if (name == event) return true;
    return false;
  }
};

namespace {
void post_answer(Outbox& outbox, const Json& id, Answer a) {
  Json m = Json::object();
  m["id"] = id;
  if (a) m["ok"] = std::move(*a);
  else m["err"] = std::move(a.error());
  outbox.post(std::move(m));
}
}  // namespace

Bridge::Bridge(Application& app, Dispatcher& dispatcher, ShellOperations shell)
    : app_(app), dispatcher_(dispatcher), shell_(std::move(shell)) {
  page_reset();
}

Bridge::~Bridge() { app_.set_event_gate({}); }

void Bridge::page_reset() {
  auto page = std::make_shared<Page>();
  page->inner = app_.outbox_ptr();
  std::shared_ptr<Page> old;
  {
    std::lock_guard lock(mu_);
    old = std::exchange(page_, page);
  }
  if (old) old->retire();
  app_.set_event_gate([page](std::string_view event) { return page->wants(event); });
}

void Bridge::receive(std::string_view message) {
  std::shared_ptr<Page> page;
  {
    std::lock_guard lock(mu_);
    page = page_;
  }
  ParsedMessage parsed = parse_message(message);
  const Json& env = parsed.envelope;
  if (!env.is_object() || !env.contains("id")) {
    std::fprintf(stderr, "ovel: dropped a page message that is not a call\n");
    return;
  }
  Json id = env["id"];
  if (!parsed.duplicated_fields.empty()) {
    post_answer(*page, id, answer_error(fmt::format("the call gives `{}` twice", *parsed.duplicated_fields.begin())));
    return;
  }
  auto cmd = env.find("cmd");
  if (cmd == env.end() || !cmd->is_string()) {
    post_answer(*page, id, answer_error("the call names no command"));
    return;
  }
  std::string name = cmd->get<std::string>();
  Json args = Json::object();
  if (auto it = env.find("args"); it != env.end() && !it->is_null()) args = *it;

  if (name.starts_with("plugin:")) {
    if (!capability_admits(name)) {
      post_answer(*page, id, answer_error(not_allowed_sentence(name)));
      return;
    }
    if (name == "plugin:event|listen") {
      if (!args.is_object() || !args.contains("event") || !args["event"].is_string()) {
        post_answer(*page, id, answer_error(invalid_args_sentence(name, "event", "expected a string")));
        return;
      }
      std::uint64_t event_id;
      {
        std::lock_guard lock(page->mu);
        event_id = page->next_event_id++;
        page->subscriptions[event_id] = args["event"].get<std::string>();
      }
      post_answer(*page, id, Json(event_id));
      return;
    }
    if (name == "plugin:event|unlisten") {
      if (args.is_object() && args.contains("eventId") && text::is_count(args["eventId"])) {
        std::lock_guard lock(page->mu);
        page->subscriptions.erase(*text::as_count(args["eventId"]));
      }
      post_answer(*page, id, Json(nullptr));
      return;
    }
    auto reply = [page, id](Answer a) { post_answer(*page, id, std::move(a)); };
    if (!shell_ || !shell_(name, args, reply)) post_answer(*page, id, answer_error(not_found_sentence(name)));
    return;
  }

  Invocation inv;
  inv.name = name;
  inv.args = std::move(args);
  inv.duplicated = std::move(parsed.duplicated_args);
  inv.outbox = page;
  inv.stop = page->abandoned.get_token();
  inv.reply = [page, id](Answer a) { post_answer(*page, id, std::move(a)); };
  if (!dispatcher_.invoke(std::move(inv))) post_answer(*page, id, answer_error(not_found_sentence(name)));
}

}  // namespace ovel::app
