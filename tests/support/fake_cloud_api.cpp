// The fake cloud's API routes for the founder's data (fake_cloud.h): the
// account, tasks, the hosted mailbox, the brief and corrections, the
// calendar, contacts and agents. Each answers as the API's description
// has it, in hand-written JSON: never the program's records.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/fake_cloud.h"
#include "text/codec.h"
#include "text/json.h"

namespace ovel::testkit {

// What the API keeps for the founder: tasks and agents change, the rest is
// fixed.
struct FakeCloud::ApiData {
  // Guards the members below. The helper methods take no lock of their own: their callers already
  // hold this one, and it is not recursive, so locking again inside a helper would deadlock.
  std::mutex mu;
  std::vector<text::Json> tasks;  // in order of creation
  // Keyed by task id, oldest event first. Kept apart from the task records, so the task list can
  // send those as they stand.
  std::map<std::string, std::vector<text::Json>> task_events;
  std::vector<text::Json> agents;
  // The one counter behind now(), shared by task times and event times, so instants depend on the
  // order of changes and not on the machine's clock.
  int ticks = 0;
  // The account when a test set one, and the hosted mailbox.
  std::optional<text::Json> account;
  // set_mailbox replaces this and mail_listed together under the lock; changing one alone would
  // make the list and the single message disagree.
  std::vector<text::Json> mail;         // long forms, newest first
  std::vector<text::Json> mail_listed;  // the same as the list gives them
  // Keyed by the exact offset a request names, not by a page number.
  std::map<std::size_t, int> failed_pages;
  // An entry here is what makes a message fail; failed_bodies is looked at only once one is found.
  std::map<std::string, int> failed_messages;
  // The body a failed message answers instead of {"error"}: a gateway's page.
  std::map<std::string, std::string> failed_bodies;

