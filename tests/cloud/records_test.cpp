// The cloud records, read from reply texts and written back, through one
// table of cases (record, input, the exact JSON written or a piece of the
// failure) and one full example of each written record against a committed
// golden file. Records that are only read are written here with the kit's
// own writer, so that the table can show what they hold.
#include "cloud/records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "text/json.h"
#include "text/json_record.h"

namespace ovel::cloud {
namespace {

namespace fs = std::filesystem;
using text::Json;

// Rooted in the source directory that the build passes in, so the tests do not depend on the
// working directory and an update rewrites the files in the source tree.
const fs::path kGolden = fs::path(OVEL_TEST_SOURCE_DIR) / "golden";

// Reads a text as the record and writes it back, compact.
using RoundTrip = std::function<Result<std::string>(std::string_view)>;

// Hides the record's type behind one signature, so that records of different types can share one
// map and one table of cases. The lambda captures nothing and can be copied freely.
template <class T>
RoundTrip through() {
  return [](std::string_view input) -> Result<std::string> {
    auto r = text::read_json<T>(input);
    // The failure is passed on unchanged, because the table checks the wording and the location
    // that the reader puts into it.
    if (!r) return fail(r.error());
    // The choice has to be made at compile time: with a plain `if`, both branches would have to
    // compile for each record, including those that have no `to_json` of their own. Those are
    // written through their codec directly.
    if constexpr (text::Writable<T>) {
      return text::dump_json(text::to_json(*r));
    } else {
      return text::dump_json(text::Codec<T>::write(*r));
    }
  };
}

// The keys are the names used by the table and by the golden files. Lookups use `at`, so a
// misspelt or unregistered name throws and fails the test instead of passing quietly. The map is
// built once, on first use, and handed out by reference.
const std::map<std::string, RoundTrip>& records() {
  static const std::map<std::string, RoundTrip> all = {
      {"Account", through<Account>()},
      {"Health", through<Health>()},
      {"TaskAssignee", through<TaskAssignee>()},
      {"TaskListItem", through<TaskListItem>()},
      {"TasksPage", through<TasksPage>()},
      {"TaskEventRow", through<TaskEventRow>()},
      {"TaskDetail", through<TaskDetail>()},
      {"TaskEnvelope", through<TaskEnvelope>()},
      {"NewTask", through<NewTask>()},
      {"TaskPatch", through<TaskPatch>()},
      {"EmailListItem", through<EmailListItem>()},
      {"EmailsPage", through<EmailsPage>()},
      {"EmailDetail", through<EmailDetail>()},
      {"EmailEnvelope", through<EmailEnvelope>()},
      {"Brief", through<Brief>()},
      {"BriefEnvelope", through<BriefEnvelope>()},
      {"CorrectionsPage", through<CorrectionsPage>()},
      {"Attendee", through<Attendee>()},
      {"CalendarEvent", through<CalendarEvent>()},
      {"CalendarPage", through<CalendarPage>()},
      {"ContactListItem", through<ContactListItem>()},
      {"ContactsPage", through<ContactsPage>()},
      {"ContactDetail", through<ContactDetail>()},
      {"ContactEnvelope", through<ContactEnvelope>()},
      {"RemoteAgent", through<RemoteAgent>()},
      {"AgentsPage", through<AgentsPage>()},
  };
  return all;
}

// ---- inputs: a valid base of each record and edits of it ----------------------

// `base` with the value at `pointer` set (added or replaced).
std::string with(std::string_view base, const char* pointer, std::string_view value) {
  // `base` and `value` must both be valid JSON, since `value()` is taken unchecked, and `value` is
  // JSON text: a string needs its own quotes, as in `"\"inner\""`. A replaced member keeps its
  // place, which matters because some cases also edit the expected text and compare it exactly.
  Json j = text::parse_json(base).value();
  j[Json::json_pointer(pointer)] = text::parse_json(value).value();
  return text::dump_json(j);
}

// `base` without the members at `pointers`.
std::string without(std::string_view base, std::initializer_list<const char*> pointers) {
  // Each pointer is split into its parent and its last part: `/scopes` erases `scopes` from the
  // root object. The parent must be an object, as the last part is used as a member name.
  Json j = text::parse_json(base).value();
  for (const char* p : pointers) {
    const Json::json_pointer ptr(p);
    j[ptr.parent_pointer()].erase(ptr.back());
  }
  return text::dump_json(j);
}

// The smallest account that reads. `scopes` may be empty but not absent, while `tier`, the names
// and `user.emails` may be left out. An absent `emails` reads as an empty list, but an explicit
// null is refused, unlike `tier`, where null and absent mean the same.
constexpr std::string_view kAccount =
    R"({"user":{"id":"u1","email":"ann@x.io"},"org":{"id":"o1"},"scopes":[],"client_id":"ovel-desktop"})";
// What the base becomes when written: absent optional values appear as null and the absent list as
// `[]`, in the record's own member order. Unknown members in the input leave no trace, so the
// cases with extras expect this same text.
constexpr std::string_view kAccountWritten =
    R"({"user":{"id":"u1","email":"ann@x.io","name":null,"emails":[]},"org":{"id":"o1","name":null},)"
    R"("tier":null,"scopes":[],"client_id":"ovel-desktop"})";

// The base for the integer rules. `priority` must fit 32 bits: -2147483648 is the lowest value and
// is kept, while 2147483648 is one past the highest and is refused. The notation counts too, so
// `2e0` is refused as a floating point number although it equals 2. `assignee` must be present and
// may not be null.
constexpr std::string_view kTask =
    R"({"id":"t1","title":"Call the bank","status":"todo","priority":2,"assignee":{"kind":"me"},)"
    R"("created_at":"2026-03-01T08:00:00Z","updated_at":"2026-03-01T09:00:00Z"})";
// Four members missing from the base appear here as null: `description`, `due_date`,
// `scheduled_for` and `source`. Cases that give one of them as null expect this same text.
constexpr std::string_view kTaskWritten =
    R"({"id":"t1","title":"Call the bank","description":null,"status":"todo","priority":2,"due_date":null,)"
    R"("scheduled_for":null,"assignee":{"kind":"me"},"source":null,"created_at":"2026-03-01T08:00:00Z",)"
    R"("updated_at":"2026-03-01T09:00:00Z"})";

// `actor` is a third sort of member, required but nullable: null is read and written back as null,
// while leaving the member out is a failure. Making it an ordinary optional would lose that
// difference.
constexpr std::string_view kEvent =
    R"({"id":"e1","seq":4,"occurred_at":"2026-03-01T08:00:00Z","actor":{"kind":"agent"},"kind":"status",)"
    R"("body":"moved"})";

// `analysis` may be absent or null, but once it is an object it must hold `needs_reply`. The flags
// must be real booleans; null and the text `"yes"` are both refused.
constexpr std::string_view kEmail =
    R"({"id":"m1","thread_id":"th1","from":{"email":"bo@x.io"},"received_at":"2026-03-01T07:00:00Z",)"
    R"("is_read":false,"is_starred":true,"has_attachments":false})";
// Cases edit this text to get their expectation. An `importance_score` read as the integer 3 is
// expected back as 3.0, since the value is held as a floating point number.
constexpr std::string_view kEmailWritten =
    R"({"id":"m1","thread_id":"th1","from":{"email":"bo@x.io","name":null,"contact_id":null},"subject":null,)"
    R"("snippet":null,"received_at":"2026-03-01T07:00:00Z","is_read":false,"is_starred":true,)"
    R"("has_attachments":false,"importance_score":null,"direction":null,"analysis":null})";

// Leaves out `to` and `cc`, which then read as empty lists; null for `to` is refused. `body_state`
// is required even though the body texts themselves may be missing.
constexpr std::string_view kDetail =
    R"({"id":"m1","thread_id":"th1","from":{"email":"bo@x.io"},"received_at":"2026-03-01T07:00:00Z",)"
    R"("is_read":true,"is_starred":false,"has_attachments":false,"body_state":"available"})";

// Shows two ways of writing an absent value in one record: a missing `headline` is written as
// null, while a missing or null `coverage` is left out of the text altogether.
constexpr std::string_view kBrief =
    R"({"id":"b1","for_date":"2026-03-01","content":"Two calls.","generated_at":"2026-03-01T06:00:00Z",)"
    R"("is_today":true})";

// Serves as both input and expected output, so it must list its members in written order. The
// sources without a `reason` come back without one, not with null. All four sources are needed:
// removing `tasks` is a failure. A `reading` outside the five known words is refused, and the
// message lists them.
constexpr std::string_view kCoverage =
    R"({"owed":{"reading":"complete","items":3},"mail":{"reading":"stale","items":0,"reason":"old"},)"
    R"("calendar":{"reading":"not_checked","items":0},"tasks":{"reading":"partial","items":1}})";

// The valid first entry of a page whose second entry lacks `source`, so that the failure must
// point at `corrections[1]`. The empty topic is accepted as it is.
constexpr std::string_view kCorrection =
    R"({"topic":"","insight":"I left Acme in May.","source":"chat","learned_at":"2026-02-01T10:00:00Z"})";

// The organizer may arrive as `organizer` or as `organizer_email`. Both names fill the same field,
// so giving both is reported as a duplicate even though the two keys differ.
constexpr std::string_view kCalendarEvent =
    R"({"id":"c1","start_at":"2026-03-01T10:00:00+01:00","end_at":"2026-03-01T11:00:00+01:00",)"
    R"("is_all_day":false,"participants":[]})";
// Written under `organizer` whichever name it was read from, so the case with `organizer_email`
// expects the value there. Times stay as the text that came in, including the +01:00 offset.
constexpr std::string_view kCalendarEventWritten =
    R"({"id":"c1","title":null,"location":null,"description":null,"start_at":"2026-03-01T10:00:00+01:00",)"
    R"("end_at":"2026-03-01T11:00:00+01:00","is_all_day":false,"status":null,"organizer":null,)"
    R"("participants":[],"html_link":null})";

// `tags` may be empty but must be present and be a list; a single text such as `"vip"` is not
// taken as a list of one. `email_count` may be absent or null, but 2.5 is refused because it must
// be a whole number.
constexpr std::string_view kContact =
    R"({"id":"p1","tags":[],"source":"mail","enrichment_status":"done","created_at":"2026-01-01T00:00:00Z",)"
    R"("updated_at":"2026-02-01T00:00:00Z"})";
// Both counts must be whole numbers in notation as well as in value: -1.0 is refused for its
// decimal point.
constexpr std::string_view kStats = R"({"email_count":4,"open_task_count":1})";

// An id and a name are all an agent needs; the remaining members are written as null. A null
// `name` is refused, not treated as absent.
constexpr std::string_view kRemoteAgent = R"({"id":"a1","name":"Scout"})";

// ---- the table -----------------------------------------------------------------

struct Case {
  // Must be a key of `records()`.
  std::string record;
  std::string input;
  bool reads;          // true: `expect` is the exact JSON written; false: a piece of the failure
  std::string expect;
};

// The written text is compared whole, so a case also fixes the member order and whether an absent
// value is null or left out. A null `description`, for example, stays null in a TaskListItem but
// disappears from a NewTask, which sends just the values that were given.
Case writes(std::string record, std::string input, std::string written) {
  return {std::move(record), std::move(input), true, std::move(written)};
}
// Only a piece is needed, so a case can name the part that matters. Including the ending, as in
// `(in Person at user.emails[1])`, also checks the record and the path to the bad value.
Case fails(std::string record, std::string input, std::string piece) {
  return {std::move(record), std::move(input), false, std::move(piece)};
}

// Builds the table anew on each call and returns it by value, so the strings made here need not
// outlive the function.
std::vector<Case> cases() {
  const std::string task(kTask), email(kEmail), detail(kDetail), contact(kContact), brief(kBrief);
  // In a contact's detail the contact's own members lie flat beside `stats`, which is why a
  // missing `id` is reported as being in ContactListItem. An input lacking both is reported for
  // `stats`, so the case about `id` has to start from this text and not from the plain contact.
  const std::string contact_detail = with(contact, "/stats", kStats);
  // The first task is valid and the second has a null assignee, so the failure has to name
  // `tasks[1]` and not just the page.
  const std::string two_tasks = "{\"tasks\":[" + task + "," + with(task, "/assignee", "null") + "]}";
  const std::string event(kCalendarEvent);
  // The window has no `to`, which is written as null.
  const std::string page_of_event = "{\"events\":[" + event + "],\"window\":{\"from\":\"2026-03-01\"}}";
  // Some records also read from a plain array in field order. NewTask needs all 5 places, with
  // null for a value not given, so `["n1","Pay rent"]` fails with length 2. In a TaskAssignee
  // array the kind comes first and is not counted: `["agent"]` fails with length 0, since only the
  // fields after the kind count. Account and Attendee refuse arrays. An attendee is a text or an
  // object; if neither fits, the message points at the element, such as `participants[1]`, and not
  // at the member that was wrong.
  return {
      // The account and its parts.
      writes("Account", std::string(kAccount), std::string(kAccountWritten)),
      fails("Account", without(kAccount, {"/scopes"}), "missing field `scopes` (in Account)"),
      fails("Account", with(kAccount, "/user/emails", "null"),
            "invalid type: null, expected a sequence (in Person at user.emails)"),
      fails("Account", with(kAccount, "/user/emails", "[\"a@x\",null]"), "expected a string (in Person at user.emails[1])"),
      writes("Account", with(kAccount, "/tier", "null"), std::string(kAccountWritten)),
      writes("Account", with(with(with(kAccount, "/extra", "{\"deep\":[1]}"), "/user/x", "5"), "/org/y", "null"),
             std::string(kAccountWritten)),
      fails("Account", with(kAccount, "/user", "\"u1\""), "invalid type: string \"u1\", expected struct Person (in Account at user)"),
      fails("Account", "[]", "invalid type: sequence, expected struct Account"),
      fails("Account", std::string(kAccount) + " {}", "parse error"),
      fails("Account", R"({"user":{"id":"u1","email":"a","id":"u2"}})", "duplicate field `id`"),
      writes("Health", R"({"service":"api"})", R"({"service":"api","db":null})"),
      fails("Health", R"({"db":"main"})", "missing field `service`"),

      // Tasks.
      fails("TasksPage", two_tasks,
            "invalid type: null, expected internally tagged enum TaskAssignee (in TaskListItem at tasks[1].assignee)"),
      writes("TasksPage", "{\"tasks\":[]}", R"({"tasks":[],"next_cursor":null})"),
      fails("TasksPage", "{\"next_cursor\":\"c\"}", "missing field `tasks`"),
      writes("TaskAssignee", R"({"kind":"me","agent_id":"a1"})", R"({"kind":"me"})"),
      writes("TaskAssignee", R"({"agent_id":"a1","note":1,"kind":"agent"})", R"({"kind":"agent","agent_id":"a1"})"),
      writes("TaskAssignee", R"(["agent","a1"])", R"({"kind":"agent","agent_id":"a1"})"),
      writes("TaskAssignee", R"(["me"])", R"({"kind":"me"})"),
      fails("TaskAssignee", R"({"kind":"agent"})", "missing field `agent_id` (in TaskAssignee)"),
      fails("TaskAssignee", R"({"kind":"agent","agent_id":null})", "invalid type: null, expected a string"),
      fails("TaskAssignee", R"({"kind":"Me"})", "unknown variant `Me`, expected `me` or `agent`"),
      fails("TaskAssignee", R"({"kind":3})", "invalid type: integer `3`, expected a string (in TaskAssignee at kind)"),
      fails("TaskAssignee", R"({"agent_id":"a1"})", "missing field `kind`"),
      fails("TaskAssignee", R"("me")", "invalid type: string \"me\", expected internally tagged enum TaskAssignee"),
      fails("TaskAssignee", R"(["agent"])", "invalid length 0, expected variant `agent` with 1 elements"),
      fails("TaskListItem", without(kTask, {"/assignee"}), "missing field `assignee` (in TaskListItem)"),
      fails("TaskListItem", with(kTask, "/priority", "1.5"), "invalid type: floating point `1.5`, expected i32"),
      fails("TaskListItem", with(kTask, "/priority", "\"1\""), "invalid type: string \"1\", expected i32"),
      fails("TaskListItem", with(kTask, "/priority", "2147483648"), "invalid value: integer `2147483648`, expected i32"),
      fails("TaskListItem", with(kTask, "/priority", "2e0"), "invalid type: floating point"),
      writes("TaskListItem", with(kTask, "/priority", "-2147483648"),
             with(kTaskWritten, "/priority", "-2147483648")),
      writes("TaskListItem", with(kTask, "/description", "null"), std::string(kTaskWritten)),
      writes("TaskEventRow", with(kEvent, "/actor", "null"),
             R"({"id":"e1","source_id":null,"seq":4,"occurred_at":"2026-03-01T08:00:00Z","actor":null,)"
             R"("kind":"status","body":"moved","metadata":null,"origin":null})"),
      fails("TaskEventRow", without(kEvent, {"/actor"}), "missing field `actor` (in TaskEventRow)"),
      fails("TaskEventRow", with(kEvent, "/seq", "-0.5"), "expected i64"),
      writes("TaskDetail", "{\"task\":" + task + "}",
             "{\"task\":" + std::string(kTaskWritten) + ",\"events\":[],\"versions\":[]}"),
      writes("TaskDetail", "{\"task\":" + task + ",\"versions\":[null,{\"any\":[1,\"x\"]}]}",
             "{\"task\":" + std::string(kTaskWritten) + ",\"events\":[],\"versions\":[null,{\"any\":[1,\"x\"]}]}"),
      fails("TaskDetail", "{\"task\":" + task + ",\"events\":null}", "expected a sequence (in TaskDetail at events)"),
      writes("TaskEnvelope", "{\"task\":" + task + "}", "{\"task\":" + std::string(kTaskWritten) + "}"),
      fails("TaskEnvelope", task, "missing field `task` (in TaskEnvelope)"),

      // The bodies the program sends, as read from a command's arguments.
      writes("NewTask", R"({"id":"n1","title":"Pay rent"})", R"({"id":"n1","title":"Pay rent"})"),
      writes("NewTask", R"({"id":"n1","title":"Pay rent","description":null,"priority":3,"due_date":"2026-03-05"})",
             R"({"id":"n1","title":"Pay rent","priority":3,"due_date":"2026-03-05"})"),
      writes("NewTask", R"(["n1","Pay rent",null,3,null])", R"({"id":"n1","title":"Pay rent","priority":3})"),
      fails("NewTask", R"(["n1","Pay rent"])", "invalid length 2, expected struct NewTask with 5 elements"),
      fails("NewTask", R"({"id":"n1"})", "missing field `title` (in NewTask)"),
      fails("NewTask", R"({"id":"n1","title":"x","priority":"high"})", "invalid type: string \"high\", expected i32"),
      writes("TaskPatch", R"({"title":"x","due_date":null})", R"({"title":"x"})"),
      writes("TaskPatch", "{}", "{}"),
      writes("TaskPatch", R"({"description":"d","scheduled_for":"2026-03-09","status":"done","priority":1,"x":[]})",
             R"({"description":"d","status":"done","priority":1,"scheduled_for":"2026-03-09"})"),
      writes("TaskPatch", R"([null,null,"done",null,null,null])", R"({"status":"done"})"),
      fails("TaskPatch", R"({"title":5})", "invalid type: integer `5`, expected a string (in TaskPatch at title)"),
      fails("TaskPatch", R"({"priority":1.5})", "expected i32"),

      // The hosted mailbox.
      fails("EmailListItem", with(kEmail, "/analysis", "{}"), "missing field `needs_reply` (in EmailAnalysis at analysis)"),
      writes("EmailListItem", with(kEmail, "/analysis", "null"), std::string(kEmailWritten)),
      writes("EmailListItem", with(with(kEmail, "/subject", "null"), "/importance_score", "3"),
             with(kEmailWritten, "/importance_score", "3.0")),
      fails("EmailListItem", without(kEmail, {"/is_starred"}), "missing field `is_starred`"),
      fails("EmailListItem", with(kEmail, "/is_read", "null"), "invalid type: null, expected a boolean"),
      fails("EmailListItem", with(kEmail, "/is_read", "\"yes\""), "expected a boolean (in EmailListItem at is_read)"),
      fails("EmailsPage", "{\"emails\":[" + email + "," + with(kEmail, "/analysis", R"({"summary":"hi"})") + "]}",
            "missing field `needs_reply` (in EmailAnalysis at emails[1].analysis)"),
      writes("EmailsPage", R"({"emails":[],"next_cursor":null})", R"({"emails":[],"next_cursor":null})"),
      fails("EmailsPage", "{}", "missing field `emails`"),
      fails("EmailDetail", with(kDetail, "/to", "null"), "invalid type: null, expected a sequence (in EmailDetail at to)"),
      writes("EmailDetail", detail,
             R"({"id":"m1","thread_id":"th1","from":{"email":"bo@x.io","name":null,"contact_id":null},"to":[],"cc":[],)"
             R"("subject":null,"received_at":"2026-03-01T07:00:00Z","is_read":true,"is_starred":false,)"
             R"("has_attachments":false,"importance_score":null,"direction":null,"body_text":null,"body_html":null,)"
             R"("body_state":"available","body_purged_at":null,"analysis":null})"),
      fails("EmailDetail", without(kDetail, {"/body_state"}), "missing field `body_state` (in EmailDetail)"),
      fails("EmailEnvelope", "{\"email\":" + with(kDetail, "/cc", R"([{"name":"x"}])") + "}",
            "missing field `email` (in Sender at email.cc[0])"),

      // The brief and the corrections.
      writes("Brief", brief,
             R"({"id":"b1","for_date":"2026-03-01","headline":null,"content":"Two calls.",)"
             R"("generated_at":"2026-03-01T06:00:00Z","is_today":true})"),
      writes("Brief", with(brief, "/coverage", "null"),
             R"({"id":"b1","for_date":"2026-03-01","headline":null,"content":"Two calls.",)"
             R"("generated_at":"2026-03-01T06:00:00Z","is_today":true})"),
      writes("Brief", with(brief, "/coverage", kCoverage),
             R"({"id":"b1","for_date":"2026-03-01","headline":null,"content":"Two calls.",)"
             R"("generated_at":"2026-03-01T06:00:00Z","is_today":true,"coverage":)" +
                 std::string(kCoverage) + "}"),
      fails("Brief", with(brief, "/coverage", with(kCoverage, "/calendar/reading", "\"done\"")),
            "unknown variant `done`, expected one of `complete`, `partial`, `stale`, `unavailable`, `not_checked` "
            "(in SourceCoverage at coverage.calendar.reading)"),
      fails("Brief", with(brief, "/coverage", without(kCoverage, {"/tasks"})), "missing field `tasks` (in BriefCoverage at coverage)"),
      fails("Brief", without(brief, {"/is_today"}), "missing field `is_today`"),
      fails("Brief", with(brief, "/is_today", "\"true\""), "expected a boolean"),
      writes("BriefEnvelope", R"({"brief":null})", R"({"brief":null})"),
      writes("BriefEnvelope", R"({})", R"({"brief":null})"),
      writes("BriefEnvelope", "{\"brief\":" + brief + "}",
             R"({"brief":{"id":"b1","for_date":"2026-03-01","headline":null,"content":"Two calls.",)"
             R"("generated_at":"2026-03-01T06:00:00Z","is_today":true}})"),
      fails("CorrectionsPage", "{\"corrections\":[" + std::string(kCorrection) + "," + without(kCorrection, {"/source"}) + "]}",
            "missing field `source` (in Correction at corrections[1])"),
      writes("CorrectionsPage", "{\"corrections\":[],\"latest_at\":\"2026-02-01\"}",
             R"({"corrections":[],"latest_at":"2026-02-01","has_more":false})"),
      fails("CorrectionsPage", R"({"corrections":[],"has_more":null})", "invalid type: null, expected a boolean"),

      // The calendar.
      writes("CalendarEvent", with(event, "/organizer_email", "\"a@x\""), with(kCalendarEventWritten, "/organizer", "\"a@x\"")),
      fails("CalendarEvent", with(with(event, "/organizer_email", "\"a@x\""), "/organizer", "{\"email\":\"a@x\"}"),
            "duplicate field `organizer` (in CalendarEvent)"),
      writes("CalendarEvent", with(event, "/organizer", "null"), std::string(kCalendarEventWritten)),
      writes("CalendarEvent", with(with(event, "/organizer", R"({"email":"o@x","x":1})"), "/participants", R"(["b@x",{"name":"Cy"},{}])"),
             with(with(kCalendarEventWritten, "/organizer", R"({"email":"o@x","name":null,"status":null})"), "/participants",
                  R"(["b@x",{"email":null,"name":"Cy","status":null},{"email":null,"name":null,"status":null}])")),
      fails("CalendarEvent", with(event, "/participants", "[null]"),
            "data did not match any variant of untagged enum Attendee (in CalendarEvent at participants[0])"),
      fails("CalendarEvent", with(event, "/participants", R"(["a@x",{"email":5}])"),
            "data did not match any variant of untagged enum Attendee (in CalendarEvent at participants[1])"),
      fails("CalendarEvent", with(event, "/participants", "[7]"), "data did not match any variant of untagged enum Attendee"),
      fails("CalendarEvent", with(event, "/organizer", "true"), "data did not match any variant of untagged enum Attendee"),
      fails("Attendee", "[\"a@x\"]", "data did not match any variant of untagged enum Attendee"),
      fails("CalendarEvent", without(event, {"/participants"}), "missing field `participants`"),
      fails("CalendarEvent", without(event, {"/is_all_day"}), "missing field `is_all_day`"),
      writes("CalendarPage", page_of_event,
             "{\"events\":[" + std::string(kCalendarEventWritten) +
                 "],\"next_cursor\":null,\"window\":{\"from\":\"2026-03-01\",\"to\":null}}"),
      fails("CalendarPage", with(page_of_event, "/events/0/title", "3"), "expected a string (in CalendarEvent at events[0].title)"),

      // Contacts.
      fails("ContactDetail", without(contact, {"/id"}), "missing field `stats` (in ContactDetail)"),
      fails("ContactDetail", without(contact_detail, {"/id"}), "missing field `id` (in ContactListItem)"),
      fails("ContactDetail", with(contact_detail, "/email_count", "2.5"),
            "invalid type: floating point `2.5`, expected i64 (in ContactListItem at email_count)"),
      fails("ContactDetail", with(contact_detail, "/stats/open_task_count", "-1.0"), "expected i64 (in ContactStats at stats.open_task_count)"),
      fails("ContactsPage", "{\"contacts\":[" + without(contact, {"/tags"}) + "]}", "missing field `tags` (in ContactListItem at contacts[0])"),
      writes("ContactListItem", with(with(contact, "/email_count", "null"), "/tags", "[\"vip\"]"),
             R"({"id":"p1","name":null,"email":null,"company":null,"role":null,"headline":null,"avatar_url":null,)"
             R"("linkedin_url":null,"tags":["vip"],"source":"mail","relationship_strength":null,)"
             R"("enrichment_status":"done","email_count":null,"last_interaction_at":null,)"
             R"("created_at":"2026-01-01T00:00:00Z","updated_at":"2026-02-01T00:00:00Z"})"),
      fails("ContactEnvelope", "{\"contact\":" + with(contact_detail, "/tags", "\"vip\"") + "}",
            "invalid type: string \"vip\", expected a sequence (in ContactListItem at contact.tags)"),

      // Agents.
      writes("RemoteAgent", std::string(kRemoteAgent),
             R"({"id":"a1","name":"Scout","remit":null,"system_prompt":null,"capability_tier":null,)"
             R"("model_profile":null,"model":null,"reports_to":null,"depth":null,"can_create_agents":null,)"
             R"("archived":null,"execution_site":null,"status":null})"),
      fails("RemoteAgent", with(kRemoteAgent, "/depth", "1.5"), "expected i64 (in RemoteAgent at depth)"),
      fails("RemoteAgent", with(kRemoteAgent, "/can_create_agents", "\"true\""), "expected a boolean"),
      fails("RemoteAgent", with(kRemoteAgent, "/name", "null"), "invalid type: null, expected a string"),
      fails("AgentsPage", "{\"agents\":[" + std::string(kRemoteAgent) + ",{\"id\":\"a2\"}]}",
            "missing field `name` (in RemoteAgent at agents[1])"),
      fails("AgentsPage", "{}", "missing field `agents` (in AgentsPage)"),
      writes("AgentsPage", R"({"agents":[]})", R"({"agents":[]})"),
  };
}

TEST(CloudRecords, ReadAndWriteAsTheTableSays) {
  for (const Case& c : cases()) {
    // Each case shares the same few checks, so without this trace a failure would not tell which
    // record and input it came from.
    SCOPED_TRACE(c.record + " " + c.input);
    auto result = records().at(c.record)(c.input);
    if (c.reads) {
      // Has to stop the test, not just note the failure, because the next line dereferences the
      // result. The price is that the cases after this one do not run.
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.expect);
    } else {
      // The text after `<<` is evaluated only when the check fails, which is when the result does
      // hold a value, so the dereference is valid there. The check also guards the call to
      // `error()` below.
      ASSERT_FALSE(result) << *result;
      EXPECT_NE(result.error().find(c.expect), std::string::npos) << result.error();
    }
  }
}

// Top-level failures are the bare messages the callers quote.
TEST(CloudRecords, TopLevelMessagesAreBare) {
  // These compare the whole message, where the table accepts a piece. No words may come before it,
  // but a location may follow: the unknown variant ends with `(in TaskAssignee at kind)`, while
  // the attendee and duplicate member messages have no location at all.
  EXPECT_EQ(text::read_json<Attendee>("null").error(), "data did not match any variant of untagged enum Attendee");
  EXPECT_EQ(text::read_json<TaskAssignee>(R"({"kind":"x"})").error(),
            "unknown variant `x`, expected `me` or `agent` (in TaskAssignee at kind)");
  EXPECT_EQ(text::read_json<Health>("{}").error(), "missing field `service` (in Health)");
  EXPECT_EQ(text::read_json<Health>(R"({"service":"a","service":"b"})").error(), "duplicate field `service`");
}

// A patch member has three states: not given, cleared and set. Code can build all three, but
// reading JSON gives just the first and the last, because null in the input reads as not given.
TEST(CloudRecords, TaskPatchClearsOnlyWhenBuiltInCode) {
  TaskPatch clear;
  clear.clear_due_date();
  // Only the cleared member is written, as null. The untouched ones are left out, so a cleared
  // date does not disturb the rest of the task.
  EXPECT_EQ(text::dump_json(text::to_json(clear)), R"({"due_date":null})");

  // The empty inner optional is itself a value here and means a clear, written as null. Leaving
  // the member out of the initializer would mean not given, and it would then be missing from the
  // text, as the members other than `due_date` are above.
  TaskPatch all{.title = "t", .description = std::optional<std::string>(), .status = "done", .priority = 2,
                .due_date = "2026-03-05", .scheduled_for = std::optional<std::string>()};
  EXPECT_EQ(text::dump_json(text::to_json(all)),
            R"({"title":"t","description":null,"status":"done","priority":2,"due_date":"2026-03-05","scheduled_for":null})");

  // Read back from a command, the written clear means "not given".
  EXPECT_EQ(text::read_json<TaskPatch>(R"({"due_date":null})").value(), TaskPatch{});
}

TEST(CloudRecords, TaskWriteReplyIsEnvelopeThenBareTask) {
  // The write routine tries the envelope first; a task that happens to carry
  // a valid task under `task` is therefore taken as an envelope.
  const std::string inner = with(kTask, "/id", "\"inner\"");
  // The outer task has the id `t1` and the nested one `inner`, so the id that comes back shows
  // which of the two was taken.
  const std::string outer = with(kTask, "/task", inner);
  auto envelope = text::read_json<TaskEnvelope>(outer);
  ASSERT_TRUE(envelope) << envelope.error();
  EXPECT_EQ(envelope->task.id, "inner");
  // A bare task has no `task` member and so fails as an envelope. This failure is what makes the
  // second attempt, as a bare task, possible; if the envelope's member became optional, bare
  // replies would be mistaken for empty envelopes.
  EXPECT_FALSE(text::read_json<TaskEnvelope>(std::string(kTask)));
  EXPECT_EQ(text::read_json<TaskListItem>(std::string(kTask)).value().id, "t1");
}

// For an object the label is the trimmed name, or the email if nothing is left of the name after
// trimming, or an empty text if there is no email either. A name of two spaces therefore gives
// `a@x`.
TEST(CloudRecords, AttendeeLabel) {
  struct Row {
    const char* json;
    const char* label;
  };
  // The rows go through the reader instead of building attendees by hand, so a quoted text becomes
  // the bare form and an object the full form, just as in an event.
  const Row rows[] = {
      {R"({"name":"  ","email":"a@x"})", "a@x"},
      {R"({"name":"  Ann Lee\t","email":"a@x"})", "Ann Lee"},
      {R"({"name":null,"email":"a@x"})", "a@x"},
      {R"({"name":"\u3000"})", ""},  // ideographic space is white space too
      {R"("  b@x ")", "  b@x "},     // a bare text is shown as it came
  };
  for (const Row& r : rows) {
    auto a = text::read_json<Attendee>(r.json);
    ASSERT_TRUE(a) << r.json << ": " << a.error();
    EXPECT_EQ(a->label(), r.label) << r.json;
  }
}

// Conversion through `Json(value)` must give the same text as the record's own writer, also for
// records nested in a page and for a vector of records.
TEST(CloudRecords, RecordsConvertToJsonLikeAnyValue) {
  // What a command handler does with a Result<T>: Json(value).
  auto page = text::read_json<TasksPage>("{\"tasks\":[" + std::string(kTask) + "],\"next_cursor\":\"c2\"}").value();
  EXPECT_EQ(text::dump_json(Json(page)), "{\"tasks\":[" + std::string(kTaskWritten) + "],\"next_cursor\":\"c2\"}");
  // Only `name` is set on the second person; the other two members come out as null. The bare form
  // stays a plain text, so the two forms remain distinct in one list.
  std::vector<Attendee> people = {Attendee{Attendee::Bare{"a@x"}}, Attendee{Attendee::Full{.name = "Bo"}}};
  EXPECT_EQ(text::dump_json(Json(people)), R"(["a@x",{"email":null,"name":"Bo","status":null}])");
}

// ---- one full example of each written record ------------------------------------

std::string slurp(const fs::path& p) {
  // Binary mode keeps line ends as they are, which the byte for byte comparison needs on platforms
  // that translate them. A file that cannot be opened gives an empty text and no error, so callers
  // must check for that.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each golden/<Record>.input.json (pretty, with members no record knows) is
// read and written; the written text plus a line feed must equal
// golden/<Record>.json byte for byte, and reading that again must write the
// same. OVEL_UPDATE_GOLDEN=1 rewrites the expected files instead.
TEST(CloudRecords, FullExamplesMatchTheirGoldenFiles) {
  // Each name needs an entry in `records()` and an input file of its own. The expected file can be
  // created by an update run.
  const char* names[] = {"Account",     "TaskListItem", "TasksPage",    "TaskDetail",    "NewTask",
                         "TaskPatch",   "EmailsPage",   "EmailDetail",  "Brief",         "CalendarPage",
                         "ContactsPage", "ContactDetail", "RemoteAgent"};
  // Only the variable's presence counts: even an empty value or 0 turns the update on.
  const bool update = std::getenv("OVEL_UPDATE_GOLDEN") != nullptr;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto input = slurp(kGolden / (std::string(name) + ".input.json"));
    // Catches a missing or misplaced input file here, with a clear failure, instead of as a parse
    // error further down.
    ASSERT_FALSE(input.empty());
    auto written = records().at(name)(input);
    ASSERT_TRUE(written) << written.error();
    const fs::path golden = kGolden / (std::string(name) + ".json");
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file. The next line reads it back, so a named stream still open at that point
    // could leave the comparison with a partial file.
    if (update) std::ofstream(golden, std::ios::binary) << *written << '\n';
    // Also runs after an update, where it confirms that the new file was really written.
    EXPECT_EQ(slurp(golden), *written + "\n");
    // Feeds the record's own output back in. Here the optional values the writer puts out as null
    // must be accepted by the reader, and the member order and number forms must already be final:
    // a 3 that became 3.0 must stay 3.0.
    auto again = records().at(name)(*written);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, *written);
  }
}

}  // namespace
}  // namespace ovel::cloud
