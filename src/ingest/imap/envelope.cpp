// From FETCH items to message rows (see envelope.h).
#include "ingest/imap/envelope.h"

#include <array>
#include <chrono>
#include <type_traits>

#include "ingest/imap/folders.h"
#include "ingest/imap/mime.h"
#include "store/mail/field_caps.h"
#include "store/mail/imap_ids.h"
#include "text/unicode.h"

namespace ovel::ingest::imap {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A flag as the listing reads it: leading backslashes dropped, ASCII lower
// case, so "\Seen", "\SEEN" and the keyword "seen" are one flag, and "$Seen"
// another.
std::string flag_word(std::string_view flag) {
  while (!flag.empty() && flag.front() == '\\') flag.remove_prefix(1);
  std::string out(flag);
  for (char& c : out) c = lower(c);
  return out;
}

// A fixed-width run of decimal digits at `at`, advancing past it.
std::optional<int> digits(std::string_view s, std::size_t& at, std::size_t width) {
  if (s.size() - at < width) return std::nullopt;
  int n = 0;
  for (std::size_t i = 0; i < width; ++i) {
    const char c = s[at + i];
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  at += width;
  return n;
}

bool take(std::string_view s, std::size_t& at, char c) {
  if (at >= s.size() || s[at] != c) return false;
  ++at;
  return true;
}

std::optional<unsigned> month_of(std::string_view s, std::size_t& at) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() - at < 3) return std::nullopt;
  const std::array<char, 3> got = {lower(s[at]), lower(s[at + 1]), lower(s[at + 2])};
  for (unsigned m = 0; m < kMonths.size(); ++m) {
    if (std::string_view(got.data(), 3) == kMonths[m]) {
      at += 3;
      return m + 1;
    }
  }
  return std::nullopt;
}

// Envelope text decoded and cut to `cap` (store/mail/field_caps.h). Raw
// text far past the cap is cut first, at a blank where one is near, so that
// a subject of megabytes is never decoded whole: encoded words take at most
// four bytes for each byte they decode to, so what is decoded still fills
// the cap.
std::string decode_capped(std::string_view raw, std::size_t cap) {
  const std::size_t enough = 4 * cap + 64;
  if (raw.size() > enough) {
    std::string_view head = raw.substr(0, enough);
    const std::size_t blank = head.find_last_of(" \t\r\n");
    raw = blank != std::string_view::npos && blank >= enough / 2 ? head.substr(0, blank) : head;
  }
  return store::cap_text(decode_envelope_text(raw), cap);
}

// The first sender's address and name of an envelope whose From list is
// present and not empty.
void read_sender(const Address& first, RawFetch& out) {
  out.from_email.reset();
  if (first.mailbox && first.host) {
    std::string mailbox = text::to_valid_utf8(*first.mailbox);
    std::string host = text::to_valid_utf8(*first.host);
    if (!mailbox.empty() && !host.empty()) out.from_email = store::cap_address(mailbox + "@" + host);
  }
  out.from_name.reset();
  if (first.name) {
    std::string name = decode_capped(*first.name, store::kNameCap);
    if (!name.empty()) out.from_name = std::move(name);
  }
}

// The first run of non-white-space characters, or empty.
std::string_view first_word(std::string_view s) {
  auto words = text::split_whitespace(s);
  return words.empty() ? std::string_view() : words.front();
}

}  // namespace

std::optional<store::ReceivedAt> read_internal_date(std::string_view s) {
  std::size_t at = 0;
  while (at < s.size() && s[at] == ' ') ++at;
  // The day has one or two digits ("date-day-fixed" pads it with a space).
  std::optional<int> day = digits(s, at, 2);
  if (!day) day = digits(s, at, 1);
  if (!day || !take(s, at, '-')) return std::nullopt;
  auto month = month_of(s, at);
  if (!month || !take(s, at, '-')) return std::nullopt;
  auto year = digits(s, at, 4);
  if (!year || !take(s, at, ' ')) return std::nullopt;
  auto hour = digits(s, at, 2);
  if (!hour || !take(s, at, ':')) return std::nullopt;
  auto minute = digits(s, at, 2);
  if (!minute || !take(s, at, ':')) return std::nullopt;
  auto second = digits(s, at, 2);
  if (!second || !take(s, at, ' ')) return std::nullopt;
  if (at >= s.size() || (s[at] != '+' && s[at] != '-')) return std::nullopt;
  const int sign = s[at++] == '-' ? -1 : 1;
  auto zone_hours = digits(s, at, 2);
  auto zone_minutes = zone_hours ? digits(s, at, 2) : std::nullopt;
  if (!zone_minutes || at != s.size()) return std::nullopt;
  if (*hour > 23 || *minute > 59 || *second > 59 || *zone_hours > 23 || *zone_minutes > 59) return std::nullopt;

  using namespace std::chrono;
  const year_month_day date{std::chrono::year{*year}, std::chrono::month{*month},
                            std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  const auto wall = sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
  const auto offset = hours{*zone_hours} + minutes{*zone_minutes};
  // The wall time is the server's local time: UTC is the wall time less the offset.
  const sys_seconds utc = wall - sign * offset;
  // An instant holds about 1677 to 2262; a year outside that (a hostile or
  // broken server's "3992") would overflow on the way to nanoseconds.
  if (utc < time_point_cast<seconds>(text::Instant::min()) || utc > time_point_cast<seconds>(text::Instant::max())) {
    return std::nullopt;
  }
  return store::ReceivedAt(text::Instant{utc});
}

MessageFlags read_flags(std::span<const std::string> names) {
  MessageFlags out;
  for (const std::string& name : names) {
    const std::string word = flag_word(name);
    if (word == "seen") out.seen = true;
    if (word == "flagged") out.flagged = true;
  }
  return out;
}

std::optional<RawFetch> raw_fetch_from_attrs(std::span<const FetchItem> items) {
  RawFetch out;
  bool has_uid = false;
  for (const FetchItem& item : items) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, UidItem>) {
            out.uid = v.value;
            has_uid = true;
          } else if constexpr (std::is_same_v<T, GmThreadIdItem>) {
            out.gm_thread_id = v.value;
          } else if constexpr (std::is_same_v<T, BodySectionItem>) {
            if (v.is_header() && v.data) out.header = mime::cap_header_fields(*v.data, mime::kHeaderFieldCap);
          } else if constexpr (std::is_same_v<T, FlagsItem>) {
            const MessageFlags flags = read_flags(v.names);
            out.seen = flags.seen;
            out.flagged = flags.flagged;
          } else if constexpr (std::is_same_v<T, InternalDateItem>) {
            out.internal_date = read_internal_date(v.text);
          } else if constexpr (std::is_same_v<T, Envelope>) {
            out.subject.reset();
            if (v.subject) out.subject = decode_capped(*v.subject, store::kSubjectCap);
            if (v.from && !v.from->empty()) read_sender(v.from->front(), out);
          }
        },
        item);
  }
  if (!has_uid) return std::nullopt;
  return out;
}