  // A new instant, later than every earlier one.
  std::string now() {
    // Tick 0 gives 09:00:00 and tick 61 gives 09:01:01. The fields are zero-padded, so these
    // instants can be compared as text.
    const int t = ticks++;
    return fmt::format("2026-03-01T09:{:02}:{:02}.000Z", (t / 60) % 60, t % 60);
  }
  // The pointer goes into `tasks`, so it holds only while mu is held and until the next push_back,
  // which may move the records. Null means the id is unknown.
  text::Json* task(const std::string& id) {
    for (auto& t : tasks)
      if (t["id"] == id) return &t;
    return nullptr;
  }
  // Same terms as task(): a pointer into `agents`, good under the lock until the vector grows, and
  // null for an unknown id.
  text::Json* agent(const std::string& id) {
    for (auto& a : agents)
      if (a["id"] == id) return &a;
    return nullptr;
  }
  // Events are numbered per task from 1: the first for task "a" has id "a-event-1" and seq 1, the
  // next "a-event-2" and seq 2. Each call also uses up one tick.
  void note(const std::string& task, std::string_view kind, std::string_view body) {
    auto& events = task_events[task];
    // Both uses of size() are read while the record is being built, before it joins the vector, so
    // id and seq agree.
    events.push_back({{"id", fmt::format("{}-event-{}", task, events.size() + 1)},
                      {"source_id", nullptr},
                      {"seq", events.size() + 1},
                      {"occurred_at", now()},
                      {"actor", {{"kind", "me"}}},
                      {"kind", kind},
                      {"body", body},
                      {"metadata", nullptr},
                      {"origin", "desktop"}});
  }
};

namespace {

using Req = httplib::Request;
using Res = httplib::Response;

// Sets status and body outright, so a later call on the same response replaces the earlier answer;
// the calendar route relies on this.
void answer(Res& res, int status, const text::Json& body) {
  res.status = status;
  res.set_content(text::dump_json(body), "application/json");
}

// Returns void so that a handler can refuse and leave in one `return refuse(...)` statement.
void refuse(Res& res, int status, std::string_view error) { answer(res, status, {{"error", error}}); }

// The {id} of a request under `prefix` ("/v1/tasks/"): the raw segment of
// the request line, percent-decoded; none when the rest is not exactly one
// segment.
std::optional<std::string> id_under(const Req& req, std::string_view prefix) {
  // Works on the undecoded target so that an escaped slash stays within its segment:
  // "/v1/tasks/a%2Fb?x=1" is cut to "a%2Fb", passes the one-segment test and only then is decoded
  // to "a/b". Decoding first would turn it into two segments.
  std::string_view raw = req.target;
  raw = raw.substr(0, raw.find('?'));
  if (!raw.starts_with(prefix)) return std::nullopt;
  raw.remove_prefix(prefix.size());
  if (raw.empty() || raw.find('/') != std::string_view::npos) return std::nullopt;
  return text::percent_decode(raw);
}

// A decimal count of a query key; none when absent, false when malformed.
bool count_param(const Req& req, const char* key, std::optional<std::size_t>& out) {
  // An absent key is a success that leaves `out` empty, so the caller picks the default.
  if (!req.has_param(key)) return true;
  const std::string v = req.get_param_value(key);
  // Nine digits at most keep the value below 1,000,000,000, so stoul cannot throw for range and
  // adding a limit to an offset in page() cannot overflow.
  if (v.empty() || v.size() > 9) return false;
  // Only digits pass, so "-1", "+5" and " 7" are malformed. The cast matters because isdigit is
  // undefined for a negative char.
  for (char c : v)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  out = std::stoul(v);
  return true;
}

// One page of `items` under `key`: from the offset `cursor` names, at most
// `limit` (default 50) of them, and `next_cursor` while more remain.
void page(Res& res, const Req& req, const std::vector<text::Json>& items, const char* key) {
  std::optional<std::size_t> cursor, limit;
  // A limit of 0 is refused because its page would be empty with next_cursor equal to the cursor
  // sent, and a client following it would never advance.
  if (!count_param(req, "cursor", cursor) || !count_param(req, "limit", limit) || (limit && *limit == 0)) {
    return refuse(res, 400, "cursor and limit are counts");
  }
  // A cursor past the end is clamped, which gives an empty last page with status 200 rather than
  // an error.
  const std::size_t from = std::min(cursor.value_or(0), items.size());
  // With 120 items, cursor=50 and no limit, the page runs from 50 up to 100 and next_cursor is
  // "100"; asking with that gives the last 20 and a null next_cursor.
  const std::size_t to = std::min(items.size(), from + limit.value_or(50));
  text::Json body = {{key, text::Json::array()}, {"next_cursor", nullptr}};
  for (std::size_t i = from; i < to; ++i) body[key].push_back(items[i]);
  // Sent as text, in the form count_param reads back from the `cursor` parameter.
  if (to < items.size()) body["next_cursor"] = std::to_string(to);
  answer(res, 200, body);
}

// The contains test must come first: the object is const, so indexing cannot add a missing key.
bool is_text(const text::Json& body, const char* key) { return body.contains(key) && body[key].is_string(); }
// `type` is the check a present, non-null value must pass. With is_number_integer, an absent or
// null priority passes and so does 3, while "3" fails.
bool is_optional(const text::Json& body, const char* key, bool (text::Json::*type)() const) {
  return !body.contains(key) || body[key].is_null() || (body[key].*type)();
}

// What /v1/me answers until set_account gives another. It is parsed anew on each call, so a caller
// may change its copy freely.
text::Json account() {
  return text::parse_json(R"({
    "user": {"id": "user-1", "email": "fran@example.com", "name": "Fran Founder",
             "emails": ["fran@example.com", "fran@founders.example"]},
    "org": {"id": "org-1", "name": "Example Ventures"},
    "tier": "pro",
    "scopes": ["ovel.tasks", "ovel.mail", "ovel.email.read", "ovel.calendar", "ovel.contacts", "ovel.agents"],
    "client_id": "ovel-desktop"
  })").value();
}

// The hosted mailbox: two messages, newest first, each with its long form.
std::vector<text::Json> mailbox() {
  // The two messages differ in shape on purpose for readers of the JSON: m-2 has a body, an
  // analysis, a score and a linked contact, where m-1 has null for each. Nothing sorts them later,
  // so the newest must stay first here.
  return text::parse_json(R"([
    {"id": "m-2", "thread_id": "t-2", "from": {"email": "sam@clinic.example", "name": "Sam Reyes", "contact_id": "c-1"},
     "subject": "Pilot contract", "snippet": "Could you send the signed copy by Friday?",
     "received_at": "2026-03-01T07:40:00Z", "is_read": false, "is_starred": true, "has_attachments": true,
     "importance_score": 0.92, "direction": "inbound",
     "analysis": {"summary": "Sam asks for the signed pilot contract by Friday.", "intent": "ask",
                  "urgency": "high", "needs_reply": true},
     "to": [{"email": "fran@example.com", "name": "Fran Founder", "contact_id": null}], "cc": [],
     "body_text": "Hi Fran,\nCould you send the signed copy by Friday?\nSam",
     "body_html": "<p>Hi Fran,</p><p>Could you send the signed copy by Friday?</p><p>Sam</p>",
     "body_state": "available", "body_purged_at": null},
    {"id": "m-1", "thread_id": "t-1", "from": {"email": "news@tools.example", "name": null, "contact_id": null},
     "subject": "Your weekly digest", "snippet": "Five things that happened this week",
     "received_at": "2026-02-28T18:00:00Z", "is_read": true, "is_starred": false, "has_attachments": false,
     "importance_score": null, "direction": "inbound", "analysis": null,
     "to": [{"email": "fran@example.com", "name": null, "contact_id": null}], "cc": [],
     "body_text": null, "body_html": null, "body_state": "purged", "body_purged_at": "2026-03-01T00:00:00Z"}
  ])").value();
}

