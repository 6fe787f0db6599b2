// The cloud calls (calls.h) over the read and write routines.
#include "cloud/calls.h"

#include <algorithm>
#include <initializer_list>

#include "auth/session.h"
#include "auth/tokens.h"
#include "debuglog/send.h"
#include "hosts/hosts.h"
#include "net/body_limits.h"
#include "net/client.h"
#include "net/request.h"

namespace ovel::cloud {
namespace {

// A cursor and a limit, each only when given.
Query page_query(const std::optional<std::string>& cursor, std::optional<std::uint32_t> limit) {
  Query q;
  // Presence is tested, not value: an empty cursor still becomes a pair, and a limit of 0 is sent
  // as ("limit", "0"). With neither given the query stays empty.
  if (cursor) q.emplace_back("cursor", *cursor);
  if (limit) q.emplace_back("limit", std::to_string(*limit));
  return q;
}

std::string below(std::string_view collection, std::string_view id) {
  // The id may come from outside, so it is encoded; a slash in it would otherwise add a path
  // level. The collection goes in as written and must be a path without a trailing slash.
  return fmt::format("{}/{}", collection, segment(id));
}

// An agent write's answer: a bare RemoteAgent for one of the `accepted`
// statuses, else the classified refusal.
CloudResult<RemoteAgent> agent_answer(CloudResult<Answered> answered, std::initializer_list<std::uint16_t> accepted) {
  // A write that got no usable answer keeps its own error; there is no status to check yet.
  if (!answered) return std::unexpected(std::move(answered.error()));
  // The status is judged before the body is read, so a refusal's JSON is not mistaken for an
  // agent. With {200} accepted, a 201 goes to classify() and comes back as Other, quoting the
  // body.
  if (std::find(accepted.begin(), accepted.end(), answered->status) == accepted.end()) {
    return std::unexpected(classify(answered->status, answered->body));
  }
  auto agent = text::read_json<RemoteAgent>(answered->body);
  if (!agent) return std::unexpected(CloudError::other(fmt::format(fmt::runtime(sentence::kUnreadableAgent), agent.error())));
  return std::move(*agent);
}

}  // namespace

Result<Health> health(std::string_view base, std::stop_token stop) {
  auto response = debuglog::send_logged(hosts::client(), net::Request::get(fmt::format("{}/healthz", base)), stop);
  // The host goes into the sentence because same_database() probes two of them and passes this
  // text on as its reason.
  if (!response) return std::unexpected(fmt::format(fmt::runtime(sentence::kHostUnreachable), base, response.error().message));
  // The status is not looked at on the way here: a 503 whose body reads as Health still counts as
  // an answer.
  auto body = response->text(net::kMaxListBody);
  if (!body) return std::unexpected(fmt::format(fmt::runtime(sentence::kNotHealthz), base, body.error().message));
  auto read = text::read_json<Health>(*body);
  if (!read) return std::unexpected(fmt::format(fmt::runtime(sentence::kNotHealthz), base, read.error()));
  return std::move(*read);
}

DbCheck same_database(std::stop_token stop) {
  if (hosts::local_only()) return db_check::Unknown{std::string(sentence::kLocalOnly)};
  // Both addresses come from one snapshot, so the two probes belong to the same configuration.
  const hosts::Hosts bases = hosts::hosts();
  auto identity = health(bases.identity, stop);
  auto api = health(bases.api, stop);
  // When both probes failed, this order decides which sentence is kept; the API's is dropped.
  if (!identity) return db_check::Unknown{std::move(identity.error())};
  if (!api) return db_check::Unknown{std::move(api.error())};
  // Both names must be present before the dereferences below. Unknown without a reason tells this
  // case from a failed probe, which carries one.
  if (!identity->db || !api->db) return db_check::Unknown{};
  // The move happens only after the comparison is done. "main" against "main" is Same, "main"
  // against "Main" is Differ.
  if (*identity->db == *api->db) return db_check::Same{std::move(*identity->db)};
  return db_check::Differ{std::move(*identity->db), std::move(*api->db)};
}

CloudResult<Account> fetch_me(std::string_view token, std::stop_token stop) {
  auto body = get_with(token, "/v1/me", {}, std::move(stop));
  if (!body) return std::unexpected(std::move(body.error()));
  auto account = text::read_json<Account>(*body);
  // The kind is Other, so me() hands an unreadable account straight back and does not renew the
  // token for it.
  if (!account) return std::unexpected(CloudError::other(fmt::format(fmt::runtime(sentence::kUnreadableAccount), account.error())));
  return std::move(*account);
}

CloudResult<Account> me(auth::AuthState& state, std::stop_token stop) {
  auto token = bearer(state, stop);
  // Without a first token there is nothing to renew, so the failure is returned before any request
  // for the account.
  if (!token) return std::unexpected(std::move(token.error()));
  // The stop token is copied here, not moved, because the renewal and the second request still
  // need it.
  auto first = fetch_me(*token, stop);
  // A success and every error kind but NotSignedIn end here. A MissingScope, for example, goes
  // back as it is, since a refresh cannot widen what a token may reach.
  if (first || first.error().kind != CloudErrorKind::NotSignedIn) return first;
  // The API refused a token this program held to be valid: renew it once,
  // whatever its expiry says, and ask again.
  auto renewed = auth::refreshed_access_token(state, stop);
  if (!renewed) return std::unexpected(cloud::to_cloud_error(renewed.error()));
  // There is no loop: a second NotSignedIn is returned, so one call makes at most two account
  // requests.
  return fetch_me(*renewed, stop);
}

CloudResult<TasksPage> tasks(auth::AuthState& state, const std::optional<std::string>& cursor,
                             std::optional<std::uint32_t> limit, std::stop_token stop) {
  // The noun passed to feed() names what was being read.
  return feed<TasksPage>(state, "/v1/tasks", page_query(cursor, limit), sentence::noun::kTasks, std::move(stop));
}

CloudResult<TaskDetail> task(auth::AuthState& state, std::string_view id, std::stop_token stop) {
  return feed<TaskDetail>(state, below("/v1/tasks", id), {}, sentence::noun::kTask, std::move(stop));
}

CloudResult<TaskListItem> create_task(auth::AuthState& state, const NewTask& task, std::stop_token stop) {
  // The nullopt is the precondition slot that patch_task() fills with if_match; a new task has no
  // earlier state to match.
  return write_task(state, "POST", "/v1/tasks", std::nullopt, text::to_json(task), std::move(stop));
}

CloudResult<TaskListItem> patch_task(auth::AuthState& state, std::string_view id, const TaskPatch& patch,
                                     const std::optional<std::string>& if_match, std::stop_token stop) {
  // A missing if_match is passed on as missing, not as an empty value. A 409 or a 428 classifies
  // as Stale, which tells the caller to reload the task.
  return write_task(state, "PATCH", below("/v1/tasks", id), if_match, text::to_json(patch), std::move(stop));
}

CloudResult<EmailsPage> emails(auth::AuthState& state, const std::optional<std::string>& cursor,
                               std::optional<std::uint32_t> limit, std::stop_token stop) {
  return feed<EmailsPage>(state, "/v1/emails", page_query(cursor, limit), sentence::noun::kMailbox, std::move(stop));
}

CloudResult<EmailDetail> email(auth::AuthState& state, std::string_view id, std::stop_token stop) {
  // Taking the token here and leaving the rest to email_with() keeps one path for reading a
  // message, whether the caller brings a token or a session.
  auto token = bearer(state, stop);
  if (!token) return std::unexpected(std::move(token.error()));
  return email_with(*token, id, std::move(stop));
}

CloudResult<EmailDetail> email_with(std::string_view token, std::string_view id, std::stop_token stop) {
  auto envelope =
      feed_with<EmailEnvelope>(token, below("/v1/emails", id), {}, sentence::noun::kMessage, std::move(stop));
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  // The message is moved out of the local envelope; returning the member by name alone would copy
  // it.
  return std::move(envelope->email);
}

CloudResult<std::optional<Brief>> brief(auth::AuthState& state, std::stop_token stop) {
  auto envelope = feed<BriefEnvelope>(state, "/v1/brief", {}, sentence::noun::kBrief, std::move(stop));
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  // An envelope without a brief is a success holding an empty optional, so callers must check the
  // result and then the optional.
  return std::move(envelope->brief);
}

CloudResult<CorrectionsPage> narrative_corrections(auth::AuthState& state, const std::optional<std::string>& since,
                                                   std::stop_token stop) {
  Query q;
  // Without `since` the query stays empty; an empty string that was given is still sent.
  if (since) q.emplace_back("since", *since);
  return feed<CorrectionsPage>(state, "/v1/narrative/corrections", q, sentence::noun::kCorrections, std::move(stop));
}

CloudResult<CalendarPage> calendar(auth::AuthState& state, const CalendarQuery& query, std::stop_token stop) {
  Query q;
  // The four fields are independent: a `to` without a `from` goes out alone, and no check is made
  // that the range runs forward.
  if (query.from) q.emplace_back("from", *query.from);
  if (query.to) q.emplace_back("to", *query.to);
  if (query.cursor) q.emplace_back("cursor", *query.cursor);
  if (query.limit) q.emplace_back("limit", std::to_string(*query.limit));
  return feed<CalendarPage>(state, "/v1/calendar", q, sentence::noun::kCalendar, std::move(stop));
}

CloudResult<ContactsPage> contacts(auth::AuthState& state, const std::optional<std::string>& cursor,
                                   std::optional<std::uint32_t> limit, std::stop_token stop) {
  return feed<ContactsPage>(state, "/v1/contacts", page_query(cursor, limit), sentence::noun::kContacts,
                            std::move(stop));
}

CloudResult<ContactDetail> contact(auth::AuthState& state, std::string_view id, std::stop_token stop) {
  auto envelope = feed<ContactEnvelope>(state, below("/v1/contacts", id), {}, sentence::noun::kContact, std::move(stop));
  if (!envelope) return std::unexpected(std::move(envelope.error()));
  // Only the inner record leaves; the envelope is private to this call.
  return std::move(envelope->contact);
}

CloudResult<AgentsPage> agents(auth::AuthState& state, std::stop_token stop) {
  return feed<AgentsPage>(state, "/v1/agents", {}, sentence::noun::kAgents, std::move(stop));
}

CloudResult<RemoteAgent> create_agent(auth::AuthState& state, const RemoteAgent& agent, std::stop_token stop) {
  // Both 200 and 201 count as success. The braced list lives until the end of this full
  // expression, which outlasts agent_answer()'s use of it.
  return agent_answer(send_json(state, "POST", "/v1/agents", text::to_json(agent), std::nullopt, std::move(stop)),
                      {200, 201});
}

CloudResult<RemoteAgent> patch_agent(auth::AuthState& state, const RemoteAgent& agent, std::stop_token stop) {
  // The path takes its id from the record itself, so agent.id must already name the agent to
  // change. Unlike patch_task(), no precondition is sent.
  return agent_answer(
      send_json(state, "PATCH", below("/v1/agents", agent.id), text::to_json(agent), std::nullopt, std::move(stop)),
      {200});
}

}  // namespace ovel::cloud
