// Handlers of the index browsing commands. Each reads its arguments (the
// dispatcher does, records included), passes the index guard, runs its store
// reads on its own worker (a blocking section and a direct call are the same
// here: store work always runs on the calling thread) and answers one value.
#include "commands/index.h"


#include "answers/answers.h"
#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "rt/clock.h"
#include "store/mail/accounts.h"
#include "store/mail/chains.h"
#include "store/mail/counts.h"
#include "store/mail/message.h"
#include "store/mail/owner.h"
#include "store/mail/progress.h"
#include "store/maintenance/stats.h"
#include "text/unicode.h"

template <>
struct ovel::app::ArgRead<ovel::store::MailboxFilter> : ovel::commands::ReadWith<&ovel::store::read_mailbox_filter> {};

namespace ovel::commands::index {
namespace {

using app::Answer;
using app::Call;
using app::Json;

struct IndexChains {
  static constexpr std::string_view kCommand = "index_chains";
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"limit">(&IndexChains::limit));
};

struct IndexChain {
  static constexpr std::string_view kCommand = "index_chain";
  std::string id;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"id">(&IndexChain::id), app::arg<"limit">(&IndexChain::limit));
};

struct IndexChainOf {
  static constexpr std::string_view kCommand = "index_chain_of";
  std::string message_id;
  static constexpr auto kArgs = app::args(app::arg<"messageId">(&IndexChainOf::message_id));
};

struct IndexMailbox {
  static constexpr std::string_view kCommand = "index_mailbox";
  std::optional<std::uint64_t> limit;
  std::optional<std::string> before_at;
  std::optional<std::string> before_id;
  std::optional<store::MailboxFilter> filter;
  static constexpr auto kArgs =
      app::args(app::arg<"limit">(&IndexMailbox::limit), app::arg<"beforeAt">(&IndexMailbox::before_at),
                app::arg<"beforeId">(&IndexMailbox::before_id), app::arg<"filter">(&IndexMailbox::filter));
};

struct ChatLocalAnswer {
  static constexpr std::string_view kCommand = "chat_local_answer";
  std::string text;
  static constexpr auto kArgs = app::args(app::arg<"text">(&ChatLocalAnswer::text));
};

constexpr std::uint64_t kChains = 100;
constexpr std::uint64_t kChainMessages = 500;
constexpr std::uint64_t kMailboxPage = 200;

Json text_or_null(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// "the founder's own mailbox" of index_identity: the first connected one.
Json mailbox_of(const std::vector<store::MailAccount>& accounts) {
  if (accounts.empty()) return nullptr;
  const store::MailAccount& first = accounts.front();
  Json m = Json::object();
  m["address"] = first.address;
  const bool named = first.display_name && !text::trim(*first.display_name).empty();
  m["name"] = named ? Json(*first.display_name) : Json(nullptr);
  return m;
}

Answer identity(store::Store& store) {
  auto accounts = store::list_mail_accounts(store);
  if (!accounts) return app::answer_error(accounts.error());
  auto account = store::account_id(store);
  if (!account) return app::answer_error(account.error());
  auto scope = store::mail_account(store);
  if (!scope) return app::answer_error(scope.error());
  auto owner = store::owner_emails(store);
  if (!owner) return app::answer_error(owner.error());
  Json j = Json::object();
  j["account"] = text_or_null(*account);
  j["mailAccount"] = text_or_null(*scope);
  j["ownerEmails"] = *owner;
  j["mailbox"] = mailbox_of(*accounts);
  return app::answer(std::move(j));
}

Answer chain_view(store::Store& store, const std::string& id, std::uint64_t limit) {
  auto chain = store::chain(store, id);
  if (!chain) return app::answer_error(chain.error());
  if (!*chain) return app::answer(nullptr);
  auto messages = store::chain_messages(store, id, std::nullopt, limit);
  if (!messages) return app::answer_error(messages.error());
  Json j = Json::object();
  j["chain"] = **chain;
  j["messages"] = *messages;
  return app::answer(std::move(j));
}

Answer chain_of(store::Store& store, const std::string& message_id) {
  auto message = store::message(store, message_id);
  if (!message) return app::answer_error(message.error());
  if (!*message || !(*message)->chain_id) return app::answer(nullptr);
  auto chain = store::chain(store, *(*message)->chain_id);
  if (!chain) return app::answer_error(chain.error());
  return *chain ? app::answer(Json(**chain)) : app::answer(nullptr);
}

Answer mailbox_page(store::Store& store, const IndexMailbox& a) {
  std::optional<store::MailCursor> before;
  if (a.before_at && a.before_id) before = store::MailCursor{*a.before_at, *a.before_id};
  auto rows = store::mailbox_page(store, a.filter.value_or(store::MailboxFilter{}), before,
                                  as_limit(a.limit.value_or(kMailboxPage)));
  if (!rows) return app::answer_error(rows.error());
  Json page = Json::array();
  for (const store::MailboxRow& row : *rows) page.push_back(mailbox_row(row));
  return app::answer(std::move(page));
}

// With the pages' change mark, which the window compares before it reads its
// pages again.
Answer mailbox_size(store::Store& store) {
  auto size = store::mailbox_size(store);
  if (!size) return app::answer_error(size.error());
  auto mark = store::mailbox_mark(store);
  if (!mark) return app::answer_error(mark.error());
  Json j = Json::object();
  j["total"] = size->total;
  j["unanalysed"] = size->unanalysed;
  j["mark"] = *mark;
  return app::answer(std::move(j));
}

Answer local_answer(store::Store& store, const std::string& question) {
  const rt::Clock& clock = rt::clock();
  auto answered = answers::try_answer(store, question, clock.now(), clock.zone());
  if (!answered) return app::answer_error(answered.error());
  return *answered ? app::answer(Json(**answered)) : app::answer(nullptr);
}

}  // namespace

