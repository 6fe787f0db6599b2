// The cloud calls: the health probe and the database agreement check that
// guard sign-in, the account, tasks, the hosted mailbox, the brief and the
// founder's corrections, the calendar, contacts and agents. Each answers its
// record or a CloudError; a command turns the error into its answer with
// command_error (feed.h):
//
//   auto page = cloud::emails(call.auth(), args.cursor, args.limit, call.stop());
//   if (!page) return std::unexpected(cloud::command_error(page.error()));
//
// Every call but health and same_database takes the sign-in state for its
// bearer and goes through the read routine (feed) or a JSON write
// (send_json, write_task). Only `me` retries, once, after a forced renewal;
// only same_database asks whether local-only mode is on (the others then
// fail as not signed in, unsent). Ids go into paths as one percent-encoded
// segment (segment()). Calls are blocking and hold nothing between calls:
// run them on a worker, any number at once.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "auth/state.h"
#include "cloud/feed.h"
#include "cloud/records.h"
#include "text/result.h"

namespace ovel::cloud {

// GET {base}/healthz without a bearer, whatever the status: the body read
// as Health; "could not reach {base}: …" without an answer, "{base} did not
// answer /healthz as expected: …" for a body that breaks off or does not
// read.
[[nodiscard]] Result<Health> health(std::string_view base, std::stop_token stop = {});

// Whether the identity service and the API name the same database.
namespace db_check {
struct Same {
  std::string db;
  friend bool operator==(const Same&, const Same&) = default;
};
// No comparison: local-only mode, a probe that failed (the identity's
// sentence first), or none when a host named no database.
struct Unknown {
  std::optional<std::string> reason;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
struct Differ {
  std::string identity_db;
  std::string api_db;
  friend bool operator==(const Differ&, const Differ&) = default;
};
}  // namespace db_check
using DbCheck = std::variant<db_check::Same, db_check::Unknown, db_check::Differ>;

// In local-only mode Unknown kLocalOnly, unsent; else both probes, the
// identity's first, one after the other (the API is asked whatever the
// identity answered), names compared byte for byte. Never fails.
DbCheck same_database(std::stop_token stop = {});

// GET /v1/me with `token`: the Account, Other kUnreadableAccount when a 200
// is not one.
[[nodiscard]] CloudResult<Account> fetch_me(std::string_view token, std::stop_token stop = {});
// fetch_me with the session's token; when the API answers NotSignedIn, once
// more with a token renewed whatever its expiry says
// (auth::refreshed_access_token; the renewal lock is never held across a
// request). A renewal's failure is the answer, as is the second try's.
[[nodiscard]] CloudResult<Account> me(auth::AuthState& state, std::stop_token stop = {});

// GET /v1/tasks, `cursor` then `limit` as query pairs when given.
[[nodiscard]] CloudResult<TasksPage> tasks(auth::AuthState& state, const std::optional<std::string>& cursor,
                                           std::optional<std::uint32_t> limit, std::stop_token stop = {});
// GET /v1/tasks/{id}.
[[nodiscard]] CloudResult<TaskDetail> task(auth::AuthState& state, std::string_view id, std::stop_token stop = {});
// POST /v1/tasks with `task` as the body, no precondition.
[[nodiscard]] CloudResult<TaskListItem> create_task(auth::AuthState& state, const NewTask& task,
                                                    std::stop_token stop = {});
// PATCH /v1/tasks/{id} with `patch` as the body and If-Match when given.
[[nodiscard]] CloudResult<TaskListItem> patch_task(auth::AuthState& state, std::string_view id,
                                                   const TaskPatch& patch, const std::optional<std::string>& if_match,
                                                   std::stop_token stop = {});

// GET /v1/emails, `cursor` then `limit` when given.
[[nodiscard]] CloudResult<EmailsPage> emails(auth::AuthState& state, const std::optional<std::string>& cursor,
                                             std::optional<std::uint32_t> limit, std::stop_token stop = {});
// GET /v1/emails/{id}: the envelope's message.
[[nodiscard]] CloudResult<EmailDetail> email(auth::AuthState& state, std::string_view id, std::stop_token stop = {});
// The same with an access token the caller took (bearer()), so that a
// failure of the sign-in is told apart from the message's own.
[[nodiscard]] CloudResult<EmailDetail> email_with(std::string_view token, std::string_view id,
                                                  std::stop_token stop = {});

// GET /v1/brief: the envelope's brief, none when it holds none.
[[nodiscard]] CloudResult<std::optional<Brief>> brief(auth::AuthState& state, std::stop_token stop = {});
// GET /v1/narrative/corrections, `since` as the only query pair when given.
[[nodiscard]] CloudResult<CorrectionsPage> narrative_corrections(auth::AuthState& state,
                                                                 const std::optional<std::string>& since,
                                                                 std::stop_token stop = {});

// What the calendar call asks for; each query pair only when given, in the
// order from, to, cursor, limit.
struct CalendarQuery {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> cursor;
  std::optional<std::uint32_t> limit;
};
// GET /v1/calendar.
[[nodiscard]] CloudResult<CalendarPage> calendar(auth::AuthState& state, const CalendarQuery& query,
                                                 std::stop_token stop = {});

// GET /v1/contacts, `cursor` then `limit` when given.
[[nodiscard]] CloudResult<ContactsPage> contacts(auth::AuthState& state, const std::optional<std::string>& cursor,
                                                 std::optional<std::uint32_t> limit, std::stop_token stop = {});
// GET /v1/contacts/{id}: the envelope's contact.
[[nodiscard]] CloudResult<ContactDetail> contact(auth::AuthState& state, std::string_view id,
                                                 std::stop_token stop = {});

// GET /v1/agents: every cloud agent, no paging.
[[nodiscard]] CloudResult<AgentsPage> agents(auth::AuthState& state, std::stop_token stop = {});
// POST /v1/agents with `agent` (200 or 201) and PATCH /v1/agents/{agent.id}
// (200), each answering the agent as stored, a bare object; Other
// kUnreadableAgent when it is not one, cloud::classify for other statuses.
[[nodiscard]] CloudResult<RemoteAgent> create_agent(auth::AuthState& state, const RemoteAgent& agent,
                                                    std::stop_token stop = {});
[[nodiscard]] CloudResult<RemoteAgent> patch_agent(auth::AuthState& state, const RemoteAgent& agent,
                                                   std::stop_token stop = {});

}  // namespace ovel::cloud
