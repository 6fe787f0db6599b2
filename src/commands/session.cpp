// Handlers of sign_in, create_account, open_signup and session (see
// session.h).
//
// None of the sign-in commands waits for the founder: each refuses in
// local-only mode before anything is contacted, sign_in and create_account
// make sure the identity service and the API name the same database (a
// session issued by one would be refused by the other; a probe that fails
// lets the sign-in go on), then the exchange is begun in AuthState (a new
// one always replaces the old) and the browser opened. A browser that does
// not open leaves the begun exchange in place; the next sign_in replaces it.
//
// session never fails: a keychain that does not answer within the sign-in
// state's bound, or a cloud that cannot be reached, answers signed in and
// offline; a session the cloud refuses is erased, under the renewal hold so
// that no renewal in flight writes it back.
#include "commands/session.h"

#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/auth_state.h"
#include "auth/sign_in.h"
#include "auth/state.h"
#include "auth/tokens.h"
#include "cloud/calls.h"
#include "commands/index_guard.h"
#include "commands/sentences.h"
#include "hosts/hosts.h"
#include "keychain/keychain.h"
#include "platform/opener.h"
#include "store/assistant/agents.h"
#include "store/mail/accounts.h"
#include "text/json_record.h"

namespace ovel::commands::session {
namespace {

using app::Answer;
using app::Call;
using app::Json;
using text::AccountId;

// What session answers; every key always written.
struct Standing {
  bool signed_in = false;
  std::optional<cloud::Account> account;  // only when /v1/me answered in this call
  bool offline = false;
  std::vector<std::string> wanted_scopes;
  bool local_only = false;
};

constexpr auto json_shape(text::Tag<Standing>) {
  using R = Standing;
  return text::shape<R>("Session",                                    //
                        text::member("signedIn", &R::signed_in),       //
                        text::member("account", &R::account),          //
                        text::member("offline", &R::offline),          //
                        text::member("wantedScopes", &R::wanted_scopes),  //
                        text::member("localOnly", &R::local_only));
}

// The scope sign-in asks for, split at its spaces.
std::vector<std::string> wanted_scopes() {
  std::vector<std::string> out;
  std::string_view rest = auth::kScope;
  while (!rest.empty()) {
    const auto space = rest.find(' ');
    out.emplace_back(rest.substr(0, space));
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return out;
}

std::optional<std::string> mismatch(const cloud::DbCheck& check) {
  if (const auto* d = std::get_if<cloud::db_check::Differ>(&check))
    return sentences::misconfigured(d->identity_db, d->api_db);
  return std::nullopt;
}

Answer opened(const Reach& reach, std::string_view url, Json answer) {
  if (auto st = reach.open_uri(url); !st) return app::answer_error(sentences::could_not_open_browser(st.error()));
  return app::answer(std::move(answer));
}

Answer open_signup(const Reach& reach, Json answer) {
  if (hosts::local_only()) return app::answer_error(std::string(sentences::kLocalOnlySignIn));
  return opened(reach, hosts::signup_url(), std::move(answer));
}

// The local-only answer, after the chief of staff is kept under the
// index's own account (whatever fails there is let go).
Standing local_only(const Call& call) {
  if (auto store = index_store(call)) {
    auto account = store::account_id(**store);
    if (account && *account) (void)store::ensure_local_chief_of_staff(**store, AccountId(**account));
  }
  return Standing{.wanted_scopes = wanted_scopes(), .local_only = true};
}

Standing standing(Call& call) {
  if (hosts::local_only()) return local_only(call);
  Standing out{.wanted_scopes = wanted_scopes()};
  auth::AuthState& state = call.auth();
  switch (auth::load_async(state.keychain_wait()).kind) {
    case auth::Credential::Absent: return out;
    case auth::Credential::Unavailable:
      out.signed_in = out.offline = true;
      return out;
    case auth::Credential::Present: break;
  }
  auto me = cloud::me(state, call.stop());
  if (me) {
    if (auto store = index_store(call)) {
      const AccountId org(me->org.id);
      (void)store::rehome_local_chief_of_staff(**store, org);
      (void)store::ensure_chief_of_staff(**store, org);
    }
    out.signed_in = true;
    out.account = std::move(*me);
  } else if (me.error().kind == cloud::CloudErrorKind::NotSignedIn) {
    if (auto held = state.hold_renewal(call.stop())) (void)keychain::erase(auth::kTokenService, auth::kTokenAccount);
  } else {
    out.signed_in = out.offline = true;
  }
  return out;
}

}  // namespace

Reach reach() {
  return Reach{.open_uri = [](std::string_view uri) { return platform::open_uri(uri); }};
}

void bind(app::Dispatcher& dispatcher, app::Application& app) { bind(dispatcher, app, reach()); }

void bind(app::Dispatcher& dispatcher, app::Application&, Reach reach) {
  app::Area<"commands/session"> area(dispatcher);

  area.bind<"sign_in">([reach](Call& call) -> Answer {
    if (hosts::local_only()) return app::answer_error(std::string(sentences::kLocalOnlySignIn));
    if (auto refused = mismatch(cloud::same_database(call.stop()))) return app::answer_error(std::move(*refused));
    const auto begun = call.auth().begin();
    return opened(reach, auth::authorize_url(begun.challenge, begun.state), Json(nullptr));
  });

  area.bind<"create_account">([reach](Call& call) -> Answer {
    if (hosts::local_only()) return app::answer_error(std::string(sentences::kLocalOnlySignIn));
    std::optional<cloud::DbCheck> check;
    bool offered = false;
    {
      const std::stop_token stop = call.stop();
      std::jthread probe_db([&] { check = cloud::same_database(stop); });
      std::jthread probe_signup([&] { offered = auth::identity_offers_signup(auth::kDiscoveryWait, stop); });
    }
    if (auto refused = mismatch(*check)) return app::answer_error(std::move(*refused));
    if (!offered) return open_signup(reach, Json(auth::SignupRoute::web));
    const auto begun = call.auth().begin();
    return opened(reach, fmt::format("{}&prompt=create", auth::authorize_url(begun.challenge, begun.state)),
                  Json(auth::SignupRoute::in_app));
  });

  area.bind<"open_signup">([reach](Call&) { return open_signup(reach, Json(nullptr)); });

  area.bind<"session">([](Call& call) { return app::answer(Json(standing(call))); });
}

}  // namespace ovel::commands::session
