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
#include "ingest/deadline.h"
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
            bool full, ingest::SyncReport& report, std::stop_token stop, ingest::Until until) {
  const std::uint64_t budget = full ? kFullPages : kIncrementalPages;
  std::optional<std::string> cursor;
  std::uint64_t quiet = 0;
  for (std::uint64_t p = 1; p <= budget; ++p) {
    // Past its share of the run's time the listing stops after the pages it
    // has, as when the budget runs out: the next run lists from the top.
    if (p > 1 && until && ingest::SteadyClock::now() >= *until) {
      report.truncated = true;
      return {};
    }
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
// while the service answers (a status of its own, a 500 the service explains
// in its own error object, an answer that does not read or does not end) is
// the message's, as far as it shows (ingest::Blame::message). A lapsed
// sign-in, a missing permission or plan, an account without its
// organisation, or a rate limit holds for every message: the loop stops at
// once. No answer at all, a sign-in that could not be renewed just now, a
// service that says it cannot check just now (503), and a 5xx the service
// did not explain or that a gateway before it gave (502, 504) are the
// service's.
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
      if (!e.answered) return Fault::service;
      if (e.status >= 500) {
        const bool gateway = e.status == 502 || e.status == 503 || e.status == 504;
        return e.service_said && !gateway ? Fault::message : Fault::service;
      }
      return Fault::message;
    case Kind::Stale:
    case Kind::Refused:
    case Kind::NotFound:
      break;
  }
  return Fault::message;
}

// One hosted run's body loop, as the ingest's (ingest::BodyFailures): its
// queue, its failures set aside, and the ids of the failure record that came
// in.
class Bodies {
 public:
  Bodies(const ingest::EventSink& channel, auth::AuthState& auth, store::Store& store, const std::string& account,
         ingest::SyncReport& report, std::stop_token stop, ingest::Until until)
      : channel_(channel), auth_(auth), store_(store), account_(account), report_(report), stop_(std::move(stop)),
        until_(until) {}

  Status run();

 private:
  // One fetch of ids_[i]; the fault is set when it failed.
  cloud::CloudResult<cloud::EmailDetail> fetch(std::string_view id, std::stop_token token, Fault& fault);
  Status store_answer(std::size_t i, const cloud::CloudResult<cloud::EmailDetail>& detail);
  Result<bool> check(std::size_t next, std::stop_token token);
  Status charge(const std::vector<ingest::BodyFailures::Failed>& failed);

  const ingest::EventSink& channel_;
  auth::AuthState& auth_;
  store::Store& store_;
  const std::string& account_;
  ingest::SyncReport& report_;
  std::stop_token stop_;
  ingest::Until until_;  // when the loop ends by itself
  store::FailedBodies failures_;
  BodyQueue queue_;
  std::size_t end_ = 0;  // ids_[0, end_) are still the loop's to fetch
  ingest::BodyFailures rules_;
  std::vector<std::string> settled_;  // fetched or gone after failing before
};

cloud::CloudResult<cloud::EmailDetail> Bodies::fetch(std::string_view id, std::stop_token token, Fault& fault) {
  fault = Fault::message;
  auto token_now = cloud::bearer(auth_, token);
  if (!token_now) {
    // The sign-in itself: gone for every message, or not renewed just now.
    fault = token_now.error().kind == cloud::CloudErrorKind::NotSignedIn ? Fault::account : Fault::service;
    return std::unexpected(std::move(token_now.error()));
  }
  auto got = cloud::email_with(*token_now, id, std::move(token));
  if (!got) fault = fault_of(got.error());
  return got;
}

// A detail or a message found gone, stored; anything else is not for here.
Status Bodies::store_answer(std::size_t i, const cloud::CloudResult<cloud::EmailDetail>& detail) {
  const std::string& id = queue_.ids[i];
  if (failures_.contains(id)) settled_.push_back(id);
  if (detail) {
    const store::MessageDetail d = to_detail(*detail);
    if (auto st = store::set_detail(store_, d, stop_); !st) return st;
    ++report_.bodies_fetched;
    if (queue_.at_risk.contains(id)) ++report_.bodies_rescued;
    ingest::emit(channel_, SyncEvent::Body{i + 1, queue_.ids.size()});
    const std::size_t bytes = d.body.value_or("").size() + d.body_html.value_or("").size();
    return charge(rules_.came(id, bytes));
  }
  if (auto st = store::set_detail(store_, ingest::gone_detail(id), stop_); !st) return st;
  ++report_.bodies_gone;
  return {};
}

