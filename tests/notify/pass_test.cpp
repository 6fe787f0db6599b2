// The notification pass over a real index: the seven kinds, the watermark,
// the filters, the banner limit, mail already settled, focus hours and what
// becomes of held notices when they end, and the failures.
#include "notify/pass.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "notify/log.h"
#include "notify_fixture.h"
#include "store/mail/upsert.h"
#include "support/index/conversations.h"

namespace ovel::notify {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Report and outside the unnamed namespace below. Without it a failed comparison would not show
// the counters by name. The doubled braces print as single ones, and the two flags appear only
// when set.
void PrintTo(const Report& r, std::ostream* os) {
  *os << fmt::format("{{shown {} held {} coalesced {} named {} expired {} resolved {} failed {} waiting {}{}{}}}",
                     r.shown, r.held, r.coalesced, r.named, r.expired, r.resolved, r.failed, r.waiting,
                     r.primed ? " primed" : "", r.more ? " more" : "");
}

namespace {

using namespace std::chrono_literals;
using testkit::read_text;
using testkit::writer_exec;

TEST(KindOf, EveryRuleAndOnlyMachineMail) {
  // A want of nullopt means that the subject must raise no notice; a cls of nullopt stands for
  // mail that has no class yet.
  struct Case {
    std::optional<std::string_view> cls;
    std::string_view subject;
    std::optional<Kind> want;
  };
  const auto T = std::optional<std::string_view>("transactional");
  const auto N = std::optional<std::string_view>("notification");
  // Several rows guard a choice between rules. "Subscription renewal failed" must come out as
  // expiring although it says "failed", and the capital T in "Transactional" shows that the class
  // is compared exactly.
  const Case cases[] = {
      {T, "Security alert: new sign-in", Kind::security},
      {N, "Suspicious login attempt blocked", Kind::security},
      {T, "Unauthorised access to your workspace", Kind::security},
      {T, "New signin from Firefox on Linux", Kind::security},
      {T, "Your account has been suspended", Kind::security},
      {T, "Your password was changed", Kind::security},
      {T, "Server: API is down", Kind::down},
      {N, "Website went down at 03:12", Kind::down},
      {N, "Downtime alert for example.com", Kind::down},
      {N, "Partial outage in eu-west-1", Kind::down},
      {N, "Monitor api-health is DOWN", Kind::down},
      {N, "Incident #42 triggered: latency", Kind::down},
      {T, "Your payment could not be processed", Kind::payment_failed},
      {T, "Invoice 1234 is overdue", Kind::payment_failed},
      {T, "Your account is past due", Kind::payment_failed},
      {T, "Card ending 4242 was declined", Kind::payment_failed},
      {T, "Charge failed for order 9", Kind::payment_failed},
      {N, "Build failed on main", Kind::build_failed},
      {N, "Deployment to production failed", Kind::build_failed},
      {N, "Workflow nightly is failing", Kind::build_failed},
      {N, "Failed run: integration tests", Kind::build_failed},
      {N, "[CI] lint will fail on main", Kind::build_failed},
      {T, "Your domain expires in 7 days", Kind::expiring},
      {T, "Certificate about to expire", Kind::expiring},
      {T, "Your free trial has expired", Kind::expiring},
      {T, "Subscription renewal failed", Kind::expiring},
      {T, "New order #1042", Kind::order},
      {T, "You have received an order", Kind::order},
      {T, "Order #1042 has been placed", Kind::order},
      {N, "New lead: Acme GmbH", Kind::lead},
      {N, "Contact form submission from your site", Kind::lead},
      {N, "Jane requested a demo", Kind::lead},
      // The earlier rule wins when two match.
      {T, "Security alert: payment failed", Kind::security},
      {N, "Build failed because the API is down", Kind::down},
      // Not machine mail, or no class: never, whatever the subject.
      {"marketing", "Security alert: new sign-in", std::nullopt},
      {"human", "Build failed on main", std::nullopt},
      {"Transactional", "New order #1042", std::nullopt},
      {std::nullopt, "New order #1042", std::nullopt},
      // No rule.
      {T, "Payment received, thank you", std::nullopt},
      {N, "Weekly digest", std::nullopt},
      {T, "", std::nullopt},
      // ä is a word character: no boundary before "down".
      {N, "Rädown alert", std::nullopt},
  };
  // EXPECT rather than ASSERT, so one wrong rule does not hide the others; the subject in the
  // message tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(kind_of(c.cls, c.subject), c.want) << c.subject;
}

TEST(KindOf, NamesParseBackExactly) {
  // The name written for a kind must lead back to that kind, for each entry of kKinds.
  for (Kind k : kKinds) EXPECT_EQ(parse_kind(name(k)), k);
  // Refused are words that belong to other notices, such as "quest" and "more", and near misses in
  // case or trailing space.
  for (std::string_view other : {"quest", "more", "held", "test", "Security", "security "})
    EXPECT_FALSE(parse_kind(other)) << other;
  const Kind kinds[] = {Kind::security, Kind::order, Kind::security, Kind::build_failed};
  // Repeats are gathered into one entry: security comes twice and gives "2 ×". The two kinds with
  // one each keep the order they came in, new order before build failed.
  EXPECT_EQ(count_body(kinds), "2 \u00d7 security alert, 1 \u00d7 new order, 1 \u00d7 a build failed");
}

// One stored message, written with the store's upsert; the class set as the
// classifier leaves it.
struct Mail {
  // Also serves as the thread when none is given, and is the message_id by which the helpers below
  // look up the logged notice.
  std::string id;
  std::string subject;
  // Age counted back from the test clock, so a negative value puts the mail in the future. The
  // default is ten minutes, well inside the freshness window.
  std::chrono::seconds ago{600};
  // With nullopt the class is never written, which is how a test makes mail the classifier has not
  // reached.
  std::optional<std::string> cls = "transactional";
  std::optional<std::string> direction = "in";
  std::string thread;  // the id when empty
  std::string from = "billing@vendor.example";
  std::optional<std::string> from_name = "Vendor Billing";
};

// Drives run() against the fixture's store and clock. Mail goes in with put(), pass() runs one
// pass, and the results are read from three places: the Report, the banners in delivered_ and the
// rows in the notifications table. Most tests call prime() first, because a pass without a
// watermark raises nothing.
class NotifyPass : public testing::NotifyTest {
 protected:
  text::Instant now() { return clock_.now(); }

