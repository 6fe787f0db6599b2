/*
 * Replaces the fake model server's chat route with a caller's function, polls the index for a
 * setting, and picks a time zone where it is about noon. A test installs the route before it
 * starts the program, then waits on the settings that the program writes from its own process.
 */
#include "round_kit.h"

#include <thread>

#include <date/date.h>
#include <fmt/format.h>

#include "store/settings.h"
#include "text/json.h"

namespace ovel::e2e {

void answer_by_prompt(testkit::FakeOllama& ollama,
                      std::function<std::string(std::string_view system, std::string_view user)> content) {
  ollama.http().route("POST", "/api/chat", [content = std::move(content)](const httplib::Request& req,
                                                                           httplib::Response& res) {
    const auto body = text::parse_json(req.body);
    std::string system, user;
    // A body that does not parse or has no message list still gets a complete answer, with
    // `content` called on two empty strings.
    if (body && body->is_object() && (*body)["messages"].is_array()) {
      for (const auto& m : (*body)["messages"]) {
        if (m.value("role", "") == "system") system = m.value("content", "");
        if (m.value("role", "") == "user") user = m.value("content", "");
      }
    }
    const text::Json out = {{"model", body && body->is_object() ? body->value("model", "") : ""},
                            {"created_at", "2026-08-14T09:30:00Z"},
                            {"message", {{"role", "assistant"}, {"content", content(system, user)}}},
                            {"done", true},
                            {"done_reason", "stop"},
                            {"prompt_eval_count", 500},
                            {"eval_count", 20}};
    res.status = 200;
    res.set_content(text::dump_json(out), "application/json");
  });
}

void answer_by_system_prompt(testkit::FakeOllama& ollama,
                             std::function<std::string(std::string_view system)> content) {
  // The callback is moved into the route's closure, since it is called long after this function
  // has returned.
  answer_by_prompt(ollama, [content = std::move(content)](std::string_view system, std::string_view) {
    return content(system);
  });
}

std::optional<std::string> wait_for_setting(store::Store& index, const std::string& key, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto v = store::sync_get(index, key);
    // A failed read and a key not yet written are both retried. Whatever value is found first is
    // returned, so one left by an earlier run would end the wait at once.
    if (v && *v) return *v;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::string midday_zone() {
  const auto now = std::chrono::system_clock::now();
  const auto hour = std::chrono::floor<std::chrono::hours>(now - std::chrono::floor<date::days>(now)).count();
  // Brings the local hour to 12: at 09 UTC the offset is 3, giving Etc/GMT-3; at 23 UTC it is 13,
  // which becomes -11, giving Etc/GMT+11. Offsets stay within -11 to 12.
  int offset = static_cast<int>((12 - hour + 24) % 24);
  if (offset > 12) offset -= 24;
  // Etc/GMT names count the other way round: Etc/GMT-5 is five hours ahead.
  return offset == 0 ? "Etc/UTC" : fmt::format("Etc/GMT{:+}", -offset);
}

}  // namespace ovel::e2e
