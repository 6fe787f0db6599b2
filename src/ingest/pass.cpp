// The per-account mail pass (pass.h), step by step.
#include "ingest/pass.h"

#include <fmt/format.h>
#include <malloc.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ingest/activity.h"
#include "ingest/detail.h"
#include "ingest/sentences.h"
#include "noise/owner.h"
#include "rt/clock.h"
#include "rt/task.h"
#include "store/mail/chain_rebuild.h"
#include "store/mail/classify.h"
#include "store/mail/detail.h"
#include "store/mail/imap_ids.h"
#include "store/mail/queues.h"
#include "store/mail/upsert.h"
#include "store/sentences.h"
#include "store/settings.h"
#include "text/time.h"

namespace ovel::ingest {
namespace {

std::vector<store::ListMark> store_marks(const std::vector<ListMark>& marks) {
  std::vector<store::ListMark> out;
  out.reserve(marks.size());
  for (const ListMark& m : marks) out.push_back({m.id, static_cast<std::uint8_t>(m.bulk)});
  return out;
}

// What a page of fetched bodies stores: every byte it writes, so that a
// message with a few kilobytes of text and megabytes of addresses counts for
// what it weighs.
std::size_t stored_bytes(const store::MessageDetail& d) {
  std::size_t n = d.id.size() + d.server_body_state.size();
  for (const std::string& a : d.to) n += a.size();
  for (const std::string& a : d.cc) n += a.size();
  if (d.body) n += d.body->size();
  if (d.body_html) n += d.body_html->size();
  return n;
}

class Pass {
 public:
  Pass(store::Store& store, const store::MailAccount& account, MailSource& source, const EventSink& sink,
       std::stop_token stop, Until until)
      : store_(store),
        account_(account),
        source_(source),
        sink_(sink),
        stop_(std::move(stop)),
        listing_until_(share_of(until, 1, 2)),
        bodies_until_(short_of(until, 1, 4)) {
    report_.account = account_.id;
  }

  Result<SyncReport> run();

 private:
  // One store call as a step of the pass: refused once the caller asked the
  // pass to stop (the writes also take the token, so that a stop while one
  // waits for the lock or runs ends it at once and it rolls back), and any
  // failure reported as trouble `tag`.
  template <class F>
  auto write(std::string_view tag, F&& call) -> std::invoke_result_t<F&> {
    if (stop_.stop_requested()) return trouble(sink_, tag, std::string(store::sentence::kStopped));
    auto r = std::forward<F>(call)();
    if (!r) return trouble(sink_, tag, std::move(r.error()));
    return r;
  }

  // Whether the account still has its row; its removal ends the pass.
  Status connected() {
    auto there = write(step::kStore, [&] { return store::mail_account_connected(store_, account_.id); });
    if (!there) return fail(there.error());
    if (!*there) return trouble(sink_, step::kIdentity, fmt::format(kDisconnected, account_.address));
    return {};
  }

  std::unique_ptr<Activity> activity(std::string_view description) {
    return begin_activity({.kind = kActivityKind, .description = description, .subject = account_.address});
  }

