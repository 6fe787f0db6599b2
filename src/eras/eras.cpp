// The era read model and the founder's rulings (see eras.h).
#include "eras/eras.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "eras/sentences.h"
#include "temporal/temporal.h"
#include "text/unicode.h"

namespace ovel::eras {
namespace {

using store::Stmt;

// Conversations of another mailbox linked to an era are not counted.
constexpr std::string_view kViews =
    "SELECT e.id, e.kind, e.subject, e.title, e.summary, e.follows_id, MIN(c.first_message_at), "
    "MAX(c.last_message_at), COUNT(c.id) FROM eras e "
    "LEFT JOIN era_evidence v ON v.era_id = e.id "
    "LEFT JOIN chains c ON c.id = v.chain_id AND c.account = e.account "
    "WHERE e.account = ?1 GROUP BY e.id";
// Oldest ruling first, since fold lets a later row override an earlier one. Two rulings stamped
// with the same instant fall back to rowid, the order they were inserted in.
constexpr std::string_view kLog =
    "SELECT d.era_id, d.verdict, d.source, d.note FROM era_decisions d JOIN eras e ON e.id = d.era_id "
    "WHERE e.account = ?1 ORDER BY d.at ASC, d.rowid ASC";
// The mailbox is tested on the era and on the conversation, both through ?2. The inner joins also
// drop evidence whose conversation row is gone, in line with COUNT(c.id) in the view query.
constexpr std::string_view kSources =
    "SELECT c.id, c.title, c.first_message_at, c.last_message_at, c.message_count FROM era_evidence v "
    "JOIN eras e ON e.id = v.era_id JOIN chains c ON c.id = v.chain_id "
    "WHERE v.era_id = ?1 AND e.account = ?2 AND c.account = ?2 ORDER BY c.last_message_at DESC";
// The source is fixed to 'person', the one source fold listens to.
constexpr std::string_view kRule =
    "INSERT INTO era_decisions (era_id, verdict, source, note, at) VALUES (?1, ?2, 'person', ?3, ?4)";

// The window is inclusive: a latest message exactly 30 days old still makes an era current, and
// one a second older makes it historical.
constexpr auto kCurrentFor = std::chrono::seconds(30LL * 86400);
// Used only in the wording of kNothingSince, so it has to change together with kCurrentFor.
constexpr int kCurrentDays = 30;
constexpr std::size_t kCurrentLines = 8;
constexpr std::size_t kPastLines = 4;
constexpr std::size_t kClipChars = 120;

std::optional<text::Instant> read_instant(const std::optional<std::string>& stamp) {
  if (!stamp) return std::nullopt;
  return temporal::instant(*stamp);
}

// A stored date that does not read as a date-time counts as absent.
std::optional<std::string> usable_date(std::optional<std::string> stamp) {
  if (!read_instant(stamp)) return std::nullopt;
  return stamp;
}

// Counts whole spans of 24 hours, not calendar days: 23 hours is "today" even across midnight, 47
// hours is "yesterday", and 48 hours is "2 days ago".
std::string ago(std::chrono::seconds age) {
  const auto days = age.count() / 86400;
  if (days == 0) return "today";
  if (days == 1) return "yesterday";
  return fmt::format("{} days ago", days);
}

// Sets status and why together, so the reason shown always matches the status. It reads ended_at
// and latest_at, so both must be filled in before the call.
void settle_status(EraView& v, text::Instant now) {
  // A ruled end is decisive and is tested first: messages newer than the end do not make the era
  // current again. Only a "reopened" ruling clears it.
  if (v.ended_at) {
    v.status = Status::historical;
    v.why = fmt::format(fmt::runtime(sentences::kEndedOn), text::date_part(*v.ended_at));
    return;
  }
  if (auto latest = read_instant(v.latest_at)) {
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *latest);
    // A latest message stamped in the future would give a negative age. It is taken as zero, so
    // the sentence says "today", and the era counts as current.
    if (*latest > now) age = std::chrono::seconds(0);
    if (now - *latest <= kCurrentFor) {
      v.status = Status::current;
      v.why = fmt::format(fmt::runtime(sentences::kLatestWas), ago(age));
    } else {
      v.status = Status::historical;
      v.why = fmt::format(fmt::runtime(sentences::kNothingSince), text::date_part(*v.latest_at), kCurrentDays);
    }
    return;
  }
  v.status = Status::unknown;
  v.why = std::string(sentences::kNoDate);
}

// "YYYY-MM-DD" naming a real calendar day.
std::optional<std::chrono::sys_days> calendar_day(std::string_view s) {
  // The length is tested first, so the fixed positions read here and in the loop stay inside the
  // text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  // Offset and length of year, month and day. Digits build up from the left: "2024" goes through
  // 2, 20 and 202 to 2024.
  const std::pair<std::size_t, std::size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
  for (int i = 0; i < 3; ++i) {
    for (std::size_t k = spans[i].first; k < spans[i].first + spans[i].second; ++k) {
      if (s[k] < '0' || s[k] > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (s[k] - '0');
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year(parts[0]), std::chrono::month(static_cast<unsigned>(parts[1])),
                                        std::chrono::day(static_cast<unsigned>(parts[2]))};
  // Digits alone do not make a date: "2023-02-29" and "2024-13-01" pass the loop and are refused
  // here.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

bool blank(std::optional<std::string_view> note) { return !note || text::trim(*note).empty(); }

// The instant an "end" ruling records, or the sentence refusing its note.
Result<std::string> end_instant(const EraView& era, std::optional<std::string_view> note, text::Instant now) {
  using std::chrono::floor;
  using std::chrono::seconds;
  // With no note, the end is the latest message as it stands at the time of the ruling. It is
  // written into the log as a fixed text, so messages that arrive later do not move it. An undated
  // era ends now instead.
  if (blank(note)) {
    if (era.latest_at) return *era.latest_at;
    return text::iso_seconds(floor<seconds>(now));
  }
  const std::string_view trimmed = text::trim(*note);
  // A full date-time is tried before the bare day and loses its fraction of a second.
  if (auto at = temporal::instant(trimmed)) return text::iso_seconds(floor<seconds>(*at));
  if (auto day = calendar_day(trimmed)) {
    // A bare day ends at its last second in UTC, so the named day still belongs to the era:
    // "2024-05-01" is recorded as 23:59:59 on that day, and as_of for that noon can still match.
    return text::iso_seconds(text::Instant(*day) + std::chrono::hours(23) + std::chrono::minutes(59) + seconds(59));
  }
  return fail(std::string(sentences::kEndDate));
}

}  // namespace

std::string_view name(Truth t) {
  switch (t) {
    case Truth::inferred: return "inferred";
    case Truth::confirmed: return "confirmed";
    case Truth::rejected: return "rejected";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn when a new enumerator is not handled.
  return "inferred";
}

std::string_view name(Status s) {
  switch (s) {
    case Status::current: return "current";
    case Status::historical: return "historical";
    case Status::unknown: return "unknown";
  }
  return "unknown";
}

void to_json(text::Json& j, const EraView& v) {
  j = text::Json::object();
  j["id"] = v.id;
  j["kind"] = v.kind;
  j["subject"] = v.subject;
  j["title"] = v.title;
  j["summary"] = text::nullable(v.summary);
  j["startedAt"] = text::nullable(v.started_at);
  j["latestAt"] = text::nullable(v.latest_at);
  j["endedAt"] = text::nullable(v.ended_at);
  j["status"] = name(v.status);
  j["truth"] = name(v.truth);
  j["conversations"] = v.conversations;
  j["followsId"] = text::nullable(v.follows_id);
  j["why"] = v.why;
}

void to_json(text::Json& j, const EraSource& s) {
  j = text::Json::object();
  j["chainId"] = s.chain_id;
  j["title"] = text::nullable(s.title);
  j["firstMessageAt"] = text::nullable(s.first_message_at);
  j["lastMessageAt"] = text::nullable(s.last_message_at);
  j["messageCount"] = s.message_count;
}

void to_json(text::Json& j, const AsOf& a) {
  j = text::Json::object();
  j["applied"] = a.applied;
  j["uncertain"] = a.uncertain;
}

// Trimming comes first so that leading blanks do not use up the limit. The cut counts code points
// and not bytes, so it does not split a multi-byte character.
std::string clip(std::string_view text) { return std::string(text::take_code_points(text::trim(text), kClipChars)); }

std::string norm(std::string_view text) {
  std::string joined;
  for (std::string_view word : text::split_whitespace(text)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  return text::to_lower(joined);
}


// Truth, title and end are three separate tracks, and the last ruling on each wins. The log
// confirmed, renamed "X", rejected gives a rejected era titled "X"; confirmed, ended, reopened
// gives a confirmed era with no end.
Standing fold(const std::vector<Decision>& log) {
  Standing s;
  for (const Decision& d : log) {
    // The pass logs an 'inferred' row from 'ovel' for each era it creates. Such rows are skipped,
    // and the truth stays at its default, inferred.
    if (d.source != "person") continue;
    if (d.verdict == "confirmed") {
      s.truth = Truth::confirmed;
    } else if (d.verdict == "rejected") {
      s.truth = Truth::rejected;
    } else if (d.verdict == "renamed") {
      if (d.note && !text::trim(*d.note).empty()) {
        s.title = d.note;
      } else {
        // A rename without text drops the earlier new title, so the title stored with the era
        // shows again.
        s.title.reset();
      }
    } else if (d.verdict == "ended") {
      // An "ended" row without a note leaves no end, the same as reopening. The rows rule writes
      // always carry one.
      s.end = d.note;
    } else if (d.verdict == "reopened") {
      s.end.reset();
    }
  }
  return s;
}

// Works in two steps: the era rows and the decision logs are read separately, then each era is
// folded with its own log. Each reader lives in its own block, so the first is released before the
// second is taken.
Result<std::vector<EraView>> all(store::Store& store, std::string_view account, text::Instant now) {
  std::vector<EraView> views;
  {
    auto reader = store.read();
    if (!reader) return fail(reader.error());
    auto st = reader->conn().prepare(kViews);
    if (!st) return fail(st.error());
    st->bind(1, account);
    auto walked = st->rows([&](const Stmt& row) {
      // Designated initialisers must follow the order of the fields in EraView, which is why
      // column 5, follows_id, comes after columns 6 and 7. Status, truth, ended_at and why keep
      // their defaults until the last loop.
      views.push_back({.id = row.text(0).value_or(""),
                       .kind = row.text(1).value_or(""),
                       .subject = row.text(2).value_or(""),
                       .title = row.text(3).value_or(""),
                       .summary = row.text(4),
                       .started_at = usable_date(row.text(6)),
                       .latest_at = usable_date(row.text(7)),
                       .conversations = std::max<std::int64_t>(0, row.int64(8).value_or(0)),
                       .follows_id = row.text(5)});
    });
    if (!walked) return fail(walked.error());
  }
  std::unordered_map<std::string, std::vector<Decision>> logs;
  {
    auto reader = store.read();
    if (!reader) return fail(reader.error());
    auto st = reader->conn().prepare(kLog);
    if (!st) return fail(st.error());
    st->bind(1, account);
    auto walked = st->rows([&](const Stmt& row) {
      logs[row.text(0).value_or("")].push_back(
          {.verdict = row.text(1).value_or(""), .source = row.text(2).value_or(""), .note = row.text(3)});
    });
    if (!walked) return fail(walked.error());
  }
  for (EraView& v : views) {
    // An era with no log gets an empty Standing: inferred, its stored title, no end.
    const auto found = logs.find(v.id);
    const Standing s = found == logs.end() ? Standing{} : fold(found->second);
    v.truth = s.truth;
    if (s.title) v.title = *s.title;
    v.ended_at = s.end;
    // Must come last, because it judges by the ended_at set just above.
    settle_status(v, now);
  }
  return views;
}

Result<std::vector<EraView>> list(store::Store& store, std::string_view account, text::Instant now) {
  auto views = all(store, account, now);
  if (!views) return views;
  std::erase_if(*views, [](const EraView& v) { return v.truth == Truth::rejected; });
  std::ranges::stable_sort(*views, [](const EraView& a, const EraView& b) {
    // Compares the enumerators by their declaration order, so reordering Status in the header
    // would reorder this list and the lines of for_prompt.
    if (a.status != b.status) return a.status < b.status;
    const auto la = read_instant(a.latest_at);
    const auto lb = read_instant(b.latest_at);
    if (la && lb) return *la > *lb;
    // Two undated eras, like two with equal dates, compare as false both ways. The sort needs that
    // for a valid ordering, and being stable it then keeps their earlier order.
    return la.has_value() && !lb.has_value();
  });
  return views;
}

Result<AsOf> as_of(store::Store& store, std::string_view account, std::string_view at, text::Instant now) {
  const auto t = temporal::instant(text::trim(at));
  if (!t) return fail(fmt::format(fmt::runtime(sentences::kNotATime), at));
  auto views = list(store, account, now);
  if (!views) return fail(views.error());
  AsOf out;
  for (EraView& v : *views) {
    const auto start = read_instant(v.started_at);
    // The latest message stands in only when no end was ruled. A ruled end that cannot be read is
    // not replaced by it, and such an era can only be uncertain.
    const auto end = v.ended_at ? read_instant(v.ended_at) : read_instant(v.latest_at);
    if (!start) {
      out.uncertain.push_back(std::move(v));
    } else if (end) {
      // With a readable start and end the answer is definite, so an era that does not hold the
      // instant is left out of both lists. For a span of 1 to 10 March, 10 March at the end
      // instant applies and a second later does not.
      if (*start <= *t && *t <= *end) out.applied.push_back(std::move(v));
    } else if (*t >= *start) {
      // A start but no end: the era may have held any instant from its start on, while an earlier
      // instant rules it out.
      out.uncertain.push_back(std::move(v));
    }
  }
  return out;
}

Result<std::vector<EraSource>> sources(store::Store& store, std::string_view account, std::string_view era_id) {
  auto reader = store.read();
  if (!reader) return fail(reader.error());
  auto st = reader->conn().prepare(kSources);
  if (!st) return fail(st.error());
  st->bind(1, era_id);
  st->bind(2, account);
  std::vector<EraSource> out;
  auto walked = st->rows([&](const Stmt& row) {
    out.push_back({.chain_id = row.text(0).value_or(""),
                   .title = row.text(1),
                   .first_message_at = row.text(2),
                   .last_message_at = row.text(3),
                   .message_count = row.int64(4).value_or(0)});
  });
  if (!walked) return fail(walked.error());
  return out;
}

// The return type is qualified because plain Status in this namespace is the era enum.
ovel::Status rule(store::Store& store, std::string_view account, std::string_view era_id, std::string_view action,
            std::optional<std::string_view> note, text::Instant now) {
  // Searches all and not list, so a rejected era can still be found and confirmed again. An id
  // from another mailbox is not among the views and gets kNoSuchEra.
  auto views = all(store, account, now);
  if (!views) return fail(views.error());
  const auto era = std::ranges::find(*views, era_id, &EraView::id);
  if (era == views->end()) return fail(std::string(sentences::kNoSuchEra));
  std::string_view verdict;
  // Stays empty for confirm, reject and reopen, which store a null note even if the caller passed
  // one.
  std::optional<std::string> written;
  if (action == "confirm") {
    verdict = "confirmed";
  } else if (action == "reject") {
    verdict = "rejected";
  } else if (action == "reopen") {
    verdict = "reopened";
  } else if (action == "rename") {
    if (blank(note)) return fail(std::string(sentences::kNameNeeded));
    verdict = "renamed";
    written = clip(*note);
  } else if (action == "end") {
    auto end = end_instant(*era, note, now);
    if (!end) return fail(end.error());
    verdict = "ended";
    written = std::move(*end);
  } else {
    return fail(fmt::format(fmt::runtime(sentences::kNotARuling), action));
  }
  // The write lock is taken only once the ruling is fully checked, so a refused one never waits
  // for it. The ruling is one appended row, so a concurrent ruling is not overwritten; fold
  // settles the two by their order.
  auto guard = store.lock();
  if (!guard) return fail(guard.error());
  if (auto n = guard->conn().run(kRule, era_id, verdict, written, text::iso_millis(now)); !n) return fail(n.error());
  return {};
}

Result<std::vector<std::string>> for_prompt(store::Store& store, std::string_view account, text::Instant now) {
  auto views = list(store, account, now);
  if (!views) return fail(views.error());
  std::vector<std::string> lines;
  std::size_t current = 0;
  std::size_t past = 0;
  for (const EraView& v : *views) {
    // Without a ruled end or a usable latest message, nothing could be said of when the era ended.
    if (v.status == Status::unknown) continue;
    const bool is_current = v.status == Status::current;
    // Each group has its own limit, and a full one is skipped without leaving the loop, because
    // historical eras come after the current ones. Ten current and six historical eras give 8 + 4
    // = 12 lines.
    if (is_current ? current >= kCurrentLines : past >= kPastLines) continue;
    (is_current ? current : past) += 1;
    const std::string_view start = v.started_at ? text::date_part(*v.started_at) : std::string_view("unknown");
    std::string_view end;
    if (v.ended_at) {
      end = text::date_part(*v.ended_at);
    } else if (is_current) {
      end = "now";
    } else {
      end = v.latest_at ? text::date_part(*v.latest_at) : std::string_view("unknown");
    }
    // Gives, for example, "- Move (house, 2024-01-03 to now; confirmed by you)" for a current era
    // and "- Move (house, 2024-01-03 to 2024-03-09; inferred) [past]" for a historical one.
    lines.push_back(fmt::format("- {} ({}, {} to {}; {}){}", v.title, v.subject, start, end,
                                v.truth == Truth::confirmed ? "confirmed by you" : "inferred",
                                is_current ? "" : " [past]"));
  }
  return lines;
}

}  // namespace ovel::eras
