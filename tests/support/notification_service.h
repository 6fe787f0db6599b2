// A desktop notification service for tests: a private session bus of the
// test's own (nothing on it is activated) and, unless told otherwise, a
// small org.freedesktop.Notifications on it that records each Notify call
// and sends the signals a click or a close would.
//
// While the object lives DBUS_SESSION_BUS_ADDRESS of this process points at
// the bus; the bus goes with the object, which ends every client's
// connection to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ovel::testkit {

class NotificationService {
 public:
  struct Posted {
    std::uint32_t id = 0;
    std::string app_name;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> hints;  // the string-valued ones
  };

  // `serve` false: the bus alone, with no notification service on it.
  explicit NotificationService(bool serve = true);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  const std::string& bus_address() const;

  // The Notify calls so far, once there are at least `n` (or `limit` passed):
  // a limit for what must come, long enough that a busy machine cannot outlast it.
  std::vector<Posted> wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Broadcasts ActionInvoked(id, action) / NotificationClosed(id, 2).
  void invoke(std::uint32_t id, const std::string& action = "default");
  void close(std::uint32_t id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovel::testkit
