// The mail pass over scripted mailboxes, one real IMAP mailbox on dovecot,
// the in-memory keychain, scripted cloud seams and a collector on the kit's
// loopback HTTP server.
#include "scheduler/mail.h"

#include <cstdlib>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "harness.h"
#include "ingest/imap/source.h"
#include "ingest/secrets/secrets.h"
#include "keychain/keychain.h"
#include "platform/memory_secrets.h"
#include "rt/clock.h"
#include "scheduler/frame.h"
#include "scheduler/mailboxes.h"
#include "store/assistant/facts.h"
#include "store/mail/accounts.h"
#include "store/mail/upsert.h"
#include "store/sqlite.h"
#include "support/dovecot.h"
#include "support/http_fake.h"
#include "support/mail/scripted_source.h"
#include "text/time.h"

namespace ovel::scheduler {
namespace {

using namespace std::chrono_literals;
using testing::bare_seams;
using testing::Harness;
using testing::Json;
using testkit::ScriptedSource;
using testkit::Through;

// Messages built here share a thread, sender, time and snippet, so a test that depends on order
// must set `received_at` itself. The sender and the default subject also turn up in the trouble
// text that the broken body test expects.
store::NewMessage message(std::string account, std::string id, std::string subject = "Hello") {
  return store::NewMessage{.id = std::move(id),
                           .account = std::move(account),
                           .thread_id = "t",
                           .subject = std::move(subject),
                           .from_email = "bo@partner.example",
                           .received_at = *store::ReceivedAt::parse("2026-03-01T08:00:00Z"),
                           .snippet = "hi"};
}

// Sets an environment variable for one scope and puts the earlier state back at the end, so a test
// that turns on local-only mode does not leak it into the next one.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before `setenv`, because the pointer `getenv` returns may no longer
    // hold the old value once the variable is overwritten.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    // A variable that did not exist before is removed again rather than left set to some value.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // The pointer is kept, not the text, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Shared fixture for the pass. A test connects accounts, scripts `sources_`, `session_` and
// `hosted_`, installs `seams()` through a local `ScopedSeams`, then runs the pass and reads back
// settings, facts and recorded calls. The seams capture `this`, so they must not stay installed
// longer than the fixture lives.
class MailPass : public ::testing::Test {
 protected:
  MailPass() {
    ::unsetenv("OVEL_LOCAL_ONLY");
    // A request counted by this collector stands for one export, which is how the tests tell
    // whether the pass sent its trace.
    collector_.reply("POST", "/v1/traces", testkit::CannedReply{.status = 200});
  }

  // A connected mailbox whose secret is in the keychain (none: missing).
  void account(std::string id, std::string provider, std::string address, std::optional<std::string> secret,
               std::optional<std::string> server = std::nullopt) {
    // The same reference is stored on the account and used as the keychain entry, which is how the
    // pass finds the secret; account `ms` thus has its tokens under `mail.ms`.
    const std::string ref = "mail." + id;
    // The counter gives each account a later creation second, 00:00:01 for the first and 00:00:02
    // for the second, so they have a definite order. It fills the seconds field, so it must stay
    // below 60.
    store::MailAccount a{.id = id,
                         .provider = std::move(provider),
                         .address = std::move(address),
                         .auth_ref = ref,
                         .created_at = fmt::format("2026-01-01T00:00:{:02}.000Z", ++accounts_),
                         .imap_server = std::move(server)};
    // A failed ASSERT returns from this helper alone; the test that called it carries on, already
    // marked as failed.
    ASSERT_TRUE(store::add_mail_account(h().store(), a));
    if (secret) {
      ASSERT_TRUE(keychain::write(ingest::secrets::kMailService, ref, *secret));
    }
  }

  // The account's source lists `listing` and has a body for each message it
  // lists, so that the read is a clean one.
  void lists(const std::string& id, ingest::Listing listing) {
    // The bodies are registered first because the next statement moves the listing away, and its
    // messages with it.
    for (const store::NewMessage& m : listing.messages) sources_[id].body(m.id, {.text = "hi"});
    sources_[id].listing(std::move(listing));
  }

