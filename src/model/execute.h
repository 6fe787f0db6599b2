// One-shot model calls: one Request on one Route, one Completion or one
// ModelError back. Every pass and command that asks a model one question
// goes through execute():
//
//   model::Request r{.prompt = text, .system = kSystem, .model = resolved};
//   auto answer = model::execute(r, model::Route::local, base, nullptr, stop);
//   if (!answer) return declined(answer.error().message);
//
// The local route wakes the local model server and makes one chat call to
// it; the cloud relay posts one message to the cloud's chat endpoint with the
// founder's bearer token and collects the streamed answer; the paid routes
// go to model::paid. Nothing is retried and no other route or model is tried:
// what a failure means for the work is the caller's to decide.
//
// Each finished call is written to the debug log as one `ai` row (the
// prompt only, never the system prompt or the relay's token). A call
// abandoned through its stop token ends soon, writes no row, and its result
// is not meant to be read.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "vocabulary/model.h"

namespace ovel::model {

using Answer = std::expected<Completion, ModelError>;

// The signed-in session the cloud relay sends for: where its bearer token
// comes from. The refusal says why there is none; `not_signed_in` when
// signing in is the remedy (the relay is then Unavailable), else the relay
// fails with its sentence.
struct Session {
  struct Refusal {
    bool not_signed_in = true;
    std::string message;
  };
  std::function<std::expected<std::string, Refusal>(std::stop_token)> access_token;
};

// The local route's limit on one chat call, from connecting until the whole
// reply is in. 180 s for the program; a test scales it with ScopedLocalLimit.
std::chrono::milliseconds local_limit();

class ScopedLocalLimit {
 public:
  explicit ScopedLocalLimit(std::chrono::milliseconds limit);
  ~ScopedLocalLimit();
  ScopedLocalLimit(const ScopedLocalLimit&) = delete;
  ScopedLocalLimit& operator=(const ScopedLocalLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// Runs `request` on `route`. `base` is the local server's address as
// ollama_base() gives it (used by the local route only); `session` is the
// sign-in the relay needs, or nullptr for a caller without one (the relay is
// then Unavailable and sends nothing). The completion's `ms` is the whole
// call, waking the server included.
[[nodiscard]] Answer execute(const Request& request, Route route, std::string_view base, const Session* session,
                             std::stop_token stop = {});

}  // namespace ovel::model
