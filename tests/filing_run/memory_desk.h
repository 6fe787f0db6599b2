// A task list in memory with the cloud's version rule: every change gives
// the task a new updated_at, and a dismissal naming another version is
// refused as Changed. Each operation can be made to fail; the calls made
// are counted.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filing_run/desk.h"
#include "rt/clock.h"
#include "text/time.h"

namespace ovel::filing::testing {

class MemoryDesk : public Desk {
 public:
  // Failures to answer with, by operation ("task", "tasks", "create",
  // "dismiss"); a dismissal failure is Failed.
  std::map<std::string, std::string> failing;
  std::vector<ServerTask> list;
  std::map<std::string, int> calls;

  // A task already on the list.
  ServerTask& put(std::string id, std::string title, std::string created_at, std::string status = "todo") {
    list.push_back(ServerTask{.id = std::move(id),
                              .title = std::move(title),
                              .status = std::move(status),
                              .created_at = created_at,
                              .updated_at = created_at,
                              .source = "desktop"});
    return list.back();
  }
  ServerTask* find(std::string_view id) {
    for (ServerTask& t : list)
      if (t.id == id) return &t;
    return nullptr;
  }
  // The founder edits the task: a new version.
  void edit(std::string_view id) { find(id)->updated_at = next_version(); }

  Result<ServerTask> task(std::string_view id, std::stop_token) override {
    if (auto f = fails("task")) return fail(*f);
    if (ServerTask* t = find(id)) return *t;
    return fail("not found");
  }
  Result<std::vector<ServerTask>> tasks(std::stop_token) override {
    if (auto f = fails("tasks")) return fail(*f);
    return list;
  }
  Result<ServerTask> create(const cloud::NewTask& task, std::stop_token) override {
    if (auto f = fails("create")) return fail(*f);
    const std::string at = next_version();
    list.push_back(ServerTask{.id = task.id, .title = task.title, .status = "todo", .created_at = at, .updated_at = at,
                              .source = "desktop"});
    created.push_back(task);
    return list.back();
  }
  std::expected<ServerTask, DismissError> dismiss(std::string_view id, std::string_view version,
                                                  std::stop_token) override {
    if (auto f = fails("dismiss")) return std::unexpected(DismissError{DismissError::Failed, *f});
    ServerTask* t = find(id);
    if (!t) return std::unexpected(DismissError{DismissError::Failed, "not found"});
    if (t->updated_at != version) return std::unexpected(DismissError{DismissError::Changed, "changed"});
    t->status = "dismissed";
    t->updated_at = next_version();
    return *t;
  }

  std::vector<cloud::NewTask> created;

 private:
  std::optional<std::string> fails(const std::string& op) {
    ++calls[op];
    if (auto it = failing.find(op); it != failing.end()) return it->second;
    return std::nullopt;
  }
  // Now by the program's clock, a millisecond later each time.
  std::string next_version() { return text::iso_millis(rt::clock().now() + std::chrono::milliseconds(++ticks_)); }
  int ticks_ = 0;
};

}  // namespace ovel::filing::testing
