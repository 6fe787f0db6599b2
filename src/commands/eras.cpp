// Handlers of eras_list, eras_sources, eras_as_of, era_rule and
// index_summarise.
//
// The era commands are scoped to the mailbox store::mail_account names; with
// none they answer as if there were no eras (era_rule refuses: "no mailbox
// yet"). index_summarise resolves the local model before it looks at the
// index, so a missing model is answered even when the index is closed, and
// always runs on the local route whatever `route` says.
#include "commands/eras.h"

#include <thread>

#include "commands/index_guard.h"
#include "eras/eras.h"
#include "localmodel/mail_model.h"
#include "ollama/base.h"
#include "rt/channel.h"
#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "summarise_run/run.h"

namespace ovel::commands::eras {
namespace {

using app::Answer;
using app::Call;
using app::Json;

constexpr std::string_view kNoMailbox = "no mailbox yet";
constexpr std::uint64_t kSummariseLimit = 25;

struct ErasSources {
  static constexpr std::string_view kCommand = "eras_sources";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&ErasSources::id));
};

struct ErasAsOf {
  static constexpr std::string_view kCommand = "eras_as_of";
  std::string at;
  static constexpr auto kArgs = app::args(app::arg<"at">(&ErasAsOf::at));
};

struct EraRule {
  static constexpr std::string_view kCommand = "era_rule";
  std::string id;
  std::string action;
  std::optional<std::string> note;
  static constexpr auto kArgs = app::args(app::arg<"id">(&EraRule::id), app::arg<"action">(&EraRule::action),
                                          app::arg<"note">(&EraRule::note));
};

struct IndexSummarise {
  static constexpr std::string_view kCommand = "index_summarise";
  std::optional<std::string> route;
  std::optional<std::string> model_name;
  std::optional<std::uint64_t> limit;
  app::Channel on_event;
  static constexpr auto kArgs =
      app::args(app::arg<"route">(&IndexSummarise::route), app::arg<"modelName">(&IndexSummarise::model_name),
                app::arg<"limit">(&IndexSummarise::limit), app::arg<"onEvent">(&IndexSummarise::on_event));
};

// Runs work(store, account) for the mailbox, or answers `none` without one.
template <class F>
Answer on_mailbox(const Call& call, Json none, F&& work) {
  return on_index(call, [&](store::Store& store) -> Answer {
    auto account = store::mail_account(store);
    if (!account) return app::answer_error(std::move(account.error()));
    if (!*account) return app::answer(std::move(none));
    return work(store, **account);
  });
}

template <class T>
Answer as_json(Result<T> r) {
  if (!r) return app::answer_error(std::move(r.error()));
  return app::answer(Json(*r));
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/eras"> area(dispatcher);

  area.bind<"eras_list">([](Call& call) {
    return on_mailbox(call, Json::array(), [](store::Store& s, const std::string& account) {
      return as_json(ovel::eras::list(s, account, rt::clock().now()));
    });
  });
  area.bind<ErasSources>([](Call& call, ErasSources& a) {
    return on_mailbox(call, Json::array(), [&](store::Store& s, const std::string& account) {
      return as_json(ovel::eras::sources(s, account, a.id));
    });
  });
  area.bind<ErasAsOf>([](Call& call, ErasAsOf& a) {
    return on_mailbox(call, Json(ovel::eras::AsOf{}), [&](store::Store& s, const std::string& account) {
      // A calendar date asks about noon UTC of that day.
      const std::string at = a.at.size() == 10 ? a.at + "T12:00:00Z" : a.at;
      return as_json(ovel::eras::as_of(s, account, at, rt::clock().now()));
    });
  });
  area.bind<EraRule>([](Call& call, EraRule& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      auto account = store::mail_account(s);
      if (!account) return app::answer_error(std::move(account.error()));
      if (!*account) return app::answer_error(std::string(kNoMailbox));
      const std::optional<std::string_view> note =
          a.note ? std::optional<std::string_view>(*a.note) : std::nullopt;
      return app::answer(ovel::eras::rule(s, **account, a.id, a.action, note, rt::clock().now()));
    });
  });
  area.bind<IndexSummarise>([](Call& call, IndexSummarise& a) -> Answer {
    const std::string base = ollama_base();
    const std::optional<std::string_view> preferred =
        a.model_name ? std::optional<std::string_view>(*a.model_name) : std::nullopt;
    auto model = localmodel::resolve(base, preferred, call.stop());
    if (!model) return app::answer_error(std::move(model.error()));
    return on_index(call, [&](store::Store& s) -> Answer {
      rt::Channel<summarise::SummaryEvent> events;
      std::jthread forward([&] {
        while (auto e = events.receive()) a.on_event.send(summarise::event_json(*e));
      });
      auto report = summarise::run(s, base, *model, a.limit.value_or(kSummariseLimit), &events, call.stop());
      events.close();
      forward.join();
      return as_json(std::move(report));
    });
  });
}

}  // namespace ovel::commands::eras