  // The owner is this mailbox's address alone: the direction of its mail is
  // told from the account itself, whatever other addresses the founder has.
  noise::Owner owner() const { return noise::Owner{std::string_view(account_.address)}; }
  Status store_listing(const Listing& listing);
  Status classify();
  // Fetched details not yet stored, and the queue positions of the bodies
  // among them (a gone message has none).
  struct Page {
    std::vector<store::MessageDetail> details;
    std::vector<std::uint64_t> fetched;
    std::size_t bytes = 0;  // stored_bytes of the details
  };
  // Keeps `messages` in the account's list of messages left out, stamped
  // now, and counts in the report those it did not list already.
  Status leave_out(std::vector<store::SkippedMessage> messages);
  Status fetch_bodies();
  // The body loop's memory while it runs: the queue (which a check may take
  // its last message from), the failures set aside, the ids of the failure
  // record that came in since they were last written, and that record as the
  // loop began.
  struct BodyLoop {
    std::vector<std::string> queue;
    std::uint64_t end = 0;  // queue[0, end) are still the loop's to fetch
    BodyFailures rules;
    std::vector<std::string> settled;
    const store::FailedBodies* failures = nullptr;
  };
  // One fetched answer of `loop.queue[i]` into the page (a body, or gone).
  Status take_answer(BodyLoop& loop, std::uint64_t i, std::optional<FetchedBody> body);
  // Asks the server for a text it should have, after failures: answers
  // whether the loop goes on, having counted what the answer confirms.
  Result<bool> check(BodyLoop& loop, std::uint64_t next, std::stop_token token);
  // Counts `failed` against their messages now, with the ids that came in,
  // and lists those now given up among the messages left out.
  Status charge(BodyLoop& loop, const std::vector<BodyFailures::Failed>& failed);
  Status store_page(Page& page);
  // A full page written on a thread of its own while the next bodies are
  // fetched and decoded, and what its write answered.
  struct Writing {
    rt::Task<Result<bool>> stored;
    std::size_t details = 0;
    std::vector<std::uint64_t> fetched;
  };
  void write_beside(Page& page);
  Status settle();
  Status report_page(Result<bool> stored, std::size_t details, const std::vector<std::uint64_t>& fetched);
  template <class Ask, class Apply>
  Status refresh(const std::string& key, std::string_view description, std::string_view tag, Ask ask, Apply apply);
  Status refresh_flags(const std::string& cursor);
  Status refresh_list_marks(const std::string& cursor);
  Status rebuild_chains();
  Status move_cursor(const std::string& cursor);

