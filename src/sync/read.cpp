// The hosted mailbox reader (see read.h).
#include "sync/read.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "cloud/calls.h"
#include "ingest/body_tries.h"
#include "ingest/detail.h"
#include "ingest/sentences.h"
#include "noise/owner.h"
#include "rt/clock.h"
#include "store/keys.h"
#include "store/mail/alerts.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/classify.h"
#include "store/mail/queues.h"
#include "store/mail/skipped.h"
#include "store/settings.h"
#include "sync/sentences.h"
#include "text/time.h"

namespace ovel::sync {
namespace {

using ingest::SyncEvent;
using telemetry::Event;
using telemetry::Name;

// The direction as the index stores it; none for Unknown and unreadable text.
std::optional<std::string> stored_direction(const std::optional<std::string>& direction) {
  if (!direction) return std::nullopt;
  const auto d = noise::parse_direction(*direction);
  if (!d || *d == noise::Direction::Unknown) return std::nullopt;
  return std::string(noise::as_str(*d));
}

void note(const telemetry::Run& run, store::Store& store, std::string_view name, std::uint64_t n) {
  run.note(store, Event::synced, Name::of(name), static_cast<std::int64_t>(n));
}

// The listing: pages into the index until the mailbox, the budget or (in an
// incremental run) two quiet pages in a row end it.
Status list(const ingest::EventSink& channel, auth::AuthState& auth, store::Store& store, const std::string& account,
            bool full, ingest::SyncReport& report, std::stop_token stop) {
  const std::uint64_t budget = full ? kFullPages : kIncrementalPages;
  std::optional<std::string> cursor;
  std::uint64_t quiet = 0;
  for (std::uint64_t p = 1; p <= budget; ++p) {
    auto page = cloud::emails(auth, cursor, kPageLimit, stop);
    if (!page) {
      auto failed = ingest::trouble(channel, ingest::step::kList, describe(page.error()));
      if (p == 1) return failed;
      report.truncated = true;
      return {};
    }
    // A message the index cannot file (its received time does not read)
    // costs only itself: it is left out, kept in the account's list of
    // messages left out, and the page and the pages after it go on.
    std::vector<store::NewMessage> rows;
    std::vector<store::SkippedMessage> skipped;
    rows.reserve(page->emails.size());
    for (const auto& item : page->emails) {
      auto row = to_row(item, account);
      if (row) rows.push_back(std::move(*row));
      else skipped.push_back({.id = item.id, .folder = {}, .uid = {}, .reason = std::move(row.error()), .at = {}});
    }
    auto counts = store::upsert_messages(store, rows, stop);
    if (!counts) return fail(std::move(counts.error()));
    // Each run lists from the first page again: a message left out is
    // counted by the run that first left it out, not by every run after.
    if (!skipped.empty()) {
      auto fresh = store::record_skipped(store, account, skipped, stop);
      if (!fresh) return fail(std::move(fresh.error()));
      report.skipped += *fresh;
    }
    report.pages = p;
    report.seen += rows.size();
    report.inserted += counts->inserted;
    report.updated += counts->updated;
    ingest::emit(channel, SyncEvent::Page{p, rows.size(), counts->inserted, counts->updated});
    cursor = std::move(page->next_cursor);
    if (page->emails.empty() || !cursor) return {};
    if (!full) {
      quiet = counts->inserted > 0 ? 0 : quiet + 1;
      if (quiet > 1) return {};
    }
    if (p == budget) report.truncated = true;
  }
  return {};
}

// The body queue: the at-risk window first (oldest first), then other
// missing bodies up to the run's share, in the order the ingest's queue
// keeps (body_tries.h): bodies that failed in earlier runs after the others,
// none given up that still rests. Answers the queue and the ids of it that
// are at risk.
struct BodyQueue {
  std::vector<std::string> ids;
  std::unordered_set<std::string> at_risk;
};
Result<BodyQueue> body_queue(store::Store& store, const store::FailedBodies& failures, std::string_view rested_since) {
  // The resting ones are dropped from the queue: ask for as many more.
  const std::uint64_t share = kBodiesPerRun + ingest::resting_count(failures, rested_since);
  const text::Instant now = rt::clock().now();
  std::string horizon = text::iso_millis(now - kHorizonFloor);
  auto purged = store::purge_horizon(store);
  if (!purged) return fail(std::move(purged.error()));
  if (*purged && **purged > horizon) horizon = **purged;
  auto queue = store::bodies_at_risk(store, horizon, text::iso_millis(now - kAtRiskEnd), share);
  if (!queue) return fail(std::move(queue.error()));
  BodyQueue out{.ids = {}, .at_risk = {queue->begin(), queue->end()}};
  if (queue->size() < share) {
    auto missing = store::messages_needing_body(store, share - queue->size());
    if (!missing) return fail(std::move(missing.error()));
    std::unordered_set<std::string> held(queue->begin(), queue->end());
    for (auto& id : *missing) {
      if (held.insert(id).second) queue->push_back(std::move(id));
    }
  }
  out.ids = ingest::body_order(std::move(*queue), failures, rested_since, kBodiesPerRun);
  return out;
}

// Whose a failed body fetch is. A refusal or an error answer for the record
// while the service answers (a status of its own, an answer that does not
// read or does not end) is the message's: it is counted against it, and the
// loop goes on. A lapsed sign-in, a missing permission or plan, an account
// without its organisation, or a rate limit holds for every message: the
// loop stops at once. No answer at all, a sign-in that could not be renewed
// just now, or a service that says it cannot check just now (503) is the
// service's: such failures in a row stop the loop.
enum class Fault { message, service, account };
Fault fault_of(const cloud::CloudError& e) {
  using Kind = cloud::CloudErrorKind;
  switch (e.kind) {
    case Kind::NotSignedIn:
    case Kind::MissingScope:
    case Kind::TierRequired:
    case Kind::NoOrganization:
    case Kind::RateLimited:
      return Fault::account;
    case Kind::Unverifiable:
      return Fault::service;
    case Kind::Other:
      return !e.answered ? Fault::service : Fault::message;
    case Kind::Stale:
    case Kind::Refused:
    case Kind::NotFound:
      break;
  }
  return Fault::message;
}

// Bodies one by one. A failure that is the message's own is reported with a
// trouble event and set aside, and the loop goes on; such failures are
// counted against their messages after the loop (note_body_fetches), and a
// message that has now failed kBodyTries times is listed among the messages
// left out. A body fetched or found gone forgets its count. Any other
// failure is reported and stops the loop at once, or after
// kBodyFailuresInARow of them in a row; the ids not reached stay queued.
Status fetch_bodies(const ingest::EventSink& channel, auth::AuthState& auth, store::Store& store,
                    const std::string& account, ingest::SyncReport& report, std::stop_token stop) {
  auto failures = store::failed_bodies(store, account, stop);
  if (!failures) return fail(std::move(failures.error()));
  const std::string rested_since = text::iso_millis(rt::clock().now() - ingest::kBodyRetryAfter);
  auto queue = body_queue(store, *failures, rested_since);
  if (!queue) return fail(std::move(queue.error()));
  const auto& ids = queue->ids;
  std::vector<std::pair<std::string, std::string>> failed;  // the messages' own, as (id, sentence)
  std::vector<std::string> settled;                         // fetched or gone after failing before
  std::size_t in_a_row = 0;                                 // failures of the service
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Fault fault = Fault::message;
    auto detail = [&]() -> cloud::CloudResult<cloud::EmailDetail> {
      auto token = cloud::bearer(auth, stop);
      if (!token) {
        // The sign-in itself: gone for every message, or not renewed just now.
        fault = token.error().kind == cloud::CloudErrorKind::NotSignedIn ? Fault::account : Fault::service;
        return std::unexpected(std::move(token.error()));
      }
      auto got = cloud::email_with(*token, ids[i], stop);
      if (!got) fault = fault_of(got.error());
      return got;
    }();
    if (detail || detail.error().kind == cloud::CloudErrorKind::NotFound) {
      in_a_row = 0;
      if (failures->contains(ids[i])) settled.push_back(ids[i]);
    }
    if (detail) {
      if (auto st = store::set_detail(store, to_detail(*detail), stop); !st) return st;
      ++report.bodies_fetched;
      if (queue->at_risk.contains(ids[i])) ++report.bodies_rescued;
      ingest::emit(channel, SyncEvent::Body{i + 1, ids.size()});
      continue;
    }
    if (detail.error().kind == cloud::CloudErrorKind::NotFound) {
      if (auto st = store::set_detail(store, ingest::gone_detail(ids[i]), stop); !st) return st;
      ++report.bodies_gone;
      continue;
    }
    (void)ingest::trouble(channel, ingest::step::kBody, describe(detail.error()));
    // A fetch cut short by the run's stop is nobody's fault.
    if (stop.stop_requested()) break;
    if (fault == Fault::message) {
      failed.emplace_back(ids[i], describe(detail.error()));
      in_a_row = 0;
      continue;
    }
    if (fault == Fault::service && ++in_a_row < ingest::kBodyFailuresInARow) continue;
    break;
  }
  if (failed.empty() && settled.empty()) return {};
  auto now = store::note_body_fetches(store, account, failed, settled, stop);
  if (!now) return fail(std::move(now.error()));
  const auto given_up = ingest::given_up(failed, *now);
  if (given_up.empty()) return {};
  auto fresh = store::record_skipped(store, account, given_up, stop);
  if (!fresh) return fail(std::move(fresh.error()));
  report.skipped += *fresh;
  return {};
}

}  // namespace