  // Seams: scripted sources by account id, a scripted session and hosted
  // read, the collector on loopback.
  Seams seams() {
    Seams s = bare_seams();
    s.bodies[index_of(Pass::mail)] = mail;
    // The password is recorded on entry, so an account with no entry in `passwords_` is one for
    // which no source was ever asked for.
    s.imap_source = [this](const store::MailAccount& a, std::string password,
                           ingest::ImapServer server) -> std::unique_ptr<ingest::MailSource> {
      // Copied, not moved: the branch for the real mailbox still has to hand the password on.
      passwords_[a.id] = password;
      // The id `real` is reserved for the account that talks to dovecot. It gets the production
      // IMAP source with the test server's own CA as trust anchor, since no public root vouches
      // for that certificate.
      if (a.id == "real") {
        ingest::ImapTestSeams t;
        t.anchors = *ingest::imap::TrustAnchors::from_pem(dovecot().ca().ca_pem());
        t.step_limit = 20s;
        return std::make_unique<ingest::ImapSource>(a.id, a.address, std::move(password), std::move(server),
                                                    std::move(t));
      }
      // The pass owns this wrapper, while the script and the call log stay in `sources_`. That
      // lets a test add a body between two passes and read the calls afterwards.
      return std::make_unique<Through>(sources_[a.id]);
    };
    // A Graph leg is a source plus a callback that yields the tokens to save. The callback returns
    // a value different from the stored one, so a test can see in the keychain that the write-back
    // happened.
    s.graph_source = [this](const store::MailAccount& a, std::string_view credential) -> Result<GraphLeg> {
      passwords_[a.id] = std::string(credential);
      return GraphLeg{std::make_unique<Through>(sources_[a.id]),
                      [] { return Result<std::string>(R"({"access_token":"renewed"})"); }};
    };
    // Counting the reads lets a test prove that the session was not consulted at all, which the
    // returned value alone could not show.
    s.session = [this] {
      ++session_reads_;
      return session_;
    };
    // Returns whatever `hosted_` holds at the time of the call, so a test may script it before or
    // after building the seams.
    s.hosted_read = [this](app::Application&, store::Store&, telemetry::Run&, ingest::Until, std::stop_token)
        -> Result<ingest::SyncReport> { return hosted_; };
    s.collector = collector_.base_url();
    s.token = "";
    return s;
  }

  // Started on first use, so tests with scripted mailboxes alone do not pay for a server. Later
  // calls return the same instance, which keeps port and password stable within a test.
  testkit::Dovecot& dovecot() {
    if (!dovecot_) dovecot_.emplace();
    return *dovecot_;
  }
  // Facts of one event, reversed into the order they were recorded, so index 0 is the earliest.
  // Tests lean on this: the mailboxes' `synced` fact comes before the hosted one.
  std::vector<store::RecordedFact> facts(std::string_view event) {
    auto all = store::facts(h().store(), 100);
    EXPECT_TRUE(all);
    std::vector<store::RecordedFact> out;
    for (auto& f : *all)
      if (f.event == event) out.push_back(f);
    std::ranges::reverse(out);
    return out;
  }

