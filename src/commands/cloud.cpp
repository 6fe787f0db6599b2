// Handlers of cloud_chat, tasks, task, patch_task, create_task, task_origin,
// environment, emails, email, calendar, contacts, contact and brief.
//
// They are thin on purpose: the requests, their queries, bodies and
// failures are the cloud calls' (cloud/calls.h, cloud/chat.h). What is
// decided here is what the local index answers first (email, brief), how
// task_origin joins the task's history with the index, and which arguments
// the cloud never sees (a count past 32 bits is refused before anything is
// sent).
#include "commands/cloud.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "brief/local_brief.h"
#include "cloud/calls.h"
#include "cloud/chat.h"
#include "commands/arguments.h"
#include "commands/index_guard.h"
#include "filing_run/origin.h"
#include "hosts/hosts.h"
#include "mailtext/readable.h"
#include "rt/clock.h"
#include "store/index.h"
#include "text/json_record.h"
#include "text/time.h"
#include "text/unicode.h"

template <>
struct ovel::app::ArgRead<ovel::cloud::TaskPatch>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::cloud::TaskPatch>> {};
template <>
struct ovel::app::ArgRead<ovel::cloud::NewTask>
    : ovel::commands::ReadWith<&ovel::text::from_json<ovel::cloud::NewTask>> {};

namespace ovel::commands::cloud_data {
namespace {

using app::Answer;
using app::Call;
using app::Json;

// The body states the e-mail record gives a message of the index.
constexpr std::string_view kAvailable = "available";
constexpr std::string_view kNeverStored = "never_stored";

// The staging identity service's address says so.
constexpr std::string_view kStagingMark = "staging";

struct CloudChat {
  static constexpr std::string_view kCommand = "cloud_chat";
  std::string message;
  std::optional<std::string> thread_id;
  app::Channel on_event;
  static constexpr auto kArgs = app::args(app::arg<"message">(&CloudChat::message),
                                          app::arg<"threadId">(&CloudChat::thread_id),
                                          app::arg<"onEvent">(&CloudChat::on_event));
};

// A page of a list (tasks, emails, contacts).
struct Tasks {
  static constexpr std::string_view kCommand = "tasks";
  std::optional<std::string> cursor;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"cursor">(&Tasks::cursor), app::arg<"limit">(&Tasks::limit));
};
struct Emails {
  static constexpr std::string_view kCommand = "emails";
  std::optional<std::string> cursor;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"cursor">(&Emails::cursor), app::arg<"limit">(&Emails::limit));
};
struct Contacts {
  static constexpr std::string_view kCommand = "contacts";
  std::optional<std::string> cursor;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs =
      app::args(app::arg<"cursor">(&Contacts::cursor), app::arg<"limit">(&Contacts::limit));
};

// One record by its id (task, email, contact).
struct Task {
  static constexpr std::string_view kCommand = "task";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&Task::id));
};
struct Email {
  static constexpr std::string_view kCommand = "email";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&Email::id));
};
struct Contact {
  static constexpr std::string_view kCommand = "contact";
  std::string id;
  static constexpr auto kArgs = app::args(app::arg<"id">(&Contact::id));
};

struct PatchTask {
  static constexpr std::string_view kCommand = "patch_task";
  std::string id;
  cloud::TaskPatch patch;
  std::string if_match;
  static constexpr auto kArgs = app::args(app::arg<"id">(&PatchTask::id), app::arg<"patch">(&PatchTask::patch),
                                          app::arg<"ifMatch">(&PatchTask::if_match));
};

struct CreateTask {
  static constexpr std::string_view kCommand = "create_task";
  cloud::NewTask task;
  static constexpr auto kArgs = app::args(app::arg<"task">(&CreateTask::task));
};

struct TaskOrigin {
  static constexpr std::string_view kCommand = "task_origin";
  std::string id;
  std::string title;
  std::string created_at;
  std::optional<std::string> source;
  static constexpr auto kArgs =
      app::args(app::arg<"id">(&TaskOrigin::id), app::arg<"title">(&TaskOrigin::title),
                app::arg<"createdAt">(&TaskOrigin::created_at), app::arg<"source">(&TaskOrigin::source));
};

