// Matching an ask to a task on the list, the task made for one, and the
// run's report.
#include "filing/tasks.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/json_record.h"

namespace ovel::filing {
namespace {

// Compares one fixed ask with small task lists whose cases mostly differ in one field: the
// creation time, the status or the source. The matching tests go through `matched`, which reduces
// the answer to an id or "none". The new-task test rewrites the ask's action and due text and
// reads the task made from it, and the report test fills reports by hand and reads their sentence.
// Every time is a literal to be measured against the ask's received_at, 2026-03-01 09:00 UTC.
Candidate invoice_ask() {
  Candidate c;
  c.id = "o1";
  c.action_text = "Pay the ACME renewal invoice";
  c.subject = "Invoice #2041 for ACME renewal";
  c.received_at = "2026-03-01T09:00:00.000Z";
  c.from_email = "billing@mail.acme.co.uk";
  return c;
}

ServerTask task(std::string id, std::string title, std::string created_at, std::string status = "todo",
                std::optional<std::string> source = "desktop") {
  return ServerTask{.id = std::move(id),
                    .title = std::move(title),
                    .status = std::move(status),
                    .created_at = std::move(created_at),
                    .updated_at = "v1",
                    .source = std::move(source)};
}

// Copies the id out, so the result stays valid after a temporary list such as {k.t} is gone. A
// null answer becomes "none", which no task here may use as its id.
std::string matched(const Candidate& c, const std::vector<ServerTask>& tasks) {
  const ServerTask* t = match_task(c, tasks);
  return t ? t->id : "none";
}

TEST(MatchTask, TopicWordsOnlyWithinTheWindowAndNeverForManualTasks) {
  const Candidate c = invoice_ask();
  // Three topic words shared (invoice, acme, renewal), not the same obligation.
  const std::string title = "Check ACME renewal quote and invoice numbers";
  // Both ends of the window are inclusive: 24 hours before 03-01 09:00 is 02-28 09:00, and 72
  // hours after is 03-04 09:00, where one more millisecond misses. The last row is a manual task
  // from 2025 and still matches, because the same obligation needs neither the window nor a
  // source.
  struct Case {
    std::string_view name;
    ServerTask t;
    std::string want;
  } cases[] = {
      {"25 h before", task("a", title, "2026-02-28T08:00:00.000Z"), "none"},
      {"24 h before", task("a", title, "2026-02-28T09:00:00.000Z"), "a"},
      {"72 h after", task("a", title, "2026-03-04T09:00:00.000Z"), "a"},
      {"72 h and 1 ms after", task("a", title, "2026-03-04T09:00:00.001Z"), "none"},
      {"manual", task("a", title, "2026-03-01T10:00:00.000Z", "todo", "manual"), "none"},
      {"no source", task("a", title, "2026-03-01T10:00:00.000Z", "todo", std::nullopt), "a"},
      {"unreadable time", task("a", title, "soon"), "none"},
      {"one word", task("a", "Renewal call with the bank", "2026-03-01T10:00:00.000Z"), "none"},
      {"manual, same obligation", task("a", "Pay the ACME renewal invoice", "2025-01-01T00:00:00.000Z", "todo", "manual"), "a"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(matched(c, {k.t}), k.want);
  }
}

TEST(MatchTask, OpenBeforeClosedThenTheLatest) {
  const Candidate c = invoice_ask();
  // "waiting" counts as open. done-new is the latest of all but loses to both open tasks, and of
  // those 02-10 beats 02-01. With the open ones removed, the closed task is still returned.
  const std::vector<ServerTask> tasks = {
      task("done-new", "Pay the ACME renewal invoice", "2026-03-02T09:00:00.000Z", "done"),
      task("open-old", "Pay the ACME renewal invoice", "2026-02-01T09:00:00.000Z"),
      task("open-new", "Pay the ACME renewal invoice", "2026-02-10T09:00:00.000Z", "waiting"),
      task("other", "Book the venue", "2026-03-01T09:00:00.000Z"),
  };
  EXPECT_EQ(matched(c, tasks), "open-new");
  EXPECT_EQ(matched(c, {tasks[0], tasks[3]}), "done-new");
  EXPECT_EQ(matched(c, {tasks[3]}), "none");
}

TEST(NewTask, TitleFromTheSenderAndTheDateOfTheDue) {
  Candidate c = invoice_ask();
  c.action_text = "reply to this email with the PO number";
  c.due_at = "2026-03-06T17:00:00.000Z";
  EXPECT_EQ(text::dump_json(text::to_json(new_task(c, "id-1"))),
            R"({"id":"id-1","title":"Reply to Acme with the PO number","due_date":"2026-03-06"})");
  // "2026-03-0é" is nine ASCII bytes and a two-byte letter, eleven in all, so a test of length
  // alone would accept it and a cut at ten bytes would split the é.
  for (std::optional<std::string> due : {std::optional<std::string>("2026-03"), std::optional<std::string>("2026-03-0é"),
                                         std::optional<std::string>()}) {
    c.due_at = due;
    EXPECT_EQ(new_task(c, "id").due_date, std::nullopt) << due.value_or("none");
  }
  c.due_at = "2026-03-06";
  EXPECT_EQ(new_task(c, "id").due_date, "2026-03-06");
}

TEST(Report, SaysAndTally) {
  // The wording of the matched part depends on its neighbour: after an added part it is "already
  // there", without one it names the list in full. Held and considered counts add nothing to the
  // sentence.
  EXPECT_EQ((Report{.added = 2, .matched = 1, .taken_back = 1}).says(),
            "took back 1 task Ovel should not have added, added 2 to your tasks, matched 1 already there");
  EXPECT_EQ((Report{.added = 3}).says(), "added 3 to your tasks");
  EXPECT_EQ((Report{.matched = 2, .taken_back = 3}).says(),
            "took back 3 tasks Ovel should not have added, matched 2 to tasks already on your list");
  EXPECT_EQ((Report{.held = {{"capped", 4}}, .considered = 9}).says(), "");

  Candidate a, b;
  // Counts go by reason, not by ask: a is held twice as unsure and gives 2, while b gives 1 under
  // each of two reasons.
  const std::vector<std::pair<const Candidate*, Held>> held = {
      {&a, Held::unsure}, {&b, Held::capped}, {&a, Held::unsure}, {&b, Held::already_handled}};
  EXPECT_EQ(tally(held), (Tally{{"already_handled", 1}, {"capped", 1}, {"unsure", 2}}));
}

}  // namespace
}  // namespace ovel::filing
