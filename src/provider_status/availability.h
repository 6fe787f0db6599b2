// The route picker's readiness list: for each of the four routes whether it
// can take a model call now, why not, and which models the founder can pick
// on it. Cheap and read-only: one short request to the local model server,
// the paid providers' readiness and a look at the stored cloud credential;
// nothing is started, installed or renewed, and nothing fails.
#pragma once

#include <chrono>
#include <stop_token>
#include <string_view>
#include <vector>

#include "auth/state.h"
#include "vocabulary/model.h"

namespace ovel::providers {

// The bound on the local server's model list: 3 s for the program; a test
// scales it with ScopedTagsLimit.
std::chrono::milliseconds tags_limit();

class ScopedTagsLimit {
 public:
  explicit ScopedTagsLimit(std::chrono::milliseconds limit);
  ~ScopedTagsLimit();
  ScopedTagsLimit(const ScopedTagsLimit&) = delete;
  ScopedTagsLimit& operator=(const ScopedTagsLimit&) = delete;

 private:
  std::chrono::milliseconds previous_;
};

// Four records, always local, claude, openai, ovel; in local-only mode
// (hosts::local_only) the first three, the cloud relay not being there. `base` is the local
// server's address (ollama_base()); `auth` the sign-in state, or nullptr for
// a caller without one (the cloud relay is then not ready). The paid
// providers are read through providers::STORE.
std::vector<model::Availability> availability(std::string_view base, const auth::AuthState* auth,
                                              std::stop_token stop = {});

}  // namespace ovel::providers
