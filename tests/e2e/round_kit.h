// What the end-to-end tests of the background round share: a local model
// server that answers each chat by the pass its system prompt belongs to,
// and a wait for a setting the round writes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/store.h"
#include "support/fake_ollama.h"

namespace ovel::e2e {

// Routes /api/chat of `ollama` to one complete answer whose content is
// `content(system)`, `system` being the request's system message ("" when it
// has none).
void answer_by_system_prompt(testkit::FakeOllama& ollama,
                             std::function<std::string(std::string_view system)> content);

// The same, `content(system, user)` also given the request's last user
// message ("" when it has none).
void answer_by_prompt(testkit::FakeOllama& ollama,
                      std::function<std::string(std::string_view system, std::string_view user)> content);

// The value under `key` once the program has written it, or none after
// `limit`.
std::optional<std::string> wait_for_setting(store::Store& index, const std::string& key,
                                            std::chrono::seconds limit = std::chrono::seconds(60));

// A zone of whole hours ("Etc/GMT-5", "Etc/UTC") in which it is now between
// 10:00 and 13:59, so that the morning brief is due whatever the hour of the
// run.
std::string midday_zone();

}  // namespace ovel::e2e
