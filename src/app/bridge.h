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
#include <mutex>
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

  // Gates the application's events by the page's subscriptions.
  Bridge(Application& app, Dispatcher& dispatcher, ShellOperations shell = {});
  ~Bridge();

  // One message from the main frame of the embedded front end, as the page
  // posted it. A message without an id is dropped; every other message is
  // answered exactly once.
  void receive(std::string_view message);

  // A new page replaced the old one (a load or reload): the old page's
  // subscriptions end, and answers and channel messages of its calls that
  // are still under way are dropped, since the new page numbers its calls
  // afresh.
  void page_reset();

 private:
  struct Page;
  Application& app_;
  Dispatcher& dispatcher_;
  ShellOperations shell_;
  std::shared_ptr<Page> page_;
  std::mutex mu_;
};

// Parses the page's message with the strict JSON reader, noting every
// top-level argument key under "args" whose value (or the key itself)
// repeats a field, with the first repeated field's name. Exposed for tests.
struct ParsedMessage {
  Json envelope;  // null when the text is not JSON or nests past the reader's cap
  std::map<std::string, std::string, std::less<>> duplicated_args;  // key of "args" -> repeated field
  std::set<std::string, std::less<>> duplicated_fields;  // envelope keys given twice
};
ParsedMessage parse_message(std::string_view text);

}  // namespace ovel::app
