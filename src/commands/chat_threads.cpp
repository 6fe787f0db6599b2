// Handlers of chat_threads, chat_turns, chat_save and chat_delete: one store
// call each. A save writes the thread and its whole transcript in one
// transaction stamped with the current instant; nothing here leaves the
// machine.
#include "commands/chat_threads.h"

#include <string>
#include <vector>

#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "store/assistant/chats.h"

// Reads each command's arguments into a struct and passes them to a single store function, run
// through on_index, which supplies the store. The ArgRead specialisations decode a thread and a
// list of turns from JSON, and must precede ChatSave, whose kArgs names both types. The handlers
// keep no state between calls, so whatever lasts is in the store.
template <>
struct ovel::app::ArgRead<ovel::store::ChatThread>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::store::ChatThread>> {};
template <>
struct ovel::app::ArgRead<std::vector<ovel::store::ChatTurn>>
    : ovel::commands::ReadWith<&ovel::text::from_json<std::vector<ovel::store::ChatTurn>>> {};

namespace ovel::commands::chat_threads {
namespace {

using app::Call;

struct ChatThreads {
  static constexpr std::string_view kCommand = "chat_threads";
  std::string account;
  std::string agent_id;
  static constexpr auto kArgs =
      app::args(app::arg<"account">(&ChatThreads::account), app::arg<"agentId">(&ChatThreads::agent_id));
};

struct ChatTurns {
  static constexpr std::string_view kCommand = "chat_turns";
  std::string thread_id;
  static constexpr auto kArgs = app::args(app::arg<"threadId">(&ChatTurns::thread_id));
};

struct ChatSave {
  static constexpr std::string_view kCommand = "chat_save";
  store::ChatThread thread;
  // Must hold the full transcript, not just the new turns, because a save writes the thread as a
  // whole.
  std::vector<store::ChatTurn> turns;
  static constexpr auto kArgs = app::args(app::arg<"thread">(&ChatSave::thread), app::arg<"turns">(&ChatSave::turns));
};

struct ChatDelete {
  static constexpr std::string_view kCommand = "chat_delete";
  std::string thread_id;
  static constexpr auto kArgs = app::args(app::arg<"threadId">(&ChatDelete::thread_id));
};

}  // namespace

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/chat_threads"> area(dispatcher);

  area.bind<ChatThreads>([](Call& call, ChatThreads& a) {
    return on_index(call, [&](store::Store& s) {
      // The account arrives as a plain string and becomes an AccountId only here, at the store's
      // boundary.
      return app::answer(store::chat_threads(s, text::AccountId(a.account), a.agent_id));
    });
  });
  area.bind<ChatTurns>([](Call& call, ChatTurns& a) {
    return on_index(call, [&](store::Store& s) { return app::answer(store::chat_turns(s, a.thread_id)); });
  });
  area.bind<ChatSave>([](Call& call, ChatSave& a) {
    // The inner lambda captures the arguments by reference, so it must not outlive this handler's
    // call.
    return on_index(call, [&](store::Store& s) {
      return app::answer(store::put_chat_thread(s, a.thread, a.turns, store::now_iso()));
    });
  });
  area.bind<ChatDelete>([](Call& call, ChatDelete& a) {
    // Nothing here checks that the thread exists; the answer for an unknown id is whatever
    // delete_chat_thread gives.
    return on_index(call, [&](store::Store& s) { return app::answer(store::delete_chat_thread(s, a.thread_id)); });
  });
}

}  // namespace ovel::commands::chat_threads