Result<store::NewMessage> to_row(const cloud::EmailListItem& item, std::string_view account) {
  auto received = store::ReceivedAt::parse(item.received_at);
  if (!received) return fail(fmt::format(fmt::runtime(sentence::kBadReceivedAt), item.id, received.error()));
  const auto& a = item.analysis;
  return store::NewMessage{
      .id = item.id,
      .account = std::string(account),
      .thread_id = item.thread_id,
      .subject = item.subject,
      .from_email = item.from.email,
      .from_name = item.from.name,
      .received_at = std::move(*received),
      .snippet = item.snippet,
      .is_read = item.is_read,
      .is_starred = item.is_starred,
      .has_attachments = item.has_attachments,
      .importance = item.importance_score,
      .intent = a ? a->intent : std::nullopt,
      .urgency = a ? a->urgency : std::nullopt,
      .needs_reply = a ? std::optional<bool>(a->needs_reply) : std::nullopt,
      .analysis_summary = a ? a->summary : std::nullopt,
      .direction = stored_direction(item.direction),
  };
}

store::MessageDetail to_detail(const cloud::EmailDetail& detail) {
  store::MessageDetail d{.id = detail.id,
                         .server_body_state = detail.body_state,
                         .body = detail.body_text,
                         .body_html = detail.body_html,
                         .body_purged_at = detail.body_purged_at};
  for (const auto& s : detail.to) d.to.push_back(s.email);
  for (const auto& s : detail.cc) d.cc.push_back(s.email);
  return d;
}