  store::Store& store_;
  const store::MailAccount& account_;
  MailSource& source_;
  const EventSink& sink_;
  std::stop_token stop_;
  Until listing_until_;  // when the listing is cut short
  Until bodies_until_;   // when the body loop ends
  SyncReport report_;
  std::uint64_t bodies_of_ = 0;  // the length of the body queue
  Page page_;                    // the bodies fetched and not yet written
  // Last, so that it is joined first: its write uses the members above.
  std::optional<Writing> writing_;
};

Result<SyncReport> Pass::run() {
  Result<Listing> listed = [&] {
    auto a = activity(kCheckingForMail);
    const StopAt listing_stop(stop_, listing_until_);
    return source_.list_new(account_.cursor, listing_stop.token());
  }();
  if (!listed) return trouble(sink_, step::kList, std::move(listed.error()));
  Listing& listing = *listed;
  if (auto s = connected(); !s) return fail(s.error());

  for (const std::string& what : listing.recovered) emit(sink_, SyncEvent::Recovered{what});
  report_.recovered = listing.recovered;

  if (auto s = store_listing(listing); !s) return fail(s.error());
  // Stored: the rows need not be held while the bodies come and the chains
  // are rebuilt; only the cursor is needed from here.
  std::vector<store::NewMessage>().swap(listing.messages);
  std::vector<InlineBody>().swap(listing.inline_bodies);
  std::vector<ListMark>().swap(listing.list_marks);
  if (auto s = classify(); !s) return fail(s.error());
  if (auto s = fetch_bodies(); !s) return fail(s.error());
  if (auto s = refresh_flags(listing.cursor); !s) return fail(s.error());
  if (auto s = refresh_list_marks(listing.cursor); !s) return fail(s.error());
  if (auto s = rebuild_chains(); !s) return fail(s.error());
  if (auto s = move_cursor(listing.cursor); !s) return fail(s.error());

  emit(sink_, SyncEvent::Done{report_});
  return report_;
}

// Stale generations go before the new rows arrive; then the rows, the
// bodies that came with them, Gmail tabs, the spam mirror and list marks
// (written even when there are none, like every step).
//
// A listing is written with its list marks and the classes of its new rows,
// page by page, when the classification that follows would set those same
// classes: it reads nothing the tabs or the spam mirror write, and it would
// reach every new row within its limit. Bodies that came with the listing
// are text it reads, so such a listing is classified only after they are
// stored; so is one that more waiting mail would push past the limit (its
// rows are classified on a later pass, maybe with their bodies by then).
Status Pass::store_listing(const Listing& listing) {
  for (const std::string& prefix : listing.stale_prefixes) {
    auto gone =
        write(step::kStore, [&] { return store::delete_messages_with_prefix(store_, account_.id, prefix, stop_); });
    if (!gone) return fail(gone.error());
    auto forgot = write(step::kStore, [&] { return store::forget_skipped(store_, account_.id, prefix, {}, stop_); });
    if (!forgot) return fail(forgot.error());
  }
  // A folder read afresh: rows and left-out entries of its other
  // generations go too.
  for (const auto& [folder, uidvalidity] : listing.read_afresh) {
    auto gone = write(step::kStore, [&] {
      return store::delete_other_generations(store_, account_.id, folder, uidvalidity, stop_);
    });
    if (!gone) return fail(gone.error());
    auto listed = write(step::kStore, [&] { return store::skipped_messages(store_, account_.id); });
    if (!listed) return fail(listed.error());
    for (const store::SkippedMessage& m : *listed) {
      const auto v = store::imap_generation_of(m.id, account_.id, folder);
      if (v && *v != uidvalidity) gone->push_back(m.id);
    }
    if (gone->empty()) continue;
    auto forgot = write(step::kStore, [&] { return store::forget_skipped(store_, account_.id, "", *gone, stop_); });
    if (!forgot) return fail(forgot.error());
  }

  const std::vector<store::ListMark> marks = store_marks(listing.list_marks);
  bool together = listing.inline_bodies.empty();
  if (together) {
    auto waiting =
        write(step::kStore, [&] { return store::unclassified_messages(store_, owner(), kClassifyLimit, stop_); });
    if (!waiting) return fail(waiting.error());
    together = *waiting + listing.messages.size() <= static_cast<std::uint64_t>(kClassifyLimit);
  }
  auto counts = write(step::kStore, [&]() -> Result<store::UpsertCounts> {
    if (!together) return store::upsert_listing(store_, listing.messages, stop_);
    auto written = store::upsert_listing_classified(store_, account_.id, listing.messages, marks, owner(), stop_);
    if (!written) return fail(std::move(written.error()));
    report_.classified = written->classified;
    return written->counts;
  });
  if (!counts) return fail(counts.error());
  report_.pages = 1;
  report_.seen = listing.messages.size();
  report_.inserted = counts->inserted;
  report_.updated = counts->updated;
  report_.truncated = listing.truncated;
  emit(sink_,
       SyncEvent::Page{.page = 1, .seen = report_.seen, .inserted = report_.inserted, .updated = report_.updated});
  if (auto s = leave_out(listing.skipped); !s) return s;
  // A folder the listing could not read is told, and the rest goes on.
  for (const std::string& why : listing.trouble) emit(sink_, SyncEvent::Trouble{std::string(step::kList), why});

  // Inline bodies are stored before the queue is read, so they are never
  // queued; they do not count as fetched.
  for (const InlineBody& inline_body : listing.inline_bodies) {
    auto s = write(step::kStore,
                   [&] { return store::set_detail(store_, detail_of(inline_body.id, inline_body.body), stop_); });
    if (!s) return s;
  }
  if (listing.gmail) {
    auto s =
        write(step::kStore, [&] { return store::set_gmail_categories(store_, account_.id, *listing.gmail, stop_); });
    if (!s) return fail(s.error());
  }
  if (listing.spam) {
    auto s = write(step::kStore, [&] { return store::replace_spam(store_, account_.id, *listing.spam, stop_); });
    if (!s) return fail(s.error());
  }
  if (together) return {};
  auto s = write(step::kStore, [&] { return store::set_list_marks(store_, account_.id, marks, stop_); });
  if (!s) return fail(s.error());
  return {};
}

// What the listing left unclassified, and older mail, up to the limit.
Status Pass::classify() {
  auto n = write(step::kClassify, [&] { return store::classify_messages(store_, owner(), kClassifyLimit, stop_); });
  if (!n) return fail(n.error());
  report_.classified += *n;
  return {};
}

Status Pass::leave_out(std::vector<store::SkippedMessage> messages) {
  if (messages.empty()) return {};
  auto fresh = write(step::kStore, [&] { return store::record_skipped(store_, account_.id, messages, stop_); });
  if (!fresh) return fail(fresh.error());
  report_.skipped += *fresh;
  return {};
}

// Bodies one by one, stored a page at a time. A fetch that fails is
// reported with a trouble event and set aside: the loop goes on with the
// next body. Whose the failure was, and whether it counts against the
// message, is BodyFailures' (body_tries.h): one the message owns is counted
// once the run shows the server serves texts, and then later passes try the
// message after the others and give it up after kBodyTries failures (it is
// then listed among the messages left out, and tried once more after
// kBodyRetryAfter). Failures in a row ask the server for a text it should
// have; when that fails too the loop stops and the ids not reached stay
// queued as they were. A message the server no longer has takes its
// position in the count but sends no event.
//
// The loop ends by itself at bodies_until_, stopping the fetch under way: a
// text that had most of the loop's time to itself and was still coming is
// counted against its message (one read cannot hold it, and the others are
// not to wait behind it every pass); any other waits, with the rest, for
// the next read.
//
// A full page is written beside the fetches of the next one, which no
// longer wait for the index. Pages are written one at a time in queue
// order, each as store_page would, and each is settled (its events sent,
// its trouble reported) before anything after it is: a stop or the end of
// the queue first waits for the page being written, then writes the bodies
// fetched since, and a page whose write failed ends the loop at the next
// body, its later fetches unwritten, as if none were made. A page that
// holds large bodies is written at once instead, before the next fetch, so
// that a large body is never held beside the next one being read.
Status Pass::fetch_bodies() {
  auto failures = write(step::kQueue, [&] { return store::failed_bodies(store_, account_.id, stop_); });
  if (!failures) return fail(failures.error());
  const std::string rested_since = text::iso_millis(rt::clock().now() - kBodyRetryAfter);
  const std::uint64_t resting_now = resting_count(*failures, rested_since);
  auto waiting = write(step::kQueue,
                       [&] { return store::messages_needing_body_for(store_, account_.id, kBodyLimit + resting_now); });
  if (!waiting) return fail(waiting.error());
  // Newest first, as the store gives them.
  BodyLoop loop{.queue = body_order(std::move(*waiting), *failures, rested_since, kBodyLimit),
                .failures = &*failures};
  loop.end = loop.queue.size();

  auto a = activity(kDownloadingText);
  const std::uint64_t n = loop.queue.size();
  bodies_of_ = n;
  const StopAt loop_stop(stop_, bodies_until_);
  const SteadyClock::time_point loop_began = SteadyClock::now();
  auto finish = [&]() -> Status {
    if (auto s = settle(); !s) return s;
    if (auto s = store_page(page_); !s) return s;
    if (!stop_.stop_requested() && loop.rules.holding())
      if (auto go = check(loop, loop.end, stop_); !go) return fail(go.error());
    return charge(loop, {});
  };
  bool ran_out = false;  // the loop's own time, before the queue's end
  for (std::uint64_t i = 0; i < loop.end; ++i) {
    if (loop_stop.stopped()) {
      ran_out = loop_stop.reached();
      break;
    }
    const std::string id = loop.queue[i];
    a->step(i + 1, n);
    if (writing_ && writing_->stored.done())
      if (auto s = settle(); !s) return s;
    const SteadyClock::time_point began = SteadyClock::now();
    auto body = source_.fetch_body(id, loop_stop.token());
    if (!body) {
      const MailSource::Fault fault = source_.body_fault();
      // The bodies before it are written and told first, so that the
      // events keep the queue's order.
      if (auto s = settle(); !s) return s;
      if (auto s = store_page(page_); !s) return s;
      if (stop_.stop_requested()) {
        emit(sink_, SyncEvent::Trouble{std::string(step::kBody), body.error()});
        return finish();
      }
      if (loop_stop.reached()) {
        // The loop's own time ran out during this fetch.
        const auto took = SteadyClock::now() - began;
        if (bodies_until_ && took * 2 > *bodies_until_ - loop_began) {
          const std::string why = fmt::format(
              fmt::runtime(kBodyOutlastedRead), std::chrono::duration_cast<std::chrono::seconds>(took).count());
          emit(sink_, SyncEvent::Trouble{std::string(step::kBody), why});
          if (auto s = charge(loop, {{id, why}}); !s) return s;
        } else {
          emit(sink_, SyncEvent::Trouble{std::string(step::kBody), std::string(kBodiesOutOfTime)});
        }
        return finish();
      }
      emit(sink_, SyncEvent::Trouble{std::string(step::kBody), body.error()});
      const Blame blame = fault == MailSource::Fault::message ? Blame::message : Blame::server;
      if (loop.rules.failed(id, std::move(body.error()), blame) == BodyFailures::Next::check) {
        auto go = check(loop, i + 1, loop_stop.token());
        if (!go) return fail(go.error());
        if (!*go) return finish();
      }
      continue;
    }
    if (auto s = take_answer(loop, i, std::move(*body)); !s) return s;
  }
  if (ran_out) emit(sink_, SyncEvent::Trouble{std::string(step::kBody), std::string(kBodiesOutOfTime)});
  return finish();
}

Status Pass::take_answer(BodyLoop& loop, std::uint64_t i, std::optional<FetchedBody> body) {
  const std::string& id = loop.queue[i];
  // An answer that came after the stop is not stored; the bodies before
  // it are, and nothing follows.
  if (stop_.stop_requested()) {
    if (auto s = settle(); !s) return s;
    if (auto s = store_page(page_); !s) return s;
    if (auto s = charge(loop, {}); !s) return s;
    return trouble(sink_, step::kStore, std::string(store::sentence::kStopped));
  }
  // A removed mailbox ends the pass at once, its page unwritten. Asked
  // directly rather than as a step, which a stop would refuse before the
  // page is stored.
  auto there = store::mail_account_connected(store_, account_.id);
  if (!there || !*there)
    if (auto s = settle(); !s) return s;
  if (!there) return trouble(sink_, step::kStore, std::move(there.error()));
  if (!*there) return trouble(sink_, step::kIdentity, fmt::format(kDisconnected, account_.address));
  if (loop.failures->contains(id)) loop.settled.push_back(id);
  if (body) {
    store::MessageDetail d = detail_of(id, std::move(*body));
    const std::size_t bytes = stored_bytes(d);
    page_.bytes += bytes;
    page_.details.push_back(std::move(d));
    page_.fetched.push_back(i + 1);
    if (auto s = charge(loop, loop.rules.came(id, bytes)); !s) return s;
  } else {
    page_.details.push_back(gone_detail(id));
    page_.bytes += stored_bytes(page_.details.back());
  }
  if (page_.bytes >= kBodyPageBytes) {
    if (auto s = settle(); !s) return s;
    if (auto s = store_page(page_); !s) return s;
    // The allocator keeps freed blocks of a few megabytes for reuse, and a
    // few large messages leave it holding tens of them: give them back.
    malloc_trim(0);
  } else if (page_.details.size() == kBodyPage) {
    if (auto s = settle(); !s) return s;
    write_beside(page_);
  }
  return {};
}

// The check asks for a text the server should send: the smallest that came
// in this run, else a few the index holds (one the server no longer has
// says nothing, and the next is asked), else the oldest the loop has not
// reached yet (then fetched and stored as any other). Only a text that comes
// shows the server serves texts; a failure shows nothing, and the loop
// stops. Without anything to ask, a loop whose last failure was the
// server's stops, and one whose last failure seemed the message's goes on.
Result<bool> Pass::check(BodyLoop& loop, std::uint64_t next, std::stop_token token) {
  std::vector<std::string> known;
  if (const auto& came = loop.rules.check_id()) known.push_back(*came);
  auto held = store::messages_with_body(store_, account_.id, kCheckTexts);
  if (!held) return trouble(sink_, step::kQueue, std::move(held.error()));
  for (std::string& id : *held)
    if (std::ranges::find(known, id) == known.end()) known.push_back(std::move(id));
  // A check the loop's own time cut short tells nothing: what is set aside
  // waits for the check at the loop's end.
  const auto cut_short = [&] { return token.stop_requested() && !stop_.stop_requested(); };
  for (const std::string& id : known) {
    auto body = source_.fetch_body(id, token);
    if (body && !*body) continue;
    const bool served = body.has_value();
    if (!served && cut_short()) return false;
    if (auto s = charge(loop, loop.rules.checked(served)); !s) return fail(s.error());
    return served;
  }
  if (!known.empty()) {
    if (auto s = charge(loop, loop.rules.checked(false)); !s) return fail(s.error());
    return false;
  }
  if (next >= loop.end) return loop.rules.last_blame() == Blame::message;
  // The oldest not reached yet, now.
  const std::uint64_t last = loop.end - 1;
  auto body = source_.fetch_body(loop.queue[last], token);
  if (!body && cut_short()) return false;
  --loop.end;
  const bool served = body && *body;
  if (!served) {
    // A message found gone is stored so, as it would be in its turn.
    if (body)
      if (auto s = take_answer(loop, last, std::nullopt); !s) return fail(s.error());
    if (auto s = charge(loop, loop.rules.checked(false)); !s) return fail(s.error());
    return false;
  }
  if (auto s = take_answer(loop, last, std::move(*body)); !s) return fail(s.error());
  if (auto s = charge(loop, loop.rules.checked(true)); !s) return fail(s.error());
  return true;
}

// Counts a run's confirmed failures against their messages and forgets the
// failures of those that came in; a message that has now failed kBodyTries
// times or more is given up and listed among the messages left out (again,
// with its new count, after a retry that failed). Written at once, and
// after a stop too: what the run learned is kept.
Status Pass::charge(BodyLoop& loop, const std::vector<BodyFailures::Failed>& failed) {
  if (failed.empty() && loop.settled.empty()) return {};
  const std::stop_token stop = stop_.stop_requested() ? std::stop_token() : stop_;
  auto now = store::note_body_fetches(store_, account_.id, failed, loop.settled, stop);
  if (!now) return trouble(sink_, step::kStore, std::move(now.error()));
  loop.settled.clear();
  std::vector<store::SkippedMessage> out = given_up(failed, *now);
  for (store::SkippedMessage& m : out) {
    MailSource::Place place = source_.place(m.id);
    m.folder = std::move(place.folder);
    m.uid = place.uid;
  }
  if (out.empty()) return {};
  auto fresh = store::record_skipped(store_, account_.id, out, stop);
  if (!fresh) return trouble(sink_, step::kStore, std::move(fresh.error()));
  report_.skipped += *fresh;
  return {};
}

// Writes the page and sends its body events. Once the pass has been asked
// to stop, the bodies fetched before the stop are still written (one page is
// a short write) and the pass ends after them; a stop that comes while the
// write waits for the index lock ends the wait and the pass, and the page's
// messages stay queued. The connected check runs inside the page's
// transaction, so a mailbox removed while the page was fetched gets none of
// it.
Status Pass::store_page(Page& page) {
  if (page.details.empty()) return {};
  const std::stop_token stop = stop_.stop_requested() ? std::stop_token() : stop_;
  auto s = report_page(store::set_details(store_, account_.id, page.details, stop), page.details.size(), page.fetched);
  page = {};
  return s;
}

// store_page's write on a thread of its own; settle() answers it. Called
// with no page being written.
void Pass::write_beside(Page& page) {
  const std::stop_token stop = stop_.stop_requested() ? std::stop_token() : stop_;
  Writing w{.stored = {}, .details = page.details.size(), .fetched = std::move(page.fetched)};
  // The write keeps the pass's token, not the task's: a page whose bodies
  // were fetched before a stop is still stored.
  w.stored = rt::spawn([this, details = std::move(page.details), stop](std::stop_token) {
    return store::set_details(store_, account_.id, details, stop);
  });
  writing_ = std::move(w);
  page = {};
}

// Waits for the page being written, if any, and reports it.
Status Pass::settle() {
  if (!writing_) return {};
  Writing w = std::move(*writing_);
  writing_.reset();
  auto outcome = w.stored.get();
  Result<bool> stored = outcome ? std::move(*outcome) : Result<bool>(std::unexpected(std::move(outcome.error().what)));
  return report_page(std::move(stored), w.details, w.fetched);
}

Status Pass::report_page(Result<bool> stored, std::size_t details, const std::vector<std::uint64_t>& fetched) {
  if (!stored) return trouble(sink_, step::kStore, std::move(stored.error()));
  if (!*stored) return trouble(sink_, step::kIdentity, fmt::format(kDisconnected, account_.address));
  report_.bodies_fetched += fetched.size();
  report_.bodies_gone += details - fetched.size();
  for (std::uint64_t f : fetched) emit(sink_, SyncEvent::Body{.fetched = f, .of = bodies_of_});
  return {};
}

// Flags, then list marks: read the stored state text, ask the source with
// this listing's cursor, and on an answer apply it and keep the state text it
// brings. A refresh that fails reports and the pass goes on with the stored
// text unchanged; one that answers none writes nothing.
template <class Ask, class Apply>
Status Pass::refresh(const std::string& key, std::string_view description, std::string_view tag, Ask ask,
                     Apply apply) {
  auto stored = write(step::kStore, [&] { return store::sync_get(store_, key); });
  if (!stored) return fail(stored.error());
  auto refreshed = [&] {
    auto a = activity(description);
    return ask(*stored);
  }();
  if (!refreshed) {
    emit(sink_, SyncEvent::Trouble{std::string(tag), std::move(refreshed.error())});
    return {};
  }
  if (!*refreshed) return {};

  if (auto s = connected(); !s) return s;
  Result<std::string_view> state = apply(**refreshed);
  if (!state) return fail(state.error());
  return write(step::kStore, [&] { return store::sync_set(store_, key, *state, stop_); });
}

Status Pass::refresh_flags(const std::string& cursor) {
  return refresh(
      fmt::format(kFlagsKey, account_.id), kRereadingOpened, step::kFlags,
      [&](const std::optional<std::string>& stored) { return source_.refresh_flags(cursor, stored, stop_); },
      [&](const FlagRefresh& r) -> Result<std::string_view> {
        auto changed =
            write(step::kStore, [&] { return store::set_message_flags(store_, account_.id, r.flags, stop_); });
        if (!changed) return fail(changed.error());
        report_.flags_changed = *changed;
        return r.sweep;
      });
}

Status Pass::refresh_list_marks(const std::string& cursor) {
  return refresh(
      fmt::format(kListsKey, account_.id), kReadingLists, step::kLists,
      [&](const std::optional<std::string>& stored) { return source_.refresh_list_marks(cursor, stored, stop_); },
      [&](const ListMarkRefresh& r) -> Result<std::string_view> {
        const std::vector<store::ListMark> marks = store_marks(r.marks);
        auto changed = write(step::kStore, [&] { return store::set_list_marks(store_, account_.id, marks, stop_); });
        if (!changed) return fail(changed.error());
        return r.walk;
      });
}

Status Pass::rebuild_chains() {
  auto stats = write(step::kChains, [&] { return store::reindex_chains(store_, stop_); });
  if (!stats) return fail(stats.error());
  report_.chains = stats->chains;
  report_.largest_chain = stats->largest;
  report_.singletons = stats->singletons;
  report_.thread_fallbacks = stats->thread_fallbacks;
  emit(sink_, SyncEvent::Chains{.chains = stats->chains,
                                .largest = stats->largest,
                                .singletons = stats->singletons,
                                .thread_fallbacks = stats->thread_fallbacks,
                                .summaries_invalidated = stats->summaries_invalidated});
  return {};
}

// Last, so that a pass that failed before lists the same mail again. With
// a failed sync time the cursor has already moved.
Status Pass::move_cursor(const std::string& cursor) {
  if (auto s = connected(); !s) return s;
  if (auto s = write(step::kCursor, [&] { return store::set_mail_cursor(store_, account_.id, cursor, stop_); }); !s)
    return s;
  return write(step::kCursor, [&] { return store::touch_mail_sync(store_, account_.id, store::now_iso(), stop_); });
}

}  // namespace

Result<SyncReport> pass(store::Store& store, const store::MailAccount& account, MailSource& source,
                        const EventSink& sink, std::stop_token stop, Until until) {
  return Pass(store, account, source, sink, std::move(stop), until).run();
}

}  // namespace ovel::ingest
