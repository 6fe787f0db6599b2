// Graph's addresses, the cursor, throttling, the delta walk and the mapping
// of pages (page.h).
#include "ingest/graph/page.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "ingest/graph/sentences.h"
#include "mailtext/readable.h"
#include "net/status.h"
#include "text/codec.h"
#include "text/unicode.h"

namespace ovel::ingest::graph {
namespace {

constexpr std::string_view kDeltaSelect =
    "$select=subject,from,toRecipients,ccRecipients,receivedDateTime,bodyPreview,isRead,hasAttachments,body,"
    "conversationId";
constexpr std::string_view kBodySelect = "$select=body,toRecipients,ccRecipients";

// The value at a path of object keys; nullptr where any step is missing or
// not an object.
const text::Json* at(const text::Json& j, std::initializer_list<std::string_view> keys) {
  const text::Json* here = &j;
  for (std::string_view key : keys) {
    if (!here->is_object()) return nullptr;
    auto it = here->find(key);
    if (it == here->end()) return nullptr;
    here = &*it;
  }
  return here;
}

std::optional<std::string> string_at(const text::Json& j, std::initializer_list<std::string_view> keys) {
  const text::Json* v = at(j, keys);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> bool_at(const text::Json& j, std::string_view key) {
  const text::Json* v = at(j, {key});
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

bool is_segment_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '=';
}

std::optional<std::uint16_t> port_of(const text::Url& u) {
  if (u.port) return u.port;
  if (u.scheme == "https") return 443;
  if (u.scheme == "http") return 80;
  return std::nullopt;
}

// The text between "://" and the first '/', '?' or '#'.
std::string_view authority_of(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

// A Retry-After value's seconds, when it is one.
std::optional<std::uint64_t> retry_after_seconds(std::string_view value) {
  if (!std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); })) return std::nullopt;
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

std::string_view path_name(Folder f) { return f == Folder::inbox ? "inbox" : "sentitems"; }
std::string_view display_name(Folder f) { return f == Folder::inbox ? "Inbox" : "Sent Items"; }

Result<GraphCursor> read_cursor(std::string_view json) {
  auto read = text::read_json<GraphCursor>(json);
  if (!read) return fail(fmt::format(fmt::runtime(sentence::kUnreadableCursor), read.error()));
  return std::move(*read);
}

Result<std::string> write_cursor(const GraphCursor& cursor) {
  try {
    return text::dump_json(text::to_json(cursor));
  } catch (const std::exception& e) {
    return fail(fmt::format(fmt::runtime(sentence::kCannotWriteCursor), e.what()));
  }
}

std::string delta_start(std::string_view base, Folder f) {
  return fmt::format("{}/v1.0/me/mailFolders/{}/messages/delta?{}", base, path_name(f), kDeltaSelect);
}

std::string message_url(std::string_view base, std::string_view graph_id) {
  std::string segment;
  if (graph_id == "." || graph_id == "..") {
    for (std::size_t i = 0; i < graph_id.size(); ++i) segment += "%2E";
  } else {
    for (unsigned char c : graph_id) {
      if (is_segment_char(static_cast<char>(c))) segment += static_cast<char>(c);
      else segment += fmt::format("%{:02X}", c);
    }
  }
  return fmt::format("{}/v1.0/me/messages/{}?{}", base, segment, kBodySelect);
}

bool leads_to(std::string_view link, std::string_view base) {
  if (authority_of(link).find('@') != std::string_view::npos) return false;
  auto l = text::parse_url(link);
  auto b = text::parse_url(base);
  if (!l || !b) return false;
  const auto lp = port_of(*l);
  return lp && l->scheme == b->scheme && l->host == b->host && lp == port_of(*b);
}

std::string row_id(std::string_view account_id, std::string_view graph_id) {
  return fmt::format("graph:{}:{}", account_id, graph_id);
}

Throttle throttle(int status, const net::Headers& headers, std::uint32_t pauses) {
  if (status != 429) return GoOn{};
  const auto still = [&] { return GiveUp{fmt::format(fmt::runtime(sentence::kStillThrottling), pauses)}; };
  std::optional<std::uint64_t> asked;
  if (auto value = headers.get("Retry-After")) asked = retry_after_seconds(*value);
  if (pauses >= kMostPauses) return still();
  if (!asked) return Wait{kDefaultPause};
  if (*asked > kLongestRetryAfter) return GiveUp{fmt::format(fmt::runtime(sentence::kThrottledTooLong), *asked)};
  return Wait{std::chrono::seconds(*asked)};
}

std::string refusal(int status, std::string_view body) {
  const std::string detail(text::take_code_points(text::trim(body), kLongestDetail));
  const std::string line = net::status_line(status);
  if (detail.empty()) return fmt::format(fmt::runtime(sentence::kRefusedSilently), line);
  return fmt::format(fmt::runtime(sentence::kRefused), line, detail);
}

Result<text::Json> parse_page(std::string_view body) {
  auto parsed = text::parse_json(body);
  if (!parsed) return fail(fmt::format(fmt::runtime(sentence::kUnreadableReply), parsed.error()));
  return std::move(*parsed);
}

std::vector<std::string> recipient_emails(const text::Json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const text::Json& element : *value) {
    if (auto address = string_at(element, {"emailAddress", "address"})) out.push_back(std::move(*address));
  }
  return out;
}

std::optional<FetchedBody> fetched_body_from(const text::Json& message) {
  auto content = string_at(message, {"body", "content"});
  if (!content) return std::nullopt;
  FetchedBody body;
  const auto type = string_at(message, {"body", "contentType"});
  if (type && type->size() == 4 && text::to_lower_ascii(*type) == "html") {
    body.text = mailtext::readable_html(*content);
    body.html = std::move(*content);
  } else {
    body.text = std::move(*content);
  }
  body.to = recipient_emails(at(message, {"toRecipients"}));
  body.cc = recipient_emails(at(message, {"ccRecipients"}));
  return body;
}

std::optional<Mapped> map_message(std::string_view account_id, const noise::Owner& owner, bool sent_items,
                                  const text::Json& element) {
  if (!element.is_object() || element.contains("@removed")) return std::nullopt;
  auto id = string_at(element, {"id"});
  auto from = string_at(element, {"from", "emailAddress", "address"});
  auto received_text = string_at(element, {"receivedDateTime"});
  if (!id || !from || !received_text) return std::nullopt;
  // The index keeps one form of an instant; a time that is none cannot be stored.
  auto received = store::ReceivedAt::parse(*received_text);
  if (!received) return std::nullopt;

  std::optional<std::string> direction;
  if (sent_items) {
    direction = "outbound";
  } else if (auto d = noise::direction(*from, owner)) {
    direction = *d == noise::Direction::Out ? "outbound" : "inbound";
  }
  const std::string row = row_id(account_id, *id);
  Mapped out{
      store::NewMessage{
          .id = row,
          .account = std::string(account_id),
          .thread_id = string_at(element, {"conversationId"}).value_or(*id),
          .subject = string_at(element, {"subject"}),
          .from_email = std::move(*from),
          .from_name = string_at(element, {"from", "emailAddress", "name"}),
          .received_at = std::move(*received),
          .snippet = string_at(element, {"bodyPreview"}),
          .is_read = bool_at(element, "isRead").value_or(false),
          .is_starred = false,
          .has_attachments = bool_at(element, "hasAttachments").value_or(false),
          .direction = std::move(direction),
      },
      std::nullopt};
  if (auto body = fetched_body_from(element)) out.body = InlineBody{row, std::move(*body)};
  return out;
}

std::optional<std::string> why_left_out(const text::Json& element) {
  if (!element.is_object() || element.contains("@removed") || !string_at(element, {"id"})) return std::nullopt;
  if (!string_at(element, {"from", "emailAddress", "address"})) return std::string(sentence::kLeftOutNoSender);
  auto received = string_at(element, {"receivedDateTime"});
  if (!received) return std::string(sentence::kLeftOutNoReceived);
  if (!store::ReceivedAt::parse(*received))
    return fmt::format(fmt::runtime(sentence::kLeftOutBadReceived), text::take_code_points(*received, 64));
  return std::nullopt;
}

bool refusal_is_the_messages(int status, std::string_view body) {
  if (status == 403 || status == 429 || status == 401) return false;
  if (status < 500) return true;
  if (status == 502 || status == 503 || status == 504) return false;
  // Graph's own error object: {"error": {"code": ..., "message": ...}}.
  auto parsed = text::parse_json(body);
  if (!parsed || !parsed->is_object()) return false;
  auto error = parsed->find("error");
  return error != parsed->end() && error->is_object();
}

DeltaWalk DeltaWalk::begin(Folder f, const std::optional<std::string>& stored, std::string start) {
  DeltaWalk w;
  w.folder = f;
  w.restarts_left = stored ? 1 : 0;
  w.next = stored ? *stored : start;
  w.resume = w.next;
  w.start = std::move(start);
  return w;
}

bool DeltaWalk::advance(const text::Json& page) {
  if (auto delta = string_at(page, {"@odata.deltaLink"})) {
    resume = std::move(*delta);
    return false;
  }
  if (auto next_link = string_at(page, {"@odata.nextLink"})) {
    next = *next_link;
    resume = std::move(*next_link);
    return true;
  }
  return false;
}

std::optional<std::string> DeltaWalk::refused(int status, std::string_view body) {
  if (status == 410 && restarts_left > 0) {
    --restarts_left;
    restarted = true;
    next = start;
    resume = start;
    return std::nullopt;
  }
  std::string s = refusal(status, body);
  if (restarted) return fmt::format(fmt::runtime(sentence::kRefusedAfterRestart), s, display_name(folder));
  return s;
}

}  // namespace ovel::ingest::graph
