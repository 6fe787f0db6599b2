// The cloud data tools over the cloud calls.
#include "tools/cloud_tools.h"

#include <chrono>

#include <fmt/format.h>

#include "cloud/calls.h"
#include "rt/clock.h"
#include "text/codec.h"
#include "text/unicode.h"
#include "tools/args.h"
#include "tools/sentences.h"

namespace ovel::tools {

namespace {

using namespace std::chrono;

// Lines joined with a line feed, none after the last.
std::string joined(const std::vector<std::string>& lines) {
  // The callers' lines all contain " | ", so an empty out can only mean that the first line is
  // being added.
  std::string out;
  for (const auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// Unlike args::text, this keeps a missing member apart from an empty one: "" comes back as a
// given, empty text. The update patch and the state filter depend on that difference.
std::optional<std::string> given_text(const text::Json& arguments, std::string_view key) {
  if (!arguments.is_object()) return std::nullopt;
  auto it = arguments.find(std::string(key));
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Makes blank optional fields absent: "  " gives none, while " x " gives "x".
std::optional<std::string> non_blank(std::string_view text) {
  std::string_view t = text::trim(text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// UTC with the numeric zero offset and the clock's own fraction: none when
// it is zero, else 3, 6 or 9 digits.
std::string window_end(text::Instant t) {
  // floor rounds towards the past, so the remainder is never negative, even for an instant before
  // the epoch.
  const auto secs = floor<seconds>(t);
  const auto nanos = (t - secs).count();
  std::string frac;
  if (nanos != 0) {
    // The shortest exact form wins: 250'000'000 gives ".250", 250'500'000 gives ".250500" and 1
    // gives ".000000001".
    if (nanos % 1'000'000 == 0) frac = fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) frac = fmt::format(".{:06}", nanos / 1'000);
    else frac = fmt::format(".{:09}", nanos);
  }
  std::string base = text::iso_seconds(text::Instant(secs));
  // iso_seconds ends in "Z".
  if (!base.empty() && base.back() == 'Z') base.pop_back();
  // A base ending in "05Z" with 250 ms thus ends in "05.250+00:00"; leaving the "Z" in place would
  // give two zone marks.
  return base + frac + "+00:00";
}

std::string label_of(const cloud::Attendee& a) {
  std::string l = a.label();
  return l.empty() ? std::string(kSomeone) : l;
}

}  // namespace

Outcome cloud_err(const cloud::CloudError& failure, std::string_view hint) {
  return Outcome::err(fmt::format("{} {}", failure.text(), hint));
}

// None makes the caller leave the priority out, which differs from the middle value: a missing
// member gives none, but "" or "High" gives 1.
std::optional<std::int32_t> priority_of(const text::Json& arguments) {
  auto word = given_text(arguments, "priority");
  if (!word) return std::nullopt;
  if (*word == "low") return 0;
  if (*word == "high") return 2;
  return 1;
}

Outcome list_tasks(auth::AuthState& state, const text::Json& arguments, std::stop_token stop) {
  // The limit counts lines shown, not tasks fetched. Four times as many are requested so that the
  // state filter has something to discard: limit 10 fetches 40, and limit 50 fetches 100 because
  // of the cap. A filtered list can still come out shorter than the limit, since only this one
  // page is searched.
  const std::int64_t limit = args::limit(arguments, "limit", 25);
  const auto wanted = given_text(arguments, "state");
  auto page = cloud::tasks(state, std::nullopt, static_cast<std::uint32_t>(std::min<std::int64_t>(4 * limit, 100)),
                           stop);
  if (!page) return cloud_err(page.error(), kHintTasks);
  std::vector<std::string> lines;
  for (const auto& t : page->tasks) {
    if (std::ssize(lines) == limit) break;
    // The alias works one way: "doing" also accepts "in_progress", but "in_progress" accepts only
    // itself. Skipped tasks do not count towards the limit.
    if (wanted && !(t.status == *wanted || (*wanted == "doing" && t.status == "in_progress"))) continue;
    lines.push_back(fmt::format("{} | {} | {}{}", t.id, t.status, t.title,
                                t.due_date ? fmt::format(" | due {}", *t.due_date) : std::string()));
  }
  // An empty result is a success, and with a filter the text names the state that was asked for.
  if (lines.empty())
    return Outcome::done(wanted ? fmt::format(kNoTasksIn, *wanted) : std::string(kNoTasks), std::string(kNoTasksSummary));
  const auto n = lines.size();
  return Outcome::done(joined(lines), fmt::format(kReadTasks, n));
}

// The id is passed on as given; a missing one becomes the empty text and is not refused here.
Outcome read_task(auth::AuthState& state, const text::Json& arguments, std::stop_token stop) {
  auto detail = cloud::task(state, args::text(arguments, "id"), stop);
  if (!detail) return cloud_err(detail.error(), kHintTaskId);
  const auto& t = detail->task;
  return Outcome::done(fmt::format(kTaskText, t.title, t.status, t.priority, t.due_date.value_or("none"),
                                   t.description.value_or(std::string(kNoDescription))),
                       fmt::format(kReadTask, t.title));
}

Outcome create_task(auth::AuthState& state, const text::Json& arguments, std::stop_token stop) {
  const std::string title(text::trim(args::text(arguments, "title")));
  if (title.empty()) return Outcome::err(kNeedsTitle);
  // The id is generated here, before the request is sent. Blank optional fields are left unset,
  // not sent as empty texts.
  cloud::NewTask task{.id = text::new_id(),
                      .title = title,
                      .description = non_blank(args::text(arguments, "description")),
                      .priority = priority_of(arguments),
                      .due_date = non_blank(args::text(arguments, "due_date"))};
  auto made = cloud::create_task(state, task, stop);
  if (!made) return cloud_err(made.error(), kHintNotSaved);
  // The reply is built from the task the cloud returned, not from the one that was sent.
  return Outcome::done(fmt::format(kAdded, made->title, made->id), fmt::format(kAddedSummary, made->title));
}

// Reads the task first because the change must carry the updated_at it was based on. If the task
// changes between the two calls, the patch comes back as Stale and not as an overwrite.
Outcome update_task(auth::AuthState& state, const text::Json& arguments, std::stop_token stop) {
  const std::string id = args::text(arguments, "id");
  // Trimming serves only this test; both requests use the id exactly as given.
  if (text::trim(id).empty()) return Outcome::err(kNeedsTaskId);
  auto read = cloud::task(state, id, stop);
  if (!read) return cloud_err(read.error(), kHintTaskId);
  cloud::TaskPatch patch;
  // The state goes out word for word, without the "doing" alias that list_tasks applies.
  patch.status = given_text(arguments, "state");
  patch.priority = priority_of(arguments);
  // An empty due_date still counts as given and enters the patch; only a missing or non-string one
  // leaves the field unset.
  if (auto due = given_text(arguments, "due_date")) patch.due_date.emplace(std::move(*due));
  auto changed = cloud::patch_task(state, id, patch, read->task.updated_at, stop);
  if (!changed) {
    // A stale change has its own sentence, so it must be picked out before the general failure.
    if (changed.error().kind == cloud::CloudErrorKind::Stale)
      return Outcome::err(fmt::format(kStaleTask, changed.error().text()));
    return cloud_err(changed.error(), kHintChangeNotSaved);
  }
  return Outcome::done(fmt::format(kUpdated, changed->title, changed->status),
                       fmt::format(kUpdatedSummary, changed->title));
}

Outcome list_people(auth::AuthState& state, const text::Json& arguments, std::stop_token stop) {
  // The limit goes to the cloud as the page size; the lines are not cut again here.
  const auto limit = static_cast<std::uint32_t>(args::limit(arguments, "limit", 25));
  auto page = cloud::contacts(state, std::nullopt, limit, stop);
  if (!page) return cloud_err(page.error(), kHintPeople);
  if (page->contacts.empty()) return Outcome::done(std::string(kNoPeople), std::string(kNoPeopleSummary));
  std::vector<std::string> lines;
  for (const auto& c : page->contacts)
    lines.push_back(fmt::format("{} | {} | {} | {}", c.id, c.name.value_or(std::string(kNoName)),
                                c.email.value_or(std::string(kNoAddress)), c.company.value_or("")));
  return Outcome::done(joined(lines), fmt::format(kReadPeople, lines.size()));
}

Outcome read_person(auth::AuthState& state, const text::Json& arguments, std::stop_token stop) {
  auto person = cloud::contact(state, args::text(arguments, "id"), stop);
  if (!person) return cloud_err(person.error(), kHintPersonId);
  const auto& c = person->item;
  const std::string name = c.name.value_or(std::string(kNoName));
  // Email, company and role show the unknown word when missing, whereas headline and notes are
  // simply left empty.
  const std::string unknown(kUnknown);
  return Outcome::done(fmt::format(kPersonText, name, c.email.value_or(unknown), c.company.value_or(unknown),
                                   c.role.value_or(unknown), c.headline.value_or(""), person->notes.value_or("")),
                       fmt::format(kReadPerson, name));
}

Outcome read_brief(auth::AuthState& state, std::stop_token stop) {
  auto brief = cloud::brief(state, stop);
  if (!brief) return cloud_err(brief.error(), kHintBrief);
  // The result has two layers: the outer one holds a failure, the inner one says whether a brief
  // exists. Having no brief is a success.
  if (!*brief) return Outcome::done(std::string(kNoBrief), std::string(kNoBriefSummary));
  const auto& b = **brief;
  return Outcome::done(fmt::format(kBriefText, b.for_date, b.headline.value_or(""), b.content), std::string(kReadBrief));
}

Outcome list_events(auth::AuthState& state, const text::Json& arguments, std::stop_token stop) {
  const std::int64_t days = args::count(arguments, "days", 7, 60);
  // The clock is read once for both ends, so the window is exactly days times 86,400 seconds long:
  // 7 days are 604,800 seconds. These are spans of 24 hours from now, not calendar days.
  const text::Instant from = rt::clock().now();
  const text::Instant to = from + seconds(days * 86'400);
  auto page = cloud::calendar(state, {.from = window_end(from), .to = window_end(to), .cursor = {}, .limit = 50}, stop);
  if (!page) return cloud_err(page.error(), kHintCalendar);
  if (page->events.empty()) return Outcome::done(fmt::format(kNothingAhead, days), std::string(kCalendarClear));
  std::vector<std::string> lines;
  for (const auto& e : page->events) {
    std::string with;
    for (const auto& p : e.participants) {
      if (!with.empty()) with += ", ";
      with += label_of(p);
    }
    // The participant list is tested, not the joined text, so nobody is reported only when the
    // event really lists no one.
    if (e.participants.empty()) with = kNobody;
    lines.push_back(fmt::format("{} | {} | with {}", e.start_at, e.title.value_or(std::string(kNoTitle)), with));
  }
  return Outcome::done(joined(lines), fmt::format(kReadEvents, lines.size()));
}

}  // namespace ovel::tools
