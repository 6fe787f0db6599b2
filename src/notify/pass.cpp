// The notification pass (see pass.h).
#include "notify/pass.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "noise/simulated.h"
#include "notify/log.h"
#include "notify/sentences.h"
#include "store/mail/accounts.h"
#include "store/settings.h"
#include "store/sqlite.h"
#include "temporal/temporal.h"
#include "text/unicode.h"

namespace ovel::notify {
namespace {

using namespace std::chrono_literals;

// Turns newly stored mail into notices. run() reads a watermark from the settings, fetches the
// next batch of messages above it, lets plan() choose a kind and a delivery, logs each pick, shows
// those marked shown and saves the new watermark last. When notices are enabled and no focus hours
// apply, it also expires, sums up and releases those held earlier. A pass that fails midway leaves
// the old watermark, so the next one reads the same messages again; those already logged are
// skipped.
constexpr auto kFreshWindow = 24h;
constexpr auto kSettleWindow = 72h;
constexpr std::int64_t kFreshHours = 24;

// fmt::runtime turns off the compile-time check, so a pattern whose placeholders do not fit the
// arguments compiles and throws only when it is used.
template <typename... A>
std::string say(std::string_view pattern, A&&... args) {
  return fmt::format(fmt::runtime(pattern), std::forward<A>(args)...);
}

// A 64-bit decimal integer: an optional sign and digits only.
std::optional<std::int64_t> watermark_of(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // from_chars takes a minus but no plus, so the plus is removed by hand: "+42" gives 42, while
  // "+-5" is refused here.
  if (text.empty() || (plus && text.starts_with('-'))) return std::nullopt;
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Digits alone do not ensure a value: 9223372036854775808 is one too large for 64 bits, sets ec
  // and gives none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The view points into the optional's own string and must not outlive it.
std::string_view or_empty(const std::optional<std::string>& s) { return s ? std::string_view(*s) : ""; }

std::string sender_of(const Candidate& c) {
  // A name made of blanks counts as missing, so the address is shown instead.
  const std::string_view name = text::trim(or_empty(c.from_name));
  return std::string(name.empty() ? std::string_view(c.from_email) : name);
}

std::string subject_of(const Candidate& c) {
  const std::string_view s = text::trim(or_empty(c.subject));
  return std::string(s.empty() ? sentence::kNoSubject : s);
}

// The first and the day after the last date (YYYY-MM-DD) that a stamp in the
// settling window after `alert_at` can show, whatever its offset.
std::pair<std::string, std::string> settle_days(text::Instant alert_at) {
  constexpr auto kDay = std::chrono::hours(24);
  const auto day = [](text::Instant t) { return text::iso_millis(t).substr(0, 10); };
  // For an alert at noon UTC on the 10th the window closes at noon on the 13th. An offset can move
  // the written date by a day either way, so the bounds are the 9th and the 15th, the day after
  // the last possible date.
  return {day(alert_at - kDay), day(alert_at + kSettleWindow + 2 * kDay)};
}

std::string settled_reason(std::string_view subject) { return say(sentence::kSettled, text::trim(subject)); }

// Starts the watermark at the highest rowid, so that mail already stored raises no notices. An
// empty table gives 0. The reader is closed at the end of the inner block, before the setting is
// written.
Status prime(store::Store& store, std::stop_token stop) {
  std::int64_t highest = 0;
  {
    auto r = store.read(stop);
    if (!r) return fail(r.error());
    auto max = r->conn().scalar<std::int64_t>("SELECT COALESCE(MAX(rowid), 0) FROM messages");
    if (!max) return fail(max.error());
    highest = max->value_or(0);
  }
  auto saved = store::sync_set(store, kSeenThroughKey, std::to_string(highest), stop);
  if (!saved) return fail(saved.error());
  return {};
}

Result<std::vector<Candidate>> candidates(store::Store& store, std::int64_t watermark, std::stop_token stop) {
  auto scope = store::mail_account(store);
  if (!scope) return fail(scope.error());
  auto r = store.read(stop);
  if (!r) return fail(r.error());
  // A null account switches the account filter off. The rowid order matters to plan(), which moves
  // the watermark to each row it passes and would otherwise skip lower rows for good.
  auto st = r->conn().prepare(
      "SELECT rowid, id, thread_id, from_email, received_at, from_name, subject, noise_class, direction "
      "FROM messages WHERE rowid > ?1 AND (?2 IS NULL OR account = ?2) ORDER BY rowid LIMIT ?3");
  if (!st) return fail(st.error());
  st->bind_all(watermark, *scope, static_cast<std::int64_t>(kBatch));
  std::vector<Candidate> out;
  auto walked = st->rows([&](const store::Stmt& row) -> Status {
    auto rowid = row.int64(0);
    auto id = row.text(1), thread = row.text(2), from = row.text(3), at = row.text(4);
    if (!rowid || !id || !thread || !from || !at) return fail("a message row could not be read");
    // The last four columns may be null and do not fail the read; plan() waits on a missing class
    // or direction.
    out.push_back(Candidate{*rowid, *id, *thread, *from, *at, row.text(5), row.text(6), row.text(7), row.text(8)});
    return {};
  });
  if (!walked) return fail(walked.error());
  return out;
}

Row row_of(const Pick& p, std::string_view at) {
  std::string why_text(why(p.kind));
  // A settled pick keeps the kind's own reason and adds the subject of the mail that settled it.
  if (p.settled_by) why_text = say(sentence::kNotShown, why_text, settled_reason(*p.settled_by));
  return Row{.message_id = p.mail.id,
             .at = std::string(at),
             .kind = std::string(name(p.kind)),
             .title = std::string(title(p.kind)),
             .body = say(sentence::kBody, sender_of(p.mail), subject_of(p.mail)),
             .why = std::move(why_text),
             .target = "thread:" + p.mail.thread_id,
             .delivery = p.delivery,
             .urgent = urgent(p.kind)};
}

// Logs one notice about no message, shows it, and marks it failed when the
// banner is not taken.
Status log_and_show(store::Store& store, const Row& row, const ShowBanner& deliver) {
  // The row is logged before the banner is shown because the banner carries the row's id.
  auto id = log(store, row);
  if (!id) return fail(id.error());
  if (!*id) return {};
  if (deliver(**id, row.title, row.body, row.target)) return {};
  return set_delivery(store, **id);
}

// The end-of-focus step: expire what is stale, name the rest in one banner,
// release it.
Status after_focus(store::Store& store, text::Instant now, std::string_view now_text, const ShowBanner& deliver,
                   Report& report) {
  // Stale and settled notices must go first, or the banner below would count them.
  auto expired = expire_held(store, now, now_text);
  if (!expired) return fail(expired.error());
  auto held = held_kinds(store);
  if (!held) return fail(held.error());
  if (!held->kinds.empty() || held->others > 0) {
    const std::string others =
        held->others == 0 ? "" : say(sentence::kOthers, held->others, held->others == 1 ? "" : "s");
    std::string body;
    if (held->kinds.empty())
      body = others;
    else if (others.empty())
      body = count_body(held->kinds);
    else
      body = fmt::format("{}, {}", count_body(held->kinds), others);
    // The banner comes before the release: if it fails with an error, the rows stay held and a
    // later pass can name them.
    auto shown = summary(store, now_text, body, deliver);
    if (!shown) return fail(shown.error());
    auto named = release_held(store, now_text);
    if (!named) return fail(named.error());
    report.named = *named;
  }
  // Added rather than assigned, because run() has already counted the picks that were settled in
  // this pass.
  report.resolved += expired->resolved;
  report.expired = expired->expired;
  return {};
}

}  // namespace

// Finds the earliest later mail that settles an alert. A kind without a settling rule, an
// unreadable time and a store error all give none, so an alert that cannot be checked is treated
// as still open.
std::optional<std::string> resolved_by(store::Store& store, Kind kind, std::string_view message_id,
                                       std::string_view thread_id, std::string_view sender,
                                       std::string_view received_at) {
  const text::Regex* settles = rules::resolution(kind);
  if (settles == nullptr) return std::nullopt;
  const auto alert_at = temporal::instant(received_at);
  if (!alert_at) return std::nullopt;
  auto r = store.read();
  if (!r) return std::nullopt;
  auto st = r->conn().prepare(kLaterMailSql);
  if (!st) return std::nullopt;
  const auto [from, to] = settle_days(*alert_at);
  st->bind_all(message_id, thread_id, sender, from, to);
  std::optional<std::string> best;
  text::Instant best_at{};
  auto walked = st->rows([&](const store::Stmt& row) {
    auto subject = row.text(0), at_text = row.text(1), cls = row.text(2);
    if (!subject || !at_text || !cls) return;
    const auto at = temporal::instant(*at_text);
    // The days bound to the query are wider than the window, so the exact test is made here on
    // parsed times. A mail at the same instant as the alert does not count; one exactly 72 hours
    // later does.
    if (!at || *at <= *alert_at || *at - *alert_at > kSettleWindow) return;
    // Keeps the earliest match whatever order the rows come in, and spares the pattern search for
    // later ones.
    if (best && *at >= best_at) return;
    if (!settles->search(*subject)) return;
    // "Payment received but later reversed" fits both payment patterns, so it is a new alert and
    // settles nothing, unless the security rule claims it. An empty class is read as
    // transactional, since kind_of() would otherwise give none and let such a mail through.
    if (kind_of(cls->empty() ? std::string_view("transactional") : std::string_view(*cls), *subject) == kind) return;
    best = std::move(*subject);
    best_at = *at;
  });
  if (!walked) return std::nullopt;
  return best;
}

Plan plan(std::span<const Candidate> candidates, std::int64_t watermark, const Prefs& prefs, std::uint16_t minute,
          text::Instant now, const std::function<std::optional<std::string>(const Candidate&, Kind)>& settled) {
  Plan out;
  out.watermark = watermark;
  const bool focused = prefs.focus && prefs.focus->within(minute);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    // Stops instead of skipping, because a message left below the watermark is not read again.
    // With ten candidates and the fourth not ready, the watermark stays on the third and waiting
    // is 7.
    if (!c.noise_class || !c.direction) {
      out.waiting = candidates.size() - i;
      break;
    }
    // Moved before the filters below, so a message they reject is also finished with.
    out.watermark = c.rowid;
    if (*c.direction != "in") continue;
    // A time that cannot be read is dropped as well, since only Within passes.
    if (temporal::within(c.received_at, now, kFreshWindow).kind != temporal::Recency::Kind::Within) continue;
    const std::string_view subject = or_empty(c.subject);
    if (noise::simulated(subject)) continue;
    const auto kind = kind_of(*c.noise_class, subject);
    if (!kind) continue;
    Pick p{.mail = c, .kind = *kind};
    // The order of these tests decides the delivery. When notices are off, the settling lookup is
    // not made; a settled alert is resolved even in focus hours; and only kinds that are not
    // urgent are held.
    if (!prefs.enabled) {
      p.delivery = "off";
    } else if ((p.settled_by = settled(c, *kind))) {
      p.delivery = "resolved";
    } else if (!urgent(*kind) && focused) {
      p.delivery = "held";
    } else {
      p.delivery = "shown";
    }
    out.picks.push_back(std::move(p));
  }
  // False sorts before true, so negating urgent puts the urgent kinds first, each group in rowid
  // order.
  std::ranges::stable_sort(out.picks, {}, [](const Pick& p) { return std::pair(!urgent(p.kind), p.mail.rowid); });
  // The limit runs over the sorted list, so urgent picks use up the banners first. If it were 3,
  // five shown picks would leave the last two coalesced; picks with another delivery do not count.
  std::size_t shown = 0;
  for (Pick& p : out.picks)
    if (p.delivery == "shown" && ++shown > kBannersPerPass) p.delivery = "coalesced";
  // A full batch only suggests more mail. If exactly kBatch messages were left, the next pass
  // simply finds none.
  out.more = candidates.size() == kBatch && out.waiting == 0;
  return out;
}

Result<Report> run(store::Store& store, const Prefs& prefs, std::uint16_t minute, text::Instant now,
                   const ShowBanner& deliver, std::stop_token stop) {
  auto stored = store::sync_get(store, kSeenThroughKey);
  if (!stored) return fail(stored.error());
  // A missing watermark and one that does not parse are treated alike: the pass primes and returns
  // without raising a notice.
  const auto watermark = *stored ? watermark_of(**stored) : std::nullopt;
  if (!watermark) {
    auto primed = prime(store, stop);
    if (!primed) return fail(primed.error());
    return Report{.primed = true};
  }

  auto read = candidates(store, *watermark, stop);
  if (!read) return fail(read.error());
  const Plan planned = plan(*read, *watermark, prefs, minute, now, [&](const Candidate& c, Kind k) {
    return resolved_by(store, k, c.id, c.thread_id, c.from_email, c.received_at);
  });

  Report report{.waiting = planned.waiting, .more = planned.more};
  const std::string now_text = text::iso_millis(now);
  std::vector<Kind> coalesced;
  for (const Pick& p : planned.picks) {
    const Row row = row_of(p, now_text);
    auto id = log(store, row);
    if (!id) return fail(id.error());
    if (!*id) continue;  // logged by an earlier pass that failed before its watermark
    if (p.delivery == "shown") {
      if (deliver(**id, row.title, row.body, row.target)) {
        ++report.shown;
      } else {
        // A banner that was not taken is not tried again, because its row now exists and later
        // passes skip the message.
        if (auto marked = set_delivery(store, **id); !marked) return fail(marked.error());
        ++report.failed;
      }
    } else if (p.delivery == "held") {
      ++report.held;
    } else if (p.delivery == "coalesced") {
      ++report.coalesced;
      // Reached only for rows newly logged in this pass, so a repeated pass does not count a pick
      // twice.
      coalesced.push_back(p.kind);
    } else if (p.delivery == "resolved") {
      ++report.resolved;
    }
  }

  if (!coalesced.empty()) {
    const Row more{.message_id = std::nullopt,
                   .at = now_text,
                   .kind = "more",
                   .title = say(sentence::kMoreTitle, coalesced.size(), coalesced.size() == 1 ? "s" : ""),
                   .body = count_body(coalesced),
                   .why = std::string(sentence::kMoreWhy),
                   .target = "mail",
                   .delivery = "shown",
                   .urgent = false};
    if (auto shown = log_and_show(store, more, deliver); !shown) return fail(shown.error());
  }

  // Runs on each enabled pass outside focus hours, not just the first one after them. While
  // notices are off, held rows stay as they are.
  if (prefs.enabled && !(prefs.focus && prefs.focus->within(minute)))
    if (auto done = after_focus(store, now, now_text, deliver, report); !done) return fail(done.error());

  auto saved = store::sync_set(store, kSeenThroughKey, std::to_string(planned.watermark), stop);
  if (!saved) return fail(saved.error());
  return report;
}

Result<Expired> expire_held(store::Store& store, text::Instant now, std::string_view now_text) {
  struct HeldRow {
    std::int64_t id;
    std::string kind, at;
    std::optional<std::string> message_id, received_at, thread_id, from_email;
  };
  // The rows are gathered first and the reader is closed with the block, since the loop below
  // takes the store's lock and resolved_by() opens a reader of its own.
  std::vector<HeldRow> rows;
  {
    auto r = store.read();
    if (!r) return fail(r.error());
    // The left join keeps notices whose message no longer exists; their message columns come back
    // null.
    auto st = r->conn().prepare(
        "SELECT n.id, n.kind, n.at, n.message_id, m.received_at, m.thread_id, m.from_email "
        "FROM notifications n LEFT JOIN messages m ON m.id = n.message_id "
        "WHERE n.delivery = 'held' AND n.released_at IS NULL ORDER BY n.id");
    if (!st) return fail(st.error());
    auto walked = st->rows([&](const store::Stmt& row) -> Status {
      auto id = row.int64(0);
      auto kind = row.text(1), at = row.text(2);
      if (!id || !kind || !at) return fail("a notification row could not be read");
      rows.push_back(HeldRow{*id, *kind, *at, row.text(3), row.text(4), row.text(5), row.text(6)});
      return {};
    });
    if (!walked) return fail(walked.error());
  }

  Expired out;
  for (const HeldRow& h : rows) {
    const bool present = h.received_at && h.thread_id && h.from_email;
    std::optional<std::string> reason;
    bool settled = false;
    // A notice about a message ages from the time the message was received, one about no message
    // from its own log time.
    const std::string_view source = h.message_id ? or_empty(h.received_at) : std::string_view(h.at);
    const auto recency = temporal::within(text::trim(source), now, kFreshWindow);
    // Tested first, because a missing message also has no time and would otherwise be reported as
    // undated. It also lets the last branch dereference the message columns.
    if (h.message_id && !present) {
      reason = std::string(sentence::kMessageGone);
    } else if (recency.kind == temporal::Recency::Kind::Undated) {
      reason = std::string(sentence::kUnknownTime);
    } else if (recency.kind == temporal::Recency::Kind::Older) {
      reason = say(sentence::kTooOld, recency.hours, kFreshHours);
    } else if (const auto kind = parse_kind(h.kind); h.message_id && kind) {
      if (auto by = resolved_by(store, *kind, *h.message_id, *h.thread_id, *h.from_email, *h.received_at)) {
        reason = settled_reason(*by);
        settled = true;
      }
    }
    if (!reason) continue;
    auto g = store.lock();
    if (!g) return fail(g.error());
    // The WHERE clause repeats the held test because the row was read before this lock was taken
    // and may have changed since. The reason is appended to why, so the first explanation stays.
    auto n = g->conn().run(
        "UPDATE notifications SET delivery = ?2, released_at = ?3, why = why || ?4 "
        "WHERE id = ?1 AND delivery = 'held' AND released_at IS NULL",
        h.id, settled ? "resolved" : "expired", now_text, say(sentence::kNotReleased, *reason));
    if (!n) return fail(n.error());
    ++(settled ? out.resolved : out.expired);
  }
  return out;
}

Result<HeldKinds> held_kinds(store::Store& store) {
  auto r = store.read();
  if (!r) return fail(r.error());
  auto st = r->conn().prepare(
      "SELECT kind FROM notifications WHERE delivery = 'held' AND released_at IS NULL ORDER BY id");
  if (!st) return fail(st.error());
  HeldKinds out;
  auto walked = st->rows([&](const store::Stmt& row) {
    auto kind = row.text(0);
    if (!kind) return;
    // Stored names outside the seven kinds are only counted, so they still appear in the banner.
    if (auto k = parse_kind(*kind))
      out.kinds.push_back(*k);
    else
      ++out.others;
  });
  if (!walked) return fail(walked.error());
  return out;
}

// The tally keeps the order of first appearance: order, lead, order gives two for order, then one
// for lead.
std::string count_body(std::span<const Kind> kinds) {
  std::vector<std::pair<Kind, std::size_t>> tally;
  for (Kind k : kinds) {
    auto it = std::ranges::find(tally, k, &std::pair<Kind, std::size_t>::first);
    if (it == tally.end())
      tally.emplace_back(k, 1);
    else
      ++it->second;
  }
  std::vector<std::string> parts;
  for (const auto& [k, n] : tally) parts.push_back(say(sentence::kCount, n, text::to_lower_ascii(title(k))));
  return fmt::format("{}", fmt::join(parts, ", "));
}

Status summary(store::Store& store, std::string_view now_text, std::string_view body, const ShowBanner& deliver) {
  // The row's kind is "held" but its delivery is "shown", so the queries for held notices, which
  // test the delivery, do not pick it up.
  return log_and_show(store,
                      Row{.message_id = std::nullopt,
                          .at = std::string(now_text),
                          .kind = "held",
                          .title = std::string(sentence::kHeldTitle),
                          .body = std::string(body),
                          .why = std::string(sentence::kHeldWhy),
                          .target = "settings:notifications",
                          .delivery = "shown",
                          .urgent = false},
                      deliver);
}

Result<std::uint64_t> release_held(store::Store& store, std::string_view now_text) {
  auto g = store.lock();
  if (!g) return fail(g.error());
  // Delivery stays "held", so the log still tells what happened; released_at alone takes the row
  // out of the later held queries.
  auto n = g->conn().run(
      "UPDATE notifications SET released_at = ?1 WHERE delivery = 'held' AND released_at IS NULL", now_text);
  if (!n) return fail(n.error());
  return static_cast<std::uint64_t>(*n);
}

}  // namespace ovel::notify
