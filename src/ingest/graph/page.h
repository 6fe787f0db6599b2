// The pure half of the Microsoft Graph source: its addresses, the cursor,
// the decision on a throttled answer, one folder's delta walk, and the
// reading of Graph's pages and messages into the index's records.
//
// Graph lists two folders, Inbox then Sent Items, with delta queries: a walk
// from scratch starts at the folder's delta address and follows
// "@odata.nextLink" until a page carries "@odata.deltaLink", the link the
// next listing resumes from to get only the changes since.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ingest/source.h"
#include "net/headers.h"
#include "noise/owner.h"
#include "store/mail/upsert.h"
#include "text/json.h"
#include "text/json_record.h"
#include "text/result.h"

namespace ovel::ingest::graph {

// Page requests of one listing, shared by both folders in folder order.
inline constexpr std::uint32_t kPageBudget = 40;
// The bytes of the answers one listing reads, shared so too: the listing
// stops after the page that passes them, so that pages of large messages
// (each carries its body) are listed over several passes rather than held
// by one, which holds this and one page more at most.
inline constexpr std::size_t kListingBytes = std::size_t{16} << 20;

// What one listing may still read: page requests and the bytes of their
// answers, spent by each folder's walk in folder order.
struct ListingBudget {
  std::uint32_t pages = kPageBudget;
  std::size_t bytes = kListingBytes;

  bool spent() const { return pages == 0 || bytes == 0; }
  // One page read, of `size` bytes.
  void take(std::size_t size) {
    if (pages > 0) --pages;
    bytes -= std::min(size, bytes);
  }
};

// Pauses for HTTP 429 within one request, the longest Retry-After honoured,
// and the pause when it gives none that can be read.
inline constexpr std::uint32_t kMostPauses = 2;
inline constexpr std::uint64_t kLongestRetryAfter = 30;
inline constexpr std::chrono::seconds kDefaultPause{5};
inline constexpr std::size_t kLongestDetail = 300;

enum class Folder : std::uint8_t { inbox, sentitems };
inline constexpr std::array<Folder, 2> kFolders = {Folder::inbox, Folder::sentitems};
// "inbox" / "sentitems": the name in the delta path and the cursor.
std::string_view path_name(Folder f);
// "Inbox" / "Sent Items": the name in sentences.
std::string_view display_name(Folder f);

// The account's cursor: where each folder's walk resumes. Written compact,
// "inbox" before "sentitems", a key left out when none; read with both keys
// optional (null is none), other keys skipped, a repeated key refused.
struct GraphCursor {
  std::optional<std::string> inbox;
  std::optional<std::string> sentitems;

  std::optional<std::string>& link(Folder f) { return f == Folder::inbox ? inbox : sentitems; }
  friend bool operator==(const GraphCursor&, const GraphCursor&) = default;
};
constexpr auto json_shape(text::Tag<GraphCursor>) {
  return text::shape<GraphCursor>("GraphCursor", text::member("inbox", &GraphCursor::inbox).if_present(),
                                  text::member("sentitems", &GraphCursor::sentitems).if_present());
}
[[nodiscard]] Result<GraphCursor> read_cursor(std::string_view json);
[[nodiscard]] Result<std::string> write_cursor(const GraphCursor& cursor);

// "{base}/v1.0/me/mailFolders/{folder}/messages/delta?$select=..." (the
// fields the listing reads; no page size).
std::string delta_start(std::string_view base, Folder f);
// "{base}/v1.0/me/messages/{id}?$select=body,toRecipients,ccRecipients", the
// id as one path segment: percent-encoded but for unreserved characters and
// '=' (so Graph's own ids go unchanged), "." and ".." as %2E and %2E%2E.
std::string message_url(std::string_view base, std::string_view graph_id);
// Whether `link` leads to Graph's base: the same scheme, host and port
// (case-insensitive scheme and host, default ports filled in), no user
// information. A bearer token is sent only to such a link.
bool leads_to(std::string_view link, std::string_view base);

// "graph:{account}:{graph id}".
std::string row_id(std::string_view account_id, std::string_view graph_id);

// What to do with one answer of a request.
struct GoOn {};
struct Wait {
  std::chrono::seconds duration;
};
struct GiveUp {
  std::string sentence;
};
using Throttle = std::variant<GoOn, Wait, GiveUp>;
// Anything but 429 goes on. A 429 after kMostPauses pauses gives up; else a
// Retry-After of visible ASCII and tabs that, trimmed, is an unsigned decimal
// (a leading '+' allowed, 64 bits) waits that long when it is at most 30 and
// gives up when longer; none or an unreadable one (an HTTP date) waits 5 s.
Throttle throttle(int status, const net::Headers& headers, std::uint32_t pauses);

// "Microsoft Graph refused the request ({status}): {detail}", or "...,
// without saying why." when the trimmed body is empty.
std::string refusal(int status, std::string_view body);

// The text read as one JSON value, or "could not read Microsoft Graph's
// reply: {}".
[[nodiscard]] Result<text::Json> parse_page(std::string_view body);

// The "/emailAddress/address" strings of an array's elements, in order.
std::vector<std::string> recipient_emails(const text::Json* value);
// A message object's body and recipients: none without a "body" holding a
// string "content". A contentType of "html" (any case) gives the readable
// text and the HTML; any other, or none, the content as text alone.
std::optional<FetchedBody> fetched_body_from(const text::Json& message);

// One listed element as a message and its inline body: nothing for an
// element marked "@removed" or one without a string id, sender address and
// received time (or a received time that is not an instant).
struct Mapped {
  store::NewMessage message;
  std::optional<InlineBody> body;
};
std::optional<Mapped> map_message(std::string_view account_id, const noise::Owner& owner, bool sent_items,
                                  const text::Json& element);
// Why map_message leaves out an element that names a message (an object
// with a string id, not marked "@removed"): no sender address, no received
// time, or one that does not read. None for any other element, those it
// maps included.
std::optional<std::string> why_left_out(const text::Json& element);

// Whose a refusal of one message's body is: the message's (Graph answered
// for it: 400, 409, a 500 with Graph's own error object), or the mailbox's
// (403: a permission; 502, 503, 504 or an unexplained 5xx: the service).
bool refusal_is_the_messages(int status, std::string_view body);

// One folder's walk.
struct DeltaWalk {
  std::string next;    // the next page to ask for
  std::string resume;  // the link the cursor keeps for the folder
  Folder folder = Folder::inbox;
  bool restarted = false;
  std::uint8_t restarts_left = 0;  // 1 for a walk begun from a stored link
  std::string start;               // the folder's delta start address

  // From the stored link when there is one, else from scratch.
  static DeltaWalk begin(Folder f, const std::optional<std::string>& stored, std::string start);

  // A page's links: a "@odata.deltaLink" string ends the walk there; else a
  // "@odata.nextLink" string is the next page; else the walk ends where it
  // was. True to go on.
  bool advance(const text::Json& page);

  // A status outside 2xx: a 410 with a restart left starts the walk over
  // from scratch (none: go on); anything else is the refusal, joined with
  // the restart sentence when the walk had already restarted.
  std::optional<std::string> refused(int status, std::string_view body);
};

}  // namespace ovel::ingest::graph