// A message as the list gives it: the long form without its body and
// recipients.
text::Json listed(text::Json message) {
  // `message` is the caller's copy, so the long form is untouched. A new member meant only for the
  // long form has to be named here too, or the list will show it.
  for (const char* k : {"to", "cc", "body_text", "body_html", "body_state", "body_purged_at"}) message.erase(k);
  return message;
}

// Must stay oldest first and in one UTC format: the corrections route compares the times as text
// and takes the last one it passes as latest_at.
std::vector<text::Json> corrections() {
  return text::parse_json(R"([
    {"topic": "company", "insight": "We sell to clinics, not hospitals.", "source": "chat",
     "learned_at": "2026-02-20T10:00:00Z"},
    {"topic": "", "insight": "Sam is my co-founder's contact, not mine.", "source": "brief",
     "learned_at": "2026-02-25T09:30:00Z"}
  ])").value();
}

// The two events cover different shapes: ev-1 has times with an offset, an organizer object and
// participants given both as an object and as a bare address; ev-2 is all-day, with plain dates
// and organizer_email instead.
std::vector<text::Json> events() {
  return text::parse_json(R"([
    {"id": "ev-1", "title": "Pilot review", "location": "Clinic, room 2", "description": null,
     "start_at": "2026-03-01T10:00:00+01:00", "end_at": "2026-03-01T11:00:00+01:00", "is_all_day": false,
     "status": "confirmed",
     "organizer": {"email": "sam@clinic.example", "name": "Sam Reyes", "status": "accepted"},
     "participants": [{"email": "fran@example.com", "name": "Fran Founder", "status": "accepted"}, "ops@clinic.example"],
     "html_link": "https://calendar.example/ev-1"},
    {"id": "ev-2", "title": "Offsite", "location": null, "description": "Planning day",
     "start_at": "2026-03-01", "end_at": "2026-03-02", "is_all_day": true, "status": null,
     "organizer_email": "fran@example.com", "participants": [], "html_link": null}
  ])").value();
}

