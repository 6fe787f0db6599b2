// The command table, read from its rows (command_rows.h) into CommandSpec
// records once.
#include "app/command_table.h"

#include <map>
#include <stdexcept>
#include <string>

#include "app/command_rows.h"

namespace ovel::app {
namespace {

// A bad row is a mistake in the program's own data, so it throws logic_error. Callers rely on
// noreturn: the dereference of kind in read_arg is sound because control does not come back from a
// failed check.
[[noreturn]] void bad_row(std::string_view row, std::string_view why) {
  throw std::logic_error("command table: " + std::string(why) + " in row: " + std::string(row));
}

// The key, type and element names in the result are string_views and own nothing, so the row text
// has to stay alive as long as the table does.
ArgSpec read_arg(std::string_view text, std::string_view row) {
  const rows::Arg parsed = rows::read_arg(text);
  if (!parsed.sound) bad_row(row, "argument without a type");
  const auto kind = rows::kind_of(parsed.type);
  if (!kind) bad_row(row, "unknown type " + std::string(parsed.type));
  ArgSpec a;
  a.key = parsed.key;
  a.kind = *kind;
  a.nullable = parsed.nullable;
  switch (*kind) {
    case ArgKind::Text: a.type = "text"; break;
    // Both read as "number" in the type text; kind keeps them apart, so that the dispatcher can
    // take -1 for an Integer and refuse it for a Count.
    case ArgKind::Count:
    case ArgKind::Integer: a.type = "number"; break;
    case ArgKind::Bool: a.type = "true/false"; break;
    case ArgKind::List:
      a.type = "list";
      a.of = *rows::generic(parsed.type, "list<");
      break;
    case ArgKind::Channel:
      a.type = "channel";
      a.of = *rows::generic(parsed.type, "channel<");
      break;
    case ArgKind::Enum:
      a.type = parsed.type;
      a.values = rows::enum_values(parsed.type);
      break;
    case ArgKind::Object: a.type = parsed.type; break;
  }
  return a;
}

std::vector<CommandSpec> parse_table() {
  std::vector<CommandSpec> out;
  rows::each_part(rows::kRows, '\n', [&](std::string_view row) {
    if (row.empty()) return true;
    const rows::Row r = rows::read_row(row);
    if (r.columns != 5) bad_row(row, "expected five columns");
    CommandSpec c;
    c.name = r.name;
    if (!r.args.empty()) rows::each_part(r.args, ';', [&](std::string_view arg) {
      c.args.push_back(read_arg(arg, row));
      return true;
    });
    if (!r.injected.empty()) rows::each_part(r.injected, ',', [&](std::string_view inj) {
      if (inj == "app") c.injected.push_back(Injected::App);
      else if (inj == "auth") c.injected.push_back(Injected::AuthState);
      else if (inj == "index") c.injected.push_back(Injected::Index);
      else bad_row(row, "unknown injection");
      return true;
    });
    // CommandSpec starts out as Async, so an unrecognised word has to be refused here or it would
    // quietly pass as an async command.
    if (r.mode == "sync") c.mode = Mode::Sync;
    else if (r.mode == "async") c.mode = Mode::Async;
    else bad_row(row, "unknown mode");
    if (r.owner != "shell" && !r.owner.starts_with("commands/")) bad_row(row, "unknown owning module");
    c.owner = r.owner;
    // One strict comparison refuses both a swap and a repeat: "brief" after "brief" fails just as
    // "brief" after "calendar" does. Comparing neighbours is enough, since the order carries
    // through the whole list.
    if (!out.empty() && !(out.back().name < c.name)) bad_row(row, "rows out of order or repeated");
    out.push_back(std::move(c));
    return true;
  });
  return out;
}

const std::vector<CommandSpec>& table() {
  // Initialised on first use, and once even when several threads arrive together. If parse_table
  // throws, the static stays unset and the next call parses again. The vector is const, so
  // pointers to its elements stay valid.
  static const std::vector<CommandSpec> t = parse_table();
  return t;
}

}  // namespace

std::span<const CommandSpec> command_table() { return table(); }

const CommandSpec* find_command(std::string_view name) {
  // Select by length first, then compare whole names: the same answer as any
  // exact lookup, and names of an impossible length cost nothing.
  static const auto by_length = [] {
    // Groups pointers into table() by name length, so a lookup of "brief" is compared with the
    // five-letter names alone.
    std::map<std::size_t, std::vector<const CommandSpec*>> m;
    for (const CommandSpec& c : table()) m[c.name.size()].push_back(&c);
    return m;
  }();
  auto it = by_length.find(name.size());
  if (it == by_length.end()) return nullptr;
  for (const CommandSpec* c : it->second)
    if (c->name == name) return c;
  return nullptr;
}

std::string_view injected_name(Injected i) {
  switch (i) {
    case Injected::App: return "application handle";
    case Injected::AuthState: return "AuthState";
    case Injected::Index: return "Index";
  }
  // Reached just for a value outside the enumerators, such as one made by a cast.
  return "";
}

std::string_view kind_name(ArgKind k) {
  switch (k) {
    case ArgKind::Text: return "text";
    case ArgKind::Count: return "count";
    case ArgKind::Integer: return "integer";
    case ArgKind::Bool: return "bool";
    case ArgKind::List: return "list";
    case ArgKind::Object: return "object";
    case ArgKind::Enum: return "enum";
    case ArgKind::Channel: return "channel";
  }
  return "";
}

std::string_view mode_name(Mode m) { return m == Mode::Sync ? "sync" : "async"; }

}  // namespace ovel::app
