// Conversations for the triage tests (see conversations.h).
#include "support/index/conversations.h"

#include <stdexcept>

#include "store/sqlite.h"
#include "text/json.h"

namespace ovel::testkit {
namespace {

// Fills and inspects a store for tests and scripts a chat endpoint by conversation. put_mail and
// writer_exec work on the connection held through store.lock(), read_text and query_plan on one
// from store.read(), and all four turn a refusal into an exception, so a broken setup stops the
// test. ChatByConversation shares its answers with the route handler it registers, under a mutex,
// so set() can change them while requests arrive.
template <class... A>
void run(store::Conn& conn, std::string_view sql, const A&... args) {
  if (auto n = conn.run(sql, args...); !n) throw std::runtime_error(std::string(sql) + ": " + n.error());
}

}  // namespace

void put_mail(store::Store& store, const StoredMail& m) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  store::Conn& conn = guard->conn();
  // Numbered parameters are reused: ?3 fills both thread_id and chain_id, and ?7 both received_at
  // and first_seen_at. A new column must keep the numbers in step with the argument order.
  run(conn,
      "INSERT INTO messages (id, account, thread_id, chain_id, subject, from_email, to_emails, received_at, snippet, "
      "body, first_seen_at, noise_class, direction) VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?7, ?10, ?11)",
      m.id, m.account, m.chain_id, m.subject, m.from_email, m.to_emails, m.received_at, m.snippet, m.body,
      m.noise_class, m.direction);
  // The first message creates the chain; later ones raise the count and may move last_message_at
  // forward, leaving title and first_message_at alone. Messages at 09:00 and then 08:00 give a
  // count of 2 and a last time of 09:00. max compares text, so timestamps must share one format.
  run(conn,
      "INSERT INTO chains (id, account, key, title, message_count, first_message_at, last_message_at) "
      "VALUES (?1, ?2, ?1, ?3, 1, ?4, ?4) ON CONFLICT(id) DO UPDATE SET message_count = message_count + 1, "
      "last_message_at = max(last_message_at, excluded.last_message_at)",
      m.chain_id, m.account, m.subject, m.received_at);
}

void writer_exec(store::Store& store, std::string_view sql) {
  auto guard = store.lock();
  if (!guard) throw std::runtime_error(guard.error());
  if (auto s = guard->conn().exec(sql); !s) throw std::runtime_error(std::string(sql) + ": " + s.error());
}

std::string read_text(store::Store& store, std::string_view sql) {
  auto held = store.read();
  if (!held) throw std::runtime_error(held.error());
  auto st = held->conn().prepare(sql);
  if (!st) throw std::runtime_error(st.error());
  auto row = st->step();
  if (!row) throw std::runtime_error(row.error());
  // A failed step was handled above; this is a successful step that found no row.
  if (!*row) return "<none>";
  return st->text(0).value_or("<null>");
}

std::string query_plan(store::Store& store, std::string_view sql) {
  auto held = store.read();
  if (!held) throw std::runtime_error(held.error());
  auto st = held->conn().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  if (!st) throw std::runtime_error(st.error());
  std::string out;
  // Column 3 of EXPLAIN QUERY PLAN is the readable detail, after id, parent and an unused column.
  auto walked = st->rows([&](const store::Stmt& row) { out += row.text(3).value_or("") + "\n"; });
  if (!walked) throw std::runtime_error(walked.error());
  return out;
}

ChatByConversation::ChatByConversation(FakeOllama& ollama, std::map<std::string, ChatAnswer> answers)
    : state_(std::make_shared<State>()) {
  state_->answers = std::move(answers);
  // The handler holds its own shared pointer to the state, so it stays valid after this object is
  // destroyed.
  ollama.http().route("POST", "/api/chat", [state = state_](const httplib::Request& req, httplib::Response& res) {
    const auto body = text::parse_json(req.body);
    std::string first;
    if (body && body->is_object() && (*body)["messages"].is_array()) {
      for (const auto& m : (*body)["messages"]) {
        if (m.value("role", "") != "user") continue;
        const std::string content = m.value("content", "");
        const auto at = content.find("\n--- id: ");
        if (at != std::string::npos) {
          // The marker is 9 characters long, counting its newline. In "x\n--- id: m1 | ..." it
          // starts at 1, so the id starts at 10 and ends before " |" at 12, giving "m1". A later
          // user message with a header replaces the id found earlier.
          const auto from = at + 9;
          first = content.substr(from, content.find(" |", from) - from);
        }
      }
    }
    // Stays at its defaults, status 200 and content "[]", when the id has no entry.
    ChatAnswer answer;
    {
      std::lock_guard lock(state->mu);
      // Copied under the lock, so the reply is built without holding up set() or other requests.
      if (auto it = state->answers.find(first); it != state->answers.end()) answer = it->second;
    }
    const std::string model = body && body->is_object() ? body->value("model", "") : "";
    if (answer.status != 200) {
      res.status = answer.status;
      res.set_content(text::dump_json(text::Json{{"error", answer.content}}), "application/json");
      return;
    }
    text::Json out = {{"model", model},
                      {"created_at", "2026-08-14T09:30:00Z"},
                      {"message", {{"role", "assistant"}, {"content", answer.content}}},
                      {"done", true},
                      {"done_reason", answer.done_reason},
                      {"eval_count", 20}};
    // Left out entirely when unset, so a test can send a reply without a prompt count.
    if (answer.prompt_tokens) out["prompt_eval_count"] = *answer.prompt_tokens;
    res.status = 200;
    res.set_content(text::dump_json(out), "application/json");
  });
}

void ChatByConversation::set(const std::string& first_message_id, ChatAnswer answer) {
  std::lock_guard lock(state_->mu);
  // Adds the id if it is new; a request that has already copied its answer keeps the old one.
  state_->answers[first_message_id] = std::move(answer);
}

}  // namespace ovel::testkit
