// The task desk over the cloud task API, with the founder's session.
//
// Without a session every operation fails with the cloud's sentence. The list
// is read 100 tasks a page, following next_cursor, at most 20 pages (2,000
// tasks); a dismissal is a PATCH of the status alone with If-Match naming the
// version, and the cloud's Stale refusal reads as Changed.
#pragma once

#include "auth/state.h"
#include "filing_run/desk.h"

namespace ovel::filing {

inline constexpr std::uint32_t kTasksPage = 100;
inline constexpr int kTasksPages = 20;

class Cloud final : public Desk {
 public:
  explicit Cloud(auth::AuthState& state) : state_(state) {}

  Result<ServerTask> task(std::string_view id, std::stop_token stop) override;
  Result<std::vector<ServerTask>> tasks(std::stop_token stop) override;
  Result<ServerTask> create(const cloud::NewTask& task, std::stop_token stop) override;
  std::expected<ServerTask, DismissError> dismiss(std::string_view id, std::string_view version,
                                                  std::stop_token stop) override;

 private:
  auth::AuthState& state_;
};

}  // namespace ovel::filing