  // Declared ahead of the harness, so the in-memory backend is in place before the harness is
  // built and is removed after it is destroyed.
  keychain::ScopedBackend keychain_{std::make_shared<platform::MemorySecretBackend>()};
  // Held by pointer so that a test can swap in a fresh index midway; go through `h()` and do not
  // keep a reference across such a swap.
  std::unique_ptr<Harness> harness_ = std::make_unique<Harness>();
  Harness& h() { return *harness_; }
  std::map<std::string, ScriptedSource> sources_;
  std::map<std::string, std::string> passwords_;
  SessionRead session_ = SessionRead::none;
  int session_reads_ = 0;
  // Starts as a failure, so a test that reaches the hosted read without scripting it sees this
  // text in the outcome instead of a plausible count.
  Result<ingest::SyncReport> hosted_ = fail(std::string("the hosted read was not scripted"));
  testkit::HttpFake collector_;
  std::optional<testkit::Dovecot> dovecot_;
  int accounts_ = 0;
};

// Six accounts with different endings, the failing ones placed before and between the two that can
// be read, so a pass that stopped at the first trouble would be caught.
TEST_F(MailPass, EveryAccountIsTriedAndEachTroubleTold) {
  dovecot().deliver("INBOX",
                    "From: bo@partner.example\r\nTo: ann@example.org\r\nSubject: Real mail\r\n"
                    "Message-ID: <real-1@test.example>\r\nDate: Mon, 2 Feb 2026 10:00:00 +0000\r\n\r\nHello.\r\n");
  // The secret is present, so the provider is the sole reason to fail: the name is matched with
  // its case, and `IMAP` is not `imap`.
  account("upper", "IMAP", "a@x.test", "pw");
  account("nosecret", "imap", "b@x.test", std::nullopt);
  account("real", "imap", "ann@example.org", dovecot().password(),
          ingest::ImapServer{"localhost", static_cast<std::uint16_t>(dovecot().imaps_port()), dovecot().user()}
              .to_json_text());
  account("recovers", "imap", "c@x.test", "pw-c");
  account("badserver", "imap", "d@x.test", "pw-d", "not json");
  account("ms", "graph", "e@x.test", R"({"access_token":"old"})");
  lists("recovers", {.messages = {message("recovers", "r1")}, .cursor = "c1", .recovered = {"R1", "R2"}});
  sources_["ms"].fail(ScriptedSource::Op::list_new, "the server hung up");
  ScopedSeams s(seams());

  const PassOutcome out = perform(h().app(), Pass::mail);

  const std::string missing = h().get("mailboxes.last_trouble").value_or("");
  const std::string unknown = "'a@x.test' has an unknown provider 'IMAP'";
  auto troubles = std::vector<std::string>{};
  const std::string_view dot = " · ";
  // Splits on the separator, whose size is counted in bytes: four in UTF-8. With "a · b", six
  // bytes long, the pieces are cut at 0 to 1 and 5 to 6, then `from` becomes 10 and the loop ends.
  // Text without a separator gives one piece.
  for (std::size_t from = 0, at; from <= missing.size(); from = at + dot.size()) {
    at = missing.find(dot, from);
    if (at == std::string::npos) at = missing.size();
    troubles.push_back(missing.substr(from, at - from));
  }
  // Each names its mailbox, unless it does already.
  ASSERT_EQ(troubles.size(), 4u) << missing;
  EXPECT_EQ(troubles[0], unknown);
  EXPECT_TRUE(troubles[1].starts_with("b@x.test: ")) << troubles[1];  // the keychain's word for a missing secret
  EXPECT_TRUE(troubles[2].starts_with("d@x.test: could not read the saved IMAP server")) << troubles[2];
  EXPECT_EQ(troubles[3], "e@x.test: the server hung up");
  EXPECT_EQ(h().get("mailboxes.last_failure"), missing) << "every one of them a read that failed";
  EXPECT_EQ(h().get("mailboxes.last_partial"), "");
  // The accounts after the failing ones were read: the real one with its
  // password, the recovering one.
  EXPECT_EQ(passwords_["real"], dovecot().password());
  // Asked with `count`, since indexing the map would create the entry being tested for.
  EXPECT_EQ(passwords_.count("upper"), 0u);
  const std::string attempt = *h().get("mailboxes.last_attempt_at");
  EXPECT_EQ(h().get("mailboxes.last_recovery"), attempt + " · R1 · R2");
  // Fixes the order of the sentence: the count, then recoveries, then troubles, then the hosted
  // leg. The 2 is one message from dovecot and one from `recovers`.
  EXPECT_EQ(out.said, fmt::format("2 new from your mailboxes · R1 · R2 · {} · no credential", missing));
  EXPECT_FALSE(out.ok);
  // The tokens went back although the pass failed.
  auto tokens = keychain::read(ingest::secrets::kMailService, "mail.ms");
  ASSERT_TRUE(tokens && *tokens);
  EXPECT_EQ(**tokens, R"({"access_token":"renewed"})");
  // One synced fact for the mailboxes, one sync_failed per trouble, named
  // after its step.
  const auto synced = facts("synced");
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0].name, "local");
  EXPECT_EQ(synced[0].n, 2);
  std::vector<std::optional<std::string>> steps;
  for (const auto& f : facts("sync_failed")) steps.push_back(f.name);
  // The first three accounts fail before any mailbox is listed and so report `credentials`; `ms`
  // got its source and failed while listing, which is `pass`.
  EXPECT_EQ(steps, (std::vector<std::optional<std::string>>{"credentials", "credentials", "credentials", "pass"}));
  // Not signed in: no hosted read, no export.
  EXPECT_EQ(session_reads_, 1);
  EXPECT_EQ(collector_.request_count(), 0u);
  EXPECT_EQ(h().pass_ran(), (std::vector<Json>{Json::array({"mail", out.said})}));
}

