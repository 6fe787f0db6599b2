// The contract between the web front end and the program: every UI command
// by name, with its argument keys and readers in the order they are read,
// the shared state injected into its handler, whether it answers at once
// (sync) or later (async), and the module that binds its handler.
//
// The table is data: the dispatcher reads arguments from it, the command
// dump tool prints it for the front end's tests, and a subsystem binds a
// handler to a name without restating any of it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace ovel::app {

// How one argument is read from the arguments object.
enum class ArgKind {
  Text,     // a JSON string
  Count,    // a non-negative whole number (the table's "number")
  Integer,  // a whole number that may be negative (a signed span)
  Bool,     // true or false
  List,     // a JSON array; its elements are the handler's to read
  Object,   // a JSON object (a record); its fields are the handler's to read
  Enum,     // a JSON string naming one of a fixed set of values
  Channel,  // a per-call stream handle
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
  // The type as the table writes it: "text", "number", "true/false", "list",
  // "channel", or the record or enumeration name ("MailboxFilter", "Route").
  std::string_view type;
  // The element type of a list or the event type of a channel, else "".
  std::string_view of;
  // "or null": absent and null both mean not given.
  bool nullable = false;
  // The accepted names of an enumeration.
  std::span<const std::string_view> values;
};

enum class Injected { App, AuthState, Index };
enum class Mode { Sync, Async };

struct CommandSpec {
  std::string_view name;
  std::vector<ArgSpec> args;
  std::vector<Injected> injected;  // in the order the handler takes them
  Mode mode = Mode::Async;
  // The module whose binding file binds the handler: "shell" or
  // "commands/<area>" (src/commands/<area>.cpp).
  std::string_view owner;
};

// All 162 commands in table order (by name).
std::span<const CommandSpec> command_table();

// The command of exactly this name (byte for byte), or nullptr.
const CommandSpec* find_command(std::string_view name);

// "text", "count", "integer", "bool", "list", "object", "enum", "channel".
std::string_view kind_name(ArgKind k);

// "application handle", "AuthState", "Index".
std::string_view injected_name(Injected i);
std::string_view mode_name(Mode m);  // "sync" or "async"

}  // namespace ovel::app