struct Calendar {
  static constexpr std::string_view kCommand = "calendar";
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> cursor;
  std::optional<std::uint64_t> limit;
  static constexpr auto kArgs = app::args(app::arg<"from">(&Calendar::from), app::arg<"to">(&Calendar::to),
                                          app::arg<"cursor">(&Calendar::cursor),
                                          app::arg<"limit">(&Calendar::limit));
};

// The cloud's record, or its error as {"kind","message"}.
template <class T>
Answer cloud_answer(const cloud::CloudResult<T>& r) {
  if (!r) return std::unexpected(cloud::command_error(r.error()));
  return app::answer(text::to_json(*r));
}

// A page of a cloud list: the limit checked, then the call.
template <class A, class Read>
Answer paged(Call& call, const A& a, Read read) {
  auto limit = count32(call, "limit", a.limit);
  if (!limit) return std::move(limit.error());
  return cloud_answer(read(call.auth(), a.cursor, *limit, call.stop()));
}

bool blank(const std::optional<std::string>& s) { return !s || text::trim(*s).empty(); }

// The first mail the task's history names; none when the task cannot be
// read (whatever the reason) or in local-only mode, which asks nothing.
std::optional<std::string> named_mail(const Call& call, std::string_view task_id) {
  if (hosts::local_only()) return std::nullopt;
  auto detail = cloud::task(call.auth(), task_id, call.stop());
  if (!detail) return std::nullopt;
  for (const cloud::TaskEventRow& event : detail->events) {
    if (!event.metadata) continue;
    if (auto id = origin::named_email(*event.metadata)) return id;
  }
  return std::nullopt;
}

// The indexed row of a message, none when it is not there or the index
// cannot say (never opened, failed to open, a failed read).
std::optional<store::IndexedMessage> indexed(const Call& call, std::string_view id) {
  auto store = call.index().store();
  if (!store) return std::nullopt;
  auto row = store::indexed_detail(**store, id);
  if (!row || !*row) return std::nullopt;
  return std::move(**row);
}

// Today's brief as this computer wrote it, by the clock's local date; none
// when there is none or it cannot be read.
std::optional<cloud::Brief> todays_local_brief(const Call& call) {
  auto store = call.index().store();
  if (!store) return std::nullopt;
  const rt::Clock& clock = rt::clock();
  const text::LocalTime now = text::to_local(clock.now(), clock.zone());
  const std::chrono::year_month_day today{std::chrono::year(now.year),
                                          std::chrono::month(static_cast<unsigned>(now.month)),
                                          std::chrono::day(static_cast<unsigned>(now.day))};
  auto found = brief::local_brief(**store, today);
  if (!found || !*found) return std::nullopt;
  return std::move(**found);
}

}  // namespace

cloud::Sender sender_of(std::string_view address) { return cloud::Sender{.email = std::string(address)}; }

cloud::EmailDetail from_index(store::IndexedMessage m) {
  cloud::EmailDetail d;
  d.id = std::move(m.id);
  d.thread_id = std::move(m.thread_id);
  d.from = cloud::Sender{.email = std::move(m.from_email), .name = std::move(m.from_name)};
  for (const std::string& a : m.to_emails) d.to.push_back(sender_of(a));
  for (const std::string& a : m.cc_emails) d.cc.push_back(sender_of(a));
  d.subject = std::move(m.subject);
  d.received_at = std::move(m.received_at);
  d.is_read = m.is_read;
  d.is_starred = m.is_starred;
  d.has_attachments = m.has_attachments;
  d.importance_score = m.importance;
  d.direction = std::move(m.direction);
  if (!blank(m.body)) d.body_text = mailtext::readable(text::trim(*m.body));
  if (!blank(m.body_html)) d.body_html = std::move(m.body_html);
  if (d.body_text) d.body_state = kAvailable;
  else if (!m.server_body_state || *m.server_body_state == kAvailable) d.body_state = kNeverStored;
  else d.body_state = std::move(*m.server_body_state);
  d.body_purged_at = std::move(m.body_purged_at);
  if (m.needs_reply) {
    d.analysis = cloud::EmailAnalysis{.summary = std::move(m.analysis_summary),
                                      .intent = std::move(m.intent),
                                      .urgency = std::move(m.urgency),
                                      .needs_reply = *m.needs_reply};
  }
  return d;
}

