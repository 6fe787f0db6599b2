// The task desk over the cloud task API (see cloud_desk.h).
#include "filing_run/cloud_desk.h"

#include "cloud/calls.h"

namespace ovel::filing {

// Turns each desk operation into calls on the cloud API with the one session state it is given,
// and maps every task that comes back through server_task, so callers see only the desk's own
// type. A failed call hands back the cloud error's text. A dismissal also tells a stale version
// from other failures, because its callers treat the two differently.
Result<ServerTask> Cloud::task(std::string_view id, std::stop_token stop) {
  auto detail = cloud::task(state_, id, stop);
  if (!detail) return fail(detail.error().text());
  return server_task(detail->task);
}

Result<std::vector<ServerTask>> Cloud::tasks(std::stop_token stop) {
  std::vector<ServerTask> out;
  std::optional<std::string> cursor;
  for (int page = 0; page < kTasksPages; ++page) {
    auto got = cloud::tasks(state_, cursor, kTasksPage, stop);
    // A failure on any page drops the pages already read, so a caller never takes half a list for
    // the whole one.
    if (!got) return fail(got.error().text());
    for (const cloud::TaskListItem& item : got->tasks) out.push_back(server_task(item));
    if (!got->next_cursor) break;
    cursor = std::move(got->next_cursor);
  }
  return out;
}

Result<ServerTask> Cloud::create(const cloud::NewTask& task, std::stop_token stop) {
  auto made = cloud::create_task(state_, task, stop);
  if (!made) return fail(made.error().text());
  return server_task(*made);
}

std::expected<ServerTask, DismissError> Cloud::dismiss(std::string_view id, std::string_view version,
                                                       std::stop_token stop) {
  auto changed = cloud::patch_task(state_, id, cloud::TaskPatch{.status = "dismissed"}, std::string(version), stop);
  if (changed) return server_task(*changed);
  if (changed.error().kind == cloud::CloudErrorKind::Stale) {
    return std::unexpected(DismissError{.kind = DismissError::Changed, .sentence = changed.error().text()});
  }
  return std::unexpected(DismissError{.kind = DismissError::Failed, .sentence = changed.error().text()});
}

}  // namespace ovel::filing
