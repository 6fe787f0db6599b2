// The stored noise class and direction of mail, and the demotion rule.
//
// Every message carries a noise class ("human", "transactional",
// "calendar", "notification", "marketing"; NULL until classified) and a
// direction ("in", "out", "draft", "unknown"; NULL until known). The
// classification writes each once, where it is still NULL, and never
// replaces a value already stored: a direction the mail source delivered
// always wins over one worked out here. After that a class moves only
// away from human, through the demotion rule (here and in resweep.h), and
// from notification or marketing to transactional through the alert sweep
// (alerts.h). Every demotion is guarded in SQL to change only rows still
// classed human, so a demotion repeated or raced changes nothing twice.
//
// No transaction is opened: each row's update commits by itself, so the
// updates made before a failure stay and the next call picks up what is
// left. classify_messages reads and classifies from a snapshot outside the
// lock and holds it only for its updates (redoing the reading under the lock
// when anything was committed in between); the others hold the lock from
// their first statement to their last.
#pragma once

#include <cstdint>
#include <stop_token>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "noise/classify.h"
#include "noise/owner.h"
#include "store/mail/correspondents.h"
#include "store/mail/detail.h"
#include "store/mail/upsert.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

// Fills the class and the direction of up to `limit` messages that lack
// them, newest first, over every account, and answers how many rows it
// examined (whether or not their updates changed anything).
//
// The class is noise::classify's answer on the sender, subject, text (body,
// else snippet) and intent, except that human list mail (bulk 1 or 2) from
// anyone but the owner is judged by its list level: list mail (2) is a
// notification, bulk mail (1) stays human only when the owner wrote to the
// sender in the last 365 days and is marketing otherwise. The direction is
// "out" when the owner sent it and "in" otherwise.
//
// Without owner addresses no direction can be told, so only rows without a
// class are selected: were direction-less rows selected too, the same
// newest rows would fill every batch forever and older unclassified mail
// would never be reached.
//
// A stop of `stop` ends the call with "stopped" or "interrupted"; the groups
// of updates committed before it stay.
[[nodiscard]] Result<std::uint64_t> classify_messages(Store& store, const noise::Owner& owner, std::int64_t limit,
                                                      std::stop_token stop = {});

// How many messages classify_messages(owner, limit) would select now, read
// from a snapshot: so a caller can tell whether rows it is about to add
// would all fall within the limit.
[[nodiscard]] Result<std::uint64_t> unclassified_messages(Store& store, const noise::Owner& owner, std::int64_t limit,
                                                          std::stop_token stop = {});

// A page of a listing, its list marks and the classification of its new
// rows in one write transaction: the result is that of upsert_messages(page),
// then set_list_marks(account, marks), then classify_messages over the new
// rows, except that the rows whose class needs the correspondent flags
// (human bulk mail from others) and the ids the page lists more than once are
// left for classify_messages, which the caller runs after it as before. Each
// new row is written once with its bulk, class and direction, instead of
// being written by the insert and then again by each update. Answers the
// upsert's counts. Failures and stops as upsert_messages', nothing kept.
[[nodiscard]] Result<UpsertCounts> upsert_classified(Store& store, std::string_view account,
                                                     std::span<const NewMessage> page,
                                                     std::span<const ListMark> marks, const noise::Owner& owner,
                                                     std::stop_token stop = {});

// What upsert_listing_classified wrote: the upsert's counts, and how many
// new rows it gave a class (those classify_messages then passes over).
struct ClassifiedListing {
  UpsertCounts counts;
  std::uint64_t classified = 0;
};

// A whole listing with its list marks, as upsert_listing(listing), then
// set_list_marks(account, marks), then classify_messages over the new rows
// would store it, written in upsert_listing's pages: each page in one write
// transaction with the marks of the ids it lists last and the classes of
// its new rows (a mark for an id not listed goes with the last page). As in
// upsert_classified, what needs the correspondent flags when the listing
// holds a known id anywhere, and the ids listed more than once anywhere in
// the listing, are left for classify_messages, which the caller runs after
// it as before. The listing's source must have stored nothing else with it
// that the classification reads (bodies, recipients) before it is
// classified. A failure or a stop ends the call with that page's text and
// keeps the pages before it, each whole: its rows, marks and classes.
[[nodiscard]] Result<ClassifiedListing> upsert_listing_classified(Store& store, std::string_view account,
                                                                  std::span<const NewMessage> listing,
                                                                  std::span<const ListMark> marks,
                                                                  const noise::Owner& owner,
                                                                  std::stop_token stop = {});

// One message classed human, as the demotion rule reads it.
struct HumanMail {
  std::string_view sender;  // from_email as stored
  std::optional<std::string_view> subject;
  std::optional<std::string_view> text;  // body, else snippet
  std::optional<std::string_view> intent;
  std::optional<std::string_view> direction;
  std::optional<std::int64_t> bulk;  // 1 bulk mail, 2 list mail; anything else is neither
};

// The machine class a human message should move to, or none to keep it
// human. The first rule that applies decides:
//   1. mail the owner sent or drafted (direction out, outbound or draft) stays;
//   2. mail from the owner's own address stays;
//   3. list mail (bulk 2) is a notification;
//   4. bulk mail (bulk 1) from a sender not written to in 365 days is marketing;
//   5. mail from a sender the owner ever wrote to stays;
//   6. otherwise noise::classify judges the prose of the text (footers
//      stripped): calendar, notification or marketing is the answer, any
//      other class keeps the message human.
// Never answers human or transactional. `owner` holds the owner's addresses
// as noise::Owner keeps them (trimmed, lower-cased); `wrote` is the
// sender's correspondent flags. Pure.
std::optional<noise::Class> demoted_class(const HumanMail& mail, std::span<const std::string> owner, WroteTo wrote);

// Applies the demotion rule to the human messages of one conversation
// chain, all of them or only those received strictly after `after`, and
// answers how many it demoted. Reads the owner's addresses first, in their
// own holds of the lock. The triage runs it on a chain just before reading
// the chain for extraction.
[[nodiscard]] Result<std::uint64_t> reclassify_chain(Store& store, std::string_view chain_id,
                                                     const std::optional<std::string>& after);

}  // namespace ovel::store