TEST_F(MailPass, LocalOnlyCountsTheMailboxesAndReadsNoSession) {
  ScopedEnv local("OVEL_LOCAL_ONLY", "1");
  account("a", "imap", "a@x.test", "pw-a");
  account("b", "imap", "b@x.test", "pw-b");
  const std::vector<store::NewMessage> earlier = {message("a", "a0", "Before")};
  // Stored ahead of the pass so that `a0` arrives as an update rather than an insert.
  ASSERT_TRUE(store::upsert_messages(h().store(), earlier));
  lists("a", {.messages = {message("a", "a0", "After"), message("a", "a1"), message("a", "a2"), message("a", "a3")},
              .cursor = "c"});
  lists("b", {.messages = {message("b", "b1"), message("b", "b2")}, .cursor = "c"});
  ScopedSeams s(seams());
  // "New" counts updates too: account `a` brings three inserts and one update, `b` two inserts, 6
  // in all.
  EXPECT_EQ(perform(h().app(), Pass::mail), did("6 new from your mailboxes"));
  EXPECT_EQ(session_reads_, 0);
  EXPECT_EQ(collector_.request_count(), 0u);
  EXPECT_EQ(h().get("mailboxes.last_trouble"), "");
  // No recovery: the setting stays as it was.
  EXPECT_EQ(h().get("mailboxes.last_recovery"), std::nullopt);
}

