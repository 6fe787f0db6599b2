// The one-device lock on the morning brief: before writing a day's brief the
// brief pass asks the API service for that day's lock in this device's name,
// and after writing and publishing it the holder reports the day complete.
// The program never releases a lock; one whose holder never completes lapses
// at the service's expiry.
//
//   auto outcome = devices::acquire_brief_lock(state, store, "2026-02-03", stop);
//   if (outcome && outcome->kind == devices::LockOutcome::Kind::Acquired) { ... write, publish ... }
//
// Both requests carry {"device_id": id}. When the service answers 404 or 410
// it no longer knows this device: the stored id is cleared, the computer
// registers again, and the request is sent once more with the new id; that
// second answer is final.
#pragma once

#include <cstdint>
#include <stop_token>
#include <string_view>

#include "auth/state.h"
#include "devices/api.h"
#include "devices/records.h"
#include "store/store.h"

namespace ovel::devices {

// Whether `text` reads whole as %Y-%m-%d: 1 to 4 year digits, month and day
// of one or two digits each, and a real calendar day; nothing before or
// after. Only such a text goes into a lock path.
bool is_date(std::string_view text);

// One lock request to `path` with this device's id (device_id: a computer
// that never registered registers here), with the one re-registration on
// 404 or 410 described above. The final status and body, or the first
// failure of device_id, send or the registration.
[[nodiscard]] CloudResult<ApiAnswer> lock_request(auth::AuthState& state, store::Store& store, std::string_view path,
                                                  std::stop_token stop = {});

// Asks for the day's lock, `date` the brief's local date as "YYYY-MM-DD".
// Other "not a date: …" before any request when is_date refuses it; else
// read_lock_answer of POST /v1/brief-lock/{date}.
[[nodiscard]] CloudResult<LockOutcome> acquire_brief_lock(auth::AuthState& state, store::Store& store,
                                                          std::string_view date, std::stop_token stop = {});

// Reads one answer to a lock request: a status other than 200 and 409 is
// cloud::classify's; a body that is not a LockAnswer is Other "could not
// read Ovel's brief lock: …"; a lock whose state is exactly "done" is Done
// whatever the rest; a 200 whose `acquired` is not false is Acquired; the
// rest (a 409, a 200 with acquired false) is Held.
[[nodiscard]] CloudResult<LockOutcome> read_lock_answer(std::uint16_t status, std::string_view body);

// Reports the day's brief complete: POST /v1/brief-lock/{date}/complete,
// after the date check of acquire_brief_lock. 200 answers the LockAnswer
// (Other "could not read Ovel's brief lock: …" for another shape); 409 is
// Refused "Another device took over writing today's brief before this one
// finished."; any other status is cloud::classify's.
[[nodiscard]] CloudResult<LockAnswer> complete_brief_lock(auth::AuthState& state, store::Store& store,
                                                          std::string_view date, std::stop_token stop = {});

}  // namespace ovel::devices
