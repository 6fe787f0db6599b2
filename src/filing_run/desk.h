// The task desk: how filing reads and changes the founder's task list.
//
// Each operation blocks until the list answered and takes the caller's stop
// token. filing::Cloud (cloud_desk.h) serves it over the cloud task API; any
// list that keeps the same version rule may serve it (a change is refused
// when the task's updated_at is no longer the one the caller names).
#pragma once

#include <expected>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "vocabulary/cloud_tasks.h"
#include "filing/tasks.h"
#include "text/result.h"

namespace ovel::filing {

// Why a dismissal failed: the task changed since the version named
// (Changed), or anything else, with its sentence (Failed).
struct DismissError {
  enum Kind : std::uint8_t { Changed, Failed };
  Kind kind = Failed;
  std::string sentence;

  friend bool operator==(const DismissError&, const DismissError&) = default;
};

class Desk {
 public:
  virtual ~Desk() = default;

  // One task by its id.
  [[nodiscard]] virtual Result<ServerTask> task(std::string_view id, std::stop_token stop) = 0;
  // Every task on the list, in the list's order.
  [[nodiscard]] virtual Result<std::vector<ServerTask>> tasks(std::stop_token stop) = 0;
  // Creates the task; answers it as the list stored it.
  [[nodiscard]] virtual Result<ServerTask> create(const cloud::NewTask& task, std::stop_token stop) = 0;
  // Sets the task's status to "dismissed" while its updated_at is still
  // `version`; answers the changed task.
  [[nodiscard]] virtual std::expected<ServerTask, DismissError> dismiss(std::string_view id, std::string_view version,
                                                                        std::stop_token stop) = 0;
};

}  // namespace ovel::filing
