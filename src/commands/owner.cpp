// Handlers of the owner identity and forgetting commands.
//
// An alias change is one write transaction in the store (two changes at once
// never lose one another); the re-derivation of whose move and the reading of
// the three lists that follow are separate holds, so another writer may act
// between them. The re-derivation is upkeep: its outcome only goes to the
// standard error stream and never fails the command.
#include "commands/owner.h"

#include <cstdio>

#include <fmt/format.h>

#include "commands/index_guard.h"
#include "commands/sentences.h"
#include "noise/owner.h"
#include "store/ledger/ball.h"
#include "store/mail/forget.h"
#include "store/mail/owner.h"

namespace ovel::commands::owner {
namespace {

using app::Answer;
using app::Call;
using app::Json;

struct OwnerAliasAdd {
  static constexpr std::string_view kCommand = "owner_alias_add";
  std::string address;
  static constexpr auto kArgs = app::args(app::arg<"address">(&OwnerAliasAdd::address));
};

struct OwnerAliasRemove {
  static constexpr std::string_view kCommand = "owner_alias_remove";
  std::string address;
  static constexpr auto kArgs = app::args(app::arg<"address">(&OwnerAliasRemove::address));
};

struct IndexForget {
  static constexpr std::string_view kCommand = "index_forget";
  std::string scope;
  std::optional<std::string> id;
  static constexpr auto kArgs = app::args(app::arg<"scope">(&IndexForget::scope), app::arg<"id">(&IndexForget::id));
};

// {"signedIn", "connected", "aliases"}, each read afresh.
Answer owner_addresses_of(store::Store& store) {
  auto signed_in = store::signed_in_emails(store);
  if (!signed_in) return app::answer_error(signed_in.error());
  auto connected = store::connected_addresses(store);
  if (!connected) return app::answer_error(connected.error());
  auto aliases = store::owner_aliases(store);
  if (!aliases) return app::answer_error(aliases.error());
  Json j = Json::object();
  j["signedIn"] = *signed_in;
  j["connected"] = *connected;
  j["aliases"] = *aliases;
  return app::answer(std::move(j));
}

// After the alias list changed: whose move every obligation is, re-derived
// from the founder's addresses as they now are, then the three lists.
Answer after_alias_change(store::Store& store, std::stop_token stop) {
  auto emails = store::owner_emails(store);
  if (!emails) return app::answer_error(emails.error());
  const noise::Owner owner(*emails);
  auto changed = store::recompute_ball_in_court(store, owner, std::move(stop));
  if (!changed) std::fputs(sentences::could_not_rederive(changed.error()).c_str(), stderr);
  else if (*changed > 0) std::fputs(sentences::rederived(*changed).c_str(), stderr);
  return owner_addresses_of(store);
}

template <class Change>
Answer change_aliases(Call& call, Change change) {
  return on_index(call, [&](store::Store& s) -> Answer {
    if (auto changed = change(s); !changed) return app::answer_error(changed.error());
    return after_alias_change(s, call.stop());
  });
}

Answer forget(store::Store& store, const IndexForget& a) {
  Result<std::int64_t> deleted = std::int64_t{0};
  if (a.scope == "all") {
    deleted = store::forget_everything(store);
  } else if (a.scope == "account") {
    if (!a.id) return app::answer_error(std::string(sentences::kWhichAccount));
    deleted = store::forget_account(store, *a.id);
  } else if (a.scope == "chain") {
    if (!a.id) return app::answer_error(std::string(sentences::kWhichChain));
    deleted = store::forget_chain(store, *a.id);
  } else {
    return app::answer_error(sentences::unknown_scope(a.scope));
  }
  return app::answer(deleted);
}

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/owner"> area(dispatcher);

  area.bind<"owner_addresses">([](Call& call) { return on_index(call, owner_addresses_of); });
  area.bind<OwnerAliasAdd>([](Call& call, OwnerAliasAdd& a) {
    return change_aliases(call, [&](store::Store& s) { return store::add_owner_alias(s, a.address); });
  });
  area.bind<OwnerAliasRemove>([](Call& call, OwnerAliasRemove& a) {
    return change_aliases(call, [&](store::Store& s) { return store::remove_owner_alias(s, a.address); });
  });
  area.bind<IndexForget>([](Call& call, IndexForget& a) {
    return on_index(call, [&](store::Store& s) { return forget(s, a); });
  });
}

}  // namespace ovel::commands::owner