// The founder's contacts: the short form of each, and what the long form
// adds.
std::vector<text::Json> people() {
  // Each record holds both forms at once, and short_form strips what the list leaves out. c-1 is
  // filled in and is the contact_id of message m-2; c-2 has null in most of the same places.
  return text::parse_json(R"([
    {"id": "c-1", "name": "Sam Reyes", "email": "sam@clinic.example", "company": "Northside Clinic",
     "role": "Operations lead", "headline": "Runs the pilot at Northside", "avatar_url": null,
     "linkedin_url": "https://linkedin.example/sam", "tags": ["pilot", "customer"], "source": "email",
     "relationship_strength": "strong", "enrichment_status": "enriched", "email_count": 42,
     "last_interaction_at": "2026-03-01T07:40:00Z", "created_at": "2025-11-02T12:00:00Z",
     "updated_at": "2026-03-01T07:41:00Z",
     "phone": "+44 20 7946 0000", "notes": "Prefers calls before 10.",
     "stats": {"email_count": 42, "open_task_count": 1, "last_email_at": "2026-03-01T07:40:00Z"}},
    {"id": "c-2", "name": null, "email": "ops@clinic.example", "company": null, "role": null, "headline": null,
     "avatar_url": null, "linkedin_url": null, "tags": [], "source": "calendar", "relationship_strength": null,
     "enrichment_status": "pending", "email_count": null, "last_interaction_at": null,
     "created_at": "2026-02-27T08:00:00Z", "updated_at": "2026-02-27T08:00:00Z",
     "phone": null, "notes": null, "stats": {"email_count": 0, "open_task_count": 0, "last_email_at": null}}
  ])").value();
}

text::Json short_form(text::Json person) {
  // These are the members only /v1/contacts/{id} gives; a further one of that kind must be added
  // here as well.
  for (const char* k : {"phone", "notes", "stats"}) person.erase(k);
  return person;
}

// Finds the item with `id` among `items`, or answers 404.
template <class F>
void with_item(Res& res, const std::vector<text::Json>& items, const std::optional<std::string>& id, F&& f) {
  // An id that id_under could not read skips the search and ends in the same 404 as an unknown
  // one.
  if (id) {
    // The first match wins, and `f` writes the answer while the item is still alive, so it must
    // not keep the reference.
    for (const auto& item : items)
      if (item["id"] == *id) return f(item);
  }
  refuse(res, 404, "not found");
}

}  // namespace

bool FakeCloud::accepts(const httplib::Request& req) const {
  // A request without the header yields an empty string here, which fails the prefix test.
  const std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Bearer ")) return false;
  // Held only for the lookup and released on return, before the route's handler takes ApiData's
  // mutex, so the two are not nested on this path.
  std::lock_guard lock(mu_);
  // 7 is the length of "Bearer ", leaving the bare token.
  return access_tokens_.contains(auth.substr(7));
}