  // The ASSERT below needs a void function and leaves only this helper when it fails, so the
  // calling test runs on.
  void put(const Mail& m) {
    store::NewMessage row{.id = m.id,
                          .account = "acct",
                          .thread_id = m.thread.empty() ? m.id : m.thread,
                          .subject = m.subject,
                          .from_email = m.from,
                          .from_name = m.from_name,
                          .received_at = store::ReceivedAt(now() - m.ago),
                          .direction = m.direction};
    auto written = store::upsert_messages(store(), std::span(&row, 1));
    ASSERT_TRUE(written) << written.error();
    // The class is set by a second statement after the upsert. Skipping it for nullopt leaves the
    // row unclassified, and a pass then stops there.
    if (m.cls) writer_exec(store(), fmt::format("UPDATE messages SET noise_class = '{}' WHERE id = '{}'", *m.cls, m.id));
  }

  // The minute is the minute of the day, so 600 is 10:00, 1380 is 23:00 and 420 is 07:00. It is
  // passed apart from the clock: a test that lets time go by has to change both.
  Result<Report> pass(std::uint16_t minute = 600, Prefs prefs = {}) {
    return run(store(), prefs, minute, now(), [this](std::int64_t id, const std::string& t, const std::string& b,
                                                    const std::string& target) {
      // The banner is recorded before the answer is given, so a refused one is in delivered_ as
      // well.
      delivered_.push_back({id, t, b, target});
      return accept_;
    });
  }

