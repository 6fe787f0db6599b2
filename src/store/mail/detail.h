// What the mail passes bring in after a page is stored: a message's detail
// (recipients, body, the server's word on the body), the read and starred
// flags, list marks, Gmail tabs, and the mirror of the spam folder.
//
// The types the mail sources hand in (MessageDetail, GmailCategories,
// SpamRow) are defined here so that ingestion builds them and the store alone
// knows how they are stored. A later listing leaves every column written here
// alone except the flags and the snippet (upsert.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// What a detail fetch returned for one message.
struct MessageDetail {
  std::string id;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  // The server's word: "available", "not_found", "purged" (hosted mail)...
  std::string server_body_state;
  std::optional<std::string> body;       // plain text
  std::optional<std::string> body_html;
  std::optional<std::string> body_purged_at;  // RFC 3339
  // What the fetched body's MIME tree says; none keeps the stored flag (the
  // listing set it, or the source cannot tell).
  std::optional<bool> has_attachments;
};

// The longest snippet a body fills in, in code points.
inline constexpr std::size_t kSnippetFromBodyLength = 200;

// The snippet a body offers: its words joined by single spaces (Unicode
// white space collapsed), cut to the first 200 code points; none when the
// body has no words.
std::optional<std::string> snippet_from_body(std::string_view body);

// Stores one detail and stamps detail_fetched_at, which takes the message
// off every body queue for good, whatever the server said.
//
// With a non-empty body or HTML (the body form): recipients, body state and
// purge time as below; a present body or HTML replaces the stored one (an
// absent one keeps it); the snippet is filled from the body only while it is
// empty; body_stored_at is stamped. Otherwise (a "not_found" detail, say):
// recipients, body state and purge time only, and a stored body stays.
// To and Cc are stored joined with "\n", unchanged; an empty join keeps what
// was stored. The body state and purge time always replace the stored ones;
// a known attachment flag replaces the stored one in both forms (a message
// of attachments alone has no body).
// An id that matches no row changes nothing. Fails with
// "cannot store body for {id}: …" or "cannot store detail for {id}: …".
[[nodiscard]] Status set_detail(Store& store, const MessageDetail& detail, std::stop_token stop = {});

// Stores a page of details in one write transaction, each with exactly the
// effects set_detail gives it alone, in order. Inside that transaction it
// first asks whether the mail account `account` still has its row: when it
// has not (the account was removed while the page was fetched), nothing is
// written and the answer is false. A detail that fails rolls the whole page
// back with set_detail's sentence for it.
[[nodiscard]] Result<bool> set_details(Store& store, std::string_view account,
                                       std::span<const MessageDetail> details, std::stop_token stop = {});

// The most flag changes written in one transaction and lock hold.
inline constexpr std::size_t kFlagChunk = 2'000;

struct FlagChange {
  std::string id;
  bool read = false;
  bool starred = false;
};
// Applies the flags found on the server to the account's rows, in write
// transactions of at most kFlagChunk rows, each its own hold of the lock so
// that other store work runs in between; answers how many rows actually
// changed (a row of another account, an unknown id and a row already right
// count nothing). Each flag is the server's state and setting it is
// idempotent, so a failure or a stop that keeps the chunks before it leaves
// nothing inconsistent: the sweep that asked is not recorded as done and its
// next run sets the rest.
[[nodiscard]] Result<std::uint64_t> set_message_flags(Store& store, std::string_view account,
                                                      std::span<const FlagChange> flags, std::stop_token stop = {});

struct ListMark {
  std::string id;
  // The list-mail level read from the headers: 0 none, 1 bulk, 2 list. The
  // store keeps it as given.
  std::uint8_t bulk = 0;
};
// Writes the account's list marks in one write transaction; answers how many
// changed. A row never marked counts the first time whatever the level.
[[nodiscard]] Result<std::uint64_t> set_list_marks(Store& store, std::string_view account,
                                                   std::span<const ListMark> marks, std::stop_token stop = {});
// set_list_marks' writes on a connection whose write transaction the caller
// holds.
[[nodiscard]] Result<std::uint64_t> write_list_marks(Conn& conn, std::string_view account,
                                                     std::span<const ListMark> marks);

// The Gmail tabs one pass read for one generation of INBOX.
struct GmailTab {
  std::string name;  // "updates", "forums", "promotions", "social"; others are ignored
  std::vector<std::uint32_t> uids;
};
struct GmailCategories {
  // "imap:{account}:INBOX:{uidvalidity}:", the prefix of the generation's ids.
  std::string inbox_prefix;
  std::vector<std::uint32_t> inbox_uids;
  std::vector<GmailTab> tabs;
};

// The most tab changes written in one transaction and lock hold.
inline constexpr std::size_t kGmailTabChunk = 2'000;

// Sets gmail_category on every stored message of the generation: the tab
// that lists its UID (the later tab when two do), "primary" for INBOX alone,
// "archived" when no list has it. Rows of other folders and generations, and
// ids whose rest after the prefix is not a UID, are left alone. Answers how
// many rows changed. The lock is released between the read and the writes
// and between chunks of 2,000 changes, each its own transaction; when a chunk
// fails the ones before it stay and the next call finds the rest again.
[[nodiscard]] Result<std::uint64_t> set_gmail_categories(Store& store, std::string_view account,
                                                         const GmailCategories& categories, std::stop_token stop = {});

// One message of the server's spam folder.
struct SpamRow {
  std::string id;
  std::string account;
  std::optional<std::string> thread_id;
  std::optional<std::string> subject;
  std::string from_email;
  std::optional<std::string> from_name;
  std::string received_at;
  std::optional<std::string> snippet;
  bool is_read = false;
  bool has_attachments = false;
};
// Replaces the account's whole spam mirror with the rows of that account
// (rows of any other account are skipped) in one write transaction, and
// answers how many rows the account's mirror holds afterwards. An id stored
// under another account is taken over (the mirror's key is the id alone).
[[nodiscard]] Result<std::uint64_t> replace_spam(Store& store, std::string_view account,
                                                 std::span<const SpamRow> rows, std::stop_token stop = {});

}  // namespace ovel::store
