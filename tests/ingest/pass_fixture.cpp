// The fixture of the mail pass tests (see pass_fixture.h).
#include "pass_fixture.h"

#include <fmt/format.h>

#include <stdexcept>

#include "text/json.h"
#include "text/time.h"

namespace ovel::ingest::testing {
namespace {

// A connection beside the Store's own, so checks read what reached the file. The timeout makes it
// wait up to five seconds for a lock instead of failing at once. Errors are thrown because gtest's
// ASSERT macros cannot be used in a function that returns a value.
store::Conn open_raw(const std::filesystem::path& path) {
  auto c = store::Conn::open(path.string());
  if (!c) throw std::runtime_error(c.error());
  if (auto s = c->exec("PRAGMA busy_timeout = 5000"); !s) throw std::runtime_error(s.error());
  return std::move(*c);
}

store::Store open_store(const std::filesystem::path& path) {
  auto s = store::Store::open(path);
  if (!s) throw std::runtime_error(s.error());
  return std::move(*s);
}

// Keeps a reference into ActivityLog::begun, so the log must outlive each activity it hands out.
class Recorded final : public Activity {
 public:
  explicit Recorded(Begun& b) : b_(b) {}
  void step(std::uint64_t done, std::uint64_t total) override { b_.steps.emplace_back(done, total); }

 private:
  Begun& b_;
};

}  // namespace

store::NewMessage message(std::string id, std::string received_at, std::optional<std::string> subject,
                          std::string thread) {
  store::NewMessage m{.received_at = store::ReceivedAt::parse(received_at).value()};
  // Has to run before id is moved from below. Without a thread given, "m1" gets "thread-m1", so
  // such messages share no thread by accident.
  m.thread_id = thread.empty() ? "thread-" + id : std::move(thread);
  m.subject = std::move(subject);
  m.from_email = "bob@partner.example";
  m.id = std::move(id);
  m.account = "acct";
  return m;
}

std::unique_ptr<Activity> ActivityLog::begin(const ActivityStart& start) {
  begun.push_back({std::string(start.kind),
                   std::string(start.description),
                   start.subject ? std::optional<std::string>(*start.subject) : std::nullopt,
                   {}});
  // Appending to a deque leaves references to its elements valid, so earlier activities keep
  // writing to their own entries as later ones begin.
  return std::make_unique<Recorded>(begun.back());
}

// Members are built in the order the class declares them: the clock is pinned before the Store
// opens, and the Store has opened the file before the raw connection does.
PassTest::PassTest()
    : clock_(*text::parse_rfc3339(kNow)),
      store_(open_store(dir_ / "index.sqlite3")),
      db_(open_raw(dir_ / "index.sqlite3")) {
  account_ = {.id = "acct",
              .provider = "imap",
              .address = "ann@x.io",
              .auth_ref = "mail.acct",
              .created_at = "2026-01-01T00:00:00.000Z"};
  if (auto s = store::add_mail_account(*store_, account_); !s) throw std::runtime_error(s.error());
}

Result<SyncReport> PassTest::run(bool with_sink, std::stop_token stop) {
  const std::optional<store::MailAccount> stored = account();
  // Read anew for each run so that a cursor stored by an earlier run is handed to the next. The
  // original row stands in once the account is removed.
  const store::MailAccount acct = stored.value_or(account_);
  EventSink sink;
  // Events pile up over several runs; a test that wants only the last run's clears events_ first.
  if (with_sink) sink = [this](const SyncEvent& e) { events_.push_back(e); };
  return pass(store(), acct, source_, sink, std::move(stop));
}

std::optional<store::MailAccount> PassTest::account() {
  auto all = store::list_mail_accounts(store());
  if (!all) throw std::runtime_error(all.error());
  for (const auto& a : *all) {
    if (a.id == account_.id) return a;
  }
  return std::nullopt;
}

std::string PassTest::cell(std::string_view id, std::string_view column) {
  auto v = db_.scalar<std::string>(fmt::format("SELECT quote({}) FROM messages WHERE id = ?1", column), id);
  if (!v) throw std::runtime_error(v.error());
  return v->value_or("<none>");
}

std::string PassTest::state(std::string_view key) {
  auto v = db_.scalar<std::string>("SELECT value FROM sync_state WHERE key = ?1", key);
  if (!v) throw std::runtime_error(v.error());
  return v->value_or("<none>");
}

std::string PassTest::ids() {
  // group_concat follows the order of the rows it is fed, hence the sorted inner select; coalesce
  // turns the null of an empty table into "".
  auto v =
      db_.scalar<std::string>("SELECT coalesce(group_concat(id, ' '), '') FROM (SELECT id FROM messages ORDER BY id)");
  if (!v) throw std::runtime_error(v.error());
  return v->value_or("");
}

std::vector<std::string> PassTest::events_json() const {
  std::vector<std::string> out;
  for (const SyncEvent& e : events_) out.push_back(text::dump_json(text::Json(e)));
  return out;
}

std::vector<std::string> PassTest::kinds() const {
  std::vector<std::string> out;
  for (const SyncEvent& e : events_) out.emplace_back(e.kind());
  return out;
}

std::string PassTest::last_event() const { return events_.empty() ? "" : text::dump_json(text::Json(events_.back())); }

// A temporary trigger exists only for the connection that made it, so writes through db() are
// unaffected. The event may name a column, as in "UPDATE OF noise_class". The message goes between
// single quotes unescaped and must contain none itself.
void PassTest::fail_on(std::string_view event, std::string_view table, std::string_view message) {
  auto guard = store().lock();
  if (!guard) throw std::runtime_error(guard.error());
  // Gives each trigger a name of its own, so one test can set several on the same connection.
  static int triggers = 0;
  const std::string sql =
      fmt::format("CREATE TEMP TRIGGER fail_{0} BEFORE {1} ON {2} BEGIN SELECT RAISE(FAIL, '{3}'); END", ++triggers,
                  event, table, message);
  if (auto s = guard->conn().exec(sql); !s) throw std::runtime_error(s.error());
}

}  // namespace ovel::ingest::testing
