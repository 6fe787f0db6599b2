// Conversations for the tests of the triage run and the triage pass: a
// message and its chain put into an index with plain SQL, the way the mail
// pass and the chain rebuild leave them, and a model server that answers
// each triage request by the conversation it carries.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "support/fake_ollama.h"

namespace ovel::testkit {

// One stored message of a chain. Unset optional columns are NULL.
struct StoredMail {
  std::string id;
  std::string chain_id;
  std::string account = "acct";
  std::string from_email = "ann@partner.example";
  std::optional<std::string> to_emails = "me@founder.example";
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::optional<std::string> snippet;
  std::string received_at = "2026-08-13T09:00:00.000Z";
  std::optional<std::string> noise_class = "human";
  std::optional<std::string> direction = "in";
};

// Writes the message, and its chain (title the first subject, counts and
// last_message_at kept up to date) when the chain has no row yet. Throws on
// a refusal.
void put_mail(store::Store& store, const StoredMail& mail);

// Runs SQL on the store's writer connection (TEMP triggers live there);
// throws on a failure.
void writer_exec(store::Store& store, std::string_view sql);

// The first column of the first row as text, on a reader ("<null>" for
// NULL, "<none>" for no row).
std::string read_text(store::Store& store, std::string_view sql);

// The plan SQLite picks for `sql` (parameters left unbound), one detail line
// of EXPLAIN QUERY PLAN per step, on a reader.
std::string query_plan(store::Store& store, std::string_view sql);

// How the model server answers one conversation.
struct ChatAnswer {
  std::string content = "[]";
  int status = 200;                    // another status answers {"error": content}
  std::string done_reason = "stop";
  std::optional<std::uint64_t> prompt_tokens = 1000;
};

// Routes POST /api/chat of `ollama` to answers keyed by the id of the first
// message header ("--- id: {id} |") of the request's user turn; an id with
// no answer gets "[]". Keeps the keys it was given; set() replaces one.
class ChatByConversation {
 public:
  explicit ChatByConversation(FakeOllama& ollama, std::map<std::string, ChatAnswer> answers = {});
  void set(const std::string& first_message_id, ChatAnswer answer);

 private:
  struct State {
    std::mutex mu;
    std::map<std::string, ChatAnswer> answers;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ovel::testkit