// The connection breaks while the second of three bodies downloads: the
// pass still stores the mail and the other two bodies, and went through,
// but says what broke; the next pass fetches the one that broke, once, and
// reads clean.
TEST_F(MailPass, ABodyFetchThatBreaksIsToldAndTheNextPassFinishesIt) {
  ScopedEnv local("OVEL_LOCAL_ONLY", "1");
  account("a", "imap", "a@x.test", "pw-a");
  std::vector<store::NewMessage> mail;
  for (int i : {1, 2, 3}) {
    mail.push_back(message("a", fmt::format("a{}", i)));
    // Distinct times, 01:00 to 03:00, make the fetch order predictable: newest first, so `a2`
    // breaks in the middle with `a1` still to come.
    mail.back().received_at = *store::ReceivedAt::parse(fmt::format("2026-03-01T0{}:00:00Z", i));
  }
  const std::string broke = "lost the connection fetching 'a2': connection reset by peer";
  // One listing per pass. The second names no messages, so the retry of `a2` can come only from
  // what the index remembers as lacking its text.
  sources_["a"]
      .listing({.messages = mail, .cursor = "c1"})
      .listing({.cursor = "c2"})
      .body("a3", {.text = "third"})
      .body_fails("a2", broke)
      .body("a1", {.text = "first"});
  ScopedSeams s(seams());

  const PassOutcome first = perform(h().app(), Pass::mail);
  // The message by its sender and subject, not its id in the index.
  const std::string told =
      "some message text could not be downloaded and is tried again on a later read (lost the connection "
      "fetching the message from bo@partner.example \u201cHello\u201d: connection reset by peer)";
  // Missing text does not make the pass a failure: the outcome equals `did(...)`, with the trouble
  // added after the count.
  EXPECT_EQ(first, did("3 new from your mailboxes · " + told));
  EXPECT_EQ(h().get("mailboxes.last_trouble"), told);
  // A read that went through, with text left waiting: partial, not failed.
  EXPECT_EQ(h().get("mailboxes.last_failure"), "");
  EXPECT_EQ(h().get("mailboxes.last_partial"), told);
  EXPECT_EQ(h().get("mailboxes.last_partial_steps"), "body");

  sources_["a"].body("a2", {.text = "second"});
  EXPECT_EQ(perform(h().app(), Pass::mail), did("0 new from your mailboxes"));
  EXPECT_EQ(h().get("mailboxes.last_trouble"), "");
  EXPECT_EQ(h().get("mailboxes.last_partial"), "");
  EXPECT_EQ(h().get("mailboxes.last_partial_steps"), "");
  std::vector<std::string> fetched;
  for (const auto& c : sources_["a"].calls(ScriptedSource::Op::fetch_body)) fetched.push_back(c.id);
  // Three fetches from the first pass and one from the second; `a1` and `a3` already have their
  // text and are not asked for again.
  EXPECT_EQ(fetched, (std::vector<std::string>{"a3", "a2", "a1", "a2"}));
  // Reads the index file through a connection of its own, to check what was stored rather than
  // what was reported. The inner ORDER BY puts the bodies in id order.
  auto c = store::Conn::open((h().dir() / "index.sqlite3").string());
  ASSERT_TRUE(c);
  auto bodies = c->scalar<std::string>("SELECT group_concat(body, ',') FROM (SELECT body FROM messages ORDER BY id)");
  ASSERT_TRUE(bodies && *bodies);
  EXPECT_EQ(**bodies, "first,second,third");
}

TEST_F(MailPass, MessagesLeftOutAreCountedInTheOutcome) {
  ScopedEnv local("OVEL_LOCAL_ONLY", "1");
  account("a", "imap", "a@x.test", "pw-a");
  // Builds a skipped message whose id ends in its uid, so uid 7 gives `imap:a:INBOX:1:7` and the
  // two entries stay distinct.
  auto left_out = [](std::uint32_t uid) {
    return store::SkippedMessage{.id = fmt::format("imap:a:INBOX:1:{}", uid), .folder = "INBOX", .uid = uid,
                                 .reason = "the server gave no sender address for it", .at = {}};
  };
  sources_["a"]
      .listing({.messages = {message("a", "a1")}, .cursor = "c", .skipped = {left_out(7), left_out(8)}})
      .body("a1", {.text = "first"});
  ScopedSeams s(seams());
  // Skipped messages have a count of their own and are not part of the "new" figure, and the pass
  // still counts as done.
  EXPECT_EQ(perform(h().app(), Pass::mail),
            did("1 new from your mailboxes · 2 messages left out of the index, listed on the Mail page"));
}

