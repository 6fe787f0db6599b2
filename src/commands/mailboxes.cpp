// Handlers of the mailbox commands (mailboxes.h): mail_accounts,
// mail_account_remove, mail_connect_imap, mail_connect_graph, mail_left_out,
// index_sync and mail_sync_local.
#include "commands/mailboxes.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "auth/keychain_wait.h"
#include "auth/sign_in.h"
#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "commands/mail_accounts.h"
#include "commands/sentences.h"
#include "ingest/events.h"
#include "ingest/graph/me.h"
#include "ingest/oauth_ms/oauth_ms.h"
#include "ingest/secrets/secrets.h"
#include "keychain/keychain.h"
#include "platform/opener.h"
#include "scheduler/mailboxes.h"
#include "scheduler/seams.h"
#include "store/index.h"
#include "store/mail/accounts.h"
#include "store/mail/skipped.h"
#include "sync/pass.h"
#include "text/codec.h"
#include "text/unicode.h"

// Lets a command take ImapServerInput as an argument, read by read_imap_server_input. It has to
// stand before MailConnectImap, because a specialisation must be declared before its first use.
template <>
struct ovel::app::ArgRead<ovel::commands::ImapServerInput>
    : ovel::commands::ReadWith<&ovel::commands::read_imap_server_input> {};

