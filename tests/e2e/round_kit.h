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

// The value under `key` once the program has written it, or none after
// `limit`.
std::optional<std::string> wait_for_setting(store::Store& index, const std::string& key,
                                            std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace ovel::e2e