void FakeCloud::install_api() {
  // Must come before set_mailbox and the routes, since both use this object.
  api_data_ = std::make_shared<ApiData>();
  // The handlers hold the state through their own shared pointer rather than through the api_data_
  // member.
  auto data = api_data_;
  // Goes through the public setter so that the short forms are derived in the same way as for a
  // test's own mailbox.
  set_mailbox(mailbox());
  // Every route below needs a bearer the identity service issued.
  auto guarded = [this](HostRoutes::Handler h) {
    // Captures `this` for accepts(), so the handlers need the FakeCloud alive. http_ is its last
    // member and is therefore destroyed first, before the tokens and mutex used here.
    return [this, h = std::move(h)](const Req& req, Res& res) {
      // Comes before any look at the path or body, so a request without a valid bearer gets 401
      // even for an unknown id.
      if (!accepts(req)) return refuse(res, 401, "unauthorized");
      h(req, res);
    };
  };

  api().route("GET", "/v1/me", guarded([data](const Req&, Res& res) {
                std::lock_guard lock(data->mu);
                // Read under the lock on each request, so an account set midway through a test
                // shows from the next request on.
                answer(res, 200, data->account.value_or(account()));
              }));

  // Tasks: listed in order of creation; a task's detail carries its events
  // and no earlier versions.
  api().route("GET", "/v1/tasks", guarded([data](const Req& req, Res& res) {
                std::lock_guard lock(data->mu);
                page(res, req, data->tasks, "tasks");
              }));
  api().route_under("GET", "/v1/tasks/", guarded([data](const Req& req, Res& res) {
                std::lock_guard lock(data->mu);
                auto id = id_under(req, "/v1/tasks/");
                // A path that is not one segment gives null, just as an unknown id does, and both
                // answer 404.
                text::Json* t = id ? data->task(*id) : nullptr;
                if (!t) return refuse(res, 404, "not found");
                answer(res, 200, {{"task", *t}, {"events", data->task_events[*id]}, {"versions", text::Json::array()}});
              }));
  // POST: the caller picks the id; `title` too is required, `description`,
  // `priority` and `due_date` may be given. Answered 201 {"task": …}.
  api().route("POST", "/v1/tasks", guarded([data](const Req& req, Res& res) {
                // Parsed and checked before the lock is taken, as none of this touches shared
                // state.
                auto body = text::parse_json(req.body);
                // The order matters: the parse result and its being an object are tested before
                // any member is looked up. An empty id is refused because id_under rejects an
                // empty segment, so such a task could not be addressed; an empty title is allowed.
                if (!body || !body->is_object() || !is_text(*body, "id") || (*body)["id"] == "" ||
                    !is_text(*body, "title") || !is_optional(*body, "description", &text::Json::is_string) ||
                    !is_optional(*body, "priority", &text::Json::is_number_integer) ||
                    !is_optional(*body, "due_date", &text::Json::is_string)) {
                  return refuse(res, 400, "a task needs a text id and title");
                }
                std::lock_guard lock(data->mu);
                const std::string id = (*body)["id"];
                // Check and insertion happen under one lock, so of two simultaneous posts with the
                // same id one gets 201 and the other 409.
                if (data->task(id)) return refuse(res, 409, "a task with this id already exists");
                // One instant serves both created_at and updated_at. For the first task that is
                // 09:00:00, and its "created" event then takes 09:00:01.
                const std::string at = data->now();
                // Treats an explicit null like an absent member, so "priority": null becomes 0.
                auto value = [&](const char* k, text::Json fallback) {
                  return body->contains(k) && !(*body)[k].is_null() ? (*body)[k] : fallback;
                };
                // Only the members picked out here are kept; a status or source sent by the caller
                // has no effect.
                text::Json t = {{"id", id},
                                {"title", (*body)["title"]},
                                {"description", value("description", nullptr)},
                                {"status", "todo"},
                                {"priority", value("priority", 0)},
                                {"due_date", value("due_date", nullptr)},
                                {"scheduled_for", nullptr},
                                {"assignee", {{"kind", "me"}}},
                                {"source", "desktop"},
                                {"created_at", at},
                                {"updated_at", at}};
                // Stores a copy, and `t` goes on being used for the event and the answer, so no
                // pointer into the vector is needed after it grows.
                data->tasks.push_back(t);
                data->note(id, "created", t["title"].get<std::string>());
                answer(res, 201, {{"task", t}});
              }));
  // PATCH: If-Match must name the task's current `updated_at` (428 without
  // it, 409 for an older one); the members given change, null clearing
  // description, due_date and scheduled_for. Answered 200 {"task": …}.
  api().route_under("PATCH", "/v1/tasks/", guarded([data](const Req& req, Res& res) {
                // Held from the version check to the write. Without that, two patches naming the
                // same updated_at could both pass and one change would be lost; here the second
                // gets 409.
                std::lock_guard lock(data->mu);
                auto id = id_under(req, "/v1/tasks/");
                text::Json* t = id ? data->task(*id) : nullptr;
                if (!t) return refuse(res, 404, "not found");
                // The checks run in a fixed order: 404, then 428, then 409, and only then 400 for
                // the body, so a stale version is reported even when the body is malformed.
                if (!req.has_header("If-Match")) return refuse(res, 428, "precondition required");
                // Compared as exact text with the value the task carries, so the same instant
                // wrapped in quotes does not match.
                if (req.get_header_value("If-Match") != (*t)["updated_at"]) {
                  return refuse(res, 409, "the task changed since that version");
                }
                auto body = text::parse_json(req.body);
                if (!body || !body->is_object()) return refuse(res, 400, "a patch is an object");
                // null is not text, so unlike the members in the next loop these two cannot be
                // cleared.
                for (const char* k : {"title", "status"}) {
                  if (body->contains(k) && !is_text(*body, k)) return refuse(res, 400, fmt::format("{} is text", k));
                }
                for (const char* k : {"description", "due_date", "scheduled_for"}) {
                  if (!is_optional(*body, k, &text::Json::is_string)) return refuse(res, 400, fmt::format("{} is text or null", k));
                }
                // A null priority is refused here, although creating a task accepts it as 0.
                if (body->contains("priority") && !(*body)["priority"].is_number_integer()) {
                  return refuse(res, 400, "priority is a whole number");
                }
                // All checks are done by this point, so a refused patch changes nothing. Members
                // outside this list, such as id or created_at, are ignored without an error.
                for (const char* k : {"title", "description", "status", "priority", "due_date", "scheduled_for"}) {
                  if (body->contains(k)) (*t)[k] = (*body)[k];
                }
                (*t)["updated_at"] = data->now();
                // The event records the patch as sent, ignored members included. Even an empty
                // object reaches this line, so it too moves updated_at on and adds an event.
                data->note(*id, "updated", text::dump_json(*body));
                answer(res, 200, {{"task", *t}});
              }));

  // The hosted mailbox: the list pages the short forms, newest first; a
  // failed offset or message answers its status.
  api().route("GET", "/v1/emails", guarded([data](const Req& req, Res& res) {
                std::lock_guard lock(data->mu);
                std::optional<std::size_t> offset;
                // A malformed cursor skips the failure lookup and falls through to page(), which
                // answers 400.
                if (count_param(req, "cursor", offset)) {
                  // After fail_page(50, 503), cursor=50 answers 503 while cursor=49 is served as
                  // usual. Offset 0 matches both a missing cursor and cursor=0.
                  if (auto f = data->failed_pages.find(offset.value_or(0)); f != data->failed_pages.end()) {
                    return refuse(res, f->second, "the mailbox could not be listed");
                  }
                }
                // Pages the prepared short forms, so nothing has to be stripped per request.
                page(res, req, data->mail_listed, "emails");
              }));
  api().route_under("GET", "/v1/emails/", guarded([data](const Req& req, Res& res) {
                std::lock_guard lock(data->mu);
                const auto id = id_under(req, "/v1/emails/");
                if (id) {
                  // Looked up before the mailbox, so a failed id answers its status even when no
                  // message has it.
                  if (auto f = data->failed_messages.find(*id); f != data->failed_messages.end()) {
                    if (auto page = data->failed_bodies.find(*id); page != data->failed_bodies.end()) {
                      // Bypasses refuse() because this body is not JSON: it goes out exactly as
                      // the test gave it.
                      res.status = f->second;
                      res.set_content(page->second, "text/html");
                      return;
                    }
                    return refuse(res, f->second, "the message could not be read");
                  }
                }
                with_item(res, data->mail, id,
                          [&](const text::Json& m) { answer(res, 200, {{"email", m}}); });
              }));

  // Fixed text with nothing shared to read, hence no lock. Its date and is_today do not follow the
  // machine's clock.
  api().route("GET", "/v1/brief", guarded([](const Req&, Res& res) {
                answer(res, 200, text::parse_json(R"({"brief": {
                  "id": "brief-2026-03-01", "for_date": "2026-03-01", "headline": "Sam needs the pilot contract",
                  "content": "Sam Reyes asked for the signed pilot contract by Friday. The pilot review is at 10:00.",
                  "generated_at": "2026-03-01T06:00:00Z", "is_today": true}})")
                                       .value());
              }));
  // Corrections learned after `since` (all without it), oldest first, in
  // one page; latest_at is the newest one's time (`since` when none).
  api().route("GET", "/v1/narrative/corrections", guarded([](const Req& req, Res& res) {
                // Empty when the parameter is absent, so leaving it out and sending it empty both
                // mean every correction.
                const std::string since = req.get_param_value("since");
                text::Json body = {{"corrections", text::Json::array()},
                                   {"latest_at", since.empty() ? text::Json(nullptr) : text::Json(since)},
                                   {"has_more", false}};
                for (auto& c : corrections()) {
                  // The test is strict, so latest_at can be sent back as `since`. With
                  // since=2026-02-20T10:00:00Z only the second correction is given and latest_at
                  // is 2026-02-25T09:30:00Z; asking again with that gives none and the same
                  // latest_at.
                  if (!since.empty() && c["learned_at"].get<std::string>() <= since) continue;
                  body["latest_at"] = c["learned_at"];
                  body["corrections"].push_back(c);
                }
                answer(res, 200, body);
              }));

  // The calendar pages its events like the other lists; the window is the
  // `from` and `to` asked for (from today's start when none is given).
  api().route("GET", "/v1/calendar", guarded([](const Req& req, Res& res) {
                page(res, req, events(), "events");
                // page() has already written its 400, which must stand; adding a window to it
                // would hide the refusal.
                if (res.status != 200) return;
                // page() leaves a finished body, so it is parsed again to add the window and then
                // written a second time.
                text::Json body = text::parse_json(res.body).value();
                // The window only echoes the parameters as sent. The events on the page are chosen
                // by cursor and limit alone.
                body["window"] = {{"from", req.has_param("from") ? req.get_param_value("from") : "2026-03-01T00:00:00Z"},
                                  {"to", req.has_param("to") ? text::Json(req.get_param_value("to")) : text::Json(nullptr)}};
                answer(res, 200, body);
              }));

  api().route("GET", "/v1/contacts", guarded([](const Req& req, Res& res) {
                std::vector<text::Json> list;
                // Shortened before paging, so the long-only members do not reach the list whatever
                // page is asked for.
                for (auto& p : people()) list.push_back(short_form(p));
                page(res, req, list, "contacts");
              }));
  api().route_under("GET", "/v1/contacts/", guarded([](const Req& req, Res& res) {
                // The temporary list from people() lives until this call ends, which covers the
                // answer written inside it.
                with_item(res, people(), id_under(req, "/v1/contacts/"),
                          [&](const text::Json& p) { answer(res, 200, {{"contact", p}}); });
              }));

  // Agents: every one in one list. POST stores a new agent (text `id` and
  // `name` required; 409 for a known id) and answers it 201, bare; PATCH
  // changes the members given (not `id`) and answers the agent 200, bare.
  api().route("GET", "/v1/agents", guarded([data](const Req&, Res& res) {
                std::lock_guard lock(data->mu);
                // cursor and limit are not read here, and the answer has no next_cursor.
                answer(res, 200, {{"agents", data->agents}});
              }));
  api().route("POST", "/v1/agents", guarded([data](const Req& req, Res& res) {
                auto body = text::parse_json(req.body);
                if (!body || !body->is_object() || !is_text(*body, "id") || !is_text(*body, "name")) {
                  return refuse(res, 400, "an agent needs a text id and name");
                }
                std::lock_guard lock(data->mu);
                // Under the same lock as the insertion below, so an id cannot be taken between the
                // check and the push.
                if (data->agent((*body)["id"].get<std::string>())) return refuse(res, 409, "an agent with this id already exists");
                // Unlike a task, an agent is kept with every member it was sent, known to this
                // code or not.
                text::Json stored = *body;
                // A missing or null status becomes "active", and the caller sees that in the
                // answer.
                if (!stored.contains("status") || stored["status"].is_null()) stored["status"] = "active";
                data->agents.push_back(stored);
                answer(res, 201, stored);
              }));
  api().route_under("PATCH", "/v1/agents/", guarded([data](const Req& req, Res& res) {
                std::lock_guard lock(data->mu);
                auto id = id_under(req, "/v1/agents/");
                text::Json* a = id ? data->agent(*id) : nullptr;
                if (!a) return refuse(res, 404, "not found");
                auto body = text::parse_json(req.body);
                if (!body || !body->is_object()) return refuse(res, 400, "a change is an object");
                for (const auto& [k, v] : body->items()) {
                  // Skipping id keeps the agent reachable under the id it was stored with. A null
                  // status leaves the present one in place, while null for another member is
                  // stored as null; a member the agent lacked is added.
                  if (k != "id" && !(k == "status" && v.is_null())) (*a)[k] = v;
                }
                answer(res, 200, *a);
              }));
}

