// Handlers of the gap commands.
//
// gaps_generate first refreshes the founder's own addresses from the cloud
// account unless the program runs local-only, so that mail the founder sent
// from a newly added address is not taken for a stranger's. That refresh is
// upkeep: a failure costs one line on the standard error stream, and the
// addresses the index already knows are used.
#include "commands/gaps.h"

#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "cloud/calls.h"
#include "commands/index_guard.h"
#include "gaps/generate.h"
#include "gaps/sentences.h"
#include "hosts/hosts.h"
#include "noise/owner.h"
#include "store/assistant/rehome.h"
#include "store/keys.h"
#include "store/mail/owner.h"
#include "store/settings.h"
#include "sync/read.h"

namespace ovel::commands::gaps {
namespace {

using app::Answer;
using app::Call;
namespace sentence = ovel::gaps::sentence;

// account.id and owner.emails from the signed-in account; the two writes
// are best effort, like the refresh itself.
void refresh_owner(auth::AuthState& auth, store::Store& store, std::stop_token stop) {
  auto me = cloud::me(auth, stop);
  if (!me) {
    std::fputs(fmt::format(fmt::runtime(sentence::kCouldNotRefresh), me.error().text()).c_str(), stderr);
    return;
  }
  (void)store::sync_set(store, store::key::kAccountId, me->org.id, stop);
  (void)store::sync_set(store, store::key::kOwnerEmails,
                        fmt::format("{}", fmt::join(sync::owner_addresses(me->user), ",")), stop);
}

Answer generate(Call& call, store::Store& store) {
  if (!hosts::local_only()) refresh_owner(call.auth(), store, call.stop());
  auto emails = store::owner_emails(store);
  if (!emails) return app::answer_error(std::move(emails.error()));
  if (emails->empty()) return app::answer_error(std::string(sentence::kNoOwnAddress));
  auto account = store::primary_account(store);
  if (!account) return app::answer_error(std::move(account.error()));
  if (!*account) return app::answer_error(std::string(sentence::kNowhereToFile));
  return app::answer(ovel::gaps::generate(store, **account, noise::Owner(*emails), call.stop()));
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/gaps"> area(dispatcher);
  area.bind<"gaps_generate">([](Call& call) { return on_index(call, [&](store::Store& s) { return generate(call, s); }); });
}

}  // namespace ovel::commands::gaps
