// index_triage: the triage pass on demand (see ledger.h). Before the pass it
// refreshes the founder's addresses from the cloud account (not in local-only
// mode), re-derives whose move every obligation is and ages the ledger, each
// failure only a line on standard error; then the local model reads, its
// events forwarded to the page in order before the answer.
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "commands/index_guard.h"
#include "commands/ledger.h"
#include "commands/ledger_sentences.h"
#include "commands/sentences.h"
#include "hosts/hosts.h"
#include "localmodel/mail_model.h"
#include "model/signed_in.h"
#include "ollama/base.h"
#include "rt/clock.h"
#include "store/ledger/ageing.h"
#include "store/ledger/ball.h"
#include "store/mail/owner.h"
#include "store/settings.h"
#include "sync/read.h"
#include "text/time.h"
#include "triage/run.h"

namespace ovel::commands::ledger {
namespace {

using app::Answer;
using app::Call;
using app::Json;

struct IndexTriage {
  static constexpr std::string_view kCommand = "index_triage";
  std::optional<std::string> route;  // read and not used: this command reads with the local model
  std::optional<std::string> model_name;
  std::optional<std::uint64_t> limit;
  app::Channel on_event;
  static constexpr auto kArgs =
      app::args(app::arg<"route">(&IndexTriage::route), app::arg<"modelName">(&IndexTriage::model_name),
                app::arg<"limit">(&IndexTriage::limit), app::arg<"onEvent">(&IndexTriage::on_event));
};

constexpr std::uint64_t kTriageLimit = 15;
constexpr std::int64_t kSilentDays = 21;

template <class... A>
void diagnose(std::string_view form, const A&... args) {
  fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(form), args...));
}

// triage::run with its events forwarded to the page by a thread of their
// own; every event has been sent when this returns (or throws).
Result<triage::TriageReport> read_with_events(store::Store& store, const noise::Owner& owner, Call& call,
                                              const IndexTriage& a, const std::string& base,
                                              const std::string& model) {
  rt::Channel<triage::TriageEvent> events;
  std::jthread forward([&events, out = a.on_event] {
    while (auto e = events.receive()) out.send(Json(*e));
  });
  struct CloseFirst {
    rt::Channel<triage::TriageEvent>& events;
    ~CloseFirst() { events.close(); }
  } close_first{events};
  const model::Session session = model::signed_in(call.auth());
  return triage::run(store, owner, triage::ModelContext{.base = base, .session = &session},
                     a.limit.value_or(kTriageLimit), &events, model, model::Route::local, call.stop());
}

Answer triage_now(store::Store& store, Call& call, IndexTriage& a) {
  if (!hosts::local_only()) sync::refresh_owner(call.auth(), store, call.stop());
  auto addresses = store::owner_emails(store);
  if (!addresses) return app::answer_error(addresses.error());
  if (addresses->empty()) return app::answer_error(std::string(commands::sentences::kNoOwnAddress));
  const noise::Owner owner(*addresses);

  if (auto changed = store::recompute_ball_in_court(store, owner, call.stop()); !changed) {
    diagnose(sentence::kCouldNotRederive, changed.error());
  } else if (*changed > 0) {
    diagnose(sentence::kRederived, *changed);
  }
  if (auto aged = store::age_every_namespace(store, kSilentDays, text::iso_millis(rt::clock().now()), call.stop());
      !aged) {
    diagnose(sentence::kCouldNotAge, aged.error());
  } else if (aged->retired > 0) {
    diagnose(sentence::kRetired, aged->retired, aged->past_deadline, aged->old_ask);
  }

  const std::string base = ollama_base();
  auto model = localmodel::resolve(base, a.model_name ? std::optional<std::string_view>(*a.model_name) : std::nullopt,
                                   call.stop());
  if (!model) return app::answer_error(model.error());

  auto report = read_with_events(store, owner, call, a, base, *model);
  if (!report) return app::answer_error(report.error());
  return app::answer(report->body());
}

}  // namespace

void bind_triage(app::Dispatcher& dispatcher) {
  app::Area<"commands/ledger"> area(dispatcher);
  area.bind<IndexTriage>([](Call& call, IndexTriage& a) {
    return on_index(call, [&](store::Store& s) { return triage_now(s, call, a); });
  });
}

}  // namespace ovel::commands::ledger
