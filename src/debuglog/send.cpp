// The logged send (send.h).
#include "debuglog/send.h"

#include <algorithm>
#include <chrono>

#include "debuglog/log.h"
#include "debuglog/place.h"
#include "rt/clock.h"

namespace ovel::debuglog {

// Times one client send and reports it to the debug log whether it was answered or failed, then
// hands the outcome back untouched. The clock is read again before the log call, so logging does
// not count towards the time.
net::Outcome<net::Response> send_logged(const net::Client& client, const net::Request& request,
                                        std::stop_token stop) {
  const auto started = rt::clock().monotonic();
  auto response = client.send(request, std::move(stop));
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(rt::clock().monotonic() - started);
  // Clamped at zero because a negative count would turn into a huge unsigned number.
  const auto ms = static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0));
  if (!response) {
    http(request.method, request.url, std::nullopt, false, ms, describe(response.error()));
  } else {
    http(request.method, request.url, static_cast<std::uint16_t>(response->status()), response->ok(), ms,
         std::nullopt);
  }
  return response;
}

}  // namespace ovel::debuglog