Json mailbox_row(const store::MailboxRow& row) {
  Json j = Json::object();
  if (row.intent || row.urgency || row.needs_reply) {
    Json analysis = Json::object();
    analysis["intent"] = text_or_null(row.intent);
    analysis["needs_reply"] = row.needs_reply.value_or(false);
    analysis["summary"] = nullptr;
    analysis["urgency"] = text_or_null(row.urgency);
    j["analysis"] = std::move(analysis);
  } else {
    j["analysis"] = nullptr;
  }
  Json from = Json::object();
  from["email"] = row.from_email;
  from["name"] = text_or_null(row.from_name);
  j["from"] = std::move(from);
  j["has_attachments"] = row.has_attachments;
  j["id"] = row.id;
  j["importance_score"] = row.importance ? Json(*row.importance) : Json(nullptr);
  j["is_read"] = row.is_read;
  j["is_starred"] = row.is_starred;
  j["received_at"] = row.received_at;
  j["snippet"] = text_or_null(row.snippet);
  j["subject"] = text_or_null(row.subject);
  if (row.thread_total) j["thread_count"] = *row.thread_total;
  j["thread_id"] = row.thread_id;
  return j;
}

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/index"> area(dispatcher);

  area.bind<"index_stats">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(store::stats(s)); });
  });
  area.bind<"index_identity">([](Call& call) { return on_index(call, identity); });
  area.bind<IndexChains>([](Call& call, IndexChains& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::chains(s, a.limit.value_or(kChains))); });
  });
  area.bind<IndexChain>([](Call& call, IndexChain& a) {
    return on_index(call, [&](store::Store& s) { return chain_view(s, a.id, a.limit.value_or(kChainMessages)); });
  });
  area.bind<IndexChainOf>([](Call& call, IndexChainOf& a) {
    return on_index(call, [&](store::Store& s) { return chain_of(s, a.message_id); });
  });
  area.bind<IndexMailbox>([](Call& call, IndexMailbox& a) {
    return on_index(call, [&](store::Store& s) { return mailbox_page(s, a); });
  });
  area.bind<"index_mailbox_size">([](Call& call) { return on_index(call, mailbox_size); });
  area.bind<"index_mailbox_facets">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(store::mailbox_facets(s)); });
  });
  area.bind<"mail_progress">([](Call& call) {
    return on_index(call, [](store::Store& s) { return app::answer(store::mail_progress(s, store::now_iso())); });
  });
  area.bind<ChatLocalAnswer>([](Call& call, ChatLocalAnswer& a) {
    return on_index(call, [&](store::Store& s) { return local_answer(s, a.text); });
  });
}

}  // namespace ovel::commands::index
