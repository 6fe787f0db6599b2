// The founder's cloud task list: a task as the service lists it, a page of
// them, one task with its history, the reply of a task write, and the two
// bodies the program sends (a new task, a change to a task). The list, the
// page and the detail are handed on to the front end with the cloud's keys in
// table order and null for a none; NewTask and TaskPatch are written as
// request bodies that carry only what they hold, and are also read from the
// arguments of the task commands (object or positional array; null counts as
// not given).
//
// The cloud's records, in namespace cloud, but kept in the vocabulary: the
// filing rules below the cloud module build and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/json_record.h"

namespace ovel::cloud {

// Who a task is for: the founder, or one agent. JSON: an object tagged by
// `kind` ("me", or "agent" with `agent_id`), the tag anywhere among its
// members, other members skipped; also the positional form ["me"] or
// ["agent", id]. Written {"kind":"me"} or {"kind":"agent","agent_id":…}.
struct TaskAssignee {
  std::optional<std::string> agent_id;  // none: the founder's own task

  static TaskAssignee me() { return {}; }
  static TaskAssignee agent(std::string id) { return {std::move(id)}; }
  bool is_me() const { return !agent_id.has_value(); }

  friend bool operator==(const TaskAssignee&, const TaskAssignee&) = default;
};

text::Read<TaskAssignee> json_read(const text::Json& v, text::Tag<TaskAssignee>);
text::Json json_write(const TaskAssignee& a);

// One task. Of the states the program itself compares with, "todo",
// "in_progress" and "waiting" are open; the filing desk sends "dismissed".
struct TaskListItem {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::string status;
  std::int32_t priority = 0;
  std::optional<std::string> due_date;  // its first 10 characters are the YYYY-MM-DD date
  std::optional<std::string> scheduled_for;
  TaskAssignee assignee;                // required; null is refused
  std::optional<std::string> source;
  std::string created_at;
  std::string updated_at;

  friend bool operator==(const TaskListItem&, const TaskListItem&) = default;
};

constexpr auto json_shape(text::Tag<TaskListItem>) {
  using R = TaskListItem;
  return text::shape<R>("TaskListItem",                                //
                        text::member("id", &R::id),                     //
                        text::member("title", &R::title),               //
                        text::member("description", &R::description),   //
                        text::member("status", &R::status),             //
                        text::member("priority", &R::priority),         //
                        text::member("due_date", &R::due_date),         //
                        text::member("scheduled_for", &R::scheduled_for),  //
                        text::member("assignee", &R::assignee),         //
                        text::member("source", &R::source),             //
                        text::member("created_at", &R::created_at),     //
                        text::member("updated_at", &R::updated_at));
}

// Answer of GET /v1/tasks.
struct TasksPage {
  std::vector<TaskListItem> tasks;
  std::optional<std::string> next_cursor;  // none on the last page

  friend bool operator==(const TasksPage&, const TasksPage&) = default;
};

constexpr auto json_shape(text::Tag<TasksPage>) {
  using R = TasksPage;
  return text::shape<R>("TasksPage", text::member("tasks", &R::tasks),
                        text::member("next_cursor", &R::next_cursor));
}

// One entry of a task's history.
struct TaskEventRow {
  std::string id;
  std::optional<std::string> source_id;
  std::int64_t seq = 0;
  std::string occurred_at;
  text::Json actor;  // the service's own shape, passed on; required, null kept
  std::string kind;
  std::string body;
  std::optional<std::string> metadata;
  std::optional<std::string> origin;

  friend bool operator==(const TaskEventRow&, const TaskEventRow&) = default;
};

constexpr auto json_shape(text::Tag<TaskEventRow>) {
  using R = TaskEventRow;
  return text::shape<R>("TaskEventRow",                              //
                        text::member("id", &R::id),                   //
                        text::member("source_id", &R::source_id),     //
                        text::member("seq", &R::seq),                 //
                        text::member("occurred_at", &R::occurred_at),  //
                        text::member("actor", &R::actor),             //
                        text::member("kind", &R::kind),               //
                        text::member("body", &R::body),               //
                        text::member("metadata", &R::metadata),       //
                        text::member("origin", &R::origin));
}

// Answer of GET /v1/tasks/{id}.
struct TaskDetail {
  TaskListItem task;
  std::vector<TaskEventRow> events;    // absent gives the empty list
  std::vector<text::Json> versions;    // earlier versions in the service's shape, not read

  friend bool operator==(const TaskDetail&, const TaskDetail&) = default;
};

constexpr auto json_shape(text::Tag<TaskDetail>) {
  using R = TaskDetail;
  return text::shape<R>("TaskDetail",                                  //
                        text::member("task", &R::task),                 //
                        text::member("events", &R::events).or_default(),  //
                        text::member("versions", &R::versions).or_default());
}

// The reply of a task write as an envelope; read only. A write's reply is
// read as this first and, failing that, as a bare TaskListItem.
struct TaskEnvelope {
  TaskListItem task;

  friend bool operator==(const TaskEnvelope&, const TaskEnvelope&) = default;
};

constexpr auto json_shape(text::Tag<TaskEnvelope>) {
  using R = TaskEnvelope;
  return text::shape<R>("TaskEnvelope", text::member("task", &R::task)).reading_only();
}

// Body of POST /v1/tasks: `id` and `title` always, the others only when given.
struct NewTask {
  std::string id;  // chosen by the program
  std::string title;
  std::optional<std::string> description;
  std::optional<std::int32_t> priority;
  std::optional<std::string> due_date;  // YYYY-MM-DD

  friend bool operator==(const NewTask&, const NewTask&) = default;
};

constexpr auto json_shape(text::Tag<NewTask>) {
  using R = NewTask;
  return text::shape<R>("NewTask",                                            //
                        text::member("id", &R::id),                            //
                        text::member("title", &R::title),                      //
                        text::member("description", &R::description).if_present(),  //
                        text::member("priority", &R::priority).if_present(),   //
                        text::member("due_date", &R::due_date).if_present())
      .also_positional();
}

// A field a patch may leave as it is (none), clear (a none inside) or set.
using Clearable = std::optional<std::optional<std::string>>;

// Body of PATCH /v1/tasks/{id}: only the members the patch changes, so the
// empty patch is the empty object. `description`, `due_date` and
// `scheduled_for` can also be cleared, written as null; that state is made
// only in code (clear_due_date()), since a null read from a command means
// "not given": the front end can set these fields but not clear them.
struct TaskPatch {
  std::optional<std::string> title;
  Clearable description;
  std::optional<std::string> status;
  std::optional<std::int32_t> priority;
  Clearable due_date;
  Clearable scheduled_for;

  TaskPatch& clear_due_date() {
    due_date.emplace(std::nullopt);
    return *this;
  }

  friend bool operator==(const TaskPatch&, const TaskPatch&) = default;
};

constexpr auto json_shape(text::Tag<TaskPatch>) {
  using R = TaskPatch;
  return text::shape<R>("TaskPatch",                                               //
                        text::member("title", &R::title).if_present(),              //
                        text::member("description", &R::description).if_present(),  //
                        text::member("status", &R::status).if_present(),            //
                        text::member("priority", &R::priority).if_present(),        //
                        text::member("due_date", &R::due_date).if_present(),        //
                        text::member("scheduled_for", &R::scheduled_for).if_present())
      .also_positional();
}

}  // namespace ovel::cloud