std::string decode_envelope_text(std::string_view raw) {
  const std::string valid = text::to_valid_utf8(raw);
  auto message = mime::parse("Subject: " + valid + "\r\n\r\n");
  if (message) {
    if (const char* subject = g_mime_message_get_subject(message.get())) return text::to_valid_utf8(subject);
  }
  return valid;
}

std::optional<ParsedEnvelope> into_parsed_envelope(RawFetch raw) {
  if (!raw.from_email || !raw.internal_date) return std::nullopt;
  ParsedEnvelope out{.gm_thread_id = raw.gm_thread_id,
                     .from_email = std::move(*raw.from_email),
                     .received_at = std::move(*raw.internal_date),
                     .subject = std::move(raw.subject),
                     .from_name = std::move(raw.from_name),
                     .seen = raw.seen,
                     .flagged = raw.flagged,
                     .bulk = noise::bulk_of_headers(raw.header)};
  if (auto headers = mime::parse(raw.header + "\r\n\r\n")) {
    GMimeObject* object = GMIME_OBJECT(headers.get());
    if (const char* id = g_mime_message_get_message_id(headers.get()); id) {
      if (std::string clean = mime::clean_id(id); !clean.empty()) out.message_id = text::to_valid_utf8("<" + clean + ">");
    }
    out.references =
        text::to_valid_utf8(header_value_ids(mime::message_ids(g_mime_object_get_header(object, "References"))));
    out.in_reply_to =
        text::to_valid_utf8(header_value_ids(mime::message_ids(g_mime_object_get_header(object, "In-Reply-To"))));
  }
  return out;
}

std::string header_value_ids(std::span<const std::string> ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out.push_back(' ');
    out.append("<").append(id).append(">");
  }
  return out;
}

std::string thread_id(std::optional<std::uint64_t> gm_thread_id, std::string_view references,
                      std::string_view in_reply_to, std::string_view own_id) {
  if (gm_thread_id) return "gmthrid:" + std::to_string(*gm_thread_id);
  for (std::string_view ids : {references, in_reply_to})
    if (auto first = first_word(ids); !first.empty()) return "ref:" + std::string(first);
  return "ref:" + std::string(text::trim(own_id));
}

std::string thread_id(const ParsedEnvelope& envelope, std::string_view id) {
  return thread_id(envelope.gm_thread_id, envelope.references, envelope.in_reply_to,
                   envelope.message_id.empty() ? id : std::string_view(envelope.message_id));
}

store::NewMessage envelope_to_message(std::string_view account, std::string_view folder, const noise::Owner& owner,
                                      std::uint32_t uidvalidity, std::uint32_t uid, const ParsedEnvelope& envelope,
                                      FolderRole role) {
  std::string id = store::imap_message_id(account, folder, uidvalidity, uid);
  std::string thread = store::cap_text(thread_id(envelope, id), store::kThreadKeyCap);
  std::optional<std::string> direction;
  if (role == FolderRole::sent || is_sent_folder_name(folder)) {
    direction = "outbound";
  } else if (!owner.addresses().empty()) {
    direction = owner.is_me(envelope.from_email) ? "outbound" : "inbound";
  }
  return store::NewMessage{.id = std::move(id),
                           .account = std::string(account),
                           .thread_id = std::move(thread),
                           .subject = envelope.subject,
                           .from_email = envelope.from_email,
                           .from_name = envelope.from_name,
                           .received_at = envelope.received_at,
                           .is_read = envelope.seen,
                           .is_starred = envelope.flagged,
                           .direction = std::move(direction)};
}

}  // namespace ovel::ingest::imap
