// The argument table of every tool, one row per argument in the order the
// arguments are written; `required` arrays follow that order.
#include "tools/schemas.h"

#include <array>

namespace ovel::tools {

namespace {

// Holds the arguments of all tools in one flat table and builds a tool's JSON schema from it on
// request. Each row names its tool, so parameters picks out the rows whose tool matches and turns
// each into a property, with an entry in the required list where marked. The table is constant and
// every call builds a new object, so callers can change what they get without affecting each
// other.
struct Arg {
  std::string_view tool;
  std::string_view name;
  std::string_view type;
  std::array<std::string_view, 4> choices;  // all empty: no enum; unused places empty
  bool required;
  std::string_view description;  // empty: no description key
};

// The JSON Schema type names, shortened to keep the rows below readable.
constexpr std::string_view S = "string";
constexpr std::string_view I = "integer";
constexpr std::string_view B = "boolean";

// A tool and argument pair must appear only once: a second row would overwrite the property and
// could list the name twice under required. The defaults named in the descriptions are only text;
// for list_mail, list_chains and history_with the real values, 10, 15 and 15, are set in the
// handlers, so change both together.
const Arg kArgs[] = {
    {"list_mail", "unread_only", B, {}, false, "Only unread."},
    {"list_mail", "limit", I, {}, false, "Max messages. Default 10."},
    {"list_mail", "preview", B, {}, false, "Include the start of each body."},
    {"read_mail", "id", S, {}, true, ""},
    {"search_mail", "query", S, {}, true, ""},
    {"list_chains", "limit", I, {}, false, "Max conversations. Default 15."},
    {"read_chain", "id", S, {}, true, ""},
    {"history_with", "email", S, {}, true, "Their address."},
    {"history_with", "limit", I, {}, false, "Max messages. Default 15."},
    {"read_memory", "path", S, {}, false,
     "A fact path (`people/priya`), a namespace (`people`), or omit for everything you know."},
    {"remember", "namespace", S, {"you", "people", "areas", "preferences"}, true,
     "you = about the founder; people = someone they know; areas = a part of their work; preferences = how "
     "they like things done."},
    {"remember", "path", S, {}, true, "A short name for what this is about, e.g. `Priya` or `email-tone`."},
    {"remember", "summary", S, {}, true, "One line, the fact itself, e.g. `Priya is a co-founder`."},
    {"remember", "detail", S, {}, false,
     "Optional. The fact plus the situation it was said in, e.g. `co-founder; said while explaining a PKR 180k "
     "transfer`."},
    {"remember", "quote", S, {}, false,
     "The founder's own words that state this, copied exactly. Required unless you are answering a gap."},
    {"remember", "gap_id", S, {}, false, "The id of a gap the founder just answered, if this is that answer."},
    {"list_tasks", "state", S, {"todo", "doing", "done"}, false, "Only tasks in this state."},
    {"list_tasks", "limit", I, {}, false, "Max tasks. Default 25."},
    {"read_task", "id", S, {}, true, ""},
    {"create_task", "title", S, {}, true, "The next physical, visible action. Not `Follow up with Marta`."},
    {"create_task", "description", S, {}, false, "What it actually means."},
    {"create_task", "priority", S, {"low", "normal", "high"}, false, "Default normal."},
    {"create_task", "due_date", S, {}, false, "A day, YYYY-MM-DD."},
    {"update_task", "id", S, {}, true, ""},
    {"update_task", "state", S, {"todo", "doing", "done"}, false, ""},
    {"update_task", "priority", S, {"low", "normal", "high"}, false, ""},
    {"update_task", "due_date", S, {}, false, "A day, YYYY-MM-DD."},
    {"list_people", "limit", I, {}, false, "Max people. Default 25."},
    {"read_person", "id", S, {}, true, ""},
    {"list_events", "days", I, {}, false, "How far ahead. Default 7."},
    {"search_web", "query", S, {}, true, "What you want to know."},
    {"fetch_url", "url", S, {}, true, "An http or https URL."},
    {"list_files", "subfolder", S, {}, false, "Only inside this folder."},
    {"read_file", "path", S, {}, true, "Relative to the attached folder."},
    {"write_doc", "name", S, {}, true, "Filename, e.g. chase-invoice.md"},
    {"write_doc", "content", S, {}, true, ""},
    {"read_doc", "name", S, {}, true, ""},
    {"ask_claude", "question", S, {}, true, "Everything Claude needs. It cannot see this conversation."},
    {"create_agent", "name", S, {}, true, "Short, e.g. `Invoice chaser`."},
    {"create_agent", "remit", S, {}, true, "What it is for, in one sentence."},
    {"create_agent", "prompt", S, {}, true, "Its instructions. Be specific."},
    {"create_agent", "tier", S, {"corpus", "reach", "pipeline"}, true,
     "corpus = mail only. pipeline = mail and the attached folder. Choose the lowest that works."},
};

}  // namespace

nlohmann::json parameters(std::string_view name) {
  // Both start as an explicit object and array, because a default json value is null and a tool
  // without arguments would then show null properties instead of {}.
  nlohmann::json properties = nlohmann::json::object();
  nlohmann::json required = nlohmann::json::array();
  // Scans the whole table instead of stopping after the first match, so a tool's rows need not
  // stand together. A name that matches no row leaves both containers empty.
  for (const Arg& a : kArgs) {
    if (a.tool != name) continue;
    nlohmann::json p = {{"type", std::string(a.type)}};
    if (!a.choices[0].empty()) {
      nlohmann::json choices = nlohmann::json::array();
      for (std::string_view c : a.choices)
        if (!c.empty()) choices.push_back(std::string(c));
      p["enum"] = std::move(choices);
    }
    if (!a.description.empty()) p["description"] = std::string(a.description);
    properties[std::string(a.name)] = std::move(p);
    // For create_task this collects just title; for remember it gives namespace, path and summary,
    // in table order.
    if (a.required) required.push_back(std::string(a.name));
  }
  nlohmann::json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // Left out when empty, so list_mail, whose three arguments are all optional, gets only type and
  // properties.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

}  // namespace ovel::tools