  // Primes the watermark over an empty index.
  void prime() {
    // Call this before the first put(). Mail stored earlier would lie at or below the watermark
    // this pass writes and would never be considered.
    auto r = pass();
    ASSERT_TRUE(r) << r.error();
    ASSERT_TRUE(r->primed);
  }

  std::string delivery_of(std::string_view message_id) {
    // The message id is the key here, so this finds notices raised by mail; the "more" notice and
    // quest rows are looked up by kind instead.
    return read_text(store(), fmt::format("SELECT delivery FROM notifications WHERE message_id = '{}'", message_id));
  }
  // An SQL NULL comes back as the text "<null>", which is how a test tells that a notice has not
  // been released.
  std::string column_of(std::string_view message_id, std::string_view column) {
    return read_text(store(),
                     fmt::format("SELECT {} FROM notifications WHERE message_id = '{}'", column, message_id));
  }
  // The watermark is the highest message rowid already dealt with, kept as text.
  std::string seen_through() { return read_text(store(), "SELECT value FROM sync_state WHERE key = 'notify.seen_through'"); }
  std::vector<std::string> delivered_titles() {
    std::vector<std::string> out;
    for (const auto& d : delivered_) out.push_back(d.title);
    return out;
  }

  // The range may run over midnight: 22:00-07:00 holds at 23:00 and has ended at 07:00.
  static Prefs focus(std::string_view hours) { return Prefs{.focus = Focus::parse(hours), .enabled = true}; }
};

TEST_F(NotifyPass, TheFirstPassOnlyTakesNoteOfWhereTheMailStands) {
  // Nothing is stored yet, so the mark becomes 0 and the first message, rowid 1, lies above it.
  EXPECT_EQ(*pass(), (Report{.primed = true}));
  EXPECT_EQ(seen_through(), "0");
  // The next pass considers every message above 0.
  put({.id = "m1", .subject = "New order #1042"});
  EXPECT_EQ(*pass(), (Report{.shown = 1}));
  EXPECT_EQ(seen_through(), "1");

  // A watermark that is no integer primes again, over what is there now.
  int late = 0;
  // Letters, spaces at either end, two signs and a number too large for 64 bits are all refused as
  // a whole; no leading digits are salvaged from "12 ".
  for (std::string_view bad : {"abc", " 12", "", "12 ", "+-3", "99999999999999999999"}) {
    set(kSeenThroughKey, bad);
    put({.id = fmt::format("late-{}", ++late), .subject = "New order #7"});
    auto r = pass();
    // Stops here on an error, since the next line reads through the result.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, (Report{.primed = true})) << bad;
    // The new mark covers the mail put just before, so that order is passed over and not
    // announced.
    EXPECT_EQ(seen_through(), read_text(store(), "SELECT MAX(rowid) FROM messages")) << bad;
  }
  // Still only the banner for m1; none of the late orders raised one.
  EXPECT_EQ(delivered_.size(), 1u);
  set(kSeenThroughKey, "+1");
  // A single leading plus is a valid integer, so this pass goes on from 1 and does not prime
  // again.
  EXPECT_FALSE(pass()->primed);
}

TEST_F(NotifyPass, StopsAtTheFirstMailNotYetClassified) {
  prime();
  for (int i = 1; i <= 10; ++i)
    put({.id = fmt::format("m{}", i), .subject = "Hello", .cls = i == 4 ? std::nullopt : std::optional<std::string>("notification")});
  // The pass handles m1 to m3 and stops at m4. The 7 waiting are m4 to m10, including the six
  // behind it that are classified.
  EXPECT_EQ(*pass(), (Report{.waiting = 7}));
  // The mark is a single number, so moving it past m4 would lose m4 for good. It stays at 3 and
  // the next pass starts with m4 again.
  EXPECT_EQ(seen_through(), "3");
  // A missing direction waits the same way.
  writer_exec(store(), "UPDATE messages SET noise_class = 'notification', direction = NULL WHERE id = 'm4'");
  // The class is now there but the direction is not, and both are needed before a message can be
  // judged.
  EXPECT_EQ(*pass(), (Report{.waiting = 7}));
}

TEST_F(NotifyPass, KeepsOnlyFreshInboundMachineMailThatIsNotTestMail) {
  prime();
  // Exactly 24 hours still counts as fresh; the next message is one second older and is dropped.
  put({.id = "day", .subject = "New order #1", .ago = 24h});
  put({.id = "older", .subject = "New order #2", .ago = 24h + 1s});
  // A stamp ahead of the clock does not make mail stale, so this one is shown too.
  put({.id = "future", .subject = "New order #3", .ago = -1h});
  put({.id = "sent", .subject = "New order #4", .direction = "out"});
  put({.id = "test", .subject = "[TEST] New order #5"});
  put({.id = "human", .subject = "New order #6", .cls = "human"});
  EXPECT_EQ(*pass(), (Report{.shown = 2}));
  EXPECT_EQ(delivery_of("day"), "shown");
  EXPECT_EQ(delivery_of("future"), "shown");
  // Mail that is filtered out leaves no row at all, not even one marked as dropped.
  EXPECT_EQ(read_text(store(), "SELECT COUNT(*) FROM notifications"), "2");
  // The mark moves past all six messages, so the four that were dropped are not weighed again.
  EXPECT_EQ(seen_through(), "6");
  ASSERT_EQ(delivered_.size(), 2u);
  EXPECT_EQ(delivered_[0].title, "New order");
  // The body is the sender's name and the subject; the target leads to the thread, which here has
  // the message's own id.
  EXPECT_EQ(delivered_[0].body, "Vendor Billing: New order #1");
  EXPECT_EQ(delivered_[0].target, "thread:day");
}

TEST_F(NotifyPass, ThreeBannersAtOnceAndOneNoticeForTheRest) {
  prime();
  // Stored first but not urgent: the urgent notices below take the three places ahead of it.
  put({.id = "o1", .subject = "New order #1"});
  put({.id = "u1", .subject = "Server: API is down"});
  // A name of spaces only counts as no name, so the body falls back to the address.
  put({.id = "u2", .subject = "Your payment could not be processed", .from_name = "  "});
  put({.id = "u3", .subject = "Build failed because the API is down"});
  put({.id = "u4", .subject = "Security alert: new sign-in"});
  put({.id = "u5", .subject = "Unusual sign-in activity"});
  put({.id = "l1", .subject = "New lead: Acme"});
  // Seven notices: u1, u2 and u3 get banners, and u4, u5, o1 and l1 go into the summary. The
  // summary itself is in neither count.
  EXPECT_EQ(*pass(), (Report{.shown = 3, .coalesced = 4}));
  // Among the urgent ones the order of arrival decides, so the two security mails come too late
  // for a place of their own although their rule is the first to be tried.
  EXPECT_EQ(delivered_titles(), (std::vector<std::string>{"Something is down", "A payment failed",
                                                           "Something is down", "4 more need you"}));
  EXPECT_EQ(delivered_[1].body, "billing@vendor.example: Your payment could not be processed");
  // Counts cover only the four without a banner, which is why "something is down" is missing here.
  EXPECT_EQ(delivered_[3].body, "2 \u00d7 security alert, 1 \u00d7 new order, 1 \u00d7 new lead");
  EXPECT_EQ(delivered_[3].target, "mail");
  for (std::string_view id : {"u4", "u5", "o1", "l1"}) EXPECT_EQ(delivery_of(id), "coalesced") << id;
  // The summary has its own row of kind "more", logged as shown and not urgent, beside the four
  // rows marked coalesced.
  EXPECT_EQ(read_text(store(), "SELECT why || '|' || delivery || '|' || urgent FROM notifications WHERE kind = 'more'"),
            "Past the limit of three banners at once.|shown|0");

  // The limit counts per pass: three more banners go out although the clock has not moved since
  // the last three. The one left over also checks the singular "needs".
  for (int i = 0; i < 4; ++i) put({.id = fmt::format("d{}", i), .subject = "Outage in eu-west", .from_name = std::nullopt});
  EXPECT_EQ(*pass(), (Report{.shown = 3, .coalesced = 1}));
  EXPECT_EQ(delivered_.back().title, "1 more needs you");
  EXPECT_EQ(delivered_.back().body, "1 \u00d7 something is down");
}

TEST_F(NotifyPass, MailAlreadySettledRaisesNoBanner) {
  prime();
  // The thread is the id "fail", and the receipt below joins it by naming that thread. It arrives
  // ten minutes after the alert and before the pass, so the alert is already out of date when it
  // is read.
  put({.id = "fail", .subject = "Your payment failed", .ago = 20min});
  put({.id = "paid", .subject = "  Payment received, thank you ", .ago = 10min, .thread = "fail"});
  EXPECT_EQ(*pass(), (Report{.resolved = 1}));
  EXPECT_TRUE(delivered_.empty());
  EXPECT_EQ(delivery_of("fail"), "resolved");
  // The reason for the notice is kept and the cause of its silence added after it. The quoted
  // subject is trimmed of the spaces it was stored with.
  EXPECT_EQ(column_of("fail", "why"),
            "A payment failed or is overdue, so money is on the line. Not shown: a later message said it was settled "
            "(\u201cPayment received, thank you\u201d).");

  // Before the alert, or more than 72 hours after it, settles nothing; nor
  // does a later alert of the same kind that reads like a settlement.
  put({.id = "early-paid", .subject = "Payment received", .ago = 3h, .thread = "t2", .from = "b@y.example"});
  // The receipt above is an hour older than this alert, and the one below comes 71 + 2 = 73 hours
  // after it, just past the window. Each group has its own sender, since mail from the same sender
  // settles across threads and the receipt from the first half would otherwise count here.
  put({.id = "fail2", .subject = "Your payment failed", .ago = 2h, .thread = "t2", .from = "b@y.example"});
  put({.id = "late-paid", .subject = "Payment received", .ago = -(71h), .thread = "t2", .from = "b@y.example"});
  put({.id = "fail3", .subject = "Charge declined", .ago = 2h, .thread = "t3", .from = "a@x.example"});
  // The word "receipt" reads like a settlement, but the mail is itself a payment alert and so
  // cannot settle fail3.
  put({.id = "fail4", .subject = "Payment declined, receipt attached", .ago = 1h, .thread = "t3", .from = "a@x.example"});
  // Security alerts cannot be settled at all, however fitting the later subject.
  put({.id = "sec", .subject = "Security alert: new sign-in", .ago = 2h, .thread = "t4", .from = "s@x.example"});
  put({.id = "sec-ok", .subject = "Resolved: receipt of your payment", .ago = 1h, .thread = "t4", .from = "s@x.example"});
  EXPECT_EQ(*pass(), (Report{.shown = 3, .coalesced = 1}));
  // Four notices meet a limit of three, so one is coalesced; the test asks only that none is
  // resolved.
  for (std::string_view id : {"fail2", "fail3", "fail4", "sec"}) EXPECT_NE(delivery_of(id), "resolved") << id;
}

TEST_F(NotifyPass, TheSenderSettlesAcrossThreadsTrimmedAndFoldedCase) {
  // No pass is run in this test: resolved_by() is asked directly, so neither a watermark nor
  // prime() is needed.
  put({.id = "down", .subject = "Monitor web is DOWN", .ago = 2h, .from = "Alerts@Status.example"});
  put({.id = "up", .subject = "[Up] Monitor web", .ago = 1h, .thread = "other", .from = " alerts@status.EXAMPLE "});
  put({.id = "up-later", .subject = "Monitor web is back up", .ago = 30min, .thread = "other2",
       .from = "alerts@status.example"});
  const auto received = read_text(store(), "SELECT received_at FROM messages WHERE id = 'down'");
  // Both later mails would settle it; the earlier one, an hour after the alert, is the one quoted.
  EXPECT_EQ(resolved_by(store(), Kind::down, "down", "down", "Alerts@Status.example", received), "[Up] Monitor web");
  // Without a readable time for the alert there is no window to search, so nothing settles it.
  EXPECT_EQ(resolved_by(store(), Kind::down, "down", "down", "Alerts@Status.example", "yesterday"), std::nullopt);
  // Same mail and same time, only the kind differs: security and lead have no settling words.
  EXPECT_EQ(resolved_by(store(), Kind::security, "down", "down", "Alerts@Status.example", received), std::nullopt);
  EXPECT_EQ(resolved_by(store(), Kind::lead, "down", "down", "Alerts@Status.example", received), std::nullopt);
}

// The settling mail is read by a range over the stamps' text: a stamp with
// an offset whose text shows another day than its instant is still weighed
// by its instant, at both ends of the window.
TEST_F(NotifyPass, StampsWithAnOffsetSettleByTheirInstant) {
  struct Case {
    std::string_view alert, later;
    bool settles;
  };
  // For the last three rows the window closes at 2025-03-15T23:30Z, 72 hours after the alert.
  // 21:30 on the 16th at +23:00 is 22:30Z on the 15th and falls inside. Comparing the text alone
  // would go wrong, because the 16th sorts after the 15th.
  const Case cases[] = {
      {"2025-03-12T00:30:00.000Z", "2025-03-11T20:00:00-05:00", true},   // 01:00Z, the day before in its text
      {"2025-03-12T00:30:00.000Z", "2025-03-11T19:00:00-05:00", false},  // 00:00Z, before the alert
      {"2025-03-12T23:30:00.000Z", "2025-03-16T21:30:00+23:00", true},   // 71 h after, two days on in its text
      {"2025-03-12T23:30:00.000Z", "2025-03-16T23:31:00+23:00", false},  // 72 h and a minute after
      {"2025-03-12T23:30:00.000Z", "2025-03-15 23:30:00z", true},        // exactly 72 h, other separators
  };
  put({.id = "down", .subject = "Monitor web is DOWN", .ago = 2h, .from = "alerts@status.example"});
  put({.id = "up", .subject = "Monitor web is back up", .ago = 1h, .thread = "other", .from = "alerts@status.example"});
  for (const Case& c : cases) {
    // Written straight into the row so that the stamp keeps its offset and separators exactly as
    // given; the same two messages serve every case.
    writer_exec(store(), fmt::format("UPDATE messages SET received_at = '{}' WHERE id = 'down'", c.alert));
    writer_exec(store(), fmt::format("UPDATE messages SET received_at = '{}' WHERE id = 'up'", c.later));
    EXPECT_EQ(resolved_by(store(), Kind::down, "down", "down", "alerts@status.example", c.alert).has_value(),
              c.settles)
        << c.alert << " then " << c.later;
  }
}

// The search for settling mail reads the thread's and the sender's rows
// through their indexes, never the whole table.
TEST_F(NotifyPass, TheSettlingSearchReadsThroughIndexes) {
  // The text of SQLite's query plan is checked, not the speed. An index that is used is listed by
  // name, while a step that walks through all rows is listed as SCAN, so a reworded query or a
  // renamed index shows up here.
  const std::string plan = testkit::query_plan(store(), kLaterMailSql);
  EXPECT_NE(plan.find("messages_by_sender_address"), std::string::npos) << plan;
  EXPECT_NE(plan.find("messages_by_thread"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
}

TEST_F(NotifyPass, FocusHoursHoldWhatCanWaitAndNameItAfterwards) {
  prime();
  put({.id = "order", .subject = "New order #1042"});
  put({.id = "sec", .subject = "Security alert: new sign-in"});
  // At 23:00 the order is held, but the security alert gets through focus hours and is shown at
  // once.
  EXPECT_EQ(*pass(1380, focus("22:00-07:00")), (Report{.shown = 1, .held = 1}));
  EXPECT_EQ(delivered_titles(), std::vector<std::string>{"Security alert"});
  EXPECT_EQ(delivery_of("order"), "held");

  clock_.advance(8h);
  // 07:00 is the end of the range and already outside it, so this pass releases what was held.
  EXPECT_EQ(*pass(420, focus("22:00-07:00")), (Report{.named = 1}));
  ASSERT_EQ(delivered_.size(), 2u);
  // One notice names everything that was held, by count and kind, instead of a late banner for
  // each; it leads to the notification settings, not to a thread.
  EXPECT_EQ(delivered_[1].title, "While you were focused");
  EXPECT_EQ(delivered_[1].body, "1 \u00d7 new order");
  EXPECT_EQ(delivered_[1].target, "settings:notifications");
  // The row keeps the state "held" after it has been named. Only released_at tells that it is
  // done, so code that looks for open notices must check both.
  EXPECT_EQ(delivery_of("order"), "held");
  EXPECT_EQ(column_of("order", "released_at"), text::iso_millis(now()));
  // Named once only.
  EXPECT_EQ(*pass(420, focus("22:00-07:00")), Report{});
  EXPECT_EQ(delivered_.size(), 2u);
}

TEST_F(NotifyPass, HeldNoticesTooOldGoneOrSettledAreNotReleased) {
  prime();
  const Prefs night = focus("22:00-07:00");
  // Fresh enough to be held now; seven hours later it is 30 hours old and past the window.
  put({.id = "stale", .subject = "New order #1", .ago = 23h});
  put({.id = "gone", .subject = "New order #2", .ago = 1h});
  put({.id = "settled", .subject = "New order #77", .ago = 1h});
  auto logged = [&](std::string at) {
    // A pass picks up mail only, so quest notices are put straight into the log, already held.
    auto id = log(store(), Row{.at = std::move(at), .kind = "quest", .title = "Quest needs you: T",
                               .body = "b", .why = "w", .target = "quest:q1", .delivery = "held"});
    ASSERT_TRUE(id && *id);
  };
  // Seven hours on, this source time is one hour old, so it is the only one of the six that may
  // still be named.
  logged(text::iso_millis(now() + 6h));   // a quest notice that can still wait
  logged(text::iso_millis(now() - 20h));  // one past the window by its own time
  logged("soon");
  // Only the three orders held by this pass are counted, not the three rows logged by hand.
  EXPECT_EQ(*pass(1380, night), (Report{.held = 3}));

  writer_exec(store(), "DELETE FROM messages WHERE id = 'gone'");
  clock_.advance(7h);
  // Five hours before the new time is three hours after the order, inside the 72 hours, and the
  // thread is the order's own. The subject matches no rule, so it raises no notice itself.
  put({.id = "cancel", .subject = "Order #77 was cancelled", .ago = 5h, .thread = "settled"});
  // Expired are the stale order, the deleted one and two quest notices; the cancelled order is
  // resolved, and one quest notice is named.
  EXPECT_EQ(*pass(420, night), (Report{.named = 1, .expired = 4, .resolved = 1}));
  const std::string tail = " Not released when focus hours ended: ";
  EXPECT_EQ(delivery_of("stale"), "expired");
  EXPECT_EQ(column_of("stale", "why"),
            "A customer placed an order." + tail + "its source was 30 hours old, past the 24-hour window.");
  EXPECT_EQ(column_of("gone", "why"), "A customer placed an order." + tail + "its message is no longer in the index.");
  EXPECT_EQ(delivery_of("settled"), "resolved");
  EXPECT_EQ(column_of("settled", "why"),
            "A customer placed an order." + tail + "a later message said it was settled (\u201cOrder #77 was cancelled\u201d).");
  // Each quest row started with the reason "w". Dropping that first character leaves nothing for
  // the row that was kept and just the added sentence for the other two.
  EXPECT_EQ(read_text(store(), "SELECT group_concat(delivery || ':' || substr(why, 2), ',') FROM "
                               "(SELECT * FROM notifications WHERE kind = 'quest' ORDER BY id)"),
            "held:,expired: Not released when focus hours ended: its source was 27 hours old, past the 24-hour window.,"
            "expired: Not released when focus hours ended: its source time is unknown, and unknown is not recent.");
  // Expired and resolved rows leave the held state and the named one is stamped, so a later pass
  // finds nothing to release.
  EXPECT_EQ(read_text(store(), "SELECT COUNT(*) FROM notifications WHERE delivery = 'held' AND released_at IS NULL"), "0");
  ASSERT_FALSE(delivered_.empty());
  // "quest" is not one of the seven kinds, so it is counted under the general name.
  EXPECT_EQ(delivered_.back().body, "1 \u00d7 other notice");
}

TEST_F(NotifyPass, SwitchedOffLogsEveryPickAndReleasesNothing) {
  prime();
  put({.id = "order", .subject = "New order #1"});
  // Holds one order first, so that there is something the pass below could release.
  EXPECT_EQ(*pass(1380, focus("22:00-07:00")), (Report{.held = 1}));
  put({.id = "sec", .subject = "Security alert: new sign-in"});
  put({.id = "paid-fail", .subject = "Your payment failed", .ago = 20min});
  put({.id = "paid", .subject = "Payment received", .ago = 10min, .thread = "paid-fail"});
  // 10:00 with no focus hours would release the order if notices were on. Switched off, the pass
  // still logs its picks, but the report counts none of them.
  EXPECT_EQ(*pass(600, Prefs{.focus = std::nullopt, .enabled = false}), Report{});
  EXPECT_TRUE(delivered_.empty());
  EXPECT_EQ(delivery_of("sec"), "off");
  // Marked off and not resolved, although a receipt is there: being switched off is what the log
  // records.
  EXPECT_EQ(delivery_of("paid-fail"), "off");
  // The order is still open, since it has no release stamp.
  EXPECT_EQ(column_of("order", "released_at"), "<null>");
}

TEST_F(NotifyPass, ABannerNotTakenIsMarkedAndThePassGoesOn) {
  prime();
  // Every banner is now refused by the callback in pass().
  accept_ = false;
  put({.id = "a", .subject = "New order #1"});
  put({.id = "b", .subject = "New order #2"});
  // The second banner is tried after the first was refused, and neither counts as shown.
  EXPECT_EQ(*pass(), (Report{.failed = 2}));
  EXPECT_EQ(delivery_of("a"), "failed");
  EXPECT_EQ(delivery_of("b"), "failed");
  // The mark moves on all the same, so a refused banner is not offered again by the next pass.
  EXPECT_EQ(seen_through(), "2");
}

TEST_F(NotifyPass, MailMetByTwoPassesIsLoggedAndShownOnce) {
  prime();
  put({.id = "a", .subject = "New order #1"});
  // Fails just the write of the watermark, which comes after the notice is logged and shown. It is
  // a BEFORE INSERT trigger, which in SQLite also fires when the insert is an upsert of the key
  // prime() has already written.
  writer_exec(store(), "CREATE TEMP TRIGGER no_watermark BEFORE INSERT ON sync_state "
                       "WHEN NEW.key = 'notify.seen_through' BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto failed = pass();
  ASSERT_FALSE(failed);
  // The text given to RAISE comes back unchanged as the error of the pass.
  EXPECT_EQ(failed.error(), "disk full");
  writer_exec(store(), "DROP TRIGGER no_watermark");
  // The mark is still 0, so the same message is met again. Its row in the log keeps it from being
  // logged or shown a second time, and this time the mark is written.
  EXPECT_EQ(*pass(), Report{});
  EXPECT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(read_text(store(), "SELECT COUNT(*) FROM notifications"), "1");
  EXPECT_EQ(seen_through(), "1");
}

}  // namespace
}  // namespace ovel::notify
