#include "mcp/session.h"

#include <map>
#include <mutex>
#include <shared_mutex>

#include <openssl/crypto.h>

#include "text/codec.h"

namespace ovel::mcp {
namespace {

struct Registry {
  std::shared_mutex mu;
  std::map<std::string, Session, std::less<>> sessions;
};
Registry& SESSIONS() {
  static Registry r;
  return r;
}

// Equal texts, compared in a time that depends on their lengths alone (a
// token's length is no secret: every one is 36 characters).
bool same_token(std::string_view held, std::string_view given) {
  return held.size() == given.size() && CRYPTO_memcmp(held.data(), given.data(), held.size()) == 0;
}

}  // namespace

Unregister::~Unregister() {
  if (!active_) return;
  std::unique_lock lock(SESSIONS().mu);
  SESSIONS().sessions.erase(token_);
}

Registered register_session(Session session) {
  std::string token = text::new_id();
  {
    std::unique_lock lock(SESSIONS().mu);
    SESSIONS().sessions.insert_or_assign(token, std::move(session));
  }
  return Registered{token, Unregister(token)};
}

std::optional<Session> session_for(std::string_view token) {
  // Every token held is compared with every byte of the one given, so that
  // how long a refusal takes says nothing of how much of a token was right;
  // only how many sessions there are shows.
  std::shared_lock lock(SESSIONS().mu);
  const Session* found = nullptr;
  for (const auto& [held, session] : SESSIONS().sessions)
    if (same_token(held, token)) found = &session;
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace ovel::mcp
