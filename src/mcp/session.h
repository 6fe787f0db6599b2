// What one command-line turn lets its tools use over MCP, registered under a
// fresh random bearer token for as long as the turn runs. Process-wide and
// in memory only; the server copies a session out for each request.
//
//   auto [token, guard] = mcp::register_session(mcp::Session{...});
//   ... the tool is started with the token ...
//   // the guard's drop, however the turn ends, forgets the session
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agents/agent.h"

namespace ovel::mcp {

struct Session {
  std::string account;
  std::vector<std::string> scopes;
  std::vector<std::string> founder_words;
  std::optional<std::string> agent_id;
  std::optional<std::filesystem::path> folder;
  agents::Tier tier = agents::Tier::pipeline;
};

// Removes the session under its token when dropped.
class Unregister {
 public:
  explicit Unregister(std::string token) : token_(std::move(token)) {}
  Unregister(Unregister&& other) noexcept : token_(std::move(other.token_)), active_(other.active_) {
    other.active_ = false;
  }
  Unregister& operator=(Unregister&&) = delete;
  Unregister(const Unregister&) = delete;
  ~Unregister();

 private:
  std::string token_;
  bool active_ = true;
};

struct Registered {
  std::string token;  // 36 characters, a fresh random id
  Unregister guard;
};

// (`register` itself is a keyword.)
[[nodiscard]] Registered register_session(Session session);

// A copy of the session under exactly that token; none for any other text.
std::optional<Session> session_for(std::string_view token);

}  // namespace ovel::mcp
