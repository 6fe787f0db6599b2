// Whom the founder writes to, read from the founder's own mail.
//
// Three shapes of one question. `correspondents` is the set of addresses the
// founder sent mail to in the last 365 days. `wrote_to` asks about one
// address: ever written to, and written to in the last 365 days. The sets of
// `correspondent_sets` answer the same for every address at once. Written
// mail is mail whose direction is "out", "outbound" or "draft"; sent mail,
// for `correspondents`, leaves drafts out. Mail of every account counts.
//
// Recipient columns hold one recipient per line, a bare address or a display
// form ("Ana Lima <ana@x.org>"); each line is reduced with bare_address and
// counts only when it equals the address asked about, never when it merely
// contains it. A line without an at sign (a group label, "undisclosed
// recipients") enters no set and is no correspondent; only wrote_to, asked
// about that very label, finds it.
//
// Recent means received at or after the cutoff, now minus 365 days of
// 86,400 s in the store's stamp form, compared as text; a message without a
// received time counts for ever only. The cutoff is taken afresh per call.
//
// For an address holding an at sign, trimmed and ASCII-lower-cased,
// wrote_to answers exactly what membership in the two sets answers at the
// same moment: the classification and the re-sweeps rely on that to judge a
// sender alike whichever form they use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "store/sqlite.h"
#include "store/store.h"
#include "text/result.h"

namespace ovel::store {

using AddressSet = std::unordered_set<std::string>;

struct WroteTo {
  bool ever = false;
  bool recent = false;  // implies ever

  friend bool operator==(const WroteTo&, const WroteTo&) = default;
};

struct CorrespondentSets {
  AddressSet ever;
  AddressSet recent;  // a subset of ever

  // Membership of `address`, trimmed and ASCII-lower-cased, in both sets.
  WroteTo lookup(std::string_view address) const;
};

// The form in which a sender is looked up: trimmed of white space and with
// its ASCII letters lower-cased, as bare_address leaves a recipient line.
std::string correspondent_key(std::string_view address);

// The instant at which mail stops being recent: now minus 365 days, in the
// store's stamp form.
std::string correspondent_cutoff();

// The bare addresses, with full Unicode lower-casing, that sent mail
// (drafts aside) addressed in To or Cc in the last 365 days. Takes the lock.
[[nodiscard]] Result<AddressSet> correspondents(Store& store);
// The same on a connection the caller holds.
[[nodiscard]] Result<AddressSet> correspondents(Conn& conn);

// Whether written mail (drafts included) ever addressed `address`, and
// whether such mail was received in the last 365 days. A blank address is
// (false, false) without a query. Runs on the caller's held connection.
[[nodiscard]] Result<WroteTo> wrote_to(Conn& conn, std::string_view address);

// Every address written mail ever addressed, and those of recent written
// mail, from one read of all written mail. Runs on the caller's held
// connection.
[[nodiscard]] Result<CorrespondentSets> correspondent_sets(Conn& conn);

// Answers wrote_to for the senders of many messages within one hold of the
// lock. The first sender that holds an at sign builds the correspondent sets
// once (one read of all written mail, about the cost of one wrote_to query);
// later senders are set lookups. A sender without an at sign, which the sets
// cannot answer, is asked of wrote_to and its answer kept. Must not outlive
// the connection's hold.
//
// kept_on_writer() answers the same on the writer's connection inside its
// write transaction, from addresses the connection keeps between holds in
// its temporary database (each with the latest time written mail addressed
// it), so that a listing written page by page reads all written mail once
// instead of once a page. Temporary triggers on `messages` note the written
// mail this connection adds to them, which the next lookup reads alone;
// a change to written mail already counted (new recipients, direction or
// time, or its deletion) or a commit by another connection makes the next
// lookup read all written mail again. What the kept addresses hold rolls
// back with the transaction that wrote it.
class CorrespondentLookup {
 public:
  explicit CorrespondentLookup(Conn& conn) : conn_(&conn) {}
  [[nodiscard]] static CorrespondentLookup kept_on_writer(Conn& conn);

  [[nodiscard]] Result<WroteTo> operator()(std::string_view sender);

 private:
  Conn* conn_;
  bool kept_ = false;
  bool kept_ready_ = false;
  std::optional<CorrespondentSets> sets_;
  std::unordered_map<std::string, WroteTo> asked_;
};

}  // namespace ovel::store
