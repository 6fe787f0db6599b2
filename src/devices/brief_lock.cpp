// The day's brief lock (brief_lock.h).
#include "devices/brief_lock.h"

#include <fmt/format.h>

#include <chrono>

#include "devices/registration.h"
#include "devices/sentences.h"
#include "store/settings.h"

namespace ovel::devices {
namespace {

// The digits at the front of `text`, at least `least` and at most `most`,
// taken off it; none when there are too few.
std::optional<unsigned> take_number(std::string_view& text, std::size_t least, std::size_t most) {
  // Reads greedily and changes `text` only on success. With at most 4 digits, "2026-02-03" gives
  // 2026 and leaves "-02-03", while "20260-02-03" leaves "0-02-03", on which take_dash then fails.
  // The callers' small `most` also keeps the value from overflowing.
  std::size_t n = 0;
  unsigned value = 0;
  while (n < text.size() && n < most && text[n] >= '0' && text[n] <= '9') value = value * 10 + (text[n++] - '0');
  if (n < least) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

bool take_dash(std::string_view& text) {
  if (!text.starts_with('-')) return false;
  text.remove_prefix(1);
  return true;
}

CloudResult<ApiAnswer> send_with_id(auth::AuthState& state, std::string_view path, const std::string& id,
                                    std::stop_token stop) {
  return send(state, "POST", path, text::Json{{"device_id", id}}, stop);
}

cloud::CloudError unreadable_lock(const std::string& why) {
  return cloud::CloudError::other(fmt::format(fmt::runtime(sentence::kUnreadableLock), why));
}

cloud::CloudError not_a_date(std::string_view date) {
  return cloud::CloudError::other(fmt::format(fmt::runtime(sentence::kNotADate), date));
}

}  // namespace

bool is_date(std::string_view text) {
  const auto year = take_number(text, 1, 4);
  if (!year || !take_dash(text)) return false;
  const auto month = take_number(text, 1, 2);
  if (!month || !take_dash(text)) return false;
  const auto day = take_number(text, 1, 2);
  if (!day || !text.empty()) return false;
  // The digits alone do not make a date: ok() also checks the month and its length, so 2024-02-29
  // passes while 2026-02-29 and 2026-13-01 fail.
  return std::chrono::year_month_day(std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                     std::chrono::day(*day))
      .ok();
}

CloudResult<ApiAnswer> lock_request(auth::AuthState& state, store::Store& store, std::string_view path,
                                    std::stop_token stop) {
  auto id = device_id(state, store, stop);
  if (!id) return std::unexpected(std::move(id.error()));
  auto answer = send_with_id(state, path, *id, stop);
  // A failed send returns here too, and has to be tested first because there is then no status to
  // read. Only 404 and 410 go on to the new registration.
  if (!answer || (answer->status != 404 && answer->status != 410)) return answer;

  // The service no longer knows this device. Clearing the id first means a
  // registration that fails here still leads to a new one next time.
  (void)store::sync_set(store, kDeviceIdKey, "", stop);
  auto device = register_device(state, store, stop);
  if (!device) return std::unexpected(std::move(device.error()));
  // The id comes straight from the registration's answer, not from the store. There is no loop, so
  // a second 404 or 410 goes to the caller like any other status.
  return send_with_id(state, path, device->id, stop);
}

CloudResult<LockOutcome> read_lock_answer(std::uint16_t status, std::string_view body) {
  // A 409 is let through with 200 because its body is read for the lock as well, which tells the
  // caller who holds the day.
  if (status != 200 && status != 409) return std::unexpected(cloud::classify(status, body));
  auto answer = text::read_json<LockAnswer>(body);
  if (!answer) return std::unexpected(unreadable_lock(answer.error()));
  using Kind = LockOutcome::Kind;
  Kind kind = Kind::Held;
  // Done is tested first, so it wins even over a 200 with `acquired` true. An empty optional
  // compares unequal to false, so a 200 without `acquired` is Acquired; a 409 stays Held even if
  // it says true.
  if (answer->lock.state == "done") kind = Kind::Done;
  else if (status == 200 && answer->acquired != false) kind = Kind::Acquired;
  return LockOutcome{kind, std::move(answer->lock)};
}

CloudResult<LockOutcome> acquire_brief_lock(auth::AuthState& state, store::Store& store, std::string_view date,
                                            std::stop_token stop) {
  // The date becomes part of the URL path, so the check must come before the path is built; it
  // keeps out slashes and question marks. The text is used as written: "2026-2-3" passes and is
  // not padded.
  if (!is_date(date)) return std::unexpected(not_a_date(date));
  auto answer = lock_request(state, store, fmt::format("/v1/brief-lock/{}", date), stop);
  if (!answer) return std::unexpected(std::move(answer.error()));
  return read_lock_answer(answer->status, answer->body);
}

CloudResult<LockAnswer> complete_brief_lock(auth::AuthState& state, store::Store& store, std::string_view date,
                                            std::stop_token stop) {
  if (!is_date(date)) return std::unexpected(not_a_date(date));
  auto answer = lock_request(state, store, fmt::format("/v1/brief-lock/{}/complete", date), stop);
  if (!answer) return std::unexpected(std::move(answer.error()));
  // Taken out before classify because a 409 here means the lock was lost after the work began, and
  // it gets its own sentence. In acquire_brief_lock the same status is an ordinary Held outcome.
  if (answer->status == 409) {
    return std::unexpected(cloud::CloudError{cloud::CloudErrorKind::Refused, std::string(sentence::kTakenOver)});
  }
  if (answer->status != 200) return std::unexpected(cloud::classify(answer->status, answer->body));
  auto read = text::read_json<LockAnswer>(answer->body);
  if (!read) return std::unexpected(unreadable_lock(read.error()));
  return std::move(*read);
}

}  // namespace ovel::devices