namespace ovel::commands::mailboxes {
namespace {

using app::Answer;
using app::Call;
using app::Json;
namespace oauth_ms = ingest::oauth_ms;

// These words are stored as the row's provider and sent to the front end. Changing one here would
// leave rows already stored with the old word.
constexpr std::string_view kImap = "imap";
constexpr std::string_view kGraph = "graph";

struct MailAccountRemove {
  static constexpr std::string_view kCommand = "mail_account_remove";
  std::string id;
  bool delete_messages = false;
  static constexpr auto kArgs = app::args(app::arg<"id">(&MailAccountRemove::id),
                                          app::arg<"deleteMessages">(&MailAccountRemove::delete_messages));
};

struct MailConnectImap {
  static constexpr std::string_view kCommand = "mail_connect_imap";
  std::string address;
  std::string app_password;
  // None means Gmail's own server; connect_imap starts from that and replaces it only when
  // settings are given.
  std::optional<ImapServerInput> server;
  static constexpr auto kArgs =
      app::args(app::arg<"address">(&MailConnectImap::address), app::arg<"appPassword">(&MailConnectImap::app_password),
                app::arg<"server">(&MailConnectImap::server));
};

struct IndexSync {
  static constexpr std::string_view kCommand = "index_sync";
  std::optional<bool> full;
  app::Channel on_event;
  static constexpr auto kArgs = app::args(app::arg<"full">(&IndexSync::full), app::arg<"onEvent">(&IndexSync::on_event));
};

struct MailSyncLocal {
  static constexpr std::string_view kCommand = "mail_sync_local";
  app::Channel on_event;
  static constexpr auto kArgs = app::args(app::arg<"onEvent">(&MailSyncLocal::on_event));
};

// The anchors trust_for_automation found; written once, before binding.
std::optional<ingest::ImapTestSeams>& automation_imap() {
  // Stays empty unless trust_for_automation fills it. reach() takes a copy, so a later change does
  // not affect a Reach already made.
  static std::optional<ingest::ImapTestSeams> seams;
  return seams;
}

ingest::EventSink sink_of(const app::Channel& channel) {
  // The channel is captured by copy, so the sink does not depend on the argument it was made from
  // staying alive.
  return [channel](const ingest::SyncEvent& e) { channel.send(Json(e)); };
}

// The stored row as the front end gets it.
Answer stored(const store::MailAccount& row) { return app::answer(Json(MailAccountDto::from(row))); }

// The credential under the new account's entry, then the row; a failure of
// the row leaves the credential behind, unreferenced.
Answer keep(store::Store& store, const store::MailAccount& row, std::string_view secret) {
  // The credential goes first so that a row is not stored before the secret its auth_ref points
  // to.
  if (auto saved = keychain::write(ingest::secrets::kMailService, row.auth_ref, secret); !saved)
    return app::answer_error(std::move(saved.error()));
  if (auto added = store::add_mail_account(store, row); !added) return app::answer_error(std::move(added.error()));
  return stored(row);
}

Answer list_accounts(store::Store& store) {
  auto accounts = store::list_mail_accounts(store);
  if (!accounts) return app::answer_error(std::move(accounts.error()));
  Json out = Json::array();
  for (const store::MailAccount& a : *accounts) out.push_back(Json(MailAccountDto::from(a)));
  return app::answer(std::move(out));
}

// The messages every mailbox pass left out of the index, newest first, and
// how many the lists no longer show.
Answer left_out(store::Store& store) {
  auto all = store::all_skipped(store);
  if (!all) return app::answer_error(std::move(all.error()));
  return app::answer(Json(*all));
}

Answer remove_account(store::Store& store, const MailAccountRemove& a) {
  // The rows are listed only to learn the auth_ref of this id, which is what the keyring entry is
  // filed under.
  auto accounts = store::list_mail_accounts(store);
  if (!accounts) return app::answer_error(std::move(accounts.error()));
  for (const store::MailAccount& account : *accounts) {
    if (account.id != a.id) continue;
    // The erase's outcome is not looked at: the row goes all the same. The
    // wait is bounded so a keyring that never answers cannot hold it.
    (void)auth::blocking_with_keychain_timeout(
        [service = std::string(ingest::secrets::kMailService), ref = account.auth_ref] {
          return keychain::erase(service, ref);
        });
    break;
  }
  // Also for an id without a row: its messages and spam copies may remain.
  auto removed = store::remove_mail_account(store, a.id, a.delete_messages);
  if (!removed) return app::answer_error(std::move(removed.error()));
  return app::answer(Json(nullptr));
}

// Connects an IMAP mailbox in the order index, settings, trial login, storage. Nothing is written
// until the mailbox has opened with the given password, so a typing mistake leaves neither a
// credential nor a row.
Answer connect_imap(const Reach& reach, Call& call, const MailConnectImap& a) {
  // Asked for before the network is used, so an index that cannot be had is reported without a
  // login attempt.
  auto store = index_store(call);
  if (!store) return app::answer_error(std::move(store.error()));
  // Only the address is trimmed; the password is tried and stored as it was typed.
  const std::string address(text::trim(a.address));

  ingest::ImapServer server = ingest::ImapServer::gmail();
  if (a.server) {
    std::optional<std::string_view> username;
    // A view into the arguments, which outlive the parse.
    if (a.server->username) username = *a.server->username;
    auto parsed = ingest::ImapServer::parse(a.server->host, a.server->port, username);
    if (!parsed) return app::answer_error(std::move(parsed.error()));
    server = std::move(*parsed);
  }

  {
    // The check holds its own connection; it shares nothing with a pass.
    const ingest::ImapSource probe = reach.imap ? ingest::ImapSource({}, address, a.app_password, server, *reach.imap)
                                                : ingest::ImapSource({}, address, a.app_password, server);
    // Bounded by the exchange limit and by the call's stop token, so a silent server does not hold
    // the command for good.
    if (auto opened = ingest::imap::probe_mailbox(probe, reach.exchange_limit, call.stop()); !opened)
      return app::answer_error(std::move(opened.error()));
  }

  // The id is made first because the keyring entry is derived from it: id "abc" is kept under
  // "mail.abc", and the row carries that name as its auth_ref.
  const std::string id = text::new_id();
  store::MailAccount row = new_mail_account(id, std::string(kImap), address, mail_auth_ref(id));
  // No settings mean Gmail's to every later reader, so settings naming
  // Gmail's host are not kept, whatever port or login name they carry.
  if (!server.is_gmail()) row.imap_server = server.to_json_text();
  return keep(**store, row, a.app_password);
}

// Signs in to a Microsoft mailbox through the browser and stores the tokens as its credential. The
// order matters: the listener must be bound before the browser opens, because its port is part of
// the sign-in address and the redirect comes back to it.
Answer connect_graph(const Reach& reach, Call& call) {
  // Checked first, so a build without usable sign-in settings opens neither a port nor a browser.
  if (auto why = oauth_ms::config_error()) return app::answer_error(std::move(*why));
  auto store = index_store(call);
  if (!store) return app::answer_error(std::move(store.error()));

  // The challenge goes out with the sign-in address, while the verifier stays here until the code
  // is exchanged for tokens, so the code alone is not enough to get them.
  const auth::Pkce pair = auth::pkce();
  // A fresh value for each attempt, given to both the sign-in address and the wait, which ties the
  // redirect to this attempt.
  const std::string state = text::new_id();
  auto bound = oauth_ms::bind_loopback();
  if (!bound) return app::answer_error(std::move(bound.error()));
  // The listener closes with `bound` on every way out before the wait, and
  // inside the wait once it ends.
  if (auto opened = reach.open_uri(oauth_ms::authorize_url(bound->port, pair.challenge, state)); !opened)
    return app::answer_error(sentences::could_not_open_browser(opened.error()));
  // Only the listener is moved out of bound; the port stays readable in the same call, whatever
  // order the arguments are evaluated in.
  auto tokens = oauth_ms::await_graph_signin(std::move(bound->listener), state, pair.verifier, bound->port,
                                             call.stop(), reach.sign_in_limit);
  if (!tokens) return app::answer_error(std::move(tokens.error()));

  // The address is asked of Graph with the new token, not typed by the user, so the row names the
  // account that actually signed in.
  auto address = ingest::graph::signed_in_address(oauth_ms::token_client(), tokens->access_token, call.stop());
  if (!address) return app::answer_error(std::move(address.error()));

  const std::string id = text::new_id();
  const store::MailAccount row = new_mail_account(id, std::string(kGraph), std::move(*address), mail_auth_ref(id));
  return keep(**store, row, oauth_ms::tokens_json(*tokens));
}

// The flag first, then the guard; the flag is given back on every way out.
template <class F>
Answer with_sync_claimed(Call& call, F&& work) {
  // index_sync and mail_sync_local both come through here and claim the same flag. `run` must stay
  // a named local: as a temporary it would give the flag back before the work began.
  auto run = call.index().claim_sync();
  if (!run) return app::answer_error(std::move(run.error()));
  return on_index(call, std::forward<F>(work));
}

}  // namespace

// Copies the test anchors as they are at this moment, so trust_for_automation has to run before
// the handlers are bound. The limits keep the defaults declared in Reach.
Reach reach() {
  Reach r;
  r.open_uri = [](std::string_view uri) { return platform::open_uri(uri); };
  r.imap = automation_imap();
  return r;
}

// Adds the certificates of the PEM file named by the environment variable to the built-in roots,
// for the connect check and for the scheduler's mailbox passes alike. An unset or empty variable
// changes nothing, and a file that does not read leaves the built-in roots alone in use.
void trust_for_automation() {
  const char* path = std::getenv("OVEL_AUTOMATION_IMAP_CA");
  if (!path || !*path) return;
  std::ifstream in(path, std::ios::binary);
  std::stringstream pem;
  pem << in.rdbuf();
  auto extra = ingest::imap::TrustAnchors::from_pem(pem.str());
  if (!in || !extra) {
    std::fprintf(stderr, "ovel: OVEL_AUTOMATION_IMAP_CA is not a readable PEM file; only the built-in roots are trusted\n");
    return;
  }
  ingest::ImapTestSeams seams;
  // Starts from the built-in roots and appends to them, so servers with ordinary certificates can
  // still be verified.
  seams.anchors = ingest::imap::TrustAnchors::built_in();
  for (std::string& der : extra->der) seams.anchors.der.push_back(std::move(der));
  automation_imap() = seams;

  // Works on a copy of the seams now installed and replaces only imap_source, so the others stay
  // as they were.
  scheduler::Seams s = *scheduler::seams();
  // The factory outlives this function, so it holds its own copy of the anchors. Here the source
  // gets the stored account's id, unlike the trial login in connect_imap.
  s.imap_source = [seams](const store::MailAccount& a, std::string password,
                          ingest::ImapServer server) -> std::unique_ptr<ingest::MailSource> {
    return std::make_unique<ingest::ImapSource>(a.id, a.address, std::move(password), std::move(server), seams);
  };
  scheduler::install(std::move(s));
}

void bind(app::Dispatcher& dispatcher, app::Application& app) { bind(dispatcher, app, reach()); }

// Takes the Reach from the caller, so the browser, the anchors and the limits can be replaced; the
// overload above passes the real ones.
void bind(app::Dispatcher& dispatcher, app::Application&, Reach given) {
  app::Area<"commands/mailboxes"> area(dispatcher);
  // The handlers outlive this call, so the two connect handlers share ownership of one Reach,
  // const because calls may run at the same time.
  auto r = std::make_shared<const Reach>(std::move(given));

  area.bind<"mail_accounts">([](Call& call) { return on_index(call, list_accounts); });
  area.bind<"mail_left_out">([](Call& call) { return on_index(call, left_out); });
  area.bind<MailAccountRemove>([](Call& call, MailAccountRemove& a) {
    return on_index(call, [&](store::Store& s) { return remove_account(s, a); });
  });
  // The connect handlers do not go through on_index; each gets the store itself, at the point
  // where its own order of checks wants it.
  area.bind<MailConnectImap>([r](Call& call, MailConnectImap& a) { return connect_imap(*r, call, a); });
  area.bind<"mail_connect_graph">([r](Call& call) { return connect_graph(*r, call); });

  area.bind<IndexSync>([](Call& call, IndexSync& a) {
    return with_sync_claimed(call, [&](store::Store& s) {
      // Without the argument, full is false.
      return app::answer(sync::pass(sink_of(a.on_event), call.auth(), s, a.full.value_or(false),
                                    sync::program_settings(), call.stop()));
    });
  });
  area.bind<MailSyncLocal>([](Call& call, MailSyncLocal& a) {
    return with_sync_claimed(call, [&](store::Store& s) -> Answer {
      // A failure of the sweep as a whole is the answer; otherwise its reports are sent as an
      // array, empty when there are none.
      auto sweep = scheduler::sync_every_mailbox(s, sink_of(a.on_event), call.stop());
      if (!sweep) return app::answer_error(std::move(sweep.error()));
      Json reports = Json::array();
      for (const ingest::SyncReport& r : sweep->reports) reports.push_back(Json(r));
      return app::answer(std::move(reports));
    });
  });
}

}  // namespace ovel::commands::mailboxes