// Gives a test a full record to alter and hand to set_account, which takes a whole account.
text::Json FakeCloud::default_account() { return account(); }

void FakeCloud::set_account(text::Json value) {
  std::lock_guard lock(api_data_->mu);
  // Replaces the account entirely; members left out are not filled in from the default.
  api_data_->account = std::move(value);
}

void FakeCloud::set_mailbox(std::vector<text::Json> messages) {
  std::vector<text::Json> short_forms;
  short_forms.reserve(messages.size());
  // Each message is copied for its short form, and this has to finish before `messages` is moved
  // into place below.
  for (const auto& m : messages) short_forms.push_back(listed(m));
  std::lock_guard lock(api_data_->mu);
  // Failures set by fail_page and fail_message are left as they are, so they also apply to the new
  // mailbox.
  api_data_->mail = std::move(messages);
  api_data_->mail_listed = std::move(short_forms);
}

void FakeCloud::seed_agent(text::Json agent) {
  std::lock_guard lock(api_data_->mu);
  // Stored exactly as given: neither the duplicate check nor the default status of the POST route
  // applies.
  api_data_->agents.push_back(std::move(agent));
}

std::vector<text::Json> FakeCloud::cloud_agents() const {
  std::lock_guard lock(api_data_->mu);
  // The copy is made while the lock is held, so the caller gets a snapshot that later requests do
  // not change.
  return api_data_->agents;
}

void FakeCloud::fail_page(std::size_t offset, int status) {
  std::lock_guard lock(api_data_->mu);
  // Setting the same offset again replaces its status.
  api_data_->failed_pages[offset] = status;
}

void FakeCloud::fail_message(const std::string& id, int status) {
  std::lock_guard lock(api_data_->mu);
  api_data_->failed_messages[id] = status;
  // Drops a page set by the other overload; otherwise the route would go on answering the old page
  // under the new status.
  api_data_->failed_bodies.erase(id);
}

void FakeCloud::fail_message(const std::string& id, int status, std::string page) {
  std::lock_guard lock(api_data_->mu);
  // Both entries change under one lock, so a request cannot see the new status with the previous
  // body.
  api_data_->failed_messages[id] = status;
  api_data_->failed_bodies[id] = std::move(page);
}

void FakeCloud::mend_message(const std::string& id) {
  std::lock_guard lock(api_data_->mu);
  // Both maps are cleared so that no old page is left behind; for an id that was not failed this
  // does nothing.
  api_data_->failed_messages.erase(id);
  api_data_->failed_bodies.erase(id);
}

}  // namespace ovel::testkit
