// The task assignee's reader and writer: an object tagged by `kind`, which
// the record table cannot say, since which members count depends on the tag.
#include "vocabulary/cloud_tasks.h"

#include <array>

namespace ovel::cloud {

namespace {

// Reads a task's assignee from a tagged object or a positional array, and writes the object form
// only. Reader and writer share the order of kKinds: index 0 is the founder and index 1 an agent,
// so the entries cannot be swapped without changing the index tests. Failures inside either form
// pass through failed(), which puts the record's name on them.
constexpr std::string_view kName = "TaskAssignee";
constexpr std::array<std::string_view, 2> kKinds = {"me", "agent"};

text::Read<TaskAssignee> failed(text::ReadFailure f, std::string_view segment = {}) {
  // A segment is given when a member's value did not read; a missing member is already named by
  // its message.
  if (!segment.empty()) f.path.emplace_back(segment);
  f.record = kName;
  return std::unexpected(std::move(f));
}

}  // namespace

text::Read<TaskAssignee> json_read(const text::Json& v, text::Tag<TaskAssignee>) {
  if (v.is_object()) {
    auto tag = v.find("kind");
    if (tag == v.end()) return failed(text::msg::missing_field("kind"));
    auto kind = text::read_variant(*tag, kKinds);
    if (!kind) return failed(std::move(kind.error()), "kind");
    // Returns before agent_id is looked at, so {"kind":"me","agent_id":"x"} reads as the founder's
    // own task.
    if (*kind == 0) return TaskAssignee::me();
    auto id = v.find("agent_id");
    if (id == v.end()) return failed(text::msg::missing_field("agent_id"));
    auto agent = text::read_value<std::string>(*id);
    if (!agent) return failed(std::move(agent.error()), "agent_id");
    return TaskAssignee::agent(std::move(*agent));
  }
  // The positional form: the tag, then the variant's members in order.
  if (v.is_array() && !v.empty()) {
    auto kind = text::read_variant(v[0], kKinds);
    if (!kind) return failed(std::move(kind.error()), "kind");
    const std::size_t members = *kind == 0 ? 0 : 1;
    // Unlike the object form, extra members are refused here: ["me","x"] fails with length 1, as
    // the tag is not counted.
    if (v.size() != members + 1)
      return failed(text::msg::invalid_length(
          v.size() - 1, fmt::format("variant `{}` with {} elements", kKinds[*kind], members)));
    if (*kind == 0) return TaskAssignee::me();
    auto agent = text::read_value<std::string>(v[1]);
    if (!agent) return failed(std::move(agent.error()), "agent_id");
    return TaskAssignee::agent(std::move(*agent));
  }
  // Only the empty array gets this far.
  if (v.is_array()) return failed(text::msg::invalid_length(0, "a tag and its members"));
  return std::unexpected(text::msg::invalid_type(v, "internally tagged enum TaskAssignee"));
}

text::Json json_write(const TaskAssignee& a) {
  text::Json out = text::Json::object();
  out["kind"] = std::string(a.is_me() ? kKinds[0] : kKinds[1]);
  // The id is written exactly when the kind is "agent", since is_me() tests the same optional; an
  // empty id still means an agent.
  if (a.agent_id) out["agent_id"] = *a.agent_id;
  return out;
}

}  // namespace ovel::cloud
