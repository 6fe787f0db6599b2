// ovel-command-table: prints the UI command table as JSON, for the front
// end's tests to check their command wrappers against the program's own
// contract (names, argument keys in reading order, types, "or null").
//
//   {"commands":[{"name":"index_mailbox","mode":"async","injected":["Index"],
//                 "args":[{"key":"limit","type":"number","nullable":true}, ...],
//                 "owner":"commands/index"}, ...]}
//
// A list argument also carries "of" (its element type), a channel its event
// type, and an enumeration its "values". "owner" is the module that binds the
// command's handler.
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/command_table.h"

int main() {
  using nlohmann::ordered_json;
  ordered_json commands = ordered_json::array();
  for (const ovel::app::CommandSpec& c : ovel::app::command_table()) {
    ordered_json row;
    row["name"] = c.name;
    row["mode"] = ovel::app::mode_name(c.mode);
    row["injected"] = ordered_json::array();
    for (auto i : c.injected) row["injected"].push_back(ovel::app::injected_name(i));
    row["args"] = ordered_json::array();
    for (const ovel::app::ArgSpec& a : c.args) {
      ordered_json arg;
      arg["key"] = a.key;
      arg["type"] = a.type;
      arg["nullable"] = a.nullable;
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
  out["commands"] = std::move(commands);
  std::string text = out.dump(1, ' ');
  text += '\n';
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
