#include "mcp/session.h"

#include <map>
#include <mutex>
#include <shared_mutex>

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
  std::shared_lock lock(SESSIONS().mu);
  auto it = SESSIONS().sessions.find(token);
  if (it == SESSIONS().sessions.end()) return std::nullopt;
  return it->second;
}

}  // namespace ovel::mcp
