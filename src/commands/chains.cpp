// Handlers of chain_state, chain_record, chain_release, chain_clear,
// chain_context and chain_remember: one store call each, the writes stamped
// with the current instant. Nothing here decides when a chain may run; the
// caller records what it worked out, and the chain pass takes the leases.
#include "commands/chains.h"

#include <string>

#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "store/assistant/task_chains.h"

template <>
struct ovel::app::ArgRead<ovel::store::ChainState>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::store::ChainState>> {};
template <>
struct ovel::app::ArgRead<ovel::store::ChainContext>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::store::ChainContext>> {};

namespace ovel::commands::chains {
namespace {

using app::Answer;
using app::Call;
using app::Json;

template <ovel::app::Name Command>
struct ByTask {
  static constexpr std::string_view kCommand = Command.view();
  std::string task_id;
  static constexpr auto kArgs = app::args(app::arg<"taskId">(&ByTask::task_id));
};

struct ChainRecord {
  static constexpr std::string_view kCommand = "chain_record";
  store::ChainState state;
  static constexpr auto kArgs = app::args(app::arg<"state">(&ChainRecord::state));
};

struct ChainRemember {
  static constexpr std::string_view kCommand = "chain_remember";
  store::ChainContext context;
  static constexpr auto kArgs = app::args(app::arg<"context">(&ChainRemember::context));
};

// A context the next run can start from names both its agent and its model;
// a row without them (made by a lease or a state alone, or cleared) offers
// none.
bool runnable(const store::ChainContext& c) { return c.agent_id.has_value() && c.model.has_value(); }

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/chains"> area(dispatcher);

  area.bind<ByTask<"chain_state">>([](Call& call, ByTask<"chain_state">& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::chain_state(s, a.task_id)); });
  });
  area.bind<ChainRecord>([](Call& call, ChainRecord& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::put_chain_state(s, a.state, store::now_iso())); });
  });
  area.bind<ByTask<"chain_release">>([](Call& call, ByTask<"chain_release">& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::release_chain(s, a.task_id, store::now_iso())); });
  });
  area.bind<ByTask<"chain_clear">>([](Call& call, ByTask<"chain_clear">& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::clear_chain(s, a.task_id)); });
  });
  area.bind<ByTask<"chain_context">>([](Call& call, ByTask<"chain_context">& a) {
    return on_index(call, [&](store::Store& s) -> Answer {
      auto context = store::chain_context(s, a.task_id);
      if (!context) return app::answer_error(std::move(context.error()));
      return app::answer(*context && runnable(**context) ? Json(**context) : Json(nullptr));
    });
  });
  area.bind<ChainRemember>([](Call& call, ChainRemember& a) {
    return on_index(call, [&](store::Store& s) {
      return app::answer(store::put_chain_context(s, a.context, store::now_iso()));
    });
  });
}

}  // namespace ovel::commands::chains