// Runs the same two-message mailbox against four states of the hosted side, to show that the local
// result stands whatever happens there.
TEST_F(MailPass, TheHostedLeg) {
  struct Case {
    const char* what;
    SessionRead session;
    Result<ingest::SyncReport> hosted;
    std::string said;
    bool exported;
    std::optional<std::string> span;  // the hosted span's fact
  };
  ingest::SyncReport read;
  read.inserted = 4;
  read.updated = 1;
  // The 7 is 2 local messages plus 4 inserted and 1 updated by the hosted read. The export follows
  // the session, not the read: a failed read is still exported, while a missing or unreadable
  // session exports nothing.
  const Case cases[] = {
      {"signed in", SessionRead::stored, read, "7 new", true, "synced"},
      {"read fails", SessionRead::stored, fail(std::string("Ovel answered 500")),
       "2 new from your mailboxes · could not sync: Ovel answered 500", true, "command_failed"},
      {"no session", SessionRead::none, read, "2 new from your mailboxes · no credential", false, std::nullopt},
      {"keychain slow", SessionRead::failed, read, "2 new from your mailboxes · keychain locked", false,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Together with the two resets below, this keeps accounts, facts and leftover scripts of one
    // case out of the next. The collector and the keychain are not reset.
    harness_ = std::make_unique<Harness>();  // a fresh index per case
    accounts_ = 0;
    sources_.clear();
    account("a", "imap", "a@x.test", "pw-a");
    lists("a", {.messages = {message("a", "a1"), message("a", "a2")}, .cursor = "c"});
    session_ = c.session;
    hosted_ = c.hosted;
    // The collector keeps counting over all cases, so each one compares against its own starting
    // point.
    const std::size_t before = collector_.request_count();
    ScopedSeams s(seams());
    const PassOutcome out = perform(h().app(), Pass::mail);
    EXPECT_EQ(out.said, c.said);
    EXPECT_EQ(out.ok, c.said == "7 new");
    EXPECT_EQ(collector_.request_count() - before, c.exported ? 1u : 0u);
    const auto local = facts("synced");
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(local[0].name, "local");
    EXPECT_EQ(local[0].n, 2);
    if (c.span == "synced") {
      ASSERT_EQ(local.size(), 2u);
      EXPECT_EQ(local[1].name, "incremental");
      // The hosted fact counts inserts and updates together, 4 + 1.
      EXPECT_EQ(local[1].n, 5);
    } else if (c.span == "command_failed") {
      EXPECT_EQ(facts("command_failed").size(), 1u);
    } else {
      EXPECT_EQ(local.size(), 1u);
    }
  }
}

// Connecting a mailbox moves the mailboxes' change mark, and so does the
// sweep that brings a mailbox's first mail in; later mail, an empty mailbox
// and a failed listing leave it where it is.
TEST_F(MailPass, AMailboxsFirstMailMovesTheMailboxesChangeMark) {
  // Pinned before any account is connected, because connecting one already stamps the change mark.
  // The clock is declared before its pin, so the pin is lifted first.
  rt::FakeClock clock(*text::parse_rfc3339("2026-03-02T07:00:00.000Z"));
  rt::ScopedClock pin(clock);
  const auto mark = [&] { return h().get("mailboxes.changed_at"); };
  // Moves the clock one second before syncing, so sweep n would stamp 07:00:0n and the mark tells
  // which sweep last moved it. It calls the mailbox sync directly, without the session or the
  // hosted leg.
  const auto sweep = [&] {
    clock.advance(1s);
    ScopedSeams s(seams());
    auto swept = sync_every_mailbox(h().store(), {});
    // Holds for the second sweep as well, where a listing fails: one mailbox's trouble does not
    // fail the sweep.
    ASSERT_TRUE(swept) << swept.error();
  };
  EXPECT_EQ(mark(), std::nullopt);
  account("a", "imap", "a@x.test", "pw-a");
  account("b", "imap", "b@x.test", "pw-b");
  EXPECT_EQ(mark(), "2026-03-02T07:00:00.000Z");
  // Scripted listings are used up in order, one per sweep, so this account brings its first mail,
  // later mail and nothing.
  sources_["a"].listing({.messages = {message("a", "a1")}, .cursor = "c1"});
  sources_["a"].listing({.messages = {message("a", "a2")}, .cursor = "c2"});
  sources_["a"].listing({.cursor = "c3"});
  // b: empty, then a listing that fails, then its first mail.
  sources_["b"].listing({.cursor = "c1"});
  // The last argument limits the failure to one call, which lets the third sweep reach the listing
  // below.
  sources_["b"].fail(ScriptedSource::Op::list_new, "the server hung up", 1);
  sources_["b"].listing({.messages = {message("b", "b1")}, .cursor = "c2"});

  sweep();
  EXPECT_EQ(mark(), "2026-03-02T07:00:01.000Z") << "a's first mail";
  sweep();
  // Still the first sweep's second, not :02, although new mail for `a` was stored in this one.
  EXPECT_EQ(mark(), "2026-03-02T07:00:01.000Z") << "more mail, and a failed listing";
  sweep();
  EXPECT_EQ(mark(), "2026-03-02T07:00:03.000Z") << "b's first mail";
}

// With nothing to read, the pass is declined rather than done, yet it still records the attempt,
// an empty trouble and a `synced` fact with a count of zero.
TEST_F(MailPass, NoAccountsNotSignedIn) {
  ScopedSeams s(seams());
  EXPECT_EQ(perform(h().app(), Pass::mail), declined("no credential"));
  EXPECT_TRUE(h().get("mailboxes.last_attempt_at"));
  EXPECT_EQ(h().get("mailboxes.last_trouble"), "");
  const auto synced = facts("synced");
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0].n, 0);
}

