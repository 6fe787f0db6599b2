// The founder's chat threads with an agent, and their transcripts.
//
// The chat view saves a whole conversation after each exchange: the thread
// row is kept (its title and creation time as first saved, so the list stays
// recognisable between visits) and the transcript is replaced whole, in one
// transaction, so that a list or a load never sees a save half done and a
// failed save leaves the previous transcript. Turn order is row order, not
// time: every turn of one save carries the same instant.
//
// Threads stay when their agent is archived: they are the founder's to read.
// Nothing here leaves this machine.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/id.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::store {

using text::AccountId;

struct ChatThread {
  std::string id;  // chosen by the front end
  std::string account;
  std::string agent_id;
  std::string title;
  std::string created_at;
  std::string updated_at;
  std::int64_t turns = 0;  // the stored turns when listed; never stored, ignored on save

  friend bool operator==(const ChatThread&, const ChatThread&) = default;
};

constexpr auto json_shape(text::Tag<ChatThread>) {
  using R = ChatThread;
  return text::shape<R>("ChatThread",                          //
                        text::member("id", &R::id),             //
                        text::member("account", &R::account),   //
                        text::member("agentId", &R::agent_id),  //
                        text::member("title", &R::title),       //
                        text::member("createdAt", &R::created_at),  //
                        text::member("updatedAt", &R::updated_at),  //
                        text::member("turns", &R::turns).or_default());
}

// One turn. `tools` and `proposals` are JSON carried as text and stored as
// given: a transcript is free text by nature. There is no time field; the
// store stamps each row with its save and never reads it back.
struct ChatTurn {
  std::string role;  // as the front end names the speaker
  std::string text;
  std::optional<std::string> model;
  std::optional<std::int64_t> ms;
  std::optional<std::string> tools;
  std::optional<std::string> proposals;
  bool error = false;
  bool stopped = false;

  friend bool operator==(const ChatTurn&, const ChatTurn&) = default;
};

constexpr auto json_shape(text::Tag<ChatTurn>) {
  using R = ChatTurn;
  return text::shape<R>("ChatTurn",                              //
                        text::member("role", &R::role),           //
                        text::member("text", &R::text),           //
                        text::member("model", &R::model),         //
                        text::member("ms", &R::ms),               //
                        text::member("tools", &R::tools),         //
                        text::member("proposals", &R::proposals),  //
                        text::member("error", &R::error),         //
                        text::member("stopped", &R::stopped));
}

// Saves the thread and replaces its transcript with `turns`, in list order,
// in one transaction stamped `at`. A new thread takes the record's account,
// agent, title and createdAt; an existing one keeps its own and only its
// updated_at moves to `at`. The record's updatedAt and turns are not used.
// On failure nothing changes and SQLite's text comes back.
[[nodiscard]] Status put_chat_thread(Store& store, const ChatThread& thread, std::span<const ChatTurn> turns,
                                     std::string_view at);

// The account's threads with that agent, the most recently saved first, each
// with its number of stored turns.
[[nodiscard]] Result<std::vector<ChatThread>> chat_threads(Store& store, const AccountId& account,
                                                           std::string_view agent_id);

// The thread's turns in the order last saved; empty for an unknown thread.
[[nodiscard]] Result<std::vector<ChatTurn>> chat_turns(Store& store, std::string_view thread_id);

// Deletes the thread and its turns in one transaction; an unknown id is no
// error.
[[nodiscard]] Status delete_chat_thread(Store& store, std::string_view thread_id);

}  // namespace ovel::store