// A text the service should send, after failures (ingest::BodyFailures): the
// smallest that came in this run, else a few the index holds (one the
// service no longer has says nothing), else the oldest not reached yet
// (fetched and stored as any other). Whether the loop goes
// on, having counted what the answer confirms.
Result<bool> Bodies::check(std::size_t next, std::stop_token token) {
  const auto cut_short = [&] { return token.stop_requested() && !stop_.stop_requested(); };
  std::vector<std::string> known;
  if (const auto& came = rules_.check_id()) known.push_back(*came);
  auto held = store::messages_with_body(store_, account_, ingest::kCheckTexts);
  if (!held) return fail(std::move(held.error()));
  for (std::string& id : *held)
    if (std::ranges::find(known, id) == known.end()) known.push_back(std::move(id));
  Fault fault = Fault::message;
  for (const std::string& id : known) {
    auto got = fetch(id, token, fault);
    // A record the service no longer has says nothing of it.
    if (!got && got.error().kind == cloud::CloudErrorKind::NotFound) continue;
    if (!got && cut_short()) return false;
    if (auto st = charge(rules_.checked(got.has_value())); !st) return fail(st.error());
    return got.has_value();
  }
  if (!known.empty()) {
    if (auto st = charge(rules_.checked(false)); !st) return fail(st.error());
    return false;
  }
  if (next >= end_) return rules_.last_blame() == ingest::Blame::message;
  const std::size_t last = --end_;
  auto got = fetch(queue_.ids[last], token, fault);
  if (!got && cut_short()) {
    ++end_;
    return false;
  }
  if (got || got.error().kind == cloud::CloudErrorKind::NotFound)
    if (auto st = store_answer(last, got); !st) return fail(st.error());
  if (auto st = charge(rules_.checked(got.has_value())); !st) return fail(st.error());
  return got.has_value();
}

// Counts confirmed failures against their messages now, with the ids that
// came in, and lists the messages now given up among those left out.
Status Bodies::charge(const std::vector<ingest::BodyFailures::Failed>& failed) {
  if (failed.empty() && settled_.empty()) return {};
  const std::stop_token stop = stop_.stop_requested() ? std::stop_token() : stop_;
  auto now = store::note_body_fetches(store_, account_, failed, settled_, stop);
  if (!now) return fail(std::move(now.error()));
  settled_.clear();
  const auto given_up = ingest::given_up(failed, *now);
  if (given_up.empty()) return {};
  auto fresh = store::record_skipped(store_, account_, given_up, stop);
  if (!fresh) return fail(std::move(fresh.error()));
  report_.skipped += *fresh;
  return {};
}

// Bodies one by one, as the ingest's body loop works them: a failure the
// message seems to own is reported and set aside, and counted once the run
// shows the service serves texts; failures in a row ask the service for a
// text it should have before the loop goes on, and stop it when that fails
// too; a failure that holds for every message stops it at once. The ids not
// reached stay queued. The loop ends by itself with a quarter of the run's
// time left, and a text that had most of that time to itself and still had
// not come is counted against its message.
Status Bodies::run() {
  const ingest::Until loop_until = until_;
  auto failures = store::failed_bodies(store_, account_, stop_);
  if (!failures) return fail(std::move(failures.error()));
  failures_ = std::move(*failures);
  const std::string rested_since = text::iso_millis(rt::clock().now() - ingest::kBodyRetryAfter);
  auto queue = body_queue(store_, failures_, rested_since);
  if (!queue) return fail(std::move(queue.error()));
  queue_ = std::move(*queue);
  end_ = queue_.ids.size();

  const ingest::StopAt loop_stop(stop_, loop_until);
  const auto loop_began = ingest::SteadyClock::now();
  bool ran_out = false;
  for (std::size_t i = 0; i < end_; ++i) {
    if (loop_stop.stopped()) {
      ran_out = loop_stop.reached();
      break;
    }
    Fault fault = Fault::message;
    const auto began = ingest::SteadyClock::now();
    auto detail = fetch(queue_.ids[i], loop_stop.token(), fault);
    if (detail || detail.error().kind == cloud::CloudErrorKind::NotFound) {
      if (auto st = store_answer(i, detail); !st) return st;
      continue;
    }
    // A fetch cut short by the run's stop is nobody's fault.
    if (stop_.stop_requested()) break;
    if (loop_stop.reached()) {
      const auto took = ingest::SteadyClock::now() - began;
      if (loop_until && took * 2 > *loop_until - loop_began) {
        const std::string why = fmt::format(fmt::runtime(ingest::kBodyOutlastedRead),
                                            std::chrono::duration_cast<std::chrono::seconds>(took).count());
        (void)ingest::trouble(channel_, ingest::step::kBody, why);
        if (auto st = charge({{queue_.ids[i], why}}); !st) return st;
      } else {
        ran_out = true;
      }
      break;
    }
    (void)ingest::trouble(channel_, ingest::step::kBody, describe(detail.error()));
    if (fault == Fault::account) break;
    const ingest::Blame blame = fault == Fault::message ? ingest::Blame::message : ingest::Blame::server;
    if (rules_.failed(queue_.ids[i], describe(detail.error()), blame) == ingest::BodyFailures::Next::check) {
      auto go = check(i + 1, loop_stop.token());
      if (!go) return fail(std::move(go.error()));
      if (!*go) break;
    }
  }
  if (ran_out) (void)ingest::trouble(channel_, ingest::step::kBody, std::string(ingest::kBodiesOutOfTime));
  if (!stop_.stop_requested() && rules_.holding())
    if (auto go = check(end_, stop_); !go) return fail(std::move(go.error()));
  return charge({});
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
                                std::stop_token stop, ingest::Until until) {
  // The run's own time, as the per-account pass keeps it (ingest/pass.h):
  // half for the listing, and the body loop ends with a quarter left.
  const ingest::Until listing_until = ingest::share_of(until, 1, 2);
  const ingest::Until bodies_until = ingest::short_of(until, 1, 4);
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
  if (auto st = list(channel, auth, store, account, full, report, stop, listing_until); !st)
    return fail(std::move(st.error()));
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

  if (auto st = Bodies(channel, auth, store, account, report, stop, bodies_until).run(); !st)
    return fail(std::move(st.error()));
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
