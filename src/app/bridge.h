// The page side of dispatch: one message from the front end in, answers,
// channel messages and events out, all on the Outbox's one ordered path.
//
// Protocol (JSON text both ways):
//   page -> program  {"id": <any JSON value>, "cmd": "<name>", "args": {...}}
//                    a channel argument is {"channel": <id>}, an id the page
//                    chose for that call's stream
//   program -> page  {"id": ..., "ok": <value>}     a call that succeeded
//                    {"id": ..., "err": <value>}    a sentence, or {"kind","message"}
//                    {"channel": <id>, "message": <value>}   before the answer
//                    {"event": "ovel://...", "payload": <value>}
//
// Own commands go to the dispatcher; "plugin:" names are admitted only as
// the window capability grants them and then go to the shell's operations.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/dispatch.h"

namespace ovel::app {

class Bridge {
 public:
  // A granted shell operation ("plugin:window|start_dragging"): calls
  // `reply` once (now or later) and answers true, or answers false when the
  // shell does not offer the operation.
  using ShellOperations =
      std::function<bool(std::string_view operation, const Json& args, std::function<void(Answer)> reply)>;

  Bridge(Dispatcher& dispatcher, std::shared_ptr<Outbox> outbox, ShellOperations shell = {});

  // One message from the main frame of the embedded front end, as the page
  // posted it. A message without an id is dropped; every other message is
  // answered exactly once.
  void receive(std::string_view message);

 private:
  void answer(const Json& id, Answer a);
  Dispatcher& dispatcher_;
  std::shared_ptr<Outbox> outbox_;
  ShellOperations shell_;
  std::atomic<std::uint64_t> next_listener_{1};
};

// Parses the page's message, noting every top-level argument key under
// "args" whose value (or the key itself) repeats a field. Exposed for tests.
struct ParsedMessage {
  Json envelope;                                       // discarded (null) when the text is not JSON
  std::set<std::string, std::less<>> duplicated_args;  // keys of "args"
  std::set<std::string, std::less<>> duplicated_fields;  // envelope keys given twice
};
ParsedMessage parse_message(std::string_view text);

}  // namespace ovel::app
