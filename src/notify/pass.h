// The notification pass: which newly indexed machine mail cannot wait, and
// a banner for it. Once a minute the round reads the preferences and the
// local minute and runs `run` over the mail classified since the last pass:
// every mail of one of the seven kinds is logged once, whatever becomes of
// it (shown, held for after focus hours, counted in one notice past the
// three-banner limit, switched off, failed, found already settled).
//
// Every store operation takes the lock, or a reader, for its own statement;
// none is held while a banner is handed on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "notify/kinds.h"
#include "notify/prefs.h"
#include "store/store.h"
#include "text/result.h"
#include "text/time.h"

namespace ovel::notify {

// The watermark: the highest message rowid the pass has examined.
inline constexpr std::string_view kSeenThroughKey = "notify.seen_through";
inline constexpr std::size_t kBatch = 500;
inline constexpr std::size_t kBannersPerPass = 3;

// Hands one banner on (id, title, body, target); true when it was.
using ShowBanner = std::function<bool(std::int64_t id, const std::string& title, const std::string& body,
                                      const std::string& target)>;

// One message read by the pass.
struct Candidate {
  std::int64_t rowid = 0;
  std::string id;
  std::string thread_id;
  std::string from_email;
  std::string received_at;
  std::optional<std::string> from_name;
  std::optional<std::string> subject;
  std::optional<std::string> noise_class;
  std::optional<std::string> direction;
};

// A candidate of one of the seven kinds and what becomes of it: "off",
// "resolved" (settled_by holds the settling subject), "held", "shown" or
// "coalesced".
struct Pick {
  Candidate mail;
  Kind kind = Kind::security;
  std::string delivery;
  std::optional<std::string> settled_by;
};

// The picks in the order they are logged (urgent first, then older mail
// first), how many candidates wait to be classified, and the new watermark.
struct Plan {
  std::vector<Pick> picks;
  std::uint64_t waiting = 0;
  std::int64_t watermark = 0;
  bool more = false;
};

struct Report {
  std::uint64_t shown = 0;
  std::uint64_t held = 0;
  std::uint64_t coalesced = 0;
  std::uint64_t named = 0;
  std::uint64_t expired = 0;
  std::uint64_t resolved = 0;
  std::uint64_t failed = 0;
  std::uint64_t waiting = 0;
  bool primed = false;
  bool more = false;
  friend bool operator==(const Report&, const Report&) = default;
};

// What resolved_by reads (?1 the alert's id, ?2 its thread, ?3 its sender,
// ?4 and ?5 two dates): the mail of the alert's thread, and the sender's
// through the index on the folded address, whose stamp lies in a range of
// dates around the settling window. Stamps are RFC 3339 text, which orders
// as time when written in UTC as the store writes them; the range is a day
// wider on each side so that a stamp with any offset is still read, and the
// window itself is then tested on each row's instant. (A stamp the store did
// not write, starting with white space, falls outside the range.)
inline constexpr std::string_view kLaterMailSql =
    "SELECT subject, received_at, COALESCE(noise_class, '') FROM messages "
    "WHERE id <> ?1 AND subject IS NOT NULL "
    "AND ((thread_id = ?2 AND received_at >= ?4 AND received_at < ?5) "
    "OR (lower(trim(from_email)) = lower(trim(?3)) AND received_at >= ?4 AND received_at < ?5))";

// The subject of the earliest later message (after the alert, within 72
// hours) in its thread or from its sender (trimmed, ASCII lower-cased) that
// says the matter is settled and is not itself an alert of the same kind;
// none for security and lead, for an unreadable received time, and when the
// index cannot be read.
std::optional<std::string> resolved_by(store::Store& store, Kind kind, std::string_view message_id,
                                       std::string_view thread_id, std::string_view sender,
                                       std::string_view received_at);

// Walks the candidates (rowid order) into a plan: stops at the first one
// not yet classified, keeps inbound mail of the last 24 hours that is not
// test mail and is of a kind, decides each pick and applies the banner
// limit. `settled` answers resolved_by for a pick.
Plan plan(std::span<const Candidate> candidates, std::int64_t watermark, const Prefs& prefs, std::uint16_t minute,
          text::Instant now, const std::function<std::optional<std::string>(const Candidate&, Kind)>& settled);

// One pass. The first (or after a watermark that is no integer) only sets
// the watermark to the index's highest rowid and answers `primed`. A store
// error ends the pass before the watermark is saved; the once-per-message
// log keeps the mail of a failed pass from being shown twice.
[[nodiscard]] Result<Report> run(store::Store& store, const Prefs& prefs, std::uint16_t minute, text::Instant now,
                                 const ShowBanner& deliver, std::stop_token stop = {});

// When focus hours are over: every held, unreleased row whose message is
// gone, whose source time is unknown or more than 24 hours before `now`
// becomes "expired"; one settled meanwhile becomes "resolved"; each with the
// reason appended to its why and released_at `now_text`.
struct Expired {
  std::uint64_t expired = 0;
  std::uint64_t resolved = 0;
};
[[nodiscard]] Result<Expired> expire_held(store::Store& store, text::Instant now, std::string_view now_text);

// The kinds of the held, unreleased rows in id order, and how many of them
// are of no kind (a held quest notice).
struct HeldKinds {
  std::vector<Kind> kinds;
  std::uint64_t others = 0;
};
[[nodiscard]] Result<HeldKinds> held_kinds(store::Store& store);

// "2 × security alert, 1 × new order": each kind in the order it first
// appears, with its count and its title in lower case.
std::string count_body(std::span<const Kind> kinds);

// Logs and shows the end-of-focus banner "While you were focused"; a banner
// not taken marks its row failed.
[[nodiscard]] Status summary(store::Store& store, std::string_view now_text, std::string_view body,
                             const ShowBanner& deliver);

// Stamps released_at on every held, unreleased row; answers how many.
[[nodiscard]] Result<std::uint64_t> release_held(store::Store& store, std::string_view now_text);

}  // namespace ovel::notify
