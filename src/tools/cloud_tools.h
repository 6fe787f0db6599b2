// The cloud data tools: the founder's tasks, people, morning brief and
// calendar, read (and, for tasks, written) through the cloud API with the
// founder's sign-in.
//
// Each makes one request (update_task two: it reads the task, then sends the
// change with If-Match naming what it read) and never follows a cursor. A
// cloud failure becomes the failure outcome of its message, one blank and
// the tool's fixed hint (cloud_err), which tells the model what to do next.
// Nothing is kept locally, so a failed call changes nothing here.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>

#include "auth/state.h"
#include "cloud/errors.h"
#include "text/json.h"
#include "tools/outcome.h"

namespace ovel::tools {

// The failure outcome of "{message} {hint}".
Outcome cloud_err(const cloud::CloudError& failure, std::string_view hint);

// "low" 0, "high" 2, any other text 1; none when `priority` is missing or
// not a JSON string. Exact and case-sensitive.
std::optional<std::int32_t> priority_of(const text::Json& arguments);

// list_tasks: state, limit (25, 1..100). One page of 4 × limit (at most
// 100); "doing" also matches "in_progress".
Outcome list_tasks(auth::AuthState& state, const text::Json& arguments, std::stop_token stop = {});
// read_task: id.
Outcome read_task(auth::AuthState& state, const text::Json& arguments, std::stop_token stop = {});
// create_task: title (trimmed; required), description, priority, due_date.
Outcome create_task(auth::AuthState& state, const text::Json& arguments, std::stop_token stop = {});
// update_task: id (required), state, priority, due_date; only what is given
// goes into the patch, which is sent even when empty.
Outcome update_task(auth::AuthState& state, const text::Json& arguments, std::stop_token stop = {});
// list_people: limit (25, 1..100).
Outcome list_people(auth::AuthState& state, const text::Json& arguments, std::stop_token stop = {});
// read_person: id.
Outcome read_person(auth::AuthState& state, const text::Json& arguments, std::stop_token stop = {});
// read_brief: no arguments.
Outcome read_brief(auth::AuthState& state, std::stop_token stop = {});
// list_events: days (7, 1..60), a window from now (rt::clock) on; at most
// 50 events.
Outcome list_events(auth::AuthState& state, const text::Json& arguments, std::stop_token stop = {});

}  // namespace ovel::tools
