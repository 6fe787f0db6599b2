// The hosted mailbox reader (see read.h).
#include "sync/read.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "cloud/calls.h"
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
// missing bodies up to the run's share; answers the queue and how many of it
// are at risk.
Result<std::pair<std::vector<std::string>, std::size_t>> body_queue(store::Store& store) {
  const text::Instant now = rt::clock().now();
  std::string horizon = text::iso_millis(now - kHorizonFloor);
  auto purged = store::purge_horizon(store);
  if (!purged) return fail(std::move(purged.error()));
  if (*purged && **purged > horizon) horizon = **purged;
  auto queue = store::bodies_at_risk(store, horizon, text::iso_millis(now - kAtRiskEnd), kBodiesPerRun);
  if (!queue) return fail(std::move(queue.error()));
  const std::size_t at_risk = queue->size();
  if (at_risk < kBodiesPerRun) {
    auto missing = store::messages_needing_body(store, kBodiesPerRun - at_risk);
    if (!missing) return fail(std::move(missing.error()));
    std::unordered_set<std::string> held(queue->begin(), queue->end());
    for (auto& id : *missing) {
      if (held.insert(id).second) queue->push_back(std::move(id));
    }
  }
  return std::pair{std::move(*queue), at_risk};
}

Status fetch_bodies(const ingest::EventSink& channel, auth::AuthState& auth, store::Store& store,
                    ingest::SyncReport& report, std::stop_token stop) {
  auto queue = body_queue(store);
  if (!queue) return fail(std::move(queue.error()));
  const auto& [ids, at_risk] = *queue;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    auto detail = cloud::email(auth, ids[i], stop);
    if (detail) {
      if (auto st = store::set_detail(store, to_detail(*detail), stop); !st) return st;
      ++report.bodies_fetched;
      if (i < at_risk) ++report.bodies_rescued;
      ingest::emit(channel, SyncEvent::Body{i + 1, ids.size()});
    } else if (detail.error().kind == cloud::CloudErrorKind::NotFound) {
      if (auto st = store::set_detail(store, ingest::gone_detail(ids[i]), stop); !st) return st;
      ++report.bodies_gone;
    } else {
      (void)ingest::trouble(channel, ingest::step::kBody, describe(detail.error()));
      break;
    }
  }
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

  if (auto st = fetch_bodies(channel, auth, store, report, stop); !st) return fail(std::move(st.error()));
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
