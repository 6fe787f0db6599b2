// ovel-command-table: prints the UI command table as JSON, for the front
// end's tests to check their command wrappers against the program's own
// contract, and for the page tests' stand-in shell to refuse what the
// program refuses, in the program's words, under the program's policy.
//
//   {"policy": "default-src 'self'; ...",
//    "sentences": {"notFound": "Command {command} not found",
//                  "missingKey": "command {command} missing required key {key}",
//                  "invalidArgs": "invalid args `{key}` for command `{command}`: {why}",
//                  "notAllowed": "Command {command} not allowed by ACL"},
//    "commands": [{"name": "index_mailbox", "mode": "async", "injected": ["Index"],
//                  "args": [{"key": "limit", "kind": "count", "type": "number", "nullable": true,
//                            "why": "expected a count (a whole number, zero or more)"}, ...],
//                  "owner": "commands/index"}, ...]}
//
// "policy" is the policy of every page before its script-src ('self' and
// the hashes of its scripts) is added. In "sentences" each {name} stands for
// the command, the argument key or the reason. An argument's "kind" says how
// the dispatcher reads it (text, count, integer, bool, list, object, enum,
// channel); "type" is the table's word; "why" is the reason the dispatcher
// gives for a value of another kind. A list argument also carries "of" (its
// element type), a channel its event type, and an enumeration its "values".
// "owner" is the module that binds the command's handler.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/command_table.h"
#include "app/config.h"
#include "app/dispatch.h"

int main() {
  namespace app = ovel::app;
  using nlohmann::ordered_json;
  ordered_json commands = ordered_json::array();
  for (const app::CommandSpec& c : app::command_table()) {
    ordered_json row;
    row["name"] = c.name;
    row["mode"] = app::mode_name(c.mode);
    row["injected"] = ordered_json::array();
    for (auto i : c.injected) row["injected"].push_back(app::injected_name(i));
    row["args"] = ordered_json::array();
    for (const app::ArgSpec& a : c.args) {
      ordered_json arg;
      arg["key"] = a.key;
      arg["kind"] = app::kind_name(a.kind);
      arg["type"] = a.type;
      arg["nullable"] = a.nullable;
      arg["why"] = app::mismatch_reason(a);
      if (!a.of.empty()) arg["of"] = a.of;
      if (!a.values.empty()) {
        arg["values"] = ordered_json::array();
        for (auto v : a.values) arg["values"].push_back(v);
      }
      row["args"].push_back(std::move(arg));
    }
    row["owner"] = c.owner;
    commands.push_back(std::move(row));
  }
  ordered_json out;
  out["policy"] = app::kContentSecurityPolicy;
  // The program's own sentence functions, with named holes for the parts.
  out["sentences"] = {
      {"notFound", app::not_found_sentence("{command}")},
      {"missingKey", app::missing_key_sentence("{command}", "{key}")},
      {"invalidArgs", app::invalid_args_sentence("{command}", "{key}", "{why}")},
      {"notAllowed", app::not_allowed_sentence("{command}")},
  };
  out["commands"] = std::move(commands);
  std::string text = out.dump(1, ' ');
  text += '\n';
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
