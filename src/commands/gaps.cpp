// Handlers of the gap commands.
//
// Gaps and the facts an answer records live under the chief of staff's
// account (store::primary_account), not the mailbox scope. An answer stores
// the fact first and then closes the gap by its id alone, in two steps: a
// gap already closed, or none, still leaves the fact stored, and so does a
// failure to close it.
//
// gaps_generate first refreshes the founder's own addresses from the cloud
// account unless the program runs local-only, so that mail the founder sent
// from a newly added address is not taken for a stranger's. That refresh is
// upkeep: a failure costs one line on the standard error stream, and the
// addresses the index already knows are used.
#include "commands/gaps.h"

#include <string>

#include <fmt/format.h>

#include "commands/index_guard.h"
#include "commands/sentences.h"
#include "gaps/generate.h"
#include "gaps/sentences.h"
#include "hosts/hosts.h"
#include "noise/owner.h"
#include "memory/memory.h"
#include "store/assistant/founder_memory.h"
#include "store/assistant/gaps.h"
#include "store/assistant/rehome.h"
#include "store/mail/owner.h"
#include "store/settings.h"
#include "sync/read.h"

namespace ovel::commands::gaps {
namespace {

using app::Answer;
using app::Call;
using app::Json;
namespace sentence = ovel::gaps::sentence;

constexpr std::string_view kNoFounder = "no founder is signed in";
constexpr std::string_view kNotANamespace = "`{}` is not a memory namespace";

struct GapAnswer {
  static constexpr std::string_view kCommand = "gap_answer";
  std::string gap_id;
  std::string ns;
  std::string path;
  std::string summary;
  std::optional<std::string> detail;
  static constexpr auto kArgs =
      app::args(app::arg<"gapId">(&GapAnswer::gap_id), app::arg<"namespace">(&GapAnswer::ns),
                app::arg<"path">(&GapAnswer::path), app::arg<"summary">(&GapAnswer::summary),
                app::arg<"detail">(&GapAnswer::detail));
};

struct GapDismiss {
  static constexpr std::string_view kCommand = "gap_dismiss";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&GapDismiss::id));
};

Answer answer_gap(store::Store& store, const GapAnswer& a) {
  auto account = store::primary_account(store);
  if (!account) return app::answer_error(std::move(account.error()));
  if (!*account) return app::answer_error(std::string(kNoFounder));
  const auto ns = memory::Namespace::parse(a.ns);
  if (!ns) return app::answer_error(fmt::format(fmt::runtime(kNotANamespace), a.ns));
  const std::optional<std::string_view> detail = a.detail ? std::optional<std::string_view>(*a.detail) : std::nullopt;
  auto fact = store::remember_fact(store, **account, *ns, a.path, a.summary, detail, a.summary);
  if (!fact) return app::answer_error(std::move(fact.error()));
  return app::answer(store::answer_gap(store, a.gap_id));
}

Answer generate(Call& call, store::Store& store) {
  if (!hosts::local_only()) sync::refresh_owner(call.auth(), store, call.stop());
  auto emails = store::owner_emails(store);
  if (!emails) return app::answer_error(std::move(emails.error()));
  if (emails->empty()) return app::answer_error(std::string(sentences::kNoOwnAddress));
  auto account = store::primary_account(store);
  if (!account) return app::answer_error(std::move(account.error()));
  if (!*account) return app::answer_error(std::string(sentence::kNowhereToFile));
  return app::answer(ovel::gaps::generate(store, **account, noise::Owner(*emails), call.stop()));
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/gaps"> area(dispatcher);
  area.bind<"gaps_open">([](Call& call) {
    return on_founder(call, Json::array(), [](store::Store& s, const text::AccountId& account) {
      return app::answer(store::open_gaps(s, account));
    });
  });
  area.bind<"gap_count">([](Call& call) {
    return on_founder(call, Json(0), [](store::Store& s, const text::AccountId& account) {
      return app::answer(store::gap_count(s, account));
    });
  });
  area.bind<GapAnswer>([](Call& call, GapAnswer& a) {
    return on_index(call, [&](store::Store& s) { return answer_gap(s, a); });
  });
  area.bind<GapDismiss>([](Call& call, GapDismiss& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::dismiss_gap(s, a.id)); });
  });
  area.bind<"gaps_generate">([](Call& call) { return on_index(call, [&](store::Store& s) { return generate(call, s); }); });
}

}  // namespace ovel::commands::gaps