std::string describe(const cloud::CloudError& failure) { return failure.text(); }

std::vector<std::string> owner_addresses(const cloud::Person& user) {
  if (user.emails.empty()) return {user.email};
  return user.emails;
}

namespace {

// account.id and owner.emails from /me; a failed write is ignored.
void keep_owner(store::Store& store, const std::string& account, const std::vector<std::string>& owner,
                std::stop_token stop) {
  (void)store::sync_set(store, store::key::kAccountId, account, stop);
  (void)store::sync_set(store, store::key::kOwnerEmails, fmt::format("{}", fmt::join(owner, ",")), stop);
}

}  // namespace

void refresh_owner(auth::AuthState& auth, store::Store& store, std::stop_token stop) {
  auto me = cloud::me(auth, stop);
  if (!me) {
    fmt::print(stderr, "{}\n", fmt::format(fmt::runtime(sentence::kCouldNotRefreshOwner), describe(me.error())));
    return;
  }
  keep_owner(store, me->org.id, owner_addresses(me->user), stop);
}

Result<ingest::SyncReport> read(const ingest::EventSink& channel, auth::AuthState& auth, store::Store& store,
                                const telemetry::Run& run, bool full, const ChiefOfStaff& chief,
                                std::stop_token stop) {
  auto me = cloud::me(auth, stop);
  if (!me) return fail(describe(me.error()));
  const std::string& account = me->org.id;
  const std::vector<std::string> owner = owner_addresses(me->user);
  keep_owner(store, account, owner, stop);
  if (std::ranges::find(me->scopes, kReadScope) == me->scopes.end()) {
    return fail(fmt::format(fmt::runtime(sentence::kGrant), kReadScope));
  }
  for (const auto* step : {&chief.rehome, &chief.ensure}) {
    if (!*step) continue;
    if (auto st = (*step)(store, account); !st) return fail(std::move(st.error()));
  }

  ingest::SyncReport report{.account = account};
  if (auto st = list(channel, auth, store, account, full, report, stop); !st) return fail(std::move(st.error()));
  const std::string now = text::iso_millis(rt::clock().now());
  if (auto st = store::sync_set(store, store::key::kEmailsLastPassAt, now, stop); !st) return fail(std::move(st.error()));
  note(run, store, "listed", report.inserted + report.updated);
  if (full) {
    if (auto st = store::sync_set(store, key::kLastFullPassAt, now, stop); !st) return fail(std::move(st.error()));
  }

  auto classified = store::classify_messages(store, noise::Owner(owner), kClassifiedPerRun, stop);
  if (!classified) return fail(std::move(classified.error()));
  auto promoted = store::sweep_alerts(store, stop);
  if (!promoted) return fail(std::move(promoted.error()));
  if (*promoted > 0) note(run, store, "alerts_promoted", *promoted);
  if (*classified > 0) {
    report.classified = *classified;
    note(run, store, "classified", *classified);
  }

  if (auto st = fetch_bodies(channel, auth, store, account, report, stop); !st) return fail(std::move(st.error()));
  if (report.bodies_fetched > 0 || report.bodies_gone > 0) note(run, store, "bodies", report.bodies_fetched);
  if (report.bodies_rescued > 0) note(run, store, "rescued", report.bodies_rescued);

  auto chains = store::reindex_chains(store, stop);
  if (!chains) return fail(std::move(chains.error()));
  report.chains = chains->chains;
  report.largest_chain = chains->largest;
  report.singletons = chains->singletons;
  report.thread_fallbacks = chains->thread_fallbacks;
  ingest::emit(channel, SyncEvent::Chains{chains->chains, chains->largest, chains->singletons,
                                          chains->thread_fallbacks, chains->summaries_invalidated});
  ingest::emit(channel, SyncEvent::Done{report});
  return report;
}

}  // namespace ovel::sync