void bind(app::Dispatcher& dispatcher, app::Application&) {
  app::Area<"commands/cloud"> area(dispatcher);

  area.bind<CloudChat>([](Call& call, CloudChat& a) -> Answer {
    auto done = cloud::chat(
        call.auth(), a.message, a.thread_id, [ch = a.on_event](Json e) { ch.send(std::move(e)); }, call.stop());
    if (!done) return std::unexpected(cloud::command_error(done.error()));
    return app::answer(Json(nullptr));
  });

  area.bind<Tasks>([](Call& call, Tasks& a) {
    return paged(call, a, [](auto&&... p) { return cloud::tasks(p...); });
  });
  area.bind<Task>([](Call& call, Task& a) { return cloud_answer(cloud::task(call.auth(), a.id, call.stop())); });
  area.bind<PatchTask>([](Call& call, PatchTask& a) {
    return cloud_answer(cloud::patch_task(call.auth(), a.id, a.patch, a.if_match, call.stop()));
  });
  area.bind<CreateTask>([](Call& call, CreateTask& a) {
    return cloud_answer(cloud::create_task(call.auth(), a.task, call.stop()));
  });

  // The index guard first; the cloud read before any hold of the store, so
  // no lock waits on the network.
  area.bind<TaskOrigin>([](Call& call, TaskOrigin& a) {
    return on_index(call, [&](store::Store& store) -> Answer {
      const std::optional<std::string> named = named_mail(call, a.id);
      auto found = origin::of(store, a.id, a.title, a.created_at, a.source, named);
      if (!found) return app::answer_error(std::move(found.error()));
      return app::answer(origin::to_json(*found));
    });
  });

  area.bind<"environment">([](Call& call) -> Answer {
    const hosts::Hosts where = hosts::hosts();
    const cloud::DbCheck check = cloud::same_database(call.stop());
    const auto* same = std::get_if<cloud::db_check::Same>(&check);
    return app::answer(Json{{"api", where.api},
                            {"db", same ? Json(same->db) : Json(nullptr)},
                            {"id", where.identity},
                            {"production", where.identity.find(kStagingMark) == std::string::npos}});
  });

  area.bind<Emails>([](Call& call, Emails& a) {
    return paged(call, a, [](auto&&... p) { return cloud::emails(p...); });
  });
  // The index first: a row with a body, or mail only this computer reads,
  // is answered from it; everything else is the cloud's, and a cloud
  // failure is the answer even when a body-less row was found.
  area.bind<Email>([](Call& call, Email& a) -> Answer {
    if (auto row = indexed(call, a.id); row && (!blank(row->body) || store::is_local_id(a.id))) {
      return app::answer(text::to_json(from_index(std::move(*row))));
    }
    auto detail = cloud::email(call.auth(), a.id, call.stop());
    if (detail && detail->body_text) detail->body_text = mailtext::readable(*detail->body_text);
    return cloud_answer(detail);
  });

  area.bind<Calendar>([](Call& call, Calendar& a) {
    auto limit = count32(call, "limit", a.limit);
    if (!limit) return std::move(limit.error());
    return cloud_answer(cloud::calendar(
        call.auth(), cloud::CalendarQuery{.from = a.from, .to = a.to, .cursor = a.cursor, .limit = *limit},
        call.stop()));
  });
  area.bind<Contacts>([](Call& call, Contacts& a) {
    return paged(call, a, [](auto&&... p) { return cloud::contacts(p...); });
  });
  area.bind<Contact>([](Call& call, Contact& a) {
    return cloud_answer(cloud::contact(call.auth(), a.id, call.stop()));
  });

  // Today's local brief needs no sign-in; only without one is the cloud
  // asked, and its null brief is answered as null.
  area.bind<"brief">([](Call& call) -> Answer {
    if (auto local = todays_local_brief(call)) return app::answer(text::to_json(*local));
    auto cloud_brief = cloud::brief(call.auth(), call.stop());
    if (!cloud_brief) return std::unexpected(cloud::command_error(cloud_brief.error()));
    return app::answer(*cloud_brief ? text::to_json(**cloud_brief) : Json(nullptr));
  });
}

}  // namespace ovel::commands::cloud_data