TEST_F(MailPass, AnUnreadableAccountListWritesNoSettingAndTheHostedLegStillRuns) {
  {
    auto c = store::Conn::open((h().dir() / "index.sqlite3").string());
    ASSERT_TRUE(c);
    // Renaming the table makes the account list itself unreadable, unlike an empty list. The block
    // closes this connection before the pass runs.
    ASSERT_TRUE(c->exec("ALTER TABLE mail_accounts RENAME TO mail_accounts_gone"));
  }
  session_ = SessionRead::stored;
  ingest::SyncReport read;
  read.inserted = 1;
  hosted_ = read;
  ScopedSeams s(seams());
  const PassOutcome out = perform(h().app(), Pass::mail);
  EXPECT_FALSE(out.ok);
  // Only the start is pinned: the hosted count comes first and the reason for the failure follows
  // it.
  EXPECT_TRUE(out.said.starts_with("1 new · ")) << out.said;
  EXPECT_EQ(h().get("mailboxes.last_attempt_at"), std::nullopt);
  // Left unwritten, because an empty value here is what a pass without mailbox trouble records.
  EXPECT_EQ(h().get("mailboxes.last_trouble"), std::nullopt);
}

TEST(MailPassIndex, WithTheIndexNotOpenNothingIsRead) {
  Harness h(/*open=*/false);
  ScopedSeams s(bare_seams());
  // Calls the pass body directly instead of through `perform`, with no source, session or hosted
  // read scripted.
  EXPECT_EQ(mail(h.app(), {}, {}), declined("no index"));
}

// The flag in `AccountFailure` picks the step: true gives `pass` and no event, false gives
// `credentials` with a matching trouble event. A successful report passes through unchanged, with
// no trouble.
TEST(MailSyncOutcome, OnlyACredentialsTroubleCarriesAnEvent) {
  const AccountOutcome pass = mail_sync_outcome(std::unexpected(AccountFailure{true, "list failed"}));
  EXPECT_EQ(pass.trouble, (AccountTrouble{"pass", "list failed"}));
  EXPECT_FALSE(pass.event);
  const AccountOutcome cred = mail_sync_outcome(std::unexpected(AccountFailure{false, "no secret"}));
  EXPECT_EQ(cred.trouble, (AccountTrouble{"credentials", "no secret"}));
  ASSERT_TRUE(cred.event);
  EXPECT_EQ(Json(*cred.event), Json(ingest::SyncEvent(ingest::SyncEvent::Trouble{"credentials", "no secret"})));
  ingest::SyncReport r;
  r.inserted = 2;
  const AccountOutcome ok = mail_sync_outcome(r);
  EXPECT_EQ(ok.report, r);
  EXPECT_FALSE(ok.trouble);
}

}  // namespace
}  // namespace ovel::scheduler
